#pragma once

#include "preparedreport.h"
#include "textshaper.h"

#include <QFont>
#include <QList>
#include <QRectF>

#include <map>
#include <utility>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace kavrel::reports {

class ReportPicture;

// Paints a prepared report onto any paint device: the PDF writer, a printer,
// the preview on the screen, an image. One code path for all of them.
class ReportRenderer {
public:
    // The report must outlive the renderer.
    explicit ReportRenderer(const PreparedReport& report);
    ~ReportRenderer();
    ReportRenderer(const ReportRenderer&) = delete;
    ReportRenderer& operator=(const ReportRenderer&) = delete;

    // Paints one page with the paper's top-left corner at the painter's
    // origin, a millimetre taking as many device pixels as the device's
    // logical resolution gives it. A transformation already set on the
    // painter (the preview's zoom) applies on top.
    void paintPage(int page, QPainter& painter) const;
    // The same for a page given by itself, in the report's styles: a page
    // of a report still being filled.
    // With the page's text shaped beforehand for the device's resolution
    // (TextShaper), its lines are painted from their glyphs, each glyph on a
    // whole device pixel; otherwise as without.
    void paintPage(const PreparedReport::Page& page, QPainter& painter,
        const ShapedPage* shaped = nullptr) const;

    // Paints the pages first .. last (all when last is -1) onto a paged
    // device, one report page per device page, in the report's paper size
    // with the whole paper as painting area. Throws UserError when the
    // device cannot be painted on.
    void print(QPagedPaintDevice& device, int first = 0, int last = -1) const;

    // The same one page at a time: begin sets the device's paper and starts
    // the painter on it; printPage paints a page on the device's next page
    // (the first on its first); end finishes painting. Each throws
    // UserError when the device refuses.
    void begin(QPagedPaintDevice& device, QPainter& painter) const;
    void printPage(const PreparedReport::Page& page, QPagedPaintDevice& device, QPainter& painter,
        bool first, const ShapedPage* shaped = nullptr) const;
    void end(QPainter& painter) const;

    // The part of a text item that holds the characters from .. from +
    // length, in the coordinates of paintPage on that device.
    QRectF textRange(
        const PreparedReport::Item& item, int from, int length, const QPaintDevice* device) const;
    // The size of a page on that device, in the coordinates of paintPage.
    QSizeF pageSize(const QPaintDevice* device) const;

    static qreal pixelsPerMm(const QPaintDevice* device);

private:
    const ReportPicture& picture(const QString& name) const;
    // The first font of each style as the painter paints with it, for the
    // glyphs of shaped text, and their identities (fontIdentity); found
    // again when the device's resolution changed.
    std::pair<const QList<QRawFont>&, const QStringList&> rawFonts(QPainter& painter) const;
    // Whether the glyphs of shaped are of this page and the painter's fonts.
    bool fitsPainter(
        const ShapedPage& shaped, const PreparedReport::Page& page, QPainter& painter) const;

    const PreparedReport& m_report;
    QList<QFont> m_fonts;
    mutable std::map<QString, std::unique_ptr<ReportPicture>> m_pictures;
    mutable QList<QRawFont> m_rawFonts;
    mutable QStringList m_rawFontIdentities;
    mutable int m_rawFontsDpi = 0;
};

} // namespace kavrel::reports
