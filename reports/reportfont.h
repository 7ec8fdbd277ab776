#pragma once

#include <QFont>
#include <QString>

namespace kavrel::reports {

// The font of a report text: always Arial (or, where Arial is not installed,
// its metric twin Liberation Sans), black, at a size in points, bold or not.
struct ReportFont {
    qreal pointSize = 10;
    bool bold = false;

    // The font to lay out and paint with. Hinting is off, so that the text
    // takes the same width on the screen, the printer and in a PDF.
    QFont font() const;
    // "Arial" where installed, otherwise "Liberation Sans".
    static QString family();

    bool operator==(const ReportFont&) const = default;
};

} // namespace kavrel::reports
