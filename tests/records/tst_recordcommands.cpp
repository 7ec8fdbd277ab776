// "Add" and "Save" of the five record tabs through the main window, one
// table of cases over the five kinds, against a real database.

#include "data/datamoduleauto.h"
#include "data/field.h"
#include "data/recordkinds.h"
#include "support/mainwindowfixture.h"
#include "support/sharedfixture.h"
#include "ui/dbdatetimepicker.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace kavrel;
using test::RecordingDialogs;
using Window = test::MainWindowFixture;

namespace {

// Tests of a successful save compare the complete list of message boxes with this text, so a
// missing, repeated or reworded box fails them.
const QString recorded = QStringLiteral("The data has been recorded.");

// What the person sees and uses of one kind on its record tab.
struct Tab {
    // Serves both as the name of the test row and as the key that tabOf() looks up, so it has to
    // be unique within the table.
    const char* name;
    data::RecordKind kind;
    // Passed to showTab(), and also the prefix of the two stamp labels: "Vignette" leads to
    // "Vignetteguser" and "Vignettedate_change".
    const char* page;
    // Widget names of the date pickers. Their order must match dates(), noticeDays() and
    // sentFlags() of the record definition, because the tests pair them by index.
    QList<const char*> dates;
    // Must hold as many names as the list of dates: the entry at index i is the notice period
    // typed for date i.
    QList<const char*> days;
    const char* add;
    const char* save;
};

// Accessory is the one kind with two dates, so it is the row that exercises the loops over dates
// beyond their first pass.
const QList<Tab> tabs = {
    { "inspection", data::RecordKind::Inspection, "VehicleInspection", { "DBDateTimePicker3" },
        { "DBEdit6" }, "acAddInspection", "acModifyInspection" },
    { "vignette", data::RecordKind::Vignette, "Vignette", { "DBDateTimePicker4" }, { "DBEdit7" },
        "acAddVignette", "acModifyVignette" },
    { "insurance", data::RecordKind::Insurance, "VehicleInsurance", { "DBDateTimePicker5" },
        { "DBEdit8" }, "acAddInsurance", "acModifyInsurance" },
    { "casco", data::RecordKind::Casco, "CascoInsurance", { "DBDateTimePicker6" }, { "DBEdit12" },
        "acAddCasco", "acModifyCasco" },
    { "accessory", data::RecordKind::Accessory, "Accessory",
        { "DBDateTimePicker7", "DBDateTimePicker8" }, { "DBEdit16", "DBEdit17" }, "acAddAccessory",
        "acModifyAccessory" },
};

// Turns the fetched row value back into its table entry. The reference points into the constant
// list above and stays valid for the whole run.
const Tab& tabOf(const QString& kind)
{
    for (const Tab& tab : tabs) {
        if (kind == QLatin1String(tab.name))
            return tab;
    }
    // Ends the program, so control never runs off the end of a function that must return a
    // reference. It is reached when a name is missing from the table.
    qFatal("unknown kind");
}

} // namespace

// Drives the window through its widgets and named actions, then checks the outcome in up to three
// places: the recorded dialogs, the database table and the client's dataset. Tests that end with a
// stored record share one window. Those that end with a refused row build their own, since a
// pending insert would otherwise carry over into the next row.
class TestRecordCommands : public QObject {
    Q_OBJECT

private slots:
    void addAndSaveStoresOneNewRecord_data() { kinds(); }
    void addAndSaveStoresOneNewRecord();
    void saveWithNothingChangedStampsAgain_data() { kinds(); }
    void saveWithNothingChangedStampsAgain();
    void saveWithoutAnyDateIsRefused_data();
    void saveWithoutAnyDateIsRefused();
    void accessoryWithOneDateIsSaved();
    void twoRoundsLeaveTwoRecordsAndShowTheSecond_data() { kinds(); }
    void twoRoundsLeaveTwoRecordsAndShowTheSecond();
    void addWithoutVehicleIsRefusedOnSave_data() { kinds(); }
    void addWithoutVehicleIsRefusedOnSave();
    void sentFlagsSetMeanwhileSurviveTheSave_data() { kinds(); }
    void sentFlagsSetMeanwhileSurviveTheSave();
    // Qt Test calls init() and cleanup() around each data row, not once per test function.
    void init() { m_shared.init(); }
    void cleanup() { m_shared.cleanup(); }

private:
    // One window for the five kinds' rows of a test function: each row
    // works on its own kind's tab and table only, one after the other as a
    // person would, and counts the boxes shown from its own start.
    Window& window(bool superuser = true)
    {
        Window& w = m_shared.get({}, superuser);
        w.dialogs.shown.clear();
        return w;
    }
    test::SharedFixture<Window> m_shared;

    // The common data function of the tests that need nothing but the kind. The column carries the
    // name as a plain QString, which Qt Test can store and print without registering Tab as a
    // metatype.
    static void kinds()
    {
        QTest::addColumn<QString>("kind");
        for (const Tab& tab : tabs)
            QTest::newRow(tab.name) << QString::fromLatin1(tab.name);
    }
};

void TestRecordCommands::addAndSaveStoresOneNewRecord()
{
    QFETCH(QString, kind);
    const Tab& tab = tabOf(kind);
    const data::RecordKindDefinition& record = data::recordKindDefinition(tabOf(kind).kind);
    // Every user keeps records, superuser or not.
    Window& w = window(false);
    w.module->zauto_table.moveTo(1); // the vehicle without records
    w.showTab(tab.page);

    w.trigger(tab.add);
    // The stamps show at once; the new record is empty.
    QCOMPARE(w.child<QLabel>(QByteArray(QByteArray(tab.page) + "guser").constData())->text(),
        test::SampleFleet::email());
    QVERIFY(!w.child<QLabel>(QByteArray(QByteArray(tab.page) + "date_change").constData())
                 ->text()
                 .isEmpty());
    // The picker has no date to show yet; "NULL" is the text it gives for that.
    for (const char* date : tab.dates)
        QCOMPARE(w.child<ui::DBDateTimePicker>(date)->text(), QStringLiteral("NULL"));

    // Each index gets its own values, so mixed-up columns show: index 0 gets 10 March and 5 days,
    // index 1 gets 11 March and 6 days.
    for (int i = 0; i < tab.dates.size(); ++i) {
        w.child<ui::DBDateTimePicker>(tab.dates.at(i))->setDate(QDate(2028, 3, 10 + i));
        auto* days = w.child<QLineEdit>(tab.days.at(i));
        days->setFocus();
        // Nothing is selected before typing, so this relies on the field of a new record being
        // empty. Text already there would join the typed digit.
        QTest::keyClicks(days, QString::number(5 + i));
    }
    // The test does not leave the last day field before this, so the save also has to take in a
    // value that was only just typed.
    w.trigger(tab.save);

    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
    const QString tableName = w.module->records(record.kind).table().name;
    // The vehicle started without records, so a count of 1 means that "Add" and "Save" together
    // inserted a single row.
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE id_auto = ?").arg(tableName),
                     { w.fleet.secondVehicle })
                 .toLongLong(),
        1);
    for (int i = 0; i < tab.dates.size(); ++i) {
        // Column and table names cannot be bound as SQL parameters, so they are put into the text
        // from the record definition, while the vehicle's key is bound.
        QSqlQuery row
            = w.db.exec(QStringLiteral("SELECT %1, %2, %3, guser FROM %4 WHERE id_auto = ?")
                            .arg(record.dates().at(i), record.noticeDays().at(i),
                                record.sentFlags().at(i), tableName),
                { w.fleet.secondVehicle });
        QVERIFY(row.next());
        QCOMPARE(row.value(0).toDate(), QDate(2028, 3, 10 + i));
        QCOMPARE(row.value(1).toInt(), 5 + i);
        // A new record starts with its notices marked as not sent.
        QCOMPARE(row.value(2).toBool(), false);
        QCOMPARE(row.value(3).toString(), test::SampleFleet::email());
    }
    QCOMPARE(w.module->records(record.kind).state(), data::Dataset::State::Browse);
}

void TestRecordCommands::saveWithNothingChangedStampsAgain()
{
    QFETCH(QString, kind);
    const data::RecordKindDefinition& record = data::recordKindDefinition(tabOf(kind).kind);
    Window& w = window();
    const QString tableName = w.module->records(record.kind).table().name;
    // Without a WHERE clause this ages all rows of the table, so it does not matter which record
    // the tab is showing.
    w.db.exec(QStringLiteral(
        "UPDATE %1 SET guser = 'old@fleet.example', date_change = '2020-01-01 08:00+00'")
                  .arg(tableName));
    // The update went past the dataset, so it has to read again before the client knows the old
    // stamp.
    w.module->records(record.kind).refresh();
    w.showTab(tabOf(kind).page);
    // The second of slack covers a stamp stored with less precision: for a start at 10:00:05.400,
    // a stamp of 10:00:05 still passes. The old stamp from 2020 stays far outside it.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    w.trigger(tabOf(kind).save);
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
    // Read after the save, so the query looks at the record the dataset stands on now.
    const qint64 key = w.module->records(record.kind).field(record.key)->asLargeInt();
    QSqlQuery row = w.db.exec(
        QStringLiteral("SELECT guser, date_change FROM %1 WHERE %2 = ?").arg(tableName, record.key),
        { key });
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), test::SampleFleet::email());
    QVERIFY(row.value(1).toDateTime() >= before);
}

void TestRecordCommands::saveWithoutAnyDateIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("added"); // "Add" first, or "Save" on a vehicle without records
    // Two rows for each kind, ten in all.
    for (const Tab& tab : tabs) {
        QTest::newRow(qPrintable(QStringLiteral("%1, added").arg(QLatin1String(tab.name))))
            << QString::fromLatin1(tab.name) << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, no record").arg(QLatin1String(tab.name))))
            << QString::fromLatin1(tab.name) << false;
    }
}

// A record without any expiry date would become the vehicle's newest and
// hide the one before it from the alerts and the status: "Save" refuses it
// before anything is written, and the row stays pending with its values.
void TestRecordCommands::saveWithoutAnyDateIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(bool, added);
    const Tab& tab = tabOf(kind);
    const data::RecordKindDefinition& record = data::recordKindDefinition(tab.kind);
    Window w;
    const QString tableName = w.module->records(record.kind).table().name;
    const QString count = QStringLiteral("SELECT count(*) FROM %1").arg(tableName);
    // Counted over the whole table, so a row written for a different vehicle would be noticed too.
    const qint64 before = w.db.scalar(count).toLongLong();
    // Without "Add" the test uses the vehicle that has no records. There, typing into the empty
    // tab must itself open a new row, which the check for the Insert state below confirms.
    w.module->zauto_table.moveTo(added ? 0 : 1);
    w.showTab(tab.page);
    if (added)
        w.trigger(tab.add);
    auto* days = w.child<QLineEdit>(tab.days.first());
    days->setFocus();
    // Typing then replaces what the field holds; with a 5 already there, the result could
    // otherwise be 59 instead of 9.
    days->selectAll();
    QTest::keyClicks(days, QStringLiteral("9"));
    w.trigger(tab.save);

    const QStringList errors = w.dialogs.texts(RecordingDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    // Only the start of the text is fixed, which leaves the rest free to differ between kinds.
    QVERIFY2(errors.first().startsWith(QStringLiteral("Enter ")), qPrintable(errors.first()));
    QVERIFY(w.dialogs.texts(RecordingDialogs::Kind::Message).isEmpty());
    QCOMPARE(w.db.scalar(count).toLongLong(), before);
    data::Dataset& records = w.module->records(record.kind);
    QCOMPARE(records.state(), data::Dataset::State::Insert);
    QCOMPARE(records.field(record.noticeDays().first())->asInteger(), 9);
}

// Marks the limit of the refusal above: one of the two dates is enough. The last one is set, so a
// check that looked only at the first date would fail here.
void TestRecordCommands::accessoryWithOneDateIsSaved()
{
    const Tab& tab = tabOf(QStringLiteral("accessory"));
    Window& w = window();
    w.module->zauto_table.moveTo(1);
    w.showTab(tab.page);
    w.trigger(tab.add);
    w.child<ui::DBDateTimePicker>(tab.dates.last())->setDate(QDate(2029, 4, 2));
    w.trigger(tab.save);
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
}

void TestRecordCommands::twoRoundsLeaveTwoRecordsAndShowTheSecond()
{
    QFETCH(QString, kind);
    const Tab& tab = tabOf(kind);
    const data::RecordKindDefinition& record = data::recordKindDefinition(tabOf(kind).kind);
    Window& w = window();
    w.module->zauto_table.moveTo(1);
    w.showTab(tab.page);
    for (int round = 1; round <= 2; ++round) {
        w.trigger(tab.add);
        // The round doubles as the month: 1 January 2030 first, then 1 February 2030, so the
        // picker tells the two records apart.
        w.child<ui::DBDateTimePicker>(tab.dates.first())->setDate(QDate(2030, round, 1));
        w.trigger(tab.save);
    }
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList(2, recorded));
    data::Dataset& records = w.module->records(record.kind);
    QCOMPARE(records.recordCount(), 2);
    // Rows count from 0, so row 1 is the second record.
    QCOMPARE(records.currentRow(), 1);
    QCOMPARE(w.child<ui::DBDateTimePicker>(tab.dates.first())->date(), QDate(2030, 2, 1));
}

void TestRecordCommands::addWithoutVehicleIsRefusedOnSave()
{
    QFETCH(QString, kind);
    const Tab& tab = tabOf(kind);
    const data::RecordKindDefinition& record = data::recordKindDefinition(tabOf(kind).kind);
    // A window of its own for each row: the refused row stays pending.
    Window w;
    w.db.exec(QStringLiteral("DELETE FROM auto_table WHERE id_group = ?"), { w.fleet.group });
    // The rows were deleted behind the client's back; without this the dataset would still list
    // the vehicles.
    w.module->zauto_table.refresh();
    QCOMPARE(w.module->zauto_table.recordCount(), 0);
    w.trigger(tab.add);
    data::Dataset& records = w.module->records(record.kind);
    QCOMPARE(records.field(QStringLiteral("id_auto"))->asLargeInt(), 0);
    QVERIFY(w.dialogs.shown.isEmpty()); // "Add" itself says nothing
    w.trigger(tab.save);
    // The save is refused and says why; the row stays pending.
    const QStringList errors = w.dialogs.texts(RecordingDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY(!errors.first().isEmpty());
    QVERIFY(w.dialogs.texts(RecordingDialogs::Kind::Message).isEmpty());
    QCOMPARE(records.state(), data::Dataset::State::Insert);
}

void TestRecordCommands::sentFlagsSetMeanwhileSurviveTheSave()
{
    QFETCH(QString, kind);
    const Tab& tab = tabOf(kind);
    const data::RecordKindDefinition& record = data::recordKindDefinition(tabOf(kind).kind);
    Window& w = window();
    w.showTab(tab.page);
    w.child<ui::DBDateTimePicker>(tab.dates.first())->setDate(QDate(2032, 12, 31));
    const QString tableName = w.module->records(record.kind).table().name;
    // join() puts the text only between the names, so the last one needs its own ending: flags a
    // and b become "a = true, b = true".
    const QString flags
        = record.sentFlags().join(QStringLiteral(" = true, ")) + QStringLiteral(" = true");
    // The alert service sends the notices between the client's read and its save.
    w.db.exec(QStringLiteral("UPDATE %1 SET %2").arg(tableName, flags));
    // The dataset is deliberately not refreshed first. It still holds the flags as it read them
    // earlier, and a save that wrote all its columns back would undo the update.
    w.trigger(tab.save);
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
    const qint64 key = w.module->records(record.kind).field(record.key)->asLargeInt();
    for (const QString& flag : record.sentFlags()) {
        QCOMPARE(w.db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                 .arg(flag, tableName, record.key),
                         { key })
                     .toBool(),
            true);
        // The client's copy must agree with the table as well. The test itself never refreshes it,
        // so the save has to bring the stored flags in.
        QCOMPARE(w.module->records(record.kind).field(flag)->asBoolean(), true);
    }
    // The person's own change must be stored too; otherwise a save that wrote nothing would pass
    // the checks on the flags.
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                             .arg(record.dates().first(), tableName, record.key),
                     { key })
                 .toDate(),
        QDate(2032, 12, 31));
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestRecordCommands)
#include "tst_recordcommands.moc"
