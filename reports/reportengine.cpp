/*
 * Fills a report layout with the rows of a source and returns finished pages of positioned items.
 * The bands are compiled first, which resolves styles, field handles and pictures once; then the
 * title, one master band per row and a footer on each page are placed from top to bottom. Text is
 * measured and wrapped at the layout resolution, but positions are kept in millimetres. After each
 * page the page handler runs and then the progress handler, which can end the build by returning
 * false.
 */
#include "reportengine.h"

#include "reportlayout.h"
#include "reportpicture.h"
#include "reportsource.h"

#include "base/usererror.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QTextLayout>

#include <map>
#include <memory>

namespace kavrel::reports {

namespace {

// Text is laid out at 1200 dots per inch, the resolution of the PDF output:
// at that size glyph widths are their design widths, so a line breaks at the
// same place on every device.
constexpr qreal layoutDpi = 1200;
// About 47.24, so a text box 50 mm wide offers a line some 2362 layout pixels.
constexpr qreal pixelsPerMm = layoutDpi / 25.4;
// Positions are compared with a tolerance well below anything visible, so
// that sums of decimal millimetres do not push a band to the next page.
constexpr qreal epsilon = 1e-6;

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::reports::ReportEngine", text);
}

// One piece of a text template. The handle is set for Field parts only and stays -1 for the
// others.
struct CompiledPart {
    TemplatePart::Kind kind;
    QString text;
    int handle = -1;
};

// An object of the layout with what was resolved for it. It points into the layout, which must
// therefore outlive it. pictureRect is relative to the top of the band; place moves it down the
// page.
struct CompiledObject {
    const ReportObject* object = nullptr;
    QList<CompiledPart> parts;
    quint8 style = 0;
    QRectF pictureRect; // a picture: where it lands inside its box
};

// A null band means that the layout has none of that kind: there are no objects to place, and its
// height must not be read.
struct CompiledBand {
    const Band* band = nullptr;
    QList<CompiledObject> objects;
};

// Measures the text of one style at the layout resolution.
class TextStyle {
public:
    // The members are initialized in the order of their declaration, and each builds on the one
    // before: font, metrics, line height. The device must already have its final resolution, as
    // the metrics are taken from it here.
    TextStyle(const ReportFont& font, const QPaintDevice* device)
        : m_font(font.font())
        , m_metrics(m_font, device)
        , m_device(device)
        , m_lineHeight(m_metrics.lineSpacing() / pixelsPerMm)
    {
    }

    qreal lineHeight() const { return m_lineHeight; }

    // The line cut into the pieces that fit the width, blanks kept.
    QStringList wrap(const QString& line, qreal widthMm) const
    {
        const qreal width = widthMm * pixelsPerMm;
        // Most work ends here without a QTextLayout. An empty line also returns as one empty
        // piece, which lets placeText keep its height.
        if (advance(line) <= width)
            return { line };
        QStringList pieces;
        QTextLayout layout(line, m_font, m_device);
        QTextOption option;
        // Breaks between words where it can, and inside a word that is wider than the box on its
        // own.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine textLine = layout.createLine(); textLine.isValid();
             textLine = layout.createLine()) {
            textLine.setLineWidth(width);
            pieces << line.mid(textLine.textStart(), textLine.textLength());
        }
        layout.endLayout();
        return pieces;
    }

private:
    // The same lines come back band after band (labels, dates, names):
    // each is measured once, until maxAdvances were measured.
    static constexpr qsizetype maxAdvances = 4096;

    qreal advance(const QString& line) const
    {
        const auto found = m_advances.constFind(line);
        if (found != m_advances.constEnd())
            return *found;
        // The store is emptied as a whole once full, which bounds its memory when the rows hold
        // many different texts.
        if (m_advances.size() >= maxAdvances)
            m_advances.clear();
        return *m_advances.insert(line, m_metrics.horizontalAdvance(line));
    }

    QFont m_font;
    QFontMetricsF m_metrics;
    const QPaintDevice* m_device;
    qreal m_lineHeight;
    mutable QHash<QString, qreal> m_advances;
};

// Builds one report. fill moves the finished report out of the object, so a Filler serves a single
// call; the layout and the source are only referred to and must outlive it.
class Filler {
public:
    Filler(const ReportLayout& layout, ReportSource& source, const QDate& today)
        : m_layout(layout)
        , m_source(source)
        , m_today(ReportValue::dateText(today))
        , m_report(layout.title, layout.paperSize)
        , m_device(1, 1, QImage::Format_ARGB32_Premultiplied)
    {
        // QImage takes its resolution in whole dots per metre, here 47244. The image is a single
        // pixel, as it is never painted on and only lends its resolution to the metrics.
        const int dotsPerMeter = qRound(layoutDpi / 0.0254);
        m_device.setDotsPerMeterX(dotsPerMeter);
        m_device.setDotsPerMeterY(dotsPerMeter);
    }

    std::optional<PreparedReport> fill(const ReportEngine::ProgressHandler& progress,
        const ReportEngine::PageHandler& pageFinished)
    {
        // All bands are compiled before the first page, so a missing picture or too many styles
        // throws before the page handler has received anything.
        const CompiledBand title = compile(m_layout.band(Band::Kind::ReportTitle));
        const CompiledBand master = compile(m_layout.band(Band::Kind::MasterData));
        m_footer = compile(m_layout.band(Band::Kind::PageFooter));

        const qreal top = m_layout.margins.top();
        const qreal bottom = m_layout.paperSize.height() - m_layout.margins.bottom();
        // The lower limit for master bands. Paper 297 high with a bottom margin of 10 and a footer
        // of 8 gives 279; without a footer the bands may run down to 287.
        m_footerTop = m_footer.band ? bottom - m_footer.band->height : bottom;

        ReportEngine::Progress state;
        // Without a master band the rows are not counted, and the report is one page with the
        // title and the footer, if there are any.
        state.rowCount = master.band ? m_source.rowCount() : 0;

        // The title is placed before the first data row, which is row 0.
        m_source.setRow(-1);
        startPage();
        qreal y = top;
        bool pageHasBands = false;
        if (title.band) {
            place(title, y);
            y += title.band->height;
            pageHasBands = true;
        }
        // With a limit of 279, a top margin of 10, a title of 20 and bands of 6, the first page
        // takes 41 rows: they end at 276, and another would reach 282. Later pages start at 10 and
        // take 44.
        for (int row = 0; row < state.rowCount; ++row) {
            m_source.setRow(row);
            // A band that does not fit goes to the next page; one that would
            // not fit on an empty page either prints there all the same.
            if (pageHasBands && y + master.band->height > m_footerTop + epsilon) {
                finishPage(pageFinished);
                state.pages = m_report.pageCount();
                // The row at hand is not placed yet, so its zero-based number is the count of rows
                // done. The next page is added only after the handler agreed, so pages counts
                // finished ones.
                state.rows = row;
                if (progress && !progress(state))
                    return std::nullopt;
                startPage();
                y = top;
            }
            place(master, y);
            y += master.band->height;
            pageHasBands = true;
        }
        finishPage(pageFinished);
        state.pages = m_report.pageCount();
        state.rows = state.rowCount;
        // The last page can be refused as well: the result is then empty although all pages have
        // passed through the page handler.
        if (progress && !progress(state))
            return std::nullopt;
        return std::move(m_report);
    }

private:
    CompiledBand compile(const Band* band)
    {
        CompiledBand compiled;
        compiled.band = band;
        if (!band)
            return compiled;
        for (const ReportObject& object : band->objects) {
            CompiledObject target;
            target.object = &object;
            switch (object.kind) {
            case ReportObject::Kind::Text:
                target.style = m_report.styleIndex(object.font);
                for (const TemplatePart& part : object.parts) {
                    CompiledPart piece { part.kind, part.text };
                    // Resolved once here, so that each row reads the value by handle and not by
                    // name.
                    if (part.kind == TemplatePart::Kind::Field)
                        piece.handle = m_source.fieldHandle(part.dataset, part.field);
                    target.parts << piece;
                }
                // Called for its side effect: it creates the metrics now, and placeText later
                // finds them ready.
                style(object.font);
                break;
            case ReportObject::Kind::Picture: {
                const ReportPicture picture(object.picture);
                if (!picture.isValid())
                    throw UserError(tr("The report %1 shows a picture that does not exist: %2.")
                                        .arg(m_layout.name, object.picture));
                target.pictureRect = picture.fitted(object.box);
                break;
            }
            case ReportObject::Kind::Rule:
                break;
            }
            compiled.objects << target;
        }
        return compiled;
    }

    const TextStyle& style(const ReportFont& font)
    {
        // Fonts of equal size and weight share one TextStyle, and with it the store of measured
        // lines. The references returned stay valid, since later insertions move neither the map's
        // entries nor the objects they own.
        const auto key = std::make_pair(font.pointSize, font.bold);
        auto found = m_styles.find(key);
        if (found == m_styles.end())
            found = m_styles.emplace(key, std::make_unique<TextStyle>(font, &m_device)).first;
        return *found->second;
    }

    // m_page points into the report's list of pages, and adding a page may move that list, so the
    // pointer is renewed with every page.
    void startPage() { m_page = &m_report.addPage(); }

    void finishPage(const ReportEngine::PageHandler& pageFinished)
    {
        // The footer goes in before the handler is called, so the handler receives a page that
        // gets no further items.
        if (m_footer.band)
            place(m_footer, m_footerTop);
        if (pageFinished)
            pageFinished(m_report, m_report.pageCount() - 1);
    }

    QString expand(const CompiledObject& object) const
    {
        QString text;
        for (const CompiledPart& part : object.parts) {
            switch (part.kind) {
            case TemplatePart::Kind::Text:
                text += part.text;
                break;
            case TemplatePart::Kind::Field:
                text += m_source.value(part.handle).text();
                break;
            case TemplatePart::Kind::CurrentDate:
                text += m_today;
                break;
            case TemplatePart::Kind::PageNumber:
                // startPage has already added the current page, so the count is its number,
                // starting from 1.
                text += QString::number(m_report.pageCount());
                break;
            }
        }
        return text;
    }

    // Boxes count vertically from the top of the band but horizontally from the edge of the paper:
    // bandTop is added, the left margin is not.
    void place(const CompiledBand& band, qreal bandTop)
    {
        for (const CompiledObject& compiled : band.objects) {
            const ReportObject& object = *compiled.object;
            switch (object.kind) {
            case ReportObject::Kind::Text:
                placeText(compiled, bandTop);
                break;
            case ReportObject::Kind::Picture:
                m_page->items.append({ PreparedReport::ItemKind::Picture, 0, quint8(Qt::AlignLeft),
                    compiled.pictureRect.translated(0, bandTop), object.picture });
                break;
            case ReportObject::Kind::Rule:
                // The rule is centred on the top edge of its box, whose height plays no part: a
                // width of 0.2 at 5 mm covers 4.9 to 5.1.
                m_page->items.append({ PreparedReport::ItemKind::Rule, 0, quint8(Qt::AlignLeft),
                    QRectF(object.box.left(), bandTop + object.box.top() - object.lineWidth / 2,
                        object.box.width(), object.lineWidth),
                    QString() });
                break;
            }
        }
    }

    void placeText(const CompiledObject& compiled, qreal bandTop)
    {
        const ReportObject& object = *compiled.object;
        const TextStyle& metrics = style(object.font);
        const qreal lineHeight = metrics.lineHeight();
        // Whole lines only: a box 10 mm high with lines of 4.2 takes two, and one lower than a
        // line prints nothing. The tolerance keeps a box of exactly three lines from losing its
        // third to rounding.
        const int maxLines = int((object.box.height() + epsilon) / lineHeight);
        // Left, right or centred: the alignments a prepared report knows.
        const Qt::Alignment horizontal = object.alignment & Qt::AlignHorizontal_Mask;
        // Vertical flags are masked out, and any other horizontal alignment, such as justified,
        // becomes left.
        const quint8 alignment = quint8(
            horizontal == Qt::AlignRight || horizontal == Qt::AlignHCenter ? horizontal
                                                                           : Qt::AlignLeft);
        QString text = expand(compiled);
        // Line ends of the form CR LF thus split as one break and leave no stray character in the
        // text.
        text.remove(u'\r');
        int line = 0;
        for (const QString& paragraph : text.split(u'\n')) {
            for (const QString& piece : metrics.wrap(paragraph, object.box.width())) {
                // Text beyond the box is dropped; neither the box nor the band grows with its
                // content.
                if (line >= maxLines)
                    return;
                if (!piece.isEmpty()) {
                    const QRectF rect(object.box.left(),
                        bandTop + object.box.top() + line * lineHeight, object.box.width(),
                        lineHeight);
                    m_page->items.append(
                        { PreparedReport::ItemKind::Text, compiled.style, alignment, rect, piece });
                }
                // Empty pieces produce no item but still count, so a blank line keeps its place
                // and the text below it stays in position.
                ++line;
            }
        }
    }

    const ReportLayout& m_layout;
    ReportSource& m_source;
    const QString m_today;
    PreparedReport m_report;
    QImage m_device;
    std::map<std::pair<qreal, bool>, std::unique_ptr<TextStyle>> m_styles;
    CompiledBand m_footer;
    qreal m_footerTop = 0;
    PreparedReport::Page* m_page = nullptr;
};

} // namespace

std::optional<PreparedReport> ReportEngine::prepare(const ReportLayout& layout,
    ReportSource& source, const QDate& today, const ProgressHandler& progress,
    const PageHandler& pageFinished)
{
    // A new Filler for each call, so no pages, styles or measurements carry over from one report
    // to the next.
    Filler filler(layout, source, today);
    return filler.fill(progress, pageFinished);
}

} // namespace kavrel::reports
