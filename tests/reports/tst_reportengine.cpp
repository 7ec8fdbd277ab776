// The band engine without a database: value texts, the filling of pages,
// wrapping, cancelling, prepared reports saved, loaded, painted and
// searched, and text shaped ahead of the PDF's painting.

#include "pdftools.h"

#include "base/usererror.h"
#include "data/field.h"
#include "reports/pdfexport.h"
#include "reports/preparedreport.h"
#include "reports/reportengine.h"
#include "reports/reportfont.h"
#include "reports/reportlayout.h"
#include "reports/reportpicture.h"
#include "reports/reportrenderer.h"
#include "reports/reportsource.h"
#include "reports/textshaper.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace kavrel::reports;
using kavrel::data::FieldType;

namespace {

// A data source of rows held in memory: dataset "t", one value per field.
class TableSource : public ReportSource {
public:
    QStringList fields;
    QList<kavrel::data::FieldType> types;
    QList<QVariantList> rows;

    int fieldHandle(const QString& dataset, const QString& field) override
    {
        const int index = int(fields.indexOf(field));
        if (dataset != QStringLiteral("t") || index < 0)
            throw kavrel::UserError(QStringLiteral("no field ") + field);
        return index;
    }
    int rowCount() const override { return int(rows.size()); }
    void setRow(int row) override { m_row = row; }
    ReportValue value(int handle) const override
    {
        return { m_row < 0 ? QVariant() : rows.at(m_row).at(handle), types.at(handle) };
    }

private:
    int m_row = -1;
};

TemplatePart text(const char* fixed)
{
    return TemplatePart::literal(QString::fromUtf8(fixed));
}
TemplatePart field(const char* name)
{
    return TemplatePart::value(QStringLiteral("t"), QString::fromLatin1(name));
}

const ReportFont bold10 { 10, true };

// Title 40 mm, master data 60 mm with a 50 mm wide text box of two lines,
// footer 10 mm with the page number: on A4 with 5 mm top and bottom margins
// the first page holds 3 master bands (45 + 3 * 60 = 225 <= 282), later
// pages 4 (5 + 4 * 60 = 245 <= 282; a fifth would end at 305).
ReportLayout testLayout()
{
    ReportLayout layout;
    layout.name = QStringLiteral("test");
    layout.title = QStringLiteral("Test Report");
    layout.bands = {
        { Band::Kind::ReportTitle, QStringLiteral("ReportTitle1"), 40,
            { ReportObject::image(
                  QStringLiteral("Picture1"), QRectF(15.6, 0, 86, 26.1), ReportPicture::logo()),
                ReportObject::text(QStringLiteral("Memo1"), QRectF(120, 8, 80, 10),
                    { text("Test Report") }, ReportFont { 20, true }) } },
        { Band::Kind::MasterData, QStringLiteral("MasterData1"), 60,
            { ReportObject::rule(QStringLiteral("Line1"), 16.7, 201, 1, 0.84),
                ReportObject::text(QStringLiteral("Memo2"), QRectF(16.7, 2, 50, 9),
                    { text("Name:"), field("name"), text("\n"), text("Days:"), field("days") },
                    bold10) } },
        { Band::Kind::PageFooter, QStringLiteral("PageFooter1"), 10,
            { ReportObject::text(QStringLiteral("Memo3"), QRectF(88.2, 1.1, 26.8, 5.3),
                { TemplatePart::pageNumber() }, ReportFont { 10, false }, Qt::AlignHCenter) } },
    };
    return layout;
}

TableSource rowsOf(int count)
{
    TableSource source;
    source.fields = { QStringLiteral("name"), QStringLiteral("days") };
    source.types = { kavrel::data::FieldType::Text, kavrel::data::FieldType::Int64 };
    for (int i = 1; i <= count; ++i)
        source.rows << QVariantList { QStringLiteral("Row %1").arg(i), i };
    return source;
}

PreparedReport prepare(const ReportLayout& layout, ReportSource& source)
{
    std::optional<PreparedReport> report
        = ReportEngine::prepare(layout, source, QDate(2027, 1, 15));
    if (!report)
        qFatal("the build was cancelled");
    return *report;
}

QList<const PreparedReport::Item*> itemsOf(
    const PreparedReport& report, int page, PreparedReport::ItemKind kind)
{
    QList<const PreparedReport::Item*> items;
    for (const PreparedReport::Item& item : report.page(page).items) {
        if (item.kind == kind)
            items << &item;
    }
    return items;
}

QImage pageImage(const PreparedReport& report, int page)
{
    QImage image(QSize(420, 594), QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(2000); // about 51 dpi: 210 mm are 420 pixels
    image.setDotsPerMeterY(2000);
    image.fill(Qt::white);
    QPainter painter(&image);
    ReportRenderer(report).paintPage(page, painter);
    return image;
}

QByteArray saved(const PreparedReport& report)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    report.save(buffer);
    return buffer.data();
}

} // namespace

class TestReportEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void valueTexts_data();
    void valueTexts();
    void bandsFillPages_data();
    void bandsFillPages();
    void longTextWrapsInsideItsBoxAndTheBandKeepsItsHeight();
    void blanksArePrintedAsWritten();
    void pictureKeepsItsProportions();
    void bandTallerThanThePagePrintsOnce();
    void unknownFieldIsRefused();
    void cancelStopsTheBuild();
    void savedReportLoadsAndPaintsTheSamePages();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void findLocatesTextOnItsPage();
    void styleBeyondTheLimitIsRefused();
    void committedReportFileStillReads();
    void shapedTextWritesTheSameWordsInThePdf_data();
    void shapedTextWritesTheSameWordsInThePdf();
};

void TestReportEngine::initTestCase()
{
    // Date forms follow the locale: a fixed one makes the expected texts plain.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

void TestReportEngine::valueTexts_data()
{
    // One formatter writes a value on the screen (controls, grids) and on
    // paper (reports): the two differ only in the time of day and in how a
    // missing number or date shows.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("paper");
    using T = FieldType;
    const auto row = [](const char* name, const QVariant& value, T type, const char* screen,
                         const char* paper) {
        QTest::newRow(name) << value << type << QString::fromUtf8(screen)
                            << QString::fromUtf8(paper);
    };
    row("text as stored, blanks kept", QStringLiteral(" B 22  X "), T::Text, " B 22  X ",
        " B 22  X ");
    row("missing text is empty", QVariant(QMetaType(QMetaType::QString)), T::Text, "", "");
    // A number is plain decimal: no group separators, whatever the locale.
    row("number in plain decimal", 123456, T::Int64, "123456", "123456");
    row("small number in plain decimal", -1234, T::Int32, "-1234", "-1234");
    row("missing number prints 0", QVariant(QMetaType(QMetaType::Int)), T::Int32, "", "0");
    row("true", true, T::Bool, "True", "True");
    row("false", false, T::Bool, "False", "False");
    row("missing flag is empty", QVariant(QMetaType(QMetaType::Bool)), T::Bool, "", "");
    row("date in the short form", QDate(2028, 2, 29), T::Date, "29/02/2028", "29/02/2028");
    row("missing date prints 0", QVariant(QMetaType(QMetaType::QDate)), T::Date, "", "0");
    // The screen's short time has no seconds; paper's long one has.
    row("moment with its time", QDateTime(QDate(2026, 12, 1), QTime(9, 30, 5)), T::DateTime,
        "01/12/2026 09:30", "01/12/2026 09:30:05");
    // Exactly midnight: the time is left out.
    row("moment at midnight is a date", QDateTime(QDate(2026, 12, 1), QTime(0, 0)), T::DateTime,
        "01/12/2026", "01/12/2026");
    row("one second past midnight keeps its time", QDateTime(QDate(2026, 12, 1), QTime(0, 0, 1)),
        T::DateTime, "01/12/2026 00:00", "01/12/2026 00:00:01");
    row("missing moment prints 0", QVariant(QMetaType(QMetaType::QDateTime)), T::DateTime, "", "0");
}

void TestReportEngine::valueTexts()
{
    QFETCH(QVariant, value);
    QFETCH(FieldType, type);
    QFETCH(QString, screen);
    QFETCH(QString, paper);
    QCOMPARE(kavrel::data::displayText(value, type), screen);
    QCOMPARE(ReportValue({ value, type }).text(), paper);
}

void TestReportEngine::bandsFillPages_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("bandsPerPage");
    QTest::newRow("no rows: one page with the title band") << 0 << QList<int> { 0 };
    QTest::newRow("first page full") << 3 << QList<int> { 3 };
    QTest::newRow("one more row starts page 2") << 4 << QList<int> { 3, 1 };
    QTest::newRow("later pages hold more") << 12 << QList<int> { 3, 4, 4, 1 };
}

void TestReportEngine::bandsFillPages()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, bandsPerPage);
    TableSource source = rowsOf(rows);
    const PreparedReport report = prepare(testLayout(), source);
    QCOMPARE(report.pageCount(), bandsPerPage.size());
    int row = 0;
    for (int page = 0; page < report.pageCount(); ++page) {
        const QStringList texts = report.pageTexts(page);
        // The title band only on the first page, below the top margin.
        QCOMPARE(texts.contains(QStringLiteral("Test Report")), page == 0);
        QCOMPARE(
            itemsOf(report, page, PreparedReport::ItemKind::Picture).size(), page == 0 ? 1 : 0);
        if (page == 0)
            QCOMPARE(
                itemsOf(report, page, PreparedReport::ItemKind::Picture).first()->rect.top(), 5.0);
        // One rule per master band; each band below the one before, the
        // first directly below the title band or the top margin.
        const auto rules = itemsOf(report, page, PreparedReport::ItemKind::Rule);
        QCOMPARE(rules.size(), bandsPerPage.at(page));
        for (int band = 0; band < rules.size(); ++band) {
            const qreal bandTop = (page == 0 ? 45.0 : 5.0) + band * 60.0;
            QCOMPARE(rules.at(band)->rect.center().y(), bandTop + 1.0);
            ++row;
            QVERIFY(texts.contains(QStringLiteral("Name:Row %1").arg(row)));
        }
        // The footer with the page number at the bottom of every page.
        QCOMPARE(texts.last(), QString::number(page + 1));
        const PreparedReport::Item& number = report.page(page).items.last();
        QCOMPARE(number.rect.top(), 297.0 - 5.0 - 10.0 + 1.1);
        QCOMPARE(number.alignment, quint8(Qt::AlignHCenter));
    }
    QCOMPARE(row, rows);
}

void TestReportEngine::longTextWrapsInsideItsBoxAndTheBandKeepsItsHeight()
{
    TableSource source = rowsOf(2);
    source.rows[0][0] = QStringLiteral(
        "Alexandra Popescu-Ionescu of the fleet department, second floor, room 12");
    const PreparedReport report = prepare(testLayout(), source);
    const ReportFont font = bold10;
    const QFontMetricsF metrics(font.font());
    const qreal lineHeight = metrics.lineSpacing() / (metrics.fontDpi() / 25.4);
    const int fits = int(9 / lineHeight); // the box is 9 mm high: two lines of 10 pt
    QCOMPARE(fits, 2);

    QList<const PreparedReport::Item*> first;
    QList<const PreparedReport::Item*> second;
    for (const PreparedReport::Item* item : itemsOf(report, 0, PreparedReport::ItemKind::Text)) {
        if (item->rect.left() == 16.7)
            (item->rect.top() < 45 + 60 ? first : second) << item;
    }
    // The long name takes both lines of the box; "Days:" no longer fits and
    // is left out rather than growing the band.
    QCOMPARE(first.size(), 2);
    QVERIFY(first.at(0)->text.startsWith(QStringLiteral("Name:Alexandra")));
    QVERIFY(!first.at(1)->text.startsWith(QStringLiteral("Days:")));
    for (const PreparedReport::Item* item : first) {
        QCOMPARE(item->rect.width(), 50.0);
        QVERIFY(item->rect.bottom() <= 45 + 2 + 9 + 1e-9);
        QVERIFY(
            metrics.horizontalAdvance(item->text.trimmed()) / (metrics.fontDpi() / 25.4) <= 50.0);
    }
    // The next band starts where it would have started anyway.
    QCOMPARE(second.first()->rect.top(), 45.0 + 60.0 + 2.0);
    QCOMPARE(second.first()->text, QStringLiteral("Name:Row 2"));
    QCOMPARE(second.at(1)->text, QStringLiteral("Days:2"));
}

void TestReportEngine::blanksArePrintedAsWritten()
{
    ReportLayout layout = testLayout();
    layout.bands[1].objects[1].parts
        = { text("Registered by:"), field("name"), text("  at  "), field("days"), text(" ") };
    TableSource source = rowsOf(1);
    source.rows[0][0] = QVariant(QMetaType(QMetaType::QString));
    source.rows[0][1] = QVariant(QMetaType(QMetaType::Int));
    const PreparedReport report = prepare(layout, source);
    QVERIFY2(report.pageTexts(0).contains(QStringLiteral("Registered by:  at  0 ")),
        qPrintable(report.pageTexts(0).join(u'|')));
}

void TestReportEngine::pictureKeepsItsProportions()
{
    TableSource source = rowsOf(0);
    const PreparedReport report = prepare(testLayout(), source);
    const QRectF logo = itemsOf(report, 0, PreparedReport::ItemKind::Picture).first()->rect;
    // 300 x 85 pixels in a box of 86 x 26.1 mm: the width decides.
    QCOMPARE(logo.left(), 15.6);
    QCOMPARE(logo.width(), 86.0);
    QVERIFY(qAbs(logo.height() - 86.0 * 85 / 300) < 1e-9);
}

void TestReportEngine::bandTallerThanThePagePrintsOnce()
{
    ReportLayout layout = testLayout();
    layout.bands[1].height = 400;
    TableSource source = rowsOf(2);
    const PreparedReport report = prepare(layout, source);
    // Each band moves to a page of its own and prints there, cut by the paper.
    QCOMPARE(report.pageCount(), 3);
    QCOMPARE(itemsOf(report, 0, PreparedReport::ItemKind::Rule).size(), 0);
    QCOMPARE(itemsOf(report, 1, PreparedReport::ItemKind::Rule).size(), 1);
    QCOMPARE(itemsOf(report, 2, PreparedReport::ItemKind::Rule).size(), 1);
}

void TestReportEngine::unknownFieldIsRefused()
{
    ReportLayout layout = testLayout();
    layout.bands[1].objects[1].parts << field("nothing");
    TableSource source = rowsOf(1);
    QVERIFY_THROWS_EXCEPTION(
        kavrel::UserError, ReportEngine::prepare(layout, source, QDate(2027, 1, 15)));
}

void TestReportEngine::cancelStopsTheBuild()
{
    TableSource source = rowsOf(12);
    QList<ReportEngine::Progress> steps;
    const auto report = ReportEngine::prepare(
        testLayout(), source, QDate(2027, 1, 15), [&steps](const ReportEngine::Progress& progress) {
            steps << progress;
            return progress.pages < 2;
        });
    QVERIFY(!report);
    // Asked after each page: page 1 with 3 rows, page 2 with 7, then stopped.
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps.at(0).rows, 3);
    QCOMPARE(steps.at(1).rows, 7);
    QCOMPARE(steps.at(1).rowCount, 12);
}

void TestReportEngine::savedReportLoadsAndPaintsTheSamePages()
{
    TableSource source = rowsOf(5);
    const PreparedReport report = prepare(testLayout(), source);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.kvrp"));
    report.save(path);
    const PreparedReport loaded = PreparedReport::load(path);
    QCOMPARE(loaded.pageCount(), 2);
    QVERIFY(loaded == report);
    // The first text a process paints is drawn before its glyph cache
    // exists, which shades a few edge pixels differently: paint once first.
    pageImage(report, 0);
    for (int page = 0; page < report.pageCount(); ++page)
        QCOMPARE(pageImage(loaded, page), pageImage(report, page));
    // Something was painted: the logo's blue band at 16.5 mm across, 6 mm down.
    const QColor band = pageImage(report, 0).pixelColor(33, 12);
    QVERIFY2(band.blue() > 120 && band.red() < 80, qPrintable(band.name()));
    // Saving left no temporary file behind.
    QCOMPARE(
        QDir(folder.path()).entryList(QDir::Files), QStringList { QStringLiteral("report.kvrp") });
}

void TestReportEngine::damagedFilesAreRefused_data()
{
    TableSource source = rowsOf(1);
    const QByteArray good = saved(prepare(testLayout(), source));
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("another format") << QByteArray("%PDF-1.4 not a report");
    QTest::newRow("cut short") << good.left(good.size() - 7);
    QTest::newRow("trailing bytes") << good + QByteArray("x");
    // The first item follows the header: the title, paper, the styles and the counts.
    PreparedReport badStyle(QStringLiteral("t"), QSizeF(210, 297));
    badStyle.addPage().items.append({ PreparedReport::ItemKind::Text, 3, quint8(Qt::AlignLeft),
        QRectF(0, 0, 1, 1), QStringLiteral("x") });
    QTest::newRow("text in a style that does not exist") << saved(badStyle);
    PreparedReport badPicture(QStringLiteral("t"), QSizeF(210, 297));
    badPicture.addPage().items.append({ PreparedReport::ItemKind::Picture, 0, quint8(Qt::AlignLeft),
        QRectF(0, 0, 1, 1), QStringLiteral("/etc/passwd") });
    QTest::newRow("a picture that is not built in") << saved(badPicture);
}

void TestReportEngine::damagedFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QVERIFY_THROWS_EXCEPTION(kavrel::UserError, PreparedReport::load(buffer));
}

void TestReportEngine::findLocatesTextOnItsPage()
{
    TableSource source = rowsOf(12);
    const PreparedReport report = prepare(testLayout(), source);
    const QList<PreparedReport::Hit> hits = report.find(QStringLiteral("row 1"));
    // "Row 1", "Row 10", "Row 11", "Row 12": rows 1 on page 1, 10 and 11 on page 3, 12 on page 4.
    QCOMPARE(hits.size(), 4);
    QCOMPARE(hits.at(0).page, 0);
    QCOMPARE(hits.at(1).page, 2);
    QCOMPARE(hits.at(3).page, 3);
    const PreparedReport::Item& item = report.page(hits.at(3).page).items.at(hits.at(3).item);
    QCOMPARE(item.text.mid(hits.at(3).from, hits.at(3).length), QStringLiteral("Row 1"));
    QVERIFY(report.find(QStringLiteral("absent")).isEmpty());
}

void TestReportEngine::committedReportFileStillReads()
{
    // golden/main-report.kvrp: the main report of the report tests' fleet
    // (five vehicles on three pages, tst_reportpreview), as the preview saved
    // it. Files people kept must keep opening: a change of the format has to
    // come with a new format name and a reader for this one.
    QFile file(QStringLiteral(":/golden/main-report.kvrp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("KVRPREP1"));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const PreparedReport report = PreparedReport::load(buffer);

    QCOMPARE(report.title(), QStringLiteral("Main Report"));
    QCOMPARE(report.paperSize(), QSizeF(210, 297));
    QCOMPARE(report.styles(),
        QList<ReportFont>({ { 10, true }, { 20, true }, { 12, true }, { 10, false } }));
    QCOMPARE(report.pageCount(), 3);

    // Items of each kind, page by page.
    const auto count = [&](int page, PreparedReport::ItemKind kind) {
        const auto& items = report.page(page).items;
        return std::count_if(
            items.begin(), items.end(), [&](const auto& item) { return item.kind == kind; });
    };
    using Kind = PreparedReport::ItemKind;
    const QList<QList<int>> kinds = { { 39, 1, 4 }, { 37, 0, 4 }, { 19, 0, 2 } };
    for (int page = 0; page < 3; ++page) {
        QCOMPARE(int(count(page, Kind::Text)), kinds.at(page).at(0));
        QCOMPARE(int(count(page, Kind::Picture)), kinds.at(page).at(1));
        QCOMPARE(int(count(page, Kind::Rule)), kinds.at(page).at(2));
    }

    // Every field of an item of each kind: style, alignment, the rectangle
    // in millimetres, the text or picture name.
    const auto& first = report.page(0).items;
    using Item = PreparedReport::Item;
    QCOMPARE(first.at(0),
        (Item { Kind::Picture, 0, quint8(Qt::AlignLeft),
            QRectF(15.6, 5.0, 86.0, 24.366666666666667), QStringLiteral("logo") }));
    QCOMPARE(first.at(1),
        (Item { Kind::Text, 0, quint8(Qt::AlignRight),
            QRectF(158.5, 7.2, 44.69999999999999, 4.0649921875), QStringLiteral("15/01/2027") }));
    QCOMPARE(first.at(2),
        (Item { Kind::Text, 1, quint8(Qt::AlignLeft),
            QRectF(118.3, 12.8, 74.89999999999999, 8.104848958333333),
            QStringLiteral("Main Report") }));
    QCOMPARE(first.at(3),
        (Item { Kind::Rule, 0, quint8(Qt::AlignLeft), QRectF(16.7, 32.28, 184.3, 0.84), {} }));
    QCOMPARE(first.at(43),
        (Item { Kind::Text, 3, quint8(Qt::AlignHCenter),
            QRectF(88.2, 285.3, 26.799999999999997, 4.0649921875), QStringLiteral("1") }));

    // The texts as laid out, blanks included.
    const QStringList page1 = report.pageTexts(0);
    QCOMPARE(page1.size(), 39);
    QCOMPARE(page1.at(2),
        QStringLiteral("Auto Registration Number:CJ-01-ABC Chassis Series:WVWZZZ1JZXW000001 "));
    QCOMPARE(
        page1.at(8), QStringLiteral("Registered by:me@fleet.example  at  01/12/2026 09:30:00"));
    QCOMPARE(page1.at(12),
        QStringLiteral("Broker:Broker One Phone:+40 21 555 0101 Insurer:Safe Roads Insurance"));
    QCOMPARE(report.pageTexts(2).at(0),
        QStringLiteral("Auto Registration Number:V-003 Chassis Series: "));
    QCOMPARE(report.pageTexts(2).last(), QStringLiteral("3"));
    const QList<PreparedReport::Hit> hits = report.find(QStringLiteral("v-00"));
    QCOMPARE(hits.size(), 3);
    QCOMPARE(hits.last().page, 2);

    // And written again, the same bytes: the writer has not moved either.
    QCOMPARE(saved(report), bytes);
}

void TestReportEngine::styleBeyondTheLimitIsRefused()
{
    PreparedReport report(QStringLiteral("Styles"), QSizeF(210, 297));
    for (int i = 0; i < PreparedReport::maxStyles; ++i)
        QCOMPARE(int(report.styleIndex(ReportFont { 1.0 + i, false })), i);
    // A style the report has keeps its index; a new one is refused, not
    // stored as a report that cannot be loaded again or (past the byte)
    // printed in another item's style.
    QCOMPARE(int(report.styleIndex(ReportFont { 1.0, false })), 0);
    QCOMPARE(int(report.styleIndex(ReportFont { 255.0, false })), 254);
    QVERIFY_THROWS_EXCEPTION(kavrel::UserError, report.styleIndex(ReportFont { 1.0, true }));
    QCOMPARE(report.styles().size(), PreparedReport::maxStyles);

    // A saved report with the most styles loads again.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    report.addPage();
    report.save(buffer);
    buffer.seek(0);
    QCOMPARE(PreparedReport::load(buffer).styles(), report.styles());
}

void TestReportEngine::shapedTextWritesTheSameWordsInThePdf_data()
{
    QTest::addColumn<QString>("text");
    // Whether the shaper gives its glyphs, or leaves it to the painting.
    QTest::addColumn<bool>("shaped");
    const auto row = [](const char* name, const char* text, bool shaped) {
        QTest::newRow(name) << QString::fromUtf8(text) << shaped;
    };
    row("label and value", "Registration Number:KV-13 Chassis Series:WVWZZZ1JZ00000013", true);
    row("kerning and ligatures", "AVATAR WAVE Tyre office fluff ff", true);
    row("blanks at both ends", "  Registered by:  at  ", true);
    row("Romanian", "Înmatriculare: Șoseaua Ţiţeica, până în 2027", true);
    row("Cyrillic", "Регистрационный номер: КВ-13", true);
    row("Greek", "Ασφάλεια οχήματος", true);
    row("Hebrew", "רכב 13", false);
    row("Arabic among Latin", "Car سيارة 13", false);
    row("tab", "Broker:\tBroker 13", false);
    row("emoji", "Car 🚗 13", false);
    row("Chinese", "车辆 13", false);
}

void TestReportEngine::shapedTextWritesTheSameWordsInThePdf()
{
    QFETCH(QString, text);
    QFETCH(bool, shaped);
    // The text in two styles, aligned left, right and centred.
    PreparedReport report(QStringLiteral("Shaping"), QSizeF(210, 297));
    PreparedReport::Page& page = report.addPage();
    qreal top = 10;
    for (const ReportFont& font : { ReportFont { 10, false }, ReportFont { 14, true } }) {
        const quint8 style = report.styleIndex(font);
        for (const Qt::Alignment alignment : { Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter }) {
            page.items << PreparedReport::Item { PreparedReport::ItemKind::Text, style,
                quint8(alignment), QRectF(20, top, 170, 8), text };
            top += 12;
        }
    }
    const ShapedPage glyphs = TextShaper(report.styles(), PdfExport::resolution).shape(page);
    QCOMPARE(glyphs.items.size(), page.items.size());
    for (const ShapedText& line : glyphs.items)
        QCOMPARE(!line.glyphs.isEmpty(), shaped);

    QTemporaryDir folder;
    const auto write = [&](const QString& name, const ShapedPage* shapedPage) {
        const QString path = folder.filePath(name);
        PdfExport::Document document(report, path);
        document.addPage(page, shapedPage);
        document.commit();
        return path;
    };
    const QString laidOut = write(QStringLiteral("laid-out.pdf"), nullptr);
    const QString fromGlyphs = write(QStringLiteral("glyphs.pdf"), &glyphs);
    // The same words in the same places, to a glyph's rounding to a whole
    // device pixel (1/1200 inch, 0.06 point), in the same fonts.
    const QList<kavrel::test::PdfWord> expected = kavrel::test::pdfWords(laidOut);
    const QList<kavrel::test::PdfWord> actual = kavrel::test::pdfWords(fromGlyphs);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QRectF& want = expected.at(i).box;
        const QRectF& got = actual.at(i).box;
        QCOMPARE(actual.at(i).text, expected.at(i).text);
        const qreal off = std::max({ qAbs(got.left() - want.left()), qAbs(got.top() - want.top()),
            qAbs(got.right() - want.right()), qAbs(got.bottom() - want.bottom()) });
        QVERIFY2(off < 0.05,
            qPrintable(QStringLiteral("%1 moved %2 pt").arg(expected.at(i).text).arg(off)));
    }
    QCOMPARE(kavrel::test::pdfFonts(fromGlyphs), kavrel::test::pdfFonts(laidOut));
    // The shaped lines were painted from their glyphs: every word starts on
    // a whole device pixel.
    if (shaped) {
        for (const kavrel::test::PdfWord& word : actual) {
            const qreal pixels = word.box.left() * PdfExport::resolution / 72.0;
            QVERIFY2(qAbs(pixels - qRound(pixels)) < 0.01,
                qPrintable(QStringLiteral("%1 at %2 pixels").arg(word.text).arg(pixels)));
        }
    }
}

QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
