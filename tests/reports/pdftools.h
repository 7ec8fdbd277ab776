#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace kavrel::test {

// Reading written PDF documents back with poppler's tools; each fails the
// test (throws) when the tool cannot run or refuses the file.

// The text of every page, as pdftotext gives it (with -layout when asked).
QStringList pdfPages(const QString& path, bool layout = false);
// A word of the text and its box on the page, in points from the top-left
// corner, as pdftotext -bbox reads them.
struct PdfWord {
    QString text;
    QRectF box;
};
// Every word of the document, page after page, in pdftotext's order.
QList<PdfWord> pdfWords(const QString& path);
// pdffonts' table of the document's fonts.
QString pdfFonts(const QString& path);
// pdfinfo's description of the document.
QString pdfInfo(const QString& path);
// Whitespace runs made one blank, ends trimmed: how a line compares with the
// text pdftotext read back.
QString simplified(const QString& text);

} // namespace kavrel::test
