#pragma once

#include "preparedreport.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QStringList>

#include <memory>
#include <vector>

class QPaintDevice;

namespace kavrel::reports {

// The glyphs of one text item, shaped for a device of one resolution:
// what painting the item would otherwise lay out itself. Plain values, so
// made on one thread and painted on another.
struct ShapedText {
    // Empty: the item is laid out when painted.
    QList<quint32> glyphs;
    // Each glyph's position from the start of the item's baseline, in
    // device pixels.
    QList<QPointF> positions;
    // The advance of the whole text, for aligning it.
    qreal width = 0;
};

// The text items of one page, shaped: one entry per item of the page, in
// the page's order (an empty entry for every item that is not text).
struct ShapedPage {
    int dpi = 0;
    // The font of each style the glyphs are of (fontIdentity): a painter
    // whose fonts differ paints the text as if it were not shaped.
    QStringList fonts;
    QList<ShapedText> items;
};

// A font's family, style and size in pixels: two fonts alike in these have
// the same glyphs.
QString fontIdentity(const QRawFont& font);

// Shapes the text of a report's pages for a device of the given resolution,
// as ReportRenderer would when painting them there. The PDF's pages are
// shaped on the thread that lays them out, so that the thread writing them
// only paints. A shaper belongs to the thread that made it.
//
// Shaped are the lines in the first font of their style whose characters
// all run left to right (Latin, Greek, Cyrillic and the like) and hold no
// control characters; every other line is left to the painting, which
// finds the fallback fonts, bidirectional order and tab stops it needs.
class TextShaper {
public:
    TextShaper(const QList<ReportFont>& styles, int dpi);
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    ShapedPage shape(const PreparedReport::Page& page) const;

    // Whether shape() leaves a line of this text to the painting.
    static bool leftToPainting(const QString& text);

private:
    // The texts shaped so far, by style; emptied when it holds maxShaped.
    static constexpr qsizetype maxShaped = 4096;

    ShapedText shapeText(const PreparedReport::Item& item) const;
    ShapedText shapeLine(const QString& text, int style) const;

    int m_dpi;
    std::unique_ptr<QPaintDevice> m_device;
    QList<QFont> m_fonts;
    QList<QRawFont> m_primary;
    QStringList m_identities;
    mutable std::vector<QHash<QString, ShapedText>> m_shaped;
};

} // namespace kavrel::reports
