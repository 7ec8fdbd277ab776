// The seven layouts filled from a real fleet database: titles, the vehicle
// heading and the record lines exactly as printed (blanks included), missing
// values, page breaks and page numbers of the main report, the data it reads,
// and the PDF documents read back with poppler's tools.

#include "data/datamoduleauto.h"
#include "data/field.h"
#include "pdftools.h"
#include "recordingpreviewer.h"
#include "reportfleet.h"
#include "reports/fleetlayouts.h"
#include "reports/pdfexport.h"
#include "reports/reportpreparation.h"
#include "support/sharedfixture.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace kavrel;
using reports::PreparedReport;
using test::ReportFleet;

namespace {

const QDate today(2027, 1, 15);
const QString todayText = QStringLiteral("15/01/2027");

reports::ReportLayout layoutNamed(const QString& name)
{
    for (const reports::ReportLayout& layout : reports::layouts::all()) {
        if (layout.name == name)
            return layout;
    }
    qFatal("no layout %s", qPrintable(name));
}

PreparedReport prepare(const QString& layout, data::DataModuleAuto& module)
{
    test::RecordingPreviewer previewer;
    std::optional<PreparedReport> report
        = reports::prepareReport(layoutNamed(layout), module, previewer, today);
    if (!report || previewer.running != 0)
        qFatal("the build did not finish");
    return *report;
}

int countOf(const PreparedReport& report, int page, PreparedReport::ItemKind kind)
{
    return int(std::count_if(report.page(page).items.cbegin(), report.page(page).items.cend(),
        [kind](const PreparedReport::Item& item) { return item.kind == kind; }));
}

const QStringList cjHeading {
    QStringLiteral("Auto Registration Number:CJ-01-ABC Chassis Series:WVWZZZ1JZXW000001 "),
    QStringLiteral("Date Register:10/03/2025 08:15:30 Managed:Ana Pop "),
};

// The lines of the main report's expiry text for a vehicle whose own
// records are given; empty lines print nothing.
QStringList mainBlock(
    const QStringList& heading, const QStringList& vehicleLines, const QStringList& records)
{
    return heading + vehicleLines
        + QStringList { QStringLiteral("Registered by:me@fleet.example  ") } + records;
}

const QStringList noRecords {
    QStringLiteral("Inspection Expiration Date:0 Days Before Inspection Expiration Date:0"),
    QStringLiteral("Registered by:  at  0"),
    QStringLiteral("Vignette Expiration Date:0 Days Before Vignette Expiration Date:0"),
    QStringLiteral("Registered by:  at  0"),
    QStringLiteral("Insurance Expiration Date:0 Days Before Insurance Expiration Date:0"),
    QStringLiteral("Broker: Phone: Insurer:"),
    QStringLiteral("Registered by:  at  0"),
    QStringLiteral("Casco Expiration Date:0 Days Before Casco Expiration Date:0"),
    QStringLiteral("Broker: Phone: Insurer:"),
    QStringLiteral("Registered by:  at  0"),
    QStringLiteral("Extinguisher Expiration Date:0 Days Before Extinguisher Expiration Date:0"),
    QStringLiteral("Kit Expiration Date:0 Days Before Kit Expiration Date:0"),
    QStringLiteral("Registered by:  at  0"),
};

const QStringList noVehicleDates {
    QStringLiteral("Warranty Expiration_date:0 Days Before Warranty Expiration Date: 0"),
    QStringLiteral("Lease Expiration Date:0 Days Before Lease Expiration Date:0"),
};

// Scans of a table so far, as the server counts them, read on the client's
// own session after making it publish its counts.
qint64 scansOf(const QSqlDatabase& client, const QString& table)
{
    QSqlQuery query(client);
    if (!query.exec(QStringLiteral("SELECT pg_stat_force_next_flush()")))
        qFatal("cannot flush the statistics");
    query.prepare(QStringLiteral(
        "SELECT coalesce(seq_scan, 0) + coalesce(idx_scan, 0) FROM pg_stat_user_tables "
        "WHERE relname = ?"));
    query.addBindValue(table);
    if (!query.exec() || !query.next())
        qFatal("cannot read the statistics");
    return query.value(0).toLongLong();
}

// The fleet the rows of a layout test only read: with its vehicles, or
// (anyVehicle false) with a company without vehicles whose user is signed
// in, made once for the rows that share it.
struct LayoutFleet {
    explicit LayoutFleet(bool anyVehicle)
        : fleet(0, anyVehicle)
    {
        if (anyVehicle)
            return;
        const qint64 group = fleet.db.addGroup();
        const QString email = QStringLiteral("alone@empty.example");
        fleet.db.addUser(group, email);
        fleet.db.exec(QStringLiteral("UPDATE user_table SET data_register = ? WHERE email = ?"),
            { ReportFleet::at(2025, 1, 5, 10, 0), email });
        signIn = fleet.module->signIn(email, test::TestDatabase::userPassword());
        fleet.module->zuser_table.locate(QStringLiteral("email"), email);
        fleet.module->zgroup_table.locate(QStringLiteral("id_group"), group);
    }
    ReportFleet fleet;
    data::SignInResult signIn = data::SignInResult::SignedIn;
};

} // namespace

class TestReportLayouts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordLayoutsPrintTheirLines_data();
    void recordLayoutsPrintTheirLines();
    void emptySourceGivesTheTitleBandOnly_data();
    void emptySourceGivesTheTitleBandOnly();
    void mainReportPrintsTwoVehiclesPerPageWithTheirOwnRecords();
    void mainReportReadsRecordsWithFixedQueriesAndMovesNoDataset();
    void longHeadingWrapsInsideItsBoxAndTheBandKeepsItsHeight();
    void pdfHasA4PagesEmbeddedFontsAndTheLogoOnPageOne();

private:
    test::SharedFixture<LayoutFleet> m_shared;
};

void TestReportLayouts::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

void TestReportLayouts::init()
{
    m_shared.init();
}

void TestReportLayouts::cleanup()
{
    m_shared.cleanup();
}

void TestReportLayouts::recordLayoutsPrintTheirLines_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("expected"); // page 1, top to bottom
    const auto page = [](const char* title, const QStringList& lines) {
        return QStringList { todayText, QString::fromLatin1(title) } + cjHeading + lines
            + QStringList { QStringLiteral("1") };
    };
    // Rows in key order; the older inspection has no notice period ("0"),
    // no user (nothing) and a change at midnight (the date only). The
    // inspection's first line ends in a blank, as its layout writes it.
    QTest::newRow("inspection")
        << QStringLiteral("frReportInspection")
        << page("Inspection Report",
               { QStringLiteral("Inspection Expiration Date:30/09/2026 Days Before Inspection "
                                "Expiration Date:0 "),
                   QStringLiteral("Registered by:  at  01/10/2026"),
                   QStringLiteral("Inspection Expiration Date:30/09/2027 Days Before "
                                  "Inspection Expiration Date:14 "),
                   QStringLiteral("Registered by:me@fleet.example  at  01/12/2026 09:30:00") });
    QTest::newRow("vignette")
        << QStringLiteral("frReportVignette")
        << page("Inspection Vignette",
               { QStringLiteral("Vignette Expiration Date:30/06/2027 Days Before Vignette "
                                "Expiration Date:7"),
                   QStringLiteral("Registered by:me@fleet.example  at  02/11/2026 14:05:09") });
    QTest::newRow("insurance")
        << QStringLiteral("frReportInsurance")
        << page("Insurance Report",
               { QStringLiteral("Insurance Expiration Date:31/03/2027 Days Before Insurance "
                                "Expiration Date:20"),
                   QStringLiteral(
                       "Broker:Broker One Phone:+40 21 555 0101 Insurer:Safe Roads Insurance"),
                   QStringLiteral("Registered by:me@fleet.example  at  03/11/2026 15:00:00") });
    QTest::newRow("casco")
        << QStringLiteral("frReportCasco")
        << page("Casco Report",
               { QStringLiteral(
                     "Casco Expiration Date:30/04/2027 Days Before Casco Expiration Date:21"),
                   QStringLiteral("Broker:Broker Two Phone:+40 21 555 0202 Insurer:Full Cover Ltd"),
                   QStringLiteral("Registered by:me@fleet.example  at  04/11/2026 16:30:00") });
    QTest::newRow("accessory")
        << QStringLiteral("frReportAccessory")
        << page("Accessory Report",
               { QStringLiteral("Extinguisher Expiration Date:30/11/2027 Days Before "
                                "Extinguisher Expiration Date:10"),
                   QStringLiteral(
                       "Kit Expiration Date:29/02/2028 Days Before Kit Expiration Date:12"),
                   QStringLiteral("Registered by:me@fleet.example  at  05/11/2026 17:45:00") });
    // data_register is a date in zuser_table1: no time; only the group's users.
    QTest::newRow("users")
        << QStringLiteral("frReportUsers")
        << page("Users Report",
               { QStringLiteral("User: me@fleet.example  Data Register:05/01/2025"),
                   QStringLiteral("User: driver@fleet.example  Data Register:05/01/2025") });
}

void TestReportLayouts::recordLayoutsPrintTheirLines()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, expected);
    ReportFleet& fleet = m_shared.get({}, true).fleet; // the rows only read
    fleet.selectVehicle(QStringLiteral("CJ-01-ABC"));
    const PreparedReport report = prepare(layout, *fleet.module);
    QCOMPARE(report.pageCount(), 1);
    QCOMPARE(report.pageTexts(0), expected);
    QCOMPARE(countOf(report, 0, PreparedReport::ItemKind::Picture), 1);
    QCOMPARE(countOf(report, 0, PreparedReport::ItemKind::Rule), 2);

    // The same lines in the PDF document (pdftotext joins blanks).
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.pdf"));
    reports::PdfExport().exportTo(report, path);
    const QStringList pages = test::pdfPages(path);
    QCOMPARE(pages.size(), 1);
    const QString text = test::simplified(pages.first());
    for (const QString& line : expected)
        QVERIFY2(text.contains(test::simplified(line)),
            qPrintable(line + QStringLiteral(" in ") + text));
}

void TestReportLayouts::emptySourceGivesTheTitleBandOnly_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("anyVehicle");
    QTest::addColumn<QStringList>("expected");
    const QStringList b22 { QStringLiteral("Auto Registration Number:B-22-XYZ Chassis Series: "),
        QStringLiteral("Date Register:01/04/2025 Managed: ") };
    // No vehicle at all: the heading's labels with nothing for text and "0"
    // for the date.
    const QStringList none { QStringLiteral("Auto Registration Number: Chassis Series: "),
        QStringLiteral("Date Register:0 Managed: ") };
    const struct {
        const char* layout;
        const char* title;
    } layouts[] = { { "frReportInspection", "Inspection Report" },
        { "frReportVignette", "Inspection Vignette" }, { "frReportInsurance", "Insurance Report" },
        { "frReportCasco", "Casco Report" }, { "frReportAccessory", "Accessory Report" } };
    // The rows with a vehicle first, then those without: each kind shares
    // one fleet.
    for (const auto& l : layouts) {
        QTest::addRow("%s: vehicle without records", l.layout)
            << QString::fromLatin1(l.layout) << true
            << QStringList { todayText, QString::fromLatin1(l.title) } + b22
                + QStringList { QStringLiteral("1") };
    }
    for (const auto& l : layouts) {
        const QString title = QString::fromLatin1(l.title);
        QTest::addRow("%s: no vehicle", l.layout)
            << QString::fromLatin1(l.layout) << false
            << QStringList { todayText, title } + none + QStringList { QStringLiteral("1") };
    }
    QTest::newRow("frReportUsers: no vehicle")
        << QStringLiteral("frReportUsers") << false
        << QStringList { todayText, QStringLiteral("Users Report") } + none
            + QStringList { QStringLiteral("User: alone@empty.example  Data Register:05/01/2025"),
                  QStringLiteral("1") };
    QTest::newRow("frReport1: no vehicle")
        << QStringLiteral("frReport1") << false
        << QStringList { todayText, QStringLiteral("Main Report"), QStringLiteral("1") };
}

void TestReportLayouts::emptySourceGivesTheTitleBandOnly()
{
    QFETCH(QString, layout);
    QFETCH(bool, anyVehicle);
    QFETCH(QStringList, expected);
    // The rows only read: one fleet for the rows with vehicles, one for
    // those of a company without vehicles, its user signed in.
    LayoutFleet& shared = m_shared.get(
        anyVehicle ? QStringLiteral("vehicles") : QStringLiteral("none"), anyVehicle);
    ReportFleet& fleet = shared.fleet;
    if (anyVehicle) {
        fleet.selectVehicle(QStringLiteral("B-22-XYZ"));
    } else {
        QCOMPARE(shared.signIn, data::SignInResult::SignedIn);
        QCOMPARE(fleet.module->zauto_table.recordCount(), 0);
    }
    const PreparedReport report = prepare(layout, *fleet.module);
    QCOMPARE(report.pageCount(), 1);
    QCOMPARE(report.pageTexts(0), expected);
}

void TestReportLayouts::mainReportPrintsTwoVehiclesPerPageWithTheirOwnRecords()
{
    ReportFleet fleet(3); // CJ-01-ABC, B-22-XYZ, V-001, V-002, V-003
    const PreparedReport report = prepare(QStringLiteral("frReport1"), *fleet.module);
    QCOMPARE(report.pageCount(), 3);

    // CJ-01-ABC prints its newest inspection, not the older one.
    const QStringList cj = mainBlock(cjHeading,
        { QStringLiteral(
              "Warranty Expiration_date:31/05/2028 Days Before Warranty Expiration Date: 30"),
            QStringLiteral(
                "Lease Expiration Date:15/01/2029 Days Before Lease Expiration Date:45") },
        {
            QStringLiteral(
                "Inspection Expiration Date:30/09/2027 Days Before Inspection Expiration Date:14"),
            QStringLiteral("Registered by:me@fleet.example  at  01/12/2026 09:30:00"),
            QStringLiteral(
                "Vignette Expiration Date:30/06/2027 Days Before Vignette Expiration Date:7"),
            QStringLiteral("Registered by:me@fleet.example  at  02/11/2026 14:05:09"),
            QStringLiteral(
                "Insurance Expiration Date:31/03/2027 Days Before Insurance Expiration Date:20"),
            QStringLiteral("Broker:Broker One Phone:+40 21 555 0101 Insurer:Safe Roads Insurance"),
            QStringLiteral("Registered by:me@fleet.example  at  03/11/2026 15:00:00"),
            QStringLiteral("Casco Expiration Date:30/04/2027 Days Before Casco Expiration Date:21"),
            QStringLiteral("Broker:Broker Two Phone:+40 21 555 0202 Insurer:Full Cover Ltd"),
            QStringLiteral("Registered by:me@fleet.example  at  04/11/2026 16:30:00"),
            QStringLiteral("Extinguisher Expiration Date:30/11/2027 Days Before Extinguisher "
                           "Expiration Date:10"),
            QStringLiteral("Kit Expiration Date:29/02/2028 Days Before Kit Expiration Date:12"),
            QStringLiteral("Registered by:me@fleet.example  at  05/11/2026 17:45:00"),
        });
    // B-22-XYZ has no records and no chassis, manager or warranty: empty
    // texts and "0" for its dates and numbers.
    const QStringList b22
        = mainBlock({ QStringLiteral("Auto Registration Number:B-22-XYZ Chassis Series: "),
                        QStringLiteral("Date Register:01/04/2025 Managed: ") },
            noVehicleDates, noRecords);
    const auto extra = [](int n) {
        QStringList records = noRecords;
        records[0] = QStringLiteral(
            "Inspection Expiration Date:%1/01/2030 Days Before Inspection Expiration Date:0")
                         .arg(n, 2, 10, QLatin1Char('0'));
        records[1] = QStringLiteral("Registered by:  at  31/12/2029");
        return mainBlock({ QStringLiteral("Auto Registration Number:V-%1 Chassis Series: ")
                                 .arg(n, 3, 10, QLatin1Char('0')),
                             QStringLiteral("Date Register:01/06/2025 Managed: ") },
            noVehicleDates, records);
    };
    // Two vehicle blocks on every page, the first included; the logo, date
    // and title on the first page only; the page number on every page.
    QCOMPARE(report.pageTexts(0),
        QStringList({ todayText, QStringLiteral("Main Report") }) + cj + b22
            + QStringList { QStringLiteral("1") });
    QCOMPARE(report.pageTexts(1), extra(1) + extra(2) + QStringList { QStringLiteral("2") });
    QCOMPARE(report.pageTexts(2), extra(3) + QStringList { QStringLiteral("3") });
    QCOMPARE(countOf(report, 0, PreparedReport::ItemKind::Picture), 1);
    QCOMPARE(countOf(report, 1, PreparedReport::ItemKind::Picture), 0);
    QCOMPARE(countOf(report, 2, PreparedReport::ItemKind::Picture), 0);
    // Two rules per vehicle block.
    QCOMPARE(countOf(report, 0, PreparedReport::ItemKind::Rule), 4);
    QCOMPARE(countOf(report, 1, PreparedReport::ItemKind::Rule), 4);
    QCOMPARE(countOf(report, 2, PreparedReport::ItemKind::Rule), 2);
    // Later pages start at the top margin with their first block's thick rule.
    const auto firstRule = std::find_if(report.page(1).items.cbegin(), report.page(1).items.cend(),
        [](const PreparedReport::Item& item) {
            return item.kind == PreparedReport::ItemKind::Rule;
        });
    QCOMPARE(firstRule->rect.center().y(), 5.0 + 1.1);
}

void TestReportLayouts::mainReportReadsRecordsWithFixedQueriesAndMovesNoDataset()
{
    ReportFleet fleet(2);
    data::DataModuleAuto& module = *fleet.module;
    // The person looks at CJ-01-ABC's older inspection.
    fleet.selectVehicle(QStringLiteral("CJ-01-ABC"));
    module.inspection_table.first();
    const QSqlDatabase client = module.ZConnectionAuto.database();
    // Other companies' vehicles, with records, that the report must not read.
    for (int i = 0; i < 5; ++i) {
        const qint64 foreign
            = fleet.db.addVehicle(fleet.fleet.otherGroup, QStringLiteral("X-%1").arg(i));
        fleet.db.exec(
            QStringLiteral("INSERT INTO inspection_table (id_auto, date_inspection) VALUES (?, ?)"),
            { foreign, QDate(2027, 1, 1) });
    }

    const auto build = [&] {
        QList<int> rows;
        QList<std::shared_ptr<QSignalSpy>> spies;
        QList<data::Dataset*> datasets = module.recordDatasets();
        datasets << &module.zauto_table << &module.zuser_table << &module.zuser_table1
                 << &module.zgroup_table;
        for (data::Dataset* dataset : datasets) {
            rows << dataset->currentRow();
            spies << std::make_shared<QSignalSpy>(dataset, &data::Dataset::currentChanged)
                  << std::make_shared<QSignalSpy>(dataset, &data::Dataset::reset);
        }
        QStringList tables { module.zauto_table.table().name };
        for (const data::Dataset* dataset : module.recordDatasets())
            tables << dataset->table().name;
        QList<qint64> before;
        for (const QString& table : tables)
            before << scansOf(client, table);
        const PreparedReport report = prepare(QStringLiteral("frReport1"), module);
        QList<qint64> scans;
        for (int i = 0; i < tables.size(); ++i)
            scans << scansOf(client, tables.at(i)) - before.at(i);
        // Every dataset stands where it stood, and none re-read its rows.
        for (int i = 0; i < datasets.size(); ++i) {
            if (datasets.at(i)->currentRow() != rows.at(i))
                qFatal("%s moved", qPrintable(datasets.at(i)->name()));
        }
        for (const auto& spy : spies) {
            if (!spy->isEmpty())
                qFatal("a dataset moved or re-read its rows");
        }
        return std::make_pair(report.pageCount(), scans);
    };

    // One statement reads the group's vehicles once and, in each record
    // table, looks up only the group's own vehicles: one scan per vehicle of
    // the group, none of the other company's. The records' row policy looks
    // up the vehicle of each record it reads (one scan of auto_table each):
    // at least the newest record of each kind of each vehicle that has one,
    // at most every record of the group's vehicles; never another group's.
    const auto groupRecords = [&](const QString& count) {
        qint64 records = 0;
        for (const data::Dataset* dataset : module.recordDatasets())
            records += fleet.db
                           .scalar(QStringLiteral("SELECT %1 FROM %2 r JOIN auto_table a "
                                                  "USING (id_auto) WHERE a.id_group = ?")
                                       .arg(count, dataset->table().name),
                               { fleet.fleet.group })
                           .toLongLong();
        return records;
    };
    const auto [fewPages, fewScans] = build();
    QCOMPARE(fewPages, 2);
    QCOMPARE(fewScans.mid(1), QList<qint64>({ 4, 4, 4, 4, 4 }));
    QVERIFY2(fewScans.first() >= 1 + groupRecords(QStringLiteral("count(DISTINCT r.id_auto)"))
            && fewScans.first() <= 1 + groupRecords(QStringLiteral("count(*)")),
        qPrintable(QString::number(fewScans.first())));
    // The statement costs one round trip: nothing is prepared on the server
    // for it, in this run or the next.
    const auto preparedReads = [&client] {
        QSqlQuery query(client);
        if (!query.exec(
                QStringLiteral("SELECT name || ' ' || prepare_time FROM pg_prepared_statements "
                               "WHERE statement LIKE '%LATERAL%'")))
            qFatal("cannot read the prepared statements");
        QStringList found;
        while (query.next())
            found << query.value(0).toString();
        return found;
    };
    QCOMPARE(preparedReads(), QStringList());

    for (int i = 0; i < 36; ++i)
        fleet.db.addVehicle(fleet.fleet.group, QStringLiteral("W-%1").arg(i));
    module.zauto_table.refresh();
    QCOMPARE(module.zauto_table.recordCount(), 40);
    const auto [manyPages, manyScans] = build();
    QCOMPARE(manyPages, 20);
    QCOMPARE(manyScans.mid(1), QList<qint64>({ 40, 40, 40, 40, 40 }));
    // Vehicles without records add no look-up.
    QCOMPARE(manyScans.first(), fewScans.first());
    QCOMPARE(preparedReads(), QStringList());
    QCOMPARE(module.inspection_table.field(QStringLiteral("id_inspection"))->asLargeInt(),
        fleet.fleet.olderInspection);
}

void TestReportLayouts::longHeadingWrapsInsideItsBoxAndTheBandKeepsItsHeight()
{
    ReportFleet fleet;
    const QString chassis = QStringLiteral("CHASSIS-").repeated(15);
    fleet.db.exec(QStringLiteral("UPDATE auto_table SET chassis_series = ? WHERE id_auto = ?"),
        { chassis, fleet.fleet.firstVehicle });
    fleet.module->zauto_table.refresh();
    const PreparedReport report = prepare(QStringLiteral("frReport1"), *fleet.module);
    QCOMPARE(report.pageCount(), 1);

    // The heading box (2.2 mm below the band's top at 31.6 mm, 10 mm high)
    // holds two lines of 12 pt: the long first line takes both, and the
    // second line of the heading no longer fits.
    const qreal bandTop = 5.0 + 26.6;
    QStringList heading;
    for (const PreparedReport::Item& item : report.page(0).items) {
        if (item.kind == PreparedReport::ItemKind::Text && item.rect.top() >= bandTop
            && item.rect.top() < bandTop + 14.4) {
            heading << item.text;
            QVERIFY(item.rect.bottom() <= bandTop + 2.2 + 10.0 + 1e-9);
            QCOMPARE(item.rect.width(), 201.0 - 16.7);
        }
    }
    QCOMPARE(heading.size(), 2);
    QVERIFY(heading.at(0).startsWith(
        QStringLiteral("Auto Registration Number:CJ-01-ABC Chassis Series:CHASSIS-")));
    QVERIFY(heading.join(QString()).startsWith(
        QStringLiteral("Auto Registration Number:CJ-01-ABC Chassis Series:") + chassis.left(80)));
    QVERIFY(!report.pageTexts(0).join(u'|').contains(QStringLiteral("Date Register:10/03/2025")));

    // The bands below keep their places: the expiry text 14.4 mm into the
    // band, the second vehicle one band height further.
    const QStringList texts = report.pageTexts(0);
    for (const PreparedReport::Item& item : report.page(0).items) {
        if (item.text.startsWith(QStringLiteral("Warranty Expiration_date:31/05/2028")))
            QCOMPARE(item.rect.top(), bandTop + 14.4);
        if (item.text.startsWith(QStringLiteral("Auto Registration Number:B-22-XYZ")))
            QCOMPARE(item.rect.top(), bandTop + 114.2 + 2.2);
    }
    QVERIFY(texts.contains(QStringLiteral("Auto Registration Number:B-22-XYZ Chassis Series: ")));
}

void TestReportLayouts::pdfHasA4PagesEmbeddedFontsAndTheLogoOnPageOne()
{
    ReportFleet fleet(3);
    const PreparedReport report = prepare(QStringLiteral("frReport1"), *fleet.module);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("main.pdf"));
    reports::PdfExport().exportTo(report, path);

    // Three A4 pages and nothing else: no trailing blank page.
    const QString info = test::pdfInfo(path);
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(
                 QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))),
        qPrintable(info));

    // Arial where installed, else Liberation Sans, regular and bold, all embedded.
    const QStringList fonts = test::pdfFonts(path).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(fonts.size() >= 2);
    bool regular = false;
    bool bold = false;
    for (const QString& font : fonts) {
        QVERIFY2(font.contains(QRegularExpression(QStringLiteral("(Arial|LiberationSans)"))),
            qPrintable(font));
        QVERIFY2(font.contains(QRegularExpression(QStringLiteral("\\byes\\s+yes\\s+yes\\s+\\d+")))
                || font.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+yes"))),
            qPrintable(font));
        bold = bold || font.contains(QStringLiteral("Bold"));
        regular = regular || !font.contains(QStringLiteral("Bold"));
    }
    QVERIFY(regular && bold);

    // Title and date on the first page only; page numbers on every page.
    const QStringList pages = test::pdfPages(path);
    QCOMPARE(pages.size(), 3);
    for (int page = 0; page < 3; ++page) {
        QCOMPARE(pages.at(page).contains(QStringLiteral("Main Report")), page == 0);
        QCOMPARE(pages.at(page).contains(todayText), page == 0);
        const QStringList lines = pages.at(page).trimmed().split(u'\n');
        QCOMPARE(lines.last().trimmed(), QString::number(page + 1));
    }
    QVERIFY(pages.at(1).contains(QStringLiteral("V-001")));

    // The logo's blue band is on the first page only (16.5 mm across, 6 mm down).
    QProcess raster;
    raster.start(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"), path,
            folder.filePath(QStringLiteral("page")) });
    QVERIFY(raster.waitForFinished(60000) && raster.exitCode() == 0);
    for (int page = 1; page <= 3; ++page) {
        const QImage image(folder.filePath(QStringLiteral("page-%1.png").arg(page)));
        QVERIFY(!image.isNull());
        const QColor color = image.pixelColor(qRound(16.5 / 25.4 * 50), qRound(6 / 25.4 * 50));
        QCOMPARE(color.blue() > 120 && color.red() < 80, page == 1);
    }
}

QTEST_MAIN(TestReportLayouts)
#include "tst_reportlayouts.moc"
