#pragma once

#include "reportfont.h"
#include "templatepart.h"

#include <QList>
#include <QRectF>
#include <QString>

namespace kavrel::reports {

// An object of a band: a text box, a picture or a horizontal rule. Positions
// are millimetres, across from the left edge of the paper and down from the
// top of the band that holds the object.
struct ReportObject {
    enum class Kind { Text, Picture, Rule };

    Kind kind = Kind::Text;
    QString name; // "Memo1", "Picture1", "Line2"
    // Text and picture: the box. Rule: across its length, down the centre
    // of its stroke (the rectangle's height is 0).
    QRectF box;

    // Text: the template, the font and the horizontal alignment. The text
    // starts at the top of the box and wraps at its width; lines that do not
    // fit in its height are not printed.
    QList<TemplatePart> parts;
    ReportFont font;
    Qt::Alignment alignment = Qt::AlignLeft;

    // Picture: the name of a built-in picture, scaled into the box with its
    // proportions kept.
    QString picture;

    // Rule: the thickness of its stroke, in millimetres.
    qreal lineWidth = 0;

    static ReportObject text(QString name, const QRectF& box, QList<TemplatePart> parts,
        const ReportFont& font, Qt::Alignment alignment = Qt::AlignLeft)
    {
        ReportObject object;
        object.kind = Kind::Text;
        object.name = std::move(name);
        object.box = box;
        object.parts = std::move(parts);
        object.font = font;
        object.alignment = alignment;
        return object;
    }
    static ReportObject image(QString name, const QRectF& box, QString picture)
    {
        ReportObject object;
        object.kind = Kind::Picture;
        object.name = std::move(name);
        object.box = box;
        object.picture = std::move(picture);
        return object;
    }
    static ReportObject rule(QString name, qreal left, qreal right, qreal down, qreal lineWidth)
    {
        ReportObject object;
        object.kind = Kind::Rule;
        object.name = std::move(name);
        object.box = QRectF(left, down, right - left, 0);
        object.lineWidth = lineWidth;
        return object;
    }
};

} // namespace kavrel::reports
