#include "textshaper.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QTextLayout>

#include <algorithm>

namespace kavrel::reports {

namespace {

// A device of the given resolution and nothing else: fonts resolved for it
// are the fonts a painter on the real device of that resolution uses.
class ResolutionDevice : public QPaintDevice {
public:
    explicit ResolutionDevice(int dpi)
        : m_dpi(dpi)
    {
    }
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return m_dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        default:
            return 0;
        }
    }

private:
    int m_dpi;
};

} // namespace

QString fontIdentity(const QRawFont& font)
{
    return QStringLiteral("%1/%2/%3")
        .arg(font.familyName(), font.styleName())
        .arg(font.pixelSize());
}

TextShaper::TextShaper(const QList<ReportFont>& styles, int dpi)
    : m_dpi(dpi)
    , m_device(std::make_unique<ResolutionDevice>(dpi))
{
    for (const ReportFont& style : styles) {
        // As a painter on the device sets it: what the style leaves open
        // comes from the application's font.
        const QFont font(style.font().resolve(QFont()), m_device.get());
        m_fonts << font;
        m_primary << QRawFont::fromFont(font);
        m_identities << fontIdentity(m_primary.last());
        m_shaped.emplace_back();
    }
}

TextShaper::~TextShaper() = default;

bool TextShaper::leftToPainting(const QString& text)
{
    // From U+0590 on: Hebrew and every script after it, the marks that set
    // a direction, the halves of a character beyond the Basic Multilingual
    // Plane (emoji); and the control characters (a tab).
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0)
            || c.unicode() >= 0x0590;
    });
}

ShapedPage TextShaper::shape(const PreparedReport::Page& page) const
{
    ShapedPage shaped;
    shaped.dpi = m_dpi;
    shaped.fonts = m_identities;
    shaped.items.reserve(page.items.size());
    for (const PreparedReport::Item& item : page.items)
        shaped.items << shapeText(item);
    return shaped;
}

ShapedText TextShaper::shapeText(const PreparedReport::Item& item) const
{
    if (item.kind != PreparedReport::ItemKind::Text || item.style >= m_fonts.size()
        || item.text.isEmpty() || leftToPainting(item.text))
        return {};
    // The same texts come back page after page: labels, dates, names.
    QHash<QString, ShapedText>& shaped = m_shaped.at(item.style);
    const auto found = shaped.constFind(item.text);
    if (found != shaped.constEnd())
        return *found;
    if (shaped.size() >= maxShaped)
        shaped.clear();
    return *shaped.insert(item.text, shapeLine(item.text, item.style));
}

ShapedText TextShaper::shapeLine(const QString& text, int style) const
{
    ShapedText result;
    QTextLayout layout(text, m_fonts.at(style), m_device.get());
    // The glyphs taken below are the ones shaped for the line, not shaped
    // anew.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid() || layout.lineCount() != 1)
        return result;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // Glyphs of a fallback font are left to the painting.
    if (runs.size() != 1 || runs.first().rawFont() != m_primary.at(style))
        return result;
    const QGlyphRun& run = runs.first();
    result.glyphs = run.glyphIndexes();
    result.positions = run.positions();
    const QPointF baseline(line.x(), line.y() + line.ascent());
    for (QPointF& position : result.positions)
        position -= baseline;
    result.width = line.cursorToX(text.size()) - line.x();
    return result;
}

} // namespace kavrel::reports
