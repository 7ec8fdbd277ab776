// CSV files out of and into the main window: the vehicles with their newest
// records and the users exported from the grids' context menus, and vehicles
// imported from a file after a preview, against a real database. The person
// is the recording dialogs and the recording import windows below.

#include "data/csvtext.h"
#include "data/error.h"
#include "data/field.h"
#include "data/fleettransfer.h"
#include "records/importpreviewwindow.h"
#include "records/importwindows.h"
#include "support/mainwindowfixture.h"
#include "support/sharedfixture.h"
#include "ui/commandrunner.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kavrel;
using test::RecordingDialogs;
using Window = test::MainWindowFixture;

namespace {

// Compared whole with the message box in nonSuperuserMeetsTheGate, so a new wording in the program
// has to be made here too.
const QString notSuperuser
    = QStringLiteral("The current user is not Superuser and cannot perform this operation!");

// The person at the import's windows: answers the open dialog with path,
// confirms or not, and cancels the writing after cancelAfter progress
// reports (never when negative).
class RecordingImportWindows : public records::ImportWindows {
public:
    QString openFileName(const QString&) override
    {
        // Counted so that a test can prove a command was stopped before it asked for a file.
        ++opened;
        return path;
    }
    bool confirm(const data::VehicleImport& shown) override
    {
        // Kept whether or not the answer is yes: an empty list means the preview was never
        // reached, one plan with started at 0 means it was shown and declined.
        plans << shown;
        return confirmAnswer;
    }
    void writingStarted(int) override { ++started; }
    bool writingProgressed(int written, int total) override
    {
        progress << qMakePair(written, total);
        // True lets the writing go on. The report is stored before it is counted, so with
        // cancelAfter 3 the first two reports (sizes 1 and 2) answer true and the third answers
        // false.
        return cancelAfter < 0 || progress.size() < cancelAfter;
    }
    // Counted apart from the starts, so a test can check that a cancelled writing also closes what
    // it opened.
    void writingEnded() override { ++ended; }

    QString path;
    bool confirmAnswer = true;
    int cancelAfter = -1;
    int opened = 0;
    int started = 0;
    int ended = 0;
    QList<data::VehicleImport> plans;
    QList<QPair<int, int>> progress;
};

// Asks the database and not the grid, so a vehicle that is shown but not stored does not count.
// The sample fleet has two vehicles in this group, hence the 2 that tests expect when nothing was
// written.
qint64 groupVehicles(const Window& w)
{
    return w.db
        .scalar(
            QStringLiteral("SELECT count(*) FROM auto_table WHERE id_group = ?"), { w.fleet.group })
        .toLongLong();
}

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    // qFatal ends the whole program. The QVERIFY macros leave a function with a plain return,
    // which one that returns a value cannot use.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

QString writeFile(const QTemporaryDir& dir, const QByteArray& content)
{
    // The counter runs through the whole program, so two files in one folder never share a name:
    // file1.csv, then file2.csv. The file closes when the function returns, before the importer
    // opens it.
    static int count = 0;
    const QString path = dir.filePath(QStringLiteral("file%1.csv").arg(++count));
    QFile file(path);
    // A write that stores fewer bytes than given counts as a failure too, as a shortened file
    // would test something else.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString exportVehicles(Window& w, const QString& path)
{
    // The answer has to be queued first, since the save dialog asks for it while trigger() runs.
    // The path comes back as given: when it has no extension, the caller adds the ".csv" that the
    // program appended.
    w.dialogs.saveAnswers << path;
    w.child<ui::DBGrid>("DBGridAuto")
        ->findChild<QAction*>(QStringLiteral("acExportAuto"))
        ->trigger();
    return path;
}

void importVehicles(Window& w, RecordingImportWindows& windows)
{
    // The windows must be in place before the trigger, because the command asks them while it
    // runs. trigger() does nothing on a disabled action, which nonSuperuserMeetsTheGate relies on.
    w.form->setImportWindows(windows);
    w.child<ui::DBGrid>("DBGridAuto")
        ->findChild<QAction*>(QStringLiteral("acImportAuto"))
        ->trigger();
}

const QByteArray header
    = QByteArrayLiteral("registration_number,chassis_series,warranty_expiration_date,"
                        "days_before_warranty_expiration_date\r\n");

} // namespace

// Drives the CSV export and import at two levels: through the main window's menu actions with
// recorded dialogs, and directly through planVehicleImport and writeVehicleImport. Test functions
// that change the fleet, need another kind of user or take screenshots build a fixture of their
// own; the three with data rows share one, because building it again for each row is needless
// while the rows leave it as it was.
class TestFleetTransfer : public QObject {
    Q_OBJECT

private slots:
    void exportThenImportGivesTheSameFile();
    void exportedFilesOpenInASpreadsheet();
    void previewSortsHostileRows_data();
    void previewSortsHostileRows();
    void readsFilesAsSpreadsheetsWriteThem_data();
    void readsFilesAsSpreadsheetsWriteThem();
    void unreadableFilesWriteNothing_data();
    void unreadableFilesWriteNothing();
    void refusalMidwayWritesNothing();
    void cancelledWritingWritesNothing();
    void declinedPreviewWritesNothing();
    void nonSuperuserMeetsTheGate();
    void writesScreenshotsOfMenuAndPreview();
    // QTest calls init and cleanup around each data row, not just around each function, so both
    // shared fixtures are told where a row begins and ends.
    void init()
    {
        m_module.init();
        m_window.init();
    }
    void cleanup()
    {
        m_module.cleanup();
        m_window.cleanup();
    }

private:
    // One sample fleet for the rows of a test function that only read it,
    // or whose fault would be its own row's failure (which makes it anew).
    test::SharedFixture<test::ModuleFixture> m_module;
    // The plans need no more than the module and its connection; this one is for rows that go
    // through the window's menu.
    test::SharedFixture<Window> m_window;
};

// A round trip: export to a.csv, delete the group's vehicles, import a.csv, export again to b.csv.
// Comparing the two files byte for byte covers each exported column at once, so a column that the
// import drops or alters shows up without a check of its own.
void TestFleetTransfer::exportThenImportGivesTheSameFile()
{
    Window w;
    QTemporaryDir dir;
    // Values a spreadsheet and a parser get wrong: quotes, commas, line
    // breaks, letters beyond ASCII, a formula and a phone number.
    w.db.exec(QStringLiteral("UPDATE auto_table SET chassis_series = ?, managed = ?, "
                             "days_before_lease_expiration_date = 0 WHERE id_auto = ?"),
        { QStringLiteral("Sașiu \"X\", 2 rândul doi"), QStringLiteral("=HYPERLINK(\"x\")"),
            w.fleet.secondVehicle });
    // The doubled quotes are SQL escapes: what is stored ends in 'q' with single quotes around it.
    // There is no WHERE, so the broker changes in each row the test's connection may update. The
    // leading @ is another character that spreadsheets take for the start of a formula.
    w.db.exec(QStringLiteral("UPDATE casco_table SET broker = '@Ionuț; ''q''' "));
    // Moments are written to the second, so the import cannot bring this fraction back. The second
    // export must match the first all the same, though the stored moment is no longer identical.
    w.db.exec(QStringLiteral(
        "UPDATE vignette_table SET date_change = date_change + interval '987 milliseconds'"));
    // The rows were changed directly in the database; this loads them into the dataset before the
    // command runs.
    w.module->zauto_table.refresh();
    const QByteArray before = fileContent(exportVehicles(w, dir.filePath(QStringLiteral("a.csv"))));
    QVERIFY(w.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());

    // An import refuses a number that the group already has, so the vehicles must be gone first.
    // Their records must go with them, or the count of inspections below would be more than one.
    w.db.exec(QStringLiteral("DELETE FROM auto_table WHERE id_group = ?"), { w.fleet.group });
    w.module->zauto_table.refresh();
    RecordingImportWindows windows;
    windows.path = dir.filePath(QStringLiteral("a.csv"));
    importVehicles(w, windows);
    QVERIFY2(w.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty(),
        qPrintable(w.dialogs.texts(RecordingDialogs::Kind::Error).join(u'\n')));
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Information),
        QStringList { QStringLiteral("2 vehicle(s) added.") });
    // Checked in the database and in the dataset. The dataset was refreshed while the group was
    // empty, so a count of 2 also shows that the import reloaded it without help from the test.
    QCOMPARE(groupVehicles(w), 2);
    QCOMPARE(w.module->zauto_table.recordCount(), 2);
    // The file holds this text with a single quote before the equals sign; the import has to take
    // that quote off again instead of storing it.
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT managed FROM auto_table WHERE registration_number "
                                        "= 'B-22-XYZ'"))
                 .toString(),
        QStringLiteral("=HYPERLINK(\"x\")"));
    // The newest record of every kind came along, stamped as it was.
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT count(*) FROM inspection_table")).toLongLong(), 1);
    // The fleet has more than one inspection date, and the export takes the newest, so the date
    // tells whether the right record made the trip.
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT date_inspection FROM inspection_table")).toDate(),
        w.fleet.newerInspectionDate);

    const QByteArray after = fileContent(exportVehicles(w, dir.filePath(QStringLiteral("b.csv"))));
    QCOMPARE(after, before);
}

// Looks at the raw bytes, not at parsed cells: the byte order mark, the quoting, the line ends and
// the quote before formula-like text are what a spreadsheet goes by, and a parser would hide them.
void TestFleetTransfer::exportedFilesOpenInASpreadsheet()
{
    Window w;
    QTemporaryDir dir;
    w.db.exec(QStringLiteral("UPDATE auto_table SET managed = '-1+2' WHERE id_auto = ?"),
        { w.fleet.secondVehicle });
    // A moment as the client stamps it, to the millisecond: written to the second.
    w.db.exec(QStringLiteral(
        "UPDATE inspection_table SET date_change = date_change + interval '123 milliseconds'"));
    w.module->zauto_table.refresh();
    // No extension chosen: ".csv" is added.
    const QByteArray vehicles = fileContent(
        exportVehicles(w, dir.filePath(QStringLiteral("v"))) + QStringLiteral(".csv"));
    QVERIFY(vehicles.startsWith("\xEF\xBB\xBF\"registration_number\",\"chassis_series\","));
    // The header and the two sample vehicles, each ended by a line break, the last one too.
    QCOMPARE(vehicles.count("\r\n"), 3);
    QCOMPARE(vehicles.count('\n'), 3); // no line ends but CR LF
    // Text that starts with a minus or a plus would be computed by a spreadsheet. The single quote
    // in front keeps it text, and a phone number with its leading plus falls under the same rule.
    QVERIFY(vehicles.contains("\"'-1+2\""));
    QVERIFY(vehicles.contains("\"'+40 21 555 0101\""));
    // Four neighbouring cells of one inspection: expiry date, notice days, user and stamp. The
    // stamp ends in :00 although 123 milliseconds were added above. Numbers are quoted like the
    // other cells.
    QVERIFY(
        vehicles.contains("\"2027-09-30\",\"14\",\"me@fleet.example\",\"2026-12-01 09:30:00\""));

    w.dialogs.saveAnswers << dir.filePath(QStringLiteral("users.csv"));
    w.child<ui::DBGrid>("DBGridUsers")
        ->findChild<QAction*>(QStringLiteral("acExportUsers"))
        ->trigger();
    const QByteArray users = fileContent(dir.filePath(QStringLiteral("users.csv")));
    QVERIFY(users.startsWith(
        "\xEF\xBB\xBF\"email\",\"data_register\",\"confirmed\",\"superuser\"\r\n"));
    QVERIFY(users.contains("\"me@fleet.example\","));
    QVERIFY(users.contains("\"driver@fleet.example\","));
    // A user of another group must not reach the file: the three lines are the header and this
    // group's two users.
    QVERIFY(!users.contains("other.example"));
    QCOMPARE(users.count("\r\n"), 3);

    // A folder that cannot be written: the error box, and no file.
    w.dialogs.saveAnswers << dir.filePath(QStringLiteral("missing/users.csv"));
    w.child<ui::DBGrid>("DBGridUsers")
        ->findChild<QAction*>(QStringLiteral("acExportUsers"))
        ->trigger();
    // The list covers the window's whole life, so a size of 1 also says that the exports before
    // this one raised no error box.
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Error).size(), 1);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/users.csv"))));
}

void TestFleetTransfer::previewSortsHostileRows_data()
{
    // Each row is a file, the numbers expected in the plan, the refusals and the unknown columns.
    // An expected refusal is the line number, a colon and a space, then a piece of the reason,
    // which the test function takes apart again.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("added"); // registration numbers, in order
    QTest::addColumn<QStringList>("refused"); // "line: part of the reason"
    QTest::addColumn<QStringList>("ignored");

    // A line break is read as part of its cell, and refused there: every
    // text of a vehicle takes one line.
    QTest::newRow("quotes, commas and a line break in cells")
        << header + "\"N\"\"1\",\"a, \"\"b\"\"\",2027-01-31,5\r\nN2,\"x\r\ny\",,\r\nN3,x,,\r\n"
        << QStringList { QStringLiteral("N\"1"), QStringLiteral("N3") }
        << QStringList { QStringLiteral("3: chassis series holds a line break") } << QStringList();
    // Lines count from the file's first, the header's; a record spanning
    // lines is known by its first (and refused: its text has two lines).
    const QStringList lineBreakRefused { QStringLiteral("3: chassis series holds a line break"),
        QStringLiteral("5: on line 3 already") };
    QTest::newRow("byte order mark, LF only, blank lines")
        << QByteArray("\xEF\xBB\xBF") + QByteArray(header).replace("\r\n", "\n")
            + "\n\"M1\",\"two\nlines\",,\nM1,,,\n"
        << QStringList() << lineBreakRefused << QStringList();
    // The same content with CR as the line end, and the same expected refusals, so the line
    // numbers may not depend on the kind of line end.
    QTest::newRow("CR only") << QByteArray(header).replace("\r\n", "\r")
            + "\r\"M1\",\"two\rlines\",,\rM1,,,\r"
                             << QStringList() << lineBreakRefused << QStringList();
    // R1 has two cells and R2 has five. A short row is not filled up and a long one is not cut,
    // even where the surplus cells are empty; both are refused with their counts.
    QTest::newRow("ragged rows") << header + "R1,x\r\nR2,x,,,extra\r\nR3,x,,\r\n"
                                 << QStringList { QStringLiteral("R3") }
                                 << QStringList { QStringLiteral("2: 2 cells, the header 4"),
                                        QStringLiteral("3: 5 cells, the header 4") }
                                 << QStringList();
    // CJ-01-ABC belongs to the sample fleet, so the plan refuses it before anything is written.
    QTest::newRow("already in the group, not another group's")
        << header + "CJ-01-ABC,,,\r\nNEW-1,,,\r\n"
        << QStringList { QStringLiteral("NEW-1") }
        << QStringList { QStringLiteral("2: has a vehicle with this registration number") }
        << QStringList();
    // The test reads these with German settings. D1 to D3 are one day in three spellings. D4 names
    // a day that February lacks, and D5 puts the month first, which the German order does not
    // accept.
    QTest::newRow("dates: ISO and the locale's short form, else refused")
        << header
            + "D1,,2027-12-31,1\r\nD2,,31.12.2027,1\r\nD3,,31.12.27,1\r\nD4,,2027-02-30,1\r\n"
              "D5,,12/31/2027,1\r\n"
        << QStringList { QStringLiteral("D1"), QStringLiteral("D2"), QStringLiteral("D3") }
        << QStringList { QStringLiteral("5: warranty_expiration_date is not a date"),
               QStringLiteral("6: warranty_expiration_date is not a date") }
        << QStringList();
    // The German short form has a two-digit year.
    QTest::newRow("two-digit years: 1941 to 2040, as the date pickers take them")
        << header + "Y1,,31.12.40,1\r\nY2,,01.01.41,1\r\nY3,,29.02.28,1\r\n"
        << QStringList { QStringLiteral("Y1"), QStringLiteral("Y2"), QStringLiteral("Y3") }
        << QStringList() << QStringList();
    // 0 is the lowest value allowed. The text must first read as a whole number and is then held
    // against the range, so -3 gets the reason with the range, while "ten", "2.5" and a value too
    // large for 32 bits get the other one.
    QTest::newRow("notice days")
        << header + "E1,,,0\r\nE2,,,-3\r\nE3,,,ten\r\nE4,,,2.5\r\nE5,,,99999999999\r\n"
        << QStringList { QStringLiteral("E1") }
        << QStringList { QStringLiteral("3: must be a whole number from 0 to 3650: -3 is not"),
               QStringLiteral("4: not a whole number"), QStringLiteral("5: not a whole number"),
               QStringLiteral("6: not a whole number") }
        << QStringList();
    // 12 characters fit, 13 do not, whatever their bytes.
    QTest::newRow("one vehicle in other letters and spacing, blanks, tabs, 3651 days")
        << header + "b 101 kvr,,,\r\nB101KVR,,,\r\n\"   \",,,\r\nT1,a\tb,,\r\nT2,,,3651\r\n"
        << QStringList { QStringLiteral("b 101 kvr") }
        << QStringList { QStringLiteral("3: on line 2 already"),
               QStringLiteral("4: registration number is missing"),
               QStringLiteral("5: chassis series holds a line break, a tab"),
               QStringLiteral("6: must be a whole number from 0 to 3650: 3651 is not") }
        << QStringList();
    // The first number has 12 characters but 22 bytes in UTF-8, as ten of its letters take two
    // bytes each: a limit counted in bytes would refuse it. The last row's chassis series is one
    // character over its 120.
    QTest::newRow("texts too long, and missing numbers")
        << header + "ĂÂÎȘȚăâîșțAB,,,\r\nABCDEFGHIJKLM,,,\r\n,x,,\r\nOK," + QByteArray(121, 'c')
            + ",,\r\n"
        << QStringList { QStringLiteral("ĂÂÎȘȚăâîșțAB") }
        << QStringList { QStringLiteral("3: registration_number is longer than 12"),
               QStringLiteral("4: registration number is missing"),
               QStringLiteral("5: chassis_series is longer than 120") }
        << QStringList();
    // A record with none of its kind's dates would hide the record before it.
    QTest::newRow("records without any of their dates")
        << QByteArray("registration_number,inspection_table.date_inspection,"
                      "inspection_table.days_before_inspection_expiration_date,"
                      "accessory_table.date_extinguisher,accessory_table.date_kit,"
                      "accessory_table.days_before_expiration_kit\r\n"
                      "G1,,30,,,\r\nG2,2027-05-01,30,,2028-01-01,\r\nG3,,,,,5\r\nG4,,,,,\r\n")
        << QStringList { QStringLiteral("G2"), QStringLiteral("G4") }
        << QStringList { QStringLiteral("2: Enter the inspection expiry date"),
               QStringLiteral("4: Enter an expiry date (fire extinguisher or first-aid kit)") }
        << QStringList();
    // Columns are matched by name, whatever their case or order. "colour" is unknown: its cells
    // are passed over and its name is reported, and the row is still accepted.
    QTest::newRow("columns in another order, unknown ones named, formula quote taken off")
        << QByteArray("colour,managed,REGISTRATION_NUMBER,inspection_table.date_inspection\r\n"
                      "red,'=1+2,F1,2027-05-01\r\n")
        << QStringList { QStringLiteral("F1") } << QStringList()
        << QStringList { QStringLiteral("colour") };
}

void TestFleetTransfer::previewSortsHostileRows()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, added);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, ignored);
    const test::ModuleFixture& f = m_module.get({}); // the rows only read
    // Planning reads the group's vehicles through the connection and stores nothing. The locale is
    // fixed here, so the dates read the same on every machine.
    const data::VehicleImport plan = data::planVehicleImport(
        content, f.module->ZConnectionAuto, QLocale(QLocale::German, QLocale::Germany));
    QStringList numbers;
    for (const data::VehicleImport::Row& row : plan.rows)
        numbers << row.registrationNumber();
    QCOMPARE(numbers, added);
    // The sizes are compared first because QCOMPARE leaves the function on a difference, which
    // keeps the index below within both lists.
    QCOMPARE(plan.refused.size(), refused.size());
    for (int i = 0; i < refused.size(); ++i) {
        const QString line = refused.at(i).section(QStringLiteral(": "), 0, 0);
        // Takes everything after the first colon and space, since a reason may hold another: "3:
        // must be a whole number from 0 to 3650: -3 is not" gives line "3" and keeps the rest
        // whole.
        const QString reason = refused.at(i).section(QStringLiteral(": "), 1);
        QCOMPARE(QString::number(plan.refused.at(i).line), line);
        QVERIFY2(plan.refused.at(i).reason.contains(reason), qPrintable(plan.refused.at(i).reason));
    }
    QCOMPARE(plan.ignoredColumns, ignored);

    const QList<data::TransferColumn>& columns = data::vehicleTransferColumns();
    // A row's values lie in the order of the transfer columns, not of the file, so a value is
    // found through its column's position there. An unknown name gives an invalid value, and the
    // comparison with it fails.
    const auto value = [&](int row, const char* header) {
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).header == QLatin1String(header))
                return plan.rows.at(row).values.at(i);
        }
        return QVariant();
    };
    // The checks from here on pick their data row by its first accepted number. If that number
    // changes in the data function, change it here too, or the check is skipped without a word.
    if (!added.isEmpty() && added.first() == QLatin1String("N\"1"))
        QCOMPARE(value(0, "chassis_series").toString(), QStringLiteral("a, \"b\""));
    if (!added.isEmpty() && added.first() == QLatin1String("D1")) {
        for (int row = 0; row < 3; ++row)
            QCOMPARE(value(row, "warranty_expiration_date").toDate(), QDate(2027, 12, 31));
    }
    if (!added.isEmpty() && added.first() == QLatin1String("Y1")) {
        // Two-digit years fall between 1941 and 2040: 40 becomes 2040, 41 becomes 1941 and 28
        // becomes 2028, a leap year, so its 29 February exists.
        QCOMPARE(value(0, "warranty_expiration_date").toDate(), QDate(2040, 12, 31));
        QCOMPARE(value(1, "warranty_expiration_date").toDate(), QDate(1941, 1, 1));
        QCOMPARE(value(2, "warranty_expiration_date").toDate(), QDate(2028, 2, 29));
    }
    if (!added.isEmpty() && added.first() == QLatin1String("F1")) {
        QCOMPARE(value(0, "managed").toString(), QStringLiteral("=1+2"));
        // The file has an inspection column with a date in it and no vignette column, so the plan
        // must report the first kind and not the second.
        QVERIFY(plan.hasRecords(data::RecordKind::Inspection));
        QVERIFY(!plan.hasRecords(data::RecordKind::Vignette));
    }
}

void TestFleetTransfer::readsFilesAsSpreadsheetsWriteThem_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("separator"); // as the preview names it
    // Per row added: its values in the columns the file has, in the order of
    // an export, joined by '|' (dates ISO, moments yyyy-MM-dd HH:mm:ss).
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("refused"); // "line: part of the reason"

    // A spreadsheet in Romanian or German settings separates cells with
    // semicolons: the comma is its decimal separator.
    QTest::newRow("semicolons, as a spreadsheet in Romanian settings writes them")
        << QByteArray("registration_number;chassis_series;warranty_expiration_date;"
                      "days_before_warranty_expiration_date\r\n"
                      "S1;\"Logan 1,5; diesel\";15.06.2027;10\r\nS2;;;\r\n")
        << QStringLiteral("ro_RO") << QStringLiteral("semicolon")
        << QStringList { QStringLiteral("S1|Logan 1,5; diesel|2027-06-15|10"),
               QStringLiteral("S2|||") }
        << QStringList();
    // The header holds a tab and no other separator, so the comma and the semicolon in T1's second
    // cell must stay part of the text.
    QTest::newRow("tabs") << QByteArray("registration_number\tchassis_series\nT1\tx, y; z\n")
                          << QStringLiteral("C") << QStringLiteral("tab")
                          << QStringList { QStringLiteral("T1|x, y; z") } << QStringList();
    // Counted as cells, the commas inside the quotes would outnumber the
    // one semicolon.
    QTest::newRow("separators inside a quoted header cell do not count")
        << QByteArray("\xEF\xBB\xBF\r\n\"Notes, free text, as typed\";registration_number\r\n"
                      "\"a, b, c\";Q1\r\n")
        << QStringLiteral("C") << QStringLiteral("semicolon")
        << QStringList { QStringLiteral("Q1") } << QStringList();
    // With a single column the header shows no separator at all, and the plan still has to name
    // one.
    QTest::newRow("one column: commas, the standard")
        << QByteArray("registration_number\r\nO1\r\n") << QStringLiteral("C")
        << QStringLiteral("comma") << QStringList { QStringLiteral("O1") } << QStringList();

    // The date pickers show "15 06 2027" where the locale writes "15 Jun
    // 2027" (the C locale of a fresh machine), and take any separator
    // between the day, the month and the year as they are typed.
    const QByteArray dated("registration_number,warranty_expiration_date\r\n");
    // The day comes before the month in this locale, so D7 is 5 June and not 6 May, with 27 read
    // as 2027. D8 is accepted because 2028 is a leap year.
    QTest::newRow("dates as the pickers show and take them, the locale's and ISO")
        << dated
            + "D1,15 06 2027\r\nD2,15/06/2027\r\nD3,15.06.2027\r\nD4,15-06-2027\r\n"
              "D5,2027-06-15\r\nD6,15 Jun 2027\r\nD7,5/6/27\r\nD8,29/02/2028\r\n"
        << QStringLiteral("C") << QStringLiteral("comma")
        << QStringList { QStringLiteral("D1|2027-06-15"), QStringLiteral("D2|2027-06-15"),
               QStringLiteral("D3|2027-06-15"), QStringLiteral("D4|2027-06-15"),
               QStringLiteral("D5|2027-06-15"), QStringLiteral("D6|2027-06-15"),
               QStringLiteral("D7|2027-06-05"), QStringLiteral("D8|2028-02-29") }
        << QStringList();
    // A picker once moved 31/02/2027 to 28/02/2027: a file's date never is.
    QTest::newRow("days that do not exist are refused, never moved")
        << dated
            + "X1,31/02/2027\r\nX2,29.02.2027\r\nX3,2027-02-29\r\nX4,15/13/2027\r\n"
              "X5,31 04 27\r\nX6,15 June\r\nX7,0/06/2027\r\n"
        << QStringLiteral("C") << QStringLiteral("comma") << QStringList()
        << QStringList {
               QStringLiteral(
                   "2: warranty_expiration_date is not a date: February 2027 has no day 31"),
               QStringLiteral(
                   "3: warranty_expiration_date is not a date: February 2027 has no day 29"),
               QStringLiteral(
                   "4: warranty_expiration_date is not a date: February 2027 has no day 29"),
               QStringLiteral("5: warranty_expiration_date is not a date: there is no month 13"),
               QStringLiteral(
                   "6: warranty_expiration_date is not a date: April 2027 has no day 31"),
               QStringLiteral(
                   "7: warranty_expiration_date is not a date (yyyy-mm-dd or dd MM yyyy)"),
               QStringLiteral("8: warranty_expiration_date is not a date: June 2027 has no day 0"),
           };
    // Month first: the pickers' order in this locale.
    QTest::newRow("dates in the United States")
        << dated + "U1,6/15/2027\r\nU2,06 15 2027\r\nU3,15/06/2027\r\n"
        << QStringLiteral("en_US") << QStringLiteral("comma")
        << QStringList { QStringLiteral("U1|2027-06-15"), QStringLiteral("U2|2027-06-15") }
        << QStringList { QStringLiteral("4: there is no month 15") };
    // The expected values follow the export's order: date_register is last in the file but second
    // here. G2 has an empty warranty date and an empty inspection date, hence its two trailing
    // bars. Month names in the reasons come from the locale ("Februar"). G5's day exists but its
    // hour does not, so it gets the general reason.
    QTest::newRow("dates and moments in German settings")
        << QByteArray("registration_number;warranty_expiration_date;inspection_table.date_"
                      "inspection;date_register\r\n"
                      "G1;15.06.27;15 06 2027;15.06.2027 09:30\r\nG2;;;01.12.26 9:30:15\r\n"
                      "G3;31.02.27;;\r\nG4;;;31.06.2027 10:00\r\nG5;;;15.06.2027 25:00\r\n")
        << QStringLiteral("de_DE") << QStringLiteral("semicolon")
        << QStringList { QStringLiteral("G1|2027-06-15 09:30:00|2027-06-15|2027-06-15"),
               QStringLiteral("G2|2026-12-01 09:30:15||") }
        << QStringList { QStringLiteral("4: Februar 2027 has no day 31"),
               QStringLiteral("5: date_register is not a date: Juni 2027 has no day 31"),
               QStringLiteral("6: date_register is not a date and time") };
    // M5 gives a day without a time and is read as midnight. M2's milliseconds are accepted; the
    // test formats moments to the second, so it does not tell whether the plan keeps them.
    QTest::newRow("moments as exported, with milliseconds, and as the pickers show days")
        << QByteArray("registration_number,date_register\r\n"
                      "M1,2026-12-01 09:30:00\r\nM2,2026-12-01 09:30:15.123\r\n"
                      "M3,01 12 2026 09:30\r\nM4,2026-12-01T09:30:00\r\nM5,01/12/2026\r\n")
        << QStringLiteral("C") << QStringLiteral("comma")
        << QStringList { QStringLiteral("M1|2026-12-01 09:30:00"),
               QStringLiteral("M2|2026-12-01 09:30:15"), QStringLiteral("M3|2026-12-01 09:30:00"),
               QStringLiteral("M4|2026-12-01 09:30:00"), QStringLiteral("M5|2026-12-01 00:00:00") }
        << QStringList();
}

void TestFleetTransfer::readsFilesAsSpreadsheetsWriteThem()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, locale);
    QFETCH(QString, separator);
    QFETCH(QStringList, added);
    QFETCH(QStringList, refused);
    const test::ModuleFixture& f = m_module.get({}); // the rows only read
    const data::VehicleImport plan
        = data::planVehicleImport(content, f.module->ZConnectionAuto, QLocale(locale));
    // The separator is checked before the rows, since a wrong one would spoil each cell and bury
    // the cause under other differences.
    QCOMPARE(data::csvSeparatorName(plan.separator), separator);

    const QList<data::TransferColumn>& columns = data::vehicleTransferColumns();
    QStringList rows;
    for (const data::VehicleImport::Row& row : plan.rows) {
        QStringList values;
        for (int i = 0; i < columns.size(); ++i) {
            // Columns that the file does not have are left out, so the expected text needs just
            // those it names. A blank cell in a column that is there still counts as an empty
            // value: S2 with three blank cells becomes "S2|||".
            if (!plan.present.at(i))
                continue;
            const QVariant value = row.values.at(i);
            if (value.isNull()) {
                values << QString();
                continue;
            }
            // There is no default, so a compiler that warns about unhandled enumerators points
            // here when a field type is added.
            switch (columns.at(i).column.type) {
            case data::FieldType::Date:
                values << value.toDate().toString(Qt::ISODate);
                break;
            case data::FieldType::DateTime:
                values << value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                break;
            case data::FieldType::Text:
            case data::FieldType::Int32:
            case data::FieldType::Int64:
            case data::FieldType::Bool:
                values << value.toString();
                break;
            }
        }
        rows << values.join(u'|');
    }
    QCOMPARE(rows, added);
    QStringList reasons;
    for (const data::VehicleImport::Refusal& refusal : plan.refused)
        reasons << QString::number(refusal.line) + QStringLiteral(": ") + refusal.reason;
    QCOMPARE(reasons.size(), refused.size());
    for (int i = 0; i < refused.size(); ++i)
        QVERIFY2(reasons.at(i).startsWith(refused.at(i).section(QStringLiteral(": "), 0, 0) + u':')
                && reasons.at(i).contains(refused.at(i).section(QStringLiteral(": "), 1)),
            qPrintable(reasons.at(i)));
}

void TestFleetTransfer::unreadableFilesWriteNothing_data()
{
    // A null array and an empty one differ here: QByteArray() stands for a path where no file
    // exists, QByteArray("") for a file of no bytes.
    QTest::addColumn<QByteArray>("content"); // none: no file at all
    QTest::addColumn<QString>("error");
    QTest::newRow("no file") << QByteArray() << QStringLiteral("Cannot read");
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("The file is empty.");
    QTest::newRow("only a byte order mark and blank lines")
        << QByteArray("\xEF\xBB\xBF\r\n\r\n") << QStringLiteral("The file is empty.");
    // The escape ends before the n, which is not a hexadecimal digit. The byte EE opens a sequence
    // of three in UTF-8, and an n cannot continue it.
    QTest::newRow("not UTF-8") << header + QByteArray("Z1,Ma\xEEn,,\r\n")
                               << QStringLiteral("not UTF-8");
    // The first line is taken for the header whatever it holds, so a file of bare data fails for
    // lacking the column it must have.
    QTest::newRow("no header") << QByteArray("X-1,abc,,\r\nX-2,def,,\r\n")
                               << QStringLiteral("no header naming the column registration_number");
    // The open quote swallows the rest of the file, so the fault shows only at the end. The error
    // has to name the line where the cell began.
    QTest::newRow("a quote never closed")
        << header + QByteArray("Q1,\"open,,\r\nQ2,,,\r\n")
        << QStringLiteral("ends inside a quoted cell that starts on line 2");
}

void TestFleetTransfer::unreadableFilesWriteNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    // The rows write nothing (a row that did fails, and the next gets a
    // fresh window); each counts the boxes from its own start.
    Window& w = m_window.get({});
    w.dialogs.shown.clear();
    QTemporaryDir dir;
    RecordingImportWindows windows;
    windows.path
        = content.isNull() ? dir.filePath(QStringLiteral("missing.csv")) : writeFile(dir, content);
    // Goes through the menu's action, so the error has to travel all the way to a box and not just
    // out of the planning function.
    importVehicles(w, windows);
    const QStringList errors = w.dialogs.texts(RecordingDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(error), qPrintable(errors.first()));
    // The file failed before there was a plan to show: no preview, no writing, and the two sample
    // vehicles as before.
    QVERIFY(windows.plans.isEmpty());
    QCOMPARE(windows.started, 0);
    QCOMPARE(groupVehicles(w), 2);
}

void TestFleetTransfer::refusalMidwayWritesNothing()
{
    // The other company's number is not seen by the preview (row policies):
    // the server refuses it in the third batch, after two were written.
    test::ModuleFixture f;
    const data::VehicleImport plan = data::planVehicleImport(
        header + "A1,,,\r\nA2,,,\r\nA3,,,\r\nA4,,,\r\nOTHER-1,,,\r\nA6,,,\r\n",
        f.module->ZConnectionAuto);
    // All six rows pass the planning, OTHER-1 among them, so the refusal below can come only from
    // the writing.
    QCOMPARE(plan.rows.size(), 6);
    QList<int> written;
    try {
        // The 2 at the end is the batch size: A1 with A2, A3 with A4, then OTHER-1 with A6. The
        // callback's true lets the writing go on after each batch.
        data::writeVehicleImport(
            plan, f.module->ZConnectionAuto, f.fleet.group, test::SampleFleet::email(),
            [&](int rows, int) {
                written << rows;
                return true;
            },
            2);
        // Reached only when no exception came; QFAIL then leaves the test function.
        QFAIL("the server stored a number another group has");
    } catch (const data::DatabaseError& error) {
        QVERIFY2(error.text().contains(QStringLiteral("is taken.")), qPrintable(error.text()));
    }
    // A report follows each batch that went through, so the third, which failed, has none.
    QCOMPARE(written, (QList<int> { 2, 4 }));
    // Four vehicles were reported as written, yet the count is still the sample fleet's two: the
    // batches stand or fall together.
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table WHERE id_group = ?"),
                     { f.fleet.group })
                 .toLongLong(),
        2);
    // The session goes on: the next import stores.
    const data::VehicleImport next
        = data::planVehicleImport(header + "A1,,,\r\n", f.module->ZConnectionAuto);
    // A1 is used again on purpose: a vehicle left behind by the failed import, or a connection
    // still stuck in its failed transaction, would make this one fail. An empty callback is
    // allowed and means no reports. Two and one make three.
    QVERIFY(data::writeVehicleImport(
        next, f.module->ZConnectionAuto, f.fleet.group, test::SampleFleet::email(), {}));
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table WHERE id_group = ?"),
                     { f.fleet.group })
                 .toLongLong(),
        3);
}

void TestFleetTransfer::cancelledWritingWritesNothing()
{
    Window w;
    QTemporaryDir dir;
    RecordingImportWindows windows;
    // The inspection column makes the writing cover records as well as vehicles. C2 leaves its
    // date blank, which is accepted: it is simply a vehicle without an inspection.
    windows.path = writeFile(
        dir, "registration_number,inspection_table.date_inspection\r\nC1,2027-01-01\r\nC2,\r\n");
    windows.cancelAfter = 1; // at the last batch's report: everything was sent
    importVehicles(w, windows);
    // Both rows go out in one batch, so the first report is already the last, 2 of 2. Its answer
    // is false, as one report is not fewer than cancelAfter, and an import whose rows were all
    // sent must still be undone.
    QCOMPARE(windows.progress, (QList<QPair<int, int>> { { 2, 2 } }));
    QCOMPARE(windows.started, 1);
    // The end is announced on the cancelled path too; without it the progress window would have no
    // signal to close.
    QCOMPARE(windows.ended, 1);
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message),
        QStringList { QStringLiteral("The import was cancelled: no vehicle was added.") });
    QCOMPARE(groupVehicles(w), 2);
    QCOMPARE(w.module->zauto_table.recordCount(), 2);
}

void TestFleetTransfer::declinedPreviewWritesNothing()
{
    Window w;
    QTemporaryDir dir;
    RecordingImportWindows windows;
    windows.path = writeFile(dir, header + "P1,,,\r\n");
    windows.confirmAnswer = false;
    importVehicles(w, windows);
    QCOMPARE(windows.plans.size(), 1);
    QCOMPARE(windows.started, 0);
    // Declining is silent: no box of any kind, unlike a cancelled writing, which says that nothing
    // was added.
    QVERIFY(w.dialogs.shown.isEmpty());
    QCOMPARE(groupVehicles(w), 2);
}

void TestFleetTransfer::nonSuperuserMeetsTheGate()
{
    // The false asks the fixture for a user who is not a superuser.
    Window w(false);
    RecordingImportWindows windows;
    // The menu's entry is off for this user; the command reached all the
    // same still meets its gate.
    importVehicles(w, windows);
    QVERIFY(w.dialogs.shown.isEmpty());
    // Calls the command's handler directly, past the disabled menu entry, through the runner, so
    // that the refusal arrives as a message box.
    w.form->runner().run([&] { w.form->acImportAutoExecute(); });
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { notSuperuser });
    // The gate stands before the open dialog: the user is turned away without first being asked
    // for a file.
    QCOMPARE(windows.opened, 0);
    // Export stays open to every user of the group.
    QTemporaryDir dir;
    exportVehicles(w, dir.filePath(QStringLiteral("v.csv")));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("v.csv"))));
}

void TestFleetTransfer::writesScreenshotsOfMenuAndPreview()
{
    Window w;
    // The window must be on the screen first, or the menu would have no place to open and the
    // pictures nothing to show.
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    // Relative to the test program's own folder and not to the current one, so the pictures land
    // in the same place wherever the test is started from.
    const QString folder
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots"));
    QVERIFY(QDir().mkpath(folder));
    // On the X display (Xvfb with openbox) the files have the platform's
    // name, and the whole screen is kept too, as a person sees it.
    const bool onDisplay = QGuiApplication::platformName() != QLatin1String("offscreen");
    // "csv-context-menu" becomes csv-context-menu.png offscreen and csv-context-menu-xcb.png on an
    // X display, so the two kinds of run do not overwrite each other's pictures.
    const auto shot = [&](const QString& name) {
        return QDir(folder).filePath(
            name + (onDisplay ? u'-' + QGuiApplication::platformName() : QString()) + u".png");
    };
    // Window 0 means the whole screen. A QVERIFY that fails inside a lambda records the failure
    // but leaves just the lambda; the test function runs on.
    const auto desktopShot = [&](const QString& name) {
        if (onDisplay)
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot(name)));
    };

    // The vehicle grid's context menu, as a right click on its rows opens
    // it (modal: looked at and closed from inside its own event loop).
    auto* grid = w.child<ui::DBGrid>("DBGridAuto");
    QStringList entries;
    // Must be set before the event is sent: sendEvent returns only once the menu has closed, so
    // the code that closes it has to be waiting already.
    QTimer::singleShot(0, grid, [&] {
        QVERIFY(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // Collected here and compared after sendEvent returns, where a failed check can leave the
        // test function itself.
        for (const QAction* entry : menu->actions())
            entries << entry->text();
        QVERIFY(menu->grab().save(shot(QStringLiteral("csv-context-menu"))));
        desktopShot(QStringLiteral("csv-context-menu-desktop"));
        menu->close();
    });
    // visualRect gives viewport coordinates, so the event goes to the viewport and the global
    // position is mapped from there. Row 1 is the second vehicle.
    const QPoint at = grid->visualRect(grid->model()->index(1, 0)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &click);
    QCOMPARE(entries,
        (QStringList { QStringLiteral("Export Vehicles to CSV..."),
            QStringLiteral("Import Vehicles from CSV...") }));

    // NEW-1 and NEW-2 are accepted. CJ-01-ABC is already in the group, NEW-4 has a 30 February and
    // NEW-5 a negative notice, which makes the two rows and three refusals checked below. The
    // dates are ISO, so the machine's locale does not matter.
    const data::VehicleImport plan = data::planVehicleImport(header
            + "NEW-1,WVW0001,2027-01-31,5\r\nNEW-2,\"Dacia, \"\"Logan\"\"\",,\r\n"
              "CJ-01-ABC,,,\r\nNEW-4,,2027-02-30,\r\nNEW-5,,,-1\r\n",
        w.module->ZConnectionAuto);
    // Built directly and opened with show(), so the test keeps control while it is visible.
    // Declared after w, it is destroyed before its parent, which therefore does not delete it a
    // second time.
    records::ImportPreviewWindow preview(plan, w.form.get());
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.findChild<QTableWidget*>(QStringLiteral("ImportRows"))->rowCount(), 2);
    QCOMPARE(preview.findChild<QTableWidget*>(QStringLiteral("ImportRefused"))->rowCount(), 3);
    QVERIFY(preview.grab().save(shot(QStringLiteral("csv-import-preview"))));
    desktopShot(QStringLiteral("csv-import-preview-desktop"));
}

// The tests need widgets, so this is the form of the macro that creates a QApplication. The test
// class is declared in this source file, which is why its moc output is included right below.
QTEST_MAIN(TestFleetTransfer)
#include "tst_fleettransfer.moc"
