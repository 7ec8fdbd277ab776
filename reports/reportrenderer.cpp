/*
 * Paints the pages of a prepared report on a paint device, turning the millimetres of its items
 * into device pixels. print goes through begin, printPage for each page and end, and a caller with
 * pages of its own has to keep that order. paintPage draws the items one by one, using glyphs
 * shaped beforehand when they fit the painter and plain text drawing otherwise. The const methods
 * fill caches of pictures and raw fonts, so const does not mean that one renderer can be shared
 * between threads.
 */
#include "reportrenderer.h"

#include "reportpicture.h"

#include "base/usererror.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPagedPaintDevice>
#include <QPainter>

#include <vector>

namespace kavrel::reports {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::reports::ReportRenderer", text);
}

QRectF scaled(const QRectF& mm, qreal factor)
{
    return QRectF(mm.x() * factor, mm.y() * factor, mm.width() * factor, mm.height() * factor);
}

} // namespace

// The fonts keep the order of the report's styles, because an item's style number indexes this
// list and the metrics and raw fonts derived from it.
ReportRenderer::ReportRenderer(const PreparedReport& report)
    : m_report(report)
{
    for (const ReportFont& style : report.styles())
        m_fonts << style.font();
}

// Defined here, where ReportPicture is a complete type, as deleting the cached pictures requires.
ReportRenderer::~ReportRenderer() = default;

// An inch has 25.4 mm, so 1,200 dots per inch give about 47.2 pixels per millimetre. The vertical
// resolution serves both axes.
qreal ReportRenderer::pixelsPerMm(const QPaintDevice* device)
{
    return device->logicalDpiY() / 25.4;
}

QSizeF ReportRenderer::pageSize(const QPaintDevice* device) const
{
    return m_report.paperSize() * pixelsPerMm(device);
}

// Creates the picture on first use and keeps it for later pages. The reference stays valid while
// the cache grows, because the map holds pointers.
const ReportPicture& ReportRenderer::picture(const QString& name) const
{
    auto found = m_pictures.find(name);
    if (found == m_pictures.end())
        found = m_pictures.emplace(name, std::make_unique<ReportPicture>(name)).first;
    return *found->second;
}

void ReportRenderer::paintPage(int page, QPainter& painter) const
{
    paintPage(m_report.page(page), painter);
}

// Glyph positions are device pixels and glyph indexes belong to one font, so the resolution and
// the fonts must both match; equal item counts let the page and its shaping share an index. A true
// result also means that rawFonts has filled m_rawFonts for this resolution, which paintPage
// relies on.
bool ReportRenderer::fitsPainter(
    const ShapedPage& shaped, const PreparedReport::Page& page, QPainter& painter) const
{
    return shaped.dpi == painter.device()->logicalDpiY() && shaped.items.size() == page.items.size()
        && shaped.fonts == rawFonts(painter).second;
}

std::pair<const QList<QRawFont>&, const QStringList&> ReportRenderer::rawFonts(
    QPainter& painter) const
{
    const int dpi = painter.device()->logicalDpiY();
    // The cache holds one resolution at a time; painting on a device with another one rebuilds it.
    if (m_rawFontsDpi != dpi) {
        m_rawFonts.clear();
        m_rawFontIdentities.clear();
        painter.save();
        for (const QFont& font : m_fonts) {
            // Set through the painter, the font takes on the device's resolution, so the raw font
            // has the size that is really painted. The surrounding save and restore keep the
            // caller's font.
            painter.setFont(font);
            m_rawFonts << QRawFont::fromFont(painter.font());
            m_rawFontIdentities << fontIdentity(m_rawFonts.last());
        }
        painter.restore();
        m_rawFontsDpi = dpi;
    }
    return { m_rawFonts, m_rawFontIdentities };
}

void ReportRenderer::paintPage(
    const PreparedReport::Page& page, QPainter& painter, const ShapedPage* shaped) const
{
    const qreal factor = pixelsPerMm(painter.device());
    // Shaping that does not fit is dropped for the whole page, which is then drawn as plain text.
    if (shaped && !fitsPainter(*shaped, page, painter))
        shaped = nullptr;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::black);
    // Each line is drawn at its baseline: a text item is one line already laid
    // out, and drawing at a point spares the text layout a rectangle asks for.
    std::vector<QFontMetricsF> metrics;
    metrics.reserve(m_fonts.size());
    for (const QFont& font : m_fonts)
        metrics.emplace_back(font, painter.device());
    // No style has this number, so the first plain text sets its font. Glyph runs leave the
    // painter's font alone, which keeps this value right between them.
    int currentStyle = -1;
    for (qsizetype i = 0; i < page.items.size(); ++i) {
        const PreparedReport::Item& item = page.items.at(i);
        const QRectF rect = scaled(item.rect, factor);
        switch (item.kind) {
        case PreparedReport::ItemKind::Text: {
            // An item without glyphs falls back to plain text on its own, even on a shaped page.
            const ShapedText* glyphs
                = shaped && !shaped->items.at(i).glyphs.isEmpty() ? &shaped->items.at(i) : nullptr;
            const QFontMetricsF& m = metrics.at(item.style);
            qreal x = rect.left();
            // For a rectangle from 100 to 500 and a text 120 wide, right alignment starts at 380
            // and centring at 240.
            if (item.alignment != Qt::AlignLeft) {
                const qreal width = glyphs ? glyphs->width : m.horizontalAdvance(item.text);
                x = item.alignment == Qt::AlignRight ? rect.right() - width
                                                     : rect.center().x() - width / 2;
            }
            const QPointF baseline(x, rect.top() + m.ascent());
            if (glyphs) {
                // Each glyph on a whole device pixel (at the PDF's 1,200 dots
                // per inch, a fiftieth of a millimetre): the PDF writes every
                // glyph's position as a number, and a whole one is short.
                QList<QPointF> positions(glyphs->positions.size());
                for (qsizetype g = 0; g < positions.size(); ++g) {
                    const QPointF at = baseline + glyphs->positions.at(g);
                    positions[g] = QPointF(qRound(at.x()), qRound(at.y()));
                }
                QGlyphRun run;
                run.setRawFont(m_rawFonts.at(item.style));
                run.setGlyphIndexes(glyphs->glyphs);
                run.setPositions(positions);
                // The positions already include the baseline, so the run is drawn from the origin.
                painter.drawGlyphRun(QPointF(), run);
                break;
            }
            if (item.style != currentStyle) {
                currentStyle = item.style;
                painter.setFont(m_fonts.at(item.style));
            }
            painter.drawText(baseline, item.text);
            break;
        }
        // For a picture, the item's text holds the picture's name.
        case PreparedReport::ItemKind::Picture:
            picture(item.text).paint(painter, rect);
            break;
        case PreparedReport::ItemKind::Rule:
            painter.fillRect(rect, Qt::black);
            break;
        }
    }
    painter.restore();
}

// Both page numbers count from 0 and last is included; a last outside the report, such as -1,
// means the final page.
void ReportRenderer::print(QPagedPaintDevice& device, int first, int last) const
{
    if (last < 0 || last >= m_report.pageCount())
        last = m_report.pageCount() - 1;
    QPainter painter;
    begin(device, painter);
    for (int page = first; page <= last; ++page)
        printPage(m_report.page(page), device, painter, page == first);
    end(painter);
}

void ReportRenderer::begin(QPagedPaintDevice& device, QPainter& painter) const
{
    // The layout is set before the painter begins, as it decides the size of the first page. It
    // replaces the one the device had, with no margins.
    const QSizeF paper = m_report.paperSize();
    device.setPageLayout(
        QPageLayout(QPageSize(paper, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
            paper.width() > paper.height() ? QPageLayout::Landscape : QPageLayout::Portrait,
            QMarginsF(), QPageLayout::Millimeter));
    if (!painter.begin(&device))
        throw UserError(
            tr("Cannot start painting the pages of the report %1.").arg(m_report.title()));
}

void ReportRenderer::printPage(const PreparedReport::Page& page, QPagedPaintDevice& device,
    QPainter& painter, bool first, const ShapedPage* shaped) const
{
    // begin already opens the first page, so a new one is started only before the following pages;
    // otherwise the output would begin with a blank sheet.
    if (!first && !device.newPage())
        throw UserError(tr("Cannot start a new page of the report %1.").arg(m_report.title()));
    paintPage(page, painter, shaped);
}

void ReportRenderer::end(QPainter& painter) const
{
    // Some output errors show only when the device finishes, so the result is checked here too.
    if (!painter.end())
        throw UserError(
            tr("Cannot finish painting the pages of the report %1.").arg(m_report.title()));
}

// Gives the place of part of an item's text in device pixels. The left edge must follow the same
// alignment rule as paintPage: with the right edge at 500, a text 200 wide starts at 300, and a
// part preceded by 80 pixels of text starts at 380. An item that is not text gives its whole
// rectangle.
QRectF ReportRenderer::textRange(
    const PreparedReport::Item& item, int from, int length, const QPaintDevice* device) const
{
    const QRectF rect = scaled(item.rect, pixelsPerMm(device));
    if (item.kind != PreparedReport::ItemKind::Text)
        return rect;
    const QFontMetricsF metrics(m_fonts.at(item.style), device);
    const qreal whole = metrics.horizontalAdvance(item.text);
    qreal left = rect.left();
    if (item.alignment == Qt::AlignRight)
        left = rect.right() - whole;
    else if (item.alignment == Qt::AlignHCenter)
        left = rect.center().x() - whole / 2;
    const qreal start = metrics.horizontalAdvance(item.text.left(from));
    const qreal width = metrics.horizontalAdvance(item.text.mid(from, length));
    return QRectF(left + start, rect.top(), width, metrics.height());
}

} // namespace kavrel::reports
