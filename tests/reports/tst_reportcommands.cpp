// The report commands against a real database, with the person answered by
// the recording dialogs and the recording previewer: suggested names, the
// save dialog's answers, cancelling, replacing and safe writing of the PDF
// files, and the main report's preview.

#include "data/datamoduleauto.h"
#include "data/error.h"
#include "data/field.h"
#include "pdftools.h"
#include "recordingpreviewer.h"
#include "reportfleet.h"
#include "reports/fleetlayouts.h"
#include "reports/pdfexport.h"
#include "reports/reportcommands.h"
#include "reports/reportpreparation.h"
#include "support/recordingdialogs.h"
#include "support/sharedfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <optional>

using namespace kavrel;
using test::RecordingDialogs;
using test::RecordingPreviewer;
using test::ReportFleet;

namespace {

using Command = void (*)(data::DataModuleAuto&, ui::Dialogs&, reports::ReportPreviewer&);

// The save dialog's answer is given while no build has started: the pages
// are built after the dialog closed.
class OrderCheckingDialogs : public RecordingDialogs {
public:
    explicit OrderCheckingDialogs(const RecordingPreviewer& previewer)
        : m_previewer(previewer)
    {
    }
    QString saveFileName(const QString& suggestedPath, const QString& filter) override
    {
        filters << filter;
        buildsBeforeAnswer << int(m_previewer.builds.size());
        return RecordingDialogs::saveFileName(suggestedPath, filter);
    }
    QStringList filters;
    QList<int> buildsBeforeAnswer;

private:
    const RecordingPreviewer& m_previewer;
};

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs a test in a folder of its own as the working folder, and goes back.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& folder)
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

bool isPdf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The person presses Cancel once a number of pages is done; the previewer
// notes when, and on which thread it hears the progress.
class CancellingPreviewer : public RecordingPreviewer {
public:
    bool buildProgressed(const reports::ReportEngine::Progress& progress) override
    {
        if (QThread::currentThread() != qApp->thread())
            ++offGuiThread;
        const bool goOn = RecordingPreviewer::buildProgressed(progress);
        if (!goOn && !cancelledAt.isValid())
            cancelledAt.start();
        return goOn;
    }
    QElapsedTimer cancelledAt;
    int offGuiThread = 0;
};

// Adds vehicles to the fleet's group, each one printed on half a page of the
// main report.
void addVehicles(ReportFleet& fleet, int count)
{
    fleet.db.exec(QStringLiteral("INSERT INTO auto_table (id_group, registration_number) "
                                 "SELECT ?, 'W-' || g FROM generate_series(1, ?) g"),
        { fleet.fleet.group, count });
    fleet.module->zauto_table.refresh();
}

// The ways a large PDF is written: the main report laid out and written
// together, and a prepared report written from the preview.
enum class Writing { Together, Prepared };

bool writeMainReport(Writing writing, ReportFleet& fleet, reports::ReportPreviewer& previewer,
    const QString& path, const reports::PreparedReport* prepared)
{
    if (writing == Writing::Together)
        return reports::writeReportPdf(
            reports::layouts::frReport1(), *fleet.module, previewer, path);
    return reports::writePdf(*prepared, path, previewer);
}

} // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Writing)

class TestReportCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void suggestsItsNameAndWritesTheReport_data();
    void suggestsItsNameAndWritesTheReport();
    void pendingRowIsSettledFirst_data();
    void pendingRowIsSettledFirst();
    void cancelledDialogWritesNothing();
    void cancelledDialogKeepsPendingRows_data();
    void cancelledDialogKeepsPendingRows();
    void reportStoresWhatItReadsWithTheStamps();
    void cancelledBuildWritesNothing();
    void nameWithoutExtensionGetsPdf();
    void existingFileIsReplacedWithoutAQuestion();
    void failedWriteLeavesNoFileAndReachesTheErrorBox();
    void reportPreviewsTheMainReportAndWritesNothing();
    void databaseErrorReachesTheErrorBox();
    void cancelStopsTheWritingAndKeepsThePreviousFile_data();
    void cancelStopsTheWritingAndKeepsThePreviousFile();
    void windowsKeepTheirEventsWhilePagesAreBuilt();
    void statementWaitingOnTheServerHoldsNoWindow_data();
    void statementWaitingOnTheServerHoldsNoWindow();
    void init() { m_shared.init(); }
    void cleanup() { m_shared.cleanup(); }

private:
    test::SharedFixture<ReportFleet> m_shared;
};

void TestReportCommands::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

void TestReportCommands::suggestsItsNameAndWritesTheReport_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>(
        "vehicle"); // the registration number selected; empty: no vehicle in the group
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("answer"); // the file name the person confirms, in the test's folder
    QTest::addColumn<QString>("title");
    const QString cj = QStringLiteral("CJ-01-ABC");
    QTest::newRow("inspection") << Command(reports::acReportInspectionExecute) << cj
                                << QStringLiteral("Inspection CJ-01-ABC.pdf")
                                << QStringLiteral("Inspection CJ-01-ABC.pdf")
                                << QStringLiteral("Inspection Report");
    QTest::newRow("vignette") << Command(reports::acReportVignetteExecute) << cj
                              << QStringLiteral("Vignette CJ-01-ABC.pdf") << QStringLiteral("v.pdf")
                              << QStringLiteral("Inspection Vignette");
    QTest::newRow("insurance") << Command(reports::acReportInsuranceExecute) << cj
                               << QStringLiteral("Insurance CJ-01-ABC.pdf")
                               << QStringLiteral("i.pdf") << QStringLiteral("Insurance Report");
    QTest::newRow("casco") << Command(reports::acReportCascoExecute) << cj
                           << QStringLiteral("Casco CJ-01-ABC.pdf") << QStringLiteral("c.pdf")
                           << QStringLiteral("Casco Report");
    QTest::newRow("accessory") << Command(reports::acReportAccessoryExecute) << cj
                               << QStringLiteral("Accessory CJ-01-ABC.pdf")
                               << QStringLiteral("a.pdf") << QStringLiteral("Accessory Report");
    QTest::newRow("users, whatever vehicle is selected")
        << Command(reports::acReportUsersExecute) << QStringLiteral("B-22-XYZ")
        << QStringLiteral("Users.pdf") << QStringLiteral("Users.pdf")
        << QStringLiteral("Users Report");
    // The number exactly as stored, spaces and all; a name with spaces is
    // written as it is.
    QTest::newRow("number with spaces")
        << Command(reports::acReportVignetteExecute) << QStringLiteral(" B 22  XY ")
        << QStringLiteral("Vignette  B 22  XY .pdf") << QStringLiteral("my vignette report.pdf")
        << QStringLiteral("Inspection Vignette");
    // No vehicle: the prefix with its blank, directly followed by ".pdf".
    QTest::newRow("no vehicle") << Command(reports::acReportCascoExecute) << QString()
                                << QStringLiteral("Casco .pdf") << QStringLiteral("Casco .pdf")
                                << QStringLiteral("Casco Report");
    // A number that would point into another folder stays one file name.
    QTest::newRow("number with path characters")
        << Command(reports::acReportInspectionExecute) << QStringLiteral("../B/22:X")
        << QStringLiteral("Inspection .._B_22_X.pdf") << QStringLiteral("x.pdf")
        << QStringLiteral("Inspection Report");
}

void TestReportCommands::suggestsItsNameAndWritesTheReport()
{
    QFETCH(Command, command);
    QFETCH(QString, vehicle);
    QFETCH(QString, suggested);
    QFETCH(QString, answer);
    QFETCH(QString, title);
    // The rows that report on the vehicles as stored only read and share one
    // fleet; so do those that renumber the second vehicle, each to its own
    // number.
    const QString cj = QStringLiteral("CJ-01-ABC");
    const QString b22 = QStringLiteral("B-22-XYZ");
    const QString fleetKind = vehicle.isEmpty() ? QStringLiteral("no vehicle")
        : vehicle == cj || vehicle == b22       ? QStringLiteral("as stored")
                                                : QStringLiteral("renumbered");
    ReportFleet& fleet = m_shared.get(fleetKind);
    data::DataModuleAuto& module = *fleet.module;
    if (vehicle.isEmpty()) {
        fleet.db.exec(
            QStringLiteral("DELETE FROM auto_table WHERE id_group = ?"), { fleet.fleet.group });
        module.zauto_table.refresh();
    } else if (vehicle != cj && vehicle != b22) {
        fleet.db.exec(
            QStringLiteral("UPDATE auto_table SET registration_number = ? WHERE id_auto = ?"),
            { vehicle, fleet.fleet.secondVehicle });
        module.zauto_table.refresh();
    }
    if (!vehicle.isEmpty())
        fleet.selectVehicle(vehicle);
    const int vehicleRow = module.zauto_table.currentRow();

    QTemporaryDir folder;
    RecordingPreviewer previewer;
    OrderCheckingDialogs dialogs(previewer);
    dialogs.saveAnswers << folder.filePath(answer);
    command(module, dialogs, previewer);

    // One save dialog with the suggestion and the PDF filter, answered before
    // any page was built; no message after writing.
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.texts(RecordingDialogs::Kind::SaveFile), QStringList { suggested });
    QCOMPARE(dialogs.filters, QStringList { QStringLiteral("*.pdf") });
    QCOMPARE(dialogs.buildsBeforeAnswer, QList<int> { 0 });
    QCOMPARE(previewer.builds, QStringList { title });
    QCOMPARE(previewer.running, 0);
    QVERIFY(previewer.previewed.isEmpty());
    QCOMPARE(filesIn(folder.path()), QStringList { answer });
    const QStringList pages = test::pdfPages(folder.filePath(answer));
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages.first().contains(title));
    QCOMPARE(module.zauto_table.currentRow(), vehicleRow);
}

void TestReportCommands::pendingRowIsSettledFirst_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("column"); // typed into the added row; empty: nothing typed
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<int>("stored"); // rows the command stored
    // An added row nothing was typed into is discarded, as by a cursor move:
    // the report is the selected vehicle's, named after it.
    QTest::newRow("vehicle added, nothing typed")
        << "zauto_table" << QString() << QVariant() << QStringLiteral("Inspection CJ-01-ABC.pdf")
        << 0;
    // A changed one is posted first: the report shows stored rows only.
    QTest::newRow("vehicle added, number typed")
        << "zauto_table" << QStringLiteral("registration_number")
        << QVariant(QStringLiteral("NEW-7")) << QStringLiteral("Inspection NEW-7.pdf") << 1;
    QTest::newRow("inspection added, nothing typed")
        << "inspection_table" << QString() << QVariant()
        << QStringLiteral("Inspection CJ-01-ABC.pdf") << 0;
    QTest::newRow("inspection added, date typed")
        << "inspection_table" << QStringLiteral("date_inspection") << QVariant(QDate(2031, 5, 5))
        << QStringLiteral("Inspection CJ-01-ABC.pdf") << 1;
}

void TestReportCommands::pendingRowIsSettledFirst()
{
    QFETCH(QString, dataset);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, suggested);
    QFETCH(int, stored);
    ReportFleet fleet;
    data::DataModuleAuto& module = *fleet.module;
    fleet.selectVehicle(QStringLiteral("CJ-01-ABC"));
    data::Dataset& pending
        = dataset == QLatin1String("zauto_table") ? module.zauto_table : module.inspection_table;
    const QString count = QStringLiteral("SELECT count(*) FROM ") + pending.table().name;
    const int before = fleet.db.scalar(count).toInt();
    pending.insert();
    if (!column.isEmpty())
        pending.field(column)->setValue(value);

    QTemporaryDir folder;
    RecordingPreviewer previewer;
    RecordingDialogs dialogs;
    dialogs.saveAnswers << folder.filePath(QStringLiteral("r.pdf"));
    reports::acReportInspectionExecute(module, dialogs, previewer);
    QCOMPARE(dialogs.texts(RecordingDialogs::Kind::SaveFile), QStringList { suggested });
    QVERIFY(dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    QCOMPARE(pending.state(), data::Dataset::State::Browse);
    QCOMPARE(fleet.db.scalar(count).toInt(), before + stored);

    // The page is headed by the vehicle whose stored inspections it lists.
    const QString number
        = module.zauto_table.field(QStringLiteral("registration_number"))->asString();
    const int inspections
        = fleet.db
              .scalar(QStringLiteral("SELECT count(*) FROM inspection_table WHERE id_auto = ?"),
                  { module.zauto_table.field(QStringLiteral("id_auto"))->value() })
              .toInt();
    QCOMPARE(module.inspection_table.recordCount(), inspections);
    const QStringList pages = test::pdfPages(folder.filePath(QStringLiteral("r.pdf")));
    QCOMPARE(pages.size(), 1);
    QVERIFY2(pages.first().contains(number), qPrintable(pages.first()));
}

void TestReportCommands::cancelledDialogWritesNothing()
{
    ReportFleet fleet;
    QTemporaryDir folder;
    const WorkingFolder working(folder.path());
    RecordingPreviewer previewer;
    RecordingDialogs dialogs; // no answer: the person cancels
    reports::acReportInspectionExecute(*fleet.module, dialogs, previewer);
    QCOMPARE(dialogs.texts(RecordingDialogs::Kind::SaveFile),
        QStringList { QStringLiteral("Inspection CJ-01-ABC.pdf") });
    QCOMPARE(dialogs.shown.size(), 1);
    QVERIFY(previewer.builds.isEmpty());
    QVERIFY(filesIn(folder.path()).isEmpty());
}

void TestReportCommands::cancelledDialogKeepsPendingRows_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("vehicle added, number typed")
        << "zauto_table" << QStringLiteral("registration_number")
        << QVariant(QStringLiteral("NEW-8"));
    QTest::newRow("inspection added, date typed")
        << "inspection_table" << QStringLiteral("date_inspection") << QVariant(QDate(2031, 6, 6));
}

// "Cancel" in the save dialog writes nothing: what was typed stays pending.
void TestReportCommands::cancelledDialogKeepsPendingRows()
{
    QFETCH(QString, dataset);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    ReportFleet fleet;
    data::DataModuleAuto& module = *fleet.module;
    fleet.selectVehicle(QStringLiteral("CJ-01-ABC"));
    data::Dataset& pending
        = dataset == QLatin1String("zauto_table") ? module.zauto_table : module.inspection_table;
    const QString count = QStringLiteral("SELECT count(*) FROM ") + pending.table().name;
    const int before = fleet.db.scalar(count).toInt();
    pending.insert();
    pending.field(column)->setValue(value);
    RecordingPreviewer previewer;
    RecordingDialogs dialogs; // no answer: the person cancels
    reports::acReportInspectionExecute(module, dialogs, previewer);
    QCOMPARE(dialogs.texts(RecordingDialogs::Kind::SaveFile).size(), 1);
    QCOMPARE(fleet.db.scalar(count).toInt(), before);
    QCOMPARE(pending.state(), data::Dataset::State::Insert);
    QCOMPARE(pending.field(column)->value(), value);
}

// Confirmed, the report stores what it reads as the save commands store
// it, with the signed-in user's stamp, and leaves the other tabs' pending
// rows pending.
void TestReportCommands::reportStoresWhatItReadsWithTheStamps()
{
    ReportFleet fleet;
    data::DataModuleAuto& module = *fleet.module;
    fleet.selectVehicle(QStringLiteral("CJ-01-ABC"));
    fleet.db.exec(QStringLiteral("UPDATE auto_table SET guser = 'old@fleet.example'"));
    module.zauto_table.refresh();
    module.zauto_table.edit();
    module.zauto_table.field(QStringLiteral("managed"))->setValue(QStringLiteral("Ana Pop"));
    module.vignette_table.insert();
    module.vignette_table.field(QStringLiteral("date_vignette"))->setValue(QDate(2031, 7, 7));
    const QString vignettes = QStringLiteral("SELECT count(*) FROM vignette_table");
    const int before = fleet.db.scalar(vignettes).toInt();

    QTemporaryDir folder;
    RecordingPreviewer previewer;
    RecordingDialogs dialogs;
    dialogs.saveAnswers << folder.filePath(QStringLiteral("r.pdf"));
    reports::acReportInspectionExecute(module, dialogs, previewer);
    QVERIFY(dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    QSqlQuery row = fleet.db.exec(
        QStringLiteral("SELECT managed, guser FROM auto_table WHERE registration_number = ?"),
        { QStringLiteral("CJ-01-ABC") });
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), QStringLiteral("Ana Pop"));
    QCOMPARE(row.value(1).toString(), module.DefaultUser);
    QVERIFY(!module.DefaultUser.isEmpty());
    QCOMPARE(fleet.db.scalar(vignettes).toInt(), before);
    QCOMPARE(module.vignette_table.state(), data::Dataset::State::Insert);
}

void TestReportCommands::cancelledBuildWritesNothing()
{
    ReportFleet fleet;
    QTemporaryDir folder;
    RecordingPreviewer previewer;
    previewer.cancelAfterPages = 1;
    RecordingDialogs dialogs;
    dialogs.saveAnswers << folder.filePath(QStringLiteral("Users.pdf"));
    reports::acReportUsersExecute(*fleet.module, dialogs, previewer);
    QCOMPARE(previewer.builds.size(), 1);
    QCOMPARE(previewer.running, 0);
    QVERIFY(filesIn(folder.path()).isEmpty());
    QCOMPARE(dialogs.shown.size(), 1);
}

void TestReportCommands::nameWithoutExtensionGetsPdf()
{
    ReportFleet fleet;
    QTemporaryDir folder;
    RecordingPreviewer previewer;
    RecordingDialogs dialogs;
    dialogs.saveAnswers << folder.filePath(QStringLiteral("casco of the week"));
    reports::acReportCascoExecute(*fleet.module, dialogs, previewer);
    QCOMPARE(filesIn(folder.path()), QStringList { QStringLiteral("casco of the week.pdf") });
    QVERIFY(isPdf(folder.filePath(QStringLiteral("casco of the week.pdf"))));
}

void TestReportCommands::existingFileIsReplacedWithoutAQuestion()
{
    ReportFleet fleet;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Accessory CJ-01-ABC.pdf"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    RecordingPreviewer previewer;
    RecordingDialogs dialogs;
    dialogs.saveAnswers << path;
    reports::acReportAccessoryExecute(*fleet.module, dialogs, previewer);
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(filesIn(folder.path()), QStringList { QStringLiteral("Accessory CJ-01-ABC.pdf") });
    QVERIFY(isPdf(path));
    QVERIFY(
        test::pdfPages(path).first().contains(QStringLiteral("Kit Expiration Date:29/02/2028")));
}

void TestReportCommands::failedWriteLeavesNoFileAndReachesTheErrorBox()
{
    ReportFleet fleet;
    QTemporaryDir folder;
    // The target is a folder: the finished document cannot take its place.
    const QString target = folder.filePath(QStringLiteral("taken.pdf"));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("taken.pdf")));
    RecordingPreviewer previewer;
    RecordingDialogs dialogs;
    dialogs.saveAnswers << target << folder.filePath(QStringLiteral("missing folder/x.pdf"));
    try {
        reports::acReportInspectionExecute(*fleet.module, dialogs, previewer);
        QFAIL("no error");
    } catch (const UserError& error) {
        QVERIFY2(error.text().contains(QDir::toNativeSeparators(target)), qPrintable(error.text()));
    }
    QVERIFY(QFileInfo(target).isDir());
    QVERIFY(filesIn(folder.path()).isEmpty());
    QVERIFY_THROWS_EXCEPTION(
        UserError, reports::acReportInspectionExecute(*fleet.module, dialogs, previewer));
    QVERIFY(filesIn(folder.path()).isEmpty());
    QCOMPARE(previewer.running, 0);
}

void TestReportCommands::reportPreviewsTheMainReportAndWritesNothing()
{
    ReportFleet fleet(1);
    QTemporaryDir folder;
    const WorkingFolder working(folder.path());
    RecordingPreviewer previewer;
    reports::acReportExecute(*fleet.module, previewer);
    QCOMPARE(previewer.builds, QStringList { QStringLiteral("Main Report") });
    QCOMPARE(previewer.previewed.size(), 1);
    QCOMPARE(previewer.previewed.first().pageCount(), 2);
    QVERIFY(previewer.previewed.first().pageTexts(1).contains(
        QStringLiteral("Auto Registration Number:V-001 Chassis Series: ")));
    QVERIFY(filesIn(folder.path()).isEmpty());

    // A build cancelled in the progress window shows nothing.
    RecordingPreviewer cancelling;
    cancelling.cancelAfterPages = 1;
    reports::acReportExecute(*fleet.module, cancelling);
    QVERIFY(cancelling.previewed.isEmpty());
    QCOMPARE(cancelling.running, 0);
}

void TestReportCommands::databaseErrorReachesTheErrorBox()
{
    ReportFleet fleet;
    // Another hand took a table away while the client runs.
    fleet.db.exec(QStringLiteral("ALTER TABLE casco_table RENAME TO casco_table_gone"));
    RecordingPreviewer previewer;
    try {
        reports::acReportExecute(*fleet.module, previewer);
        QFAIL("no error");
    } catch (const data::DatabaseError& error) {
        // The database's own message.
        QVERIFY2(error.text().contains(QStringLiteral("casco_table")), qPrintable(error.text()));
    }
    // The progress window went with the failed build; nothing was shown.
    QCOMPARE(previewer.builds.size(), 1);
    QCOMPARE(previewer.running, 0);
    QVERIFY(previewer.previewed.isEmpty());
}

void TestReportCommands::cancelStopsTheWritingAndKeepsThePreviousFile_data()
{
    QTest::addColumn<Writing>("writing");
    QTest::newRow("laid out and written together") << Writing::Together;
    QTest::newRow("prepared report written from the preview") << Writing::Prepared;
}

void TestReportCommands::cancelStopsTheWritingAndKeepsThePreviousFile()
{
    QFETCH(Writing, writing);
    ReportFleet& fleet = m_shared.get(QStringLiteral("300 more vehicles"));
    if (fleet.module->zauto_table.recordCount() < 300)
        addVehicles(fleet, 300);
    const int vehicles = fleet.module->zauto_table.recordCount();

    // The previous file: a real PDF of the report of the inspections.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Main.pdf"));
    {
        RecordingPreviewer previewer;
        RecordingDialogs dialogs;
        dialogs.saveAnswers << path;
        reports::acReportInspectionExecute(*fleet.module, dialogs, previewer);
    }
    const QStringList before = test::pdfPages(path);
    QCOMPARE(before.size(), 1);

    std::optional<reports::PreparedReport> prepared;
    if (writing == Writing::Prepared) {
        RecordingPreviewer previewer;
        prepared = reports::prepareReport(reports::layouts::frReport1(), *fleet.module, previewer);
        QVERIFY(prepared);
        QCOMPARE(prepared->pageCount(), (vehicles + 1) / 2);
    }

    CancellingPreviewer cancelling;
    cancelling.cancelAfterPages = 3;
    QVERIFY(!writeMainReport(writing, fleet, cancelling, path, prepared ? &*prepared : nullptr));
    // The work stopped within 200 ms of the Cancel, well before its end: the
    // pages written when the last progress was heard are a fraction of all.
    // The sanitizers' build runs three to five times slower, four tests at a
    // time on two cores: there only the pages written are bounded.
    QVERIFY(cancelling.cancelledAt.isValid());
    if (!sanitized)
        QVERIFY2(cancelling.cancelledAt.elapsed() < 200,
            qPrintable(QString::number(cancelling.cancelledAt.elapsed())));
    QVERIFY2(cancelling.steps.last().pages < vehicles / 4,
        qPrintable(QString::number(cancelling.steps.last().pages)));
    QCOMPARE(cancelling.offGuiThread, 0);
    QCOMPARE(cancelling.running, 0);
    // No half-written file beside it, and the previous one as it was.
    QCOMPARE(filesIn(folder.path()), QStringList { QStringLiteral("Main.pdf") });
    QCOMPARE(test::pdfPages(path), before);

    // Not cancelled, the same writing replaces it with every page.
    RecordingPreviewer previewer;
    QVERIFY(writeMainReport(writing, fleet, previewer, path, prepared ? &*prepared : nullptr));
    QCOMPARE(filesIn(folder.path()), QStringList { QStringLiteral("Main.pdf") });
    const QStringList pages = test::pdfPages(path);
    QCOMPARE(pages.size(), (vehicles + 1) / 2);
    QVERIFY(pages.last().contains(QStringLiteral("Auto Registration Number:")));
}

void TestReportCommands::windowsKeepTheirEventsWhilePagesAreBuilt()
{
    ReportFleet fleet;
    addVehicles(fleet, 300);
    // A timer that fires on every pass of the GUI thread's event loop: the
    // loop passes between any two deliveries of the progress, whose pages
    // are laid out and written on other threads meanwhile (but for the last
    // two, which may come together once the work ended). Built on the GUI
    // thread, the progress would come with no pass in between.
    int passes = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&passes] { ++passes; });
    timer.start();
    QTemporaryDir folder;
    CancellingPreviewer previewer;
    QVERIFY(reports::writeReportPdf(reports::layouts::frReport1(), *fleet.module, previewer,
        folder.filePath(QStringLiteral("Main.pdf"))));
    QVERIFY(!previewer.steps.isEmpty());
    QVERIFY2(passes >= previewer.steps.size() - 2,
        qPrintable(
            QStringLiteral("%1 passes, %2 deliveries").arg(passes).arg(previewer.steps.size())));
    QCOMPARE(previewer.offGuiThread, 0);
    QCOMPARE(previewer.steps.last().pages,
        test::pdfPages(folder.filePath(QStringLiteral("Main.pdf"))).size());
}

void TestReportCommands::statementWaitingOnTheServerHoldsNoWindow_data()
{
    QTest::addColumn<QString>("meanwhile"); // what happens while the statement waits
    QTest::newRow("the server answers") << QStringLiteral("answer");
    QTest::newRow("the person cancels") << QStringLiteral("cancel");
    QTest::newRow("the session ends") << QStringLiteral("end");
}

// The main report's statement waits on the server (another session holds a
// lock on a record table): the GUI thread's event loop runs meanwhile, and
// the report goes on once the server answers, stops at once when the person
// cancels, or fails when the session ends. Either way the session is
// usable, or opened anew, for the next report.
void TestReportCommands::statementWaitingOnTheServerHoldsNoWindow()
{
    QFETCH(QString, meanwhile);
    ReportFleet& fleet = m_shared.get(QStringLiteral("a record table locked"));
    // A window held by the statement would hear nothing until the lock ends
    // with the locking session, after ten seconds: the test fails then
    // instead of waiting for ever.
    fleet.db.exec(QStringLiteral("BEGIN"));
    fleet.db.exec(QStringLiteral("SET LOCAL idle_in_transaction_session_timeout = '10s'"));
    fleet.db.exec(QStringLiteral("LOCK TABLE casco_table IN ACCESS EXCLUSIVE MODE"));
    // The client's session waiting for the lock (pg_locks shows every
    // session's locks to anyone).
    const auto waitingBackend = [&] {
        return fleet.db
            .scalar(QStringLiteral("SELECT min(pid) FROM pg_locks WHERE NOT granted "
                                   "AND relation = CAST('casco_table' AS regclass)"))
            .toInt();
    };

    CancellingPreviewer previewer;
    int passes = 0;
    bool acted = false;
    QTimer timer;
    timer.setInterval(0);
    QElapsedTimer waited;
    waited.start();
    bool gaveUp = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (acted || gaveUp || ++passes < 20)
            return;
        const int backend = waitingBackend();
        if (backend == 0) {
            if (waited.elapsed() > 10'000) {
                gaveUp = true;
                fleet.db.exec(QStringLiteral("ROLLBACK"));
            }
            return;
        }
        acted = true;
        if (meanwhile == QLatin1String("cancel"))
            previewer.cancelAfterPages = 0;
        else if (meanwhile == QLatin1String("end"))
            fleet.db.exec(QStringLiteral("SELECT pg_terminate_backend(?)"), { backend });
        else
            fleet.db.exec(QStringLiteral("ROLLBACK"));
    });
    timer.start();
    std::optional<reports::PreparedReport> report;
    QString error;
    try {
        report = reports::prepareReport(reports::layouts::frReport1(), *fleet.module, previewer);
    } catch (const data::DatabaseError& e) {
        error = e.text();
    }
    const qint64 afterCancel
        = previewer.cancelledAt.isValid() ? previewer.cancelledAt.elapsed() : -1;
    timer.stop();
    if (!gaveUp)
        fleet.db.exec(QStringLiteral("ROLLBACK"));
    QVERIFY2(acted, "the statement was not seen waiting while the event loop ran");
    QCOMPARE(previewer.running, 0);
    QCOMPARE(previewer.offGuiThread, 0);
    if (meanwhile == QLatin1String("answer")) {
        QVERIFY2(report, qPrintable(error));
        QCOMPARE(report->pageCount(), 1);
    } else if (meanwhile == QLatin1String("cancel")) {
        QVERIFY(!report);
        QVERIFY(error.isEmpty());
        if (!sanitized)
            QVERIFY2(afterCancel >= 0 && afterCancel < 200,
                qPrintable(QStringLiteral("stopped %1 ms after Cancel").arg(afterCancel)));
    } else {
        QVERIFY(!report);
        QVERIFY(!error.isEmpty());
    }
    // The next report reads the same records, in the session left or a new one.
    RecordingPreviewer next;
    const std::optional<reports::PreparedReport> again
        = reports::prepareReport(reports::layouts::frReport1(), *fleet.module, next);
    QVERIFY(again);
    QCOMPARE(again->pageCount(), 1);
}

QTEST_MAIN(TestReportCommands)
#include "tst_reportcommands.moc"
