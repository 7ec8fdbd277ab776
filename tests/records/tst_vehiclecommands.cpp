// "Add Auto", "Modify Auto" and "Delete Auto" through the main window, with
// the person answered by the recording dialogs, against a real database.

#include "data/field.h"
#include "support/mainwindowfixture.h"
#include "ui/commandrunner.h"
#include "ui/dbdatetimepicker.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace kavrel;
using test::RecordingDialogs;
using Window = test::MainWindowFixture;

namespace {

// Compared as the complete list of messages, so one extra message or one missing fails the test
// just as a changed wording does.
const QString recorded = QStringLiteral("The data has been recorded.");
const QString notSuperuser
    = QStringLiteral("The current user is not Superuser and cannot perform this operation!");

// Counts the whole table on the server, whatever the group: 3 at the start, although the signed-in
// user's group has only 2 of them. A row still pending in the client is not in this count.
qint64 vehicles(const Window& w)
{
    return w.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table")).toLongLong();
}

// Selecting everything first makes the typed text replace what the field holds; without it the
// keys would be added to the old text.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

// Each test builds its own window and database, so they can run in any order and the counts start
// from the same fleet: 3 vehicles in the table, 2 of them in the user's group. The dialogs record
// what was shown instead of waiting for an answer, and the tests compare three views of one
// command: the dialogs, the dataset's state and the rows on the server.
class TestVehicleCommands : public QObject {
    Q_OBJECT

private slots:
    void addTypeAndModifySavesVehicle();
    void modifyWithNothingChangedStampsTheUser();
    void refusedModifySaysWhyAndKeepsValues();
    // Qt Test pairs this with the test of the same name by the _data suffix and runs that test
    // once for each row added here.
    void valuesBreakingTheirRuleAreRefused_data();
    void valuesBreakingTheirRuleAreRefused();
    void deleteTakesTheRecordsAlong();
    void deleteWhileNewVehiclePendingDiscardsOnlyIt();
    void addTwiceSavesTheFirstRowOrStops_data();
    void addTwiceSavesTheFirstRowOrStops();
    void nonSuperuserMeetsTheGate();
    void changedDateKeepsTheSentFlags();
};

void TestVehicleCommands::addTypeAndModifySavesVehicle()
{
    Window w;
    // The focus is compared below, and QApplication::focusWidget() is null while no window of the
    // application is active.
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.showTab("Auto");
    // One second of slack, so that a stamp stored without its fraction of a second does not count
    // as earlier than the command.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    w.trigger("acAddAuto");
    data::Dataset& cars = w.module->zauto_table;
    QCOMPARE(cars.state(), data::Dataset::State::Insert);
    QCOMPARE(QApplication::focusWidget(), w.child<QWidget>("DBEdit1"));
    // The group's 2 saved vehicles and the pending one.
    QCOMPARE(w.child<ui::DBGrid>("DBGridAuto")->model()->rowCount(), 3);
    QCOMPARE(cars.field(QStringLiteral("guser"))->asString(), test::SampleFleet::email());
    QVERIFY(cars.field(QStringLiteral("date_register"))->asDateTime() >= before);
    QCOMPARE(cars.field(QStringLiteral("id_group"))->asLargeInt(), w.fleet.group);
    QCOMPARE(vehicles(w), 3); // nothing saved yet

    typeInto(w.child<QLineEdit>("DBEdit1"), QStringLiteral("CJ 99 NEW"));
    typeInto(w.child<QLineEdit>("DBEdit2"), QStringLiteral("VIN-0042"));
    w.trigger("acChangeAuto");
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
    QCOMPARE(cars.state(), data::Dataset::State::Browse);
    QCOMPARE(vehicles(w), 4);
    // After the save the dataset still stands on the new row, so its key finds that row on the
    // server.
    const int key = cars.field(QStringLiteral("id_auto"))->asInteger();
    QCOMPARE(
        w.db.scalar(QStringLiteral("SELECT registration_number FROM auto_table WHERE id_auto = ?"),
                { key })
            .toString(),
        QStringLiteral("CJ 99 NEW"));
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT guser FROM auto_table WHERE id_auto = ?"), { key })
                 .toString(),
        test::SampleFleet::email());
    QCOMPARE(w.child<QLineEdit>("DBEdit1")->text(), QStringLiteral("CJ 99 NEW"));
}

void TestVehicleCommands::modifyWithNothingChangedStampsTheUser()
{
    Window w;
    // Puts a foreign stamp on the rows, so that finding the user's address afterwards can only
    // come from the save.
    w.db.exec(QStringLiteral("UPDATE auto_table SET guser = 'someone.else@fleet.example'"));
    // Brings the foreign stamp into the client's copy as well; otherwise the dataset would go on
    // holding the values it had read before the update.
    w.module->zauto_table.refresh();
    w.trigger("acChangeAuto");
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT guser FROM auto_table WHERE id_auto = ?"),
                     { w.fleet.firstVehicle })
                 .toString(),
        test::SampleFleet::email());
}

void TestVehicleCommands::refusedModifySaysWhyAndKeepsValues()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.trigger("acAddAuto");
    typeInto(
        w.child<QLineEdit>("DBEdit1"), QStringLiteral("B-22-XYZ")); // the second vehicle's number
    // A second, valid value, to show that the refusal keeps everything typed and not just the
    // number at fault.
    typeInto(w.child<QLineEdit>("DBEdit5"), QStringLiteral("Dan Ionescu"));
    w.trigger("acChangeAuto");
    // The refusal says why, with the database's reason, and nothing is recorded.
    QStringList errors = w.dialogs.texts(RecordingDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("is taken.")), qPrintable(errors.first()));
    // Words for a person: not the server's function that refused it.
    QVERIFY2(!errors.first().contains(QStringLiteral("CONTEXT")), qPrintable(errors.first()));
    QVERIFY(w.dialogs.texts(RecordingDialogs::Kind::Message).isEmpty());
    // Still Insert: the refused row has neither been saved nor dropped, and the person can correct
    // it.
    QCOMPARE(w.module->zauto_table.state(), data::Dataset::State::Insert);
    QCOMPARE(w.child<QLineEdit>("DBEdit1")->text(), QStringLiteral("B-22-XYZ"));
    QCOMPARE(w.child<QLineEdit>("DBEdit5")->text(), QStringLiteral("Dan Ionescu"));
    QCOMPARE(vehicles(w), 3);

    // Choosing another vehicle tries the save again and says why it fails.
    auto* grid = w.child<ui::DBGrid>("DBGridAuto");
    // Row 0 is a saved vehicle, so the click asks to leave the pending row, which first has to be
    // saved.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
        grid->visualRect(grid->model()->index(0, 0)).center());
    errors = w.dialogs.texts(RecordingDialogs::Kind::Error);
    // The recorded dialogs accumulate: the refusal from the command and the one from the click.
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.last().contains(QStringLiteral("is taken.")), qPrintable(errors.last()));
    QCOMPARE(w.module->zauto_table.state(), data::Dataset::State::Insert);
    QCOMPARE(w.child<QLineEdit>("DBEdit5")->text(), QStringLiteral("Dan Ionescu"));
}

void TestVehicleCommands::valuesBreakingTheirRuleAreRefused_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    // A part of the expected message, looked up with contains(), so a row may give just the words
    // that matter.
    QTest::addColumn<QString>("reason");
    const QString days = QStringLiteral("days_before_warranty_expiration_date");
    QTest::newRow("notice days below 0")
        << days << QStringLiteral("-5")
        << QStringLiteral("days before warranty expiration date must be a whole number from 0 "
                          "to 3650: -5 is not.");
    // The first value above the upper limit of 3650.
    QTest::newRow("notice days beyond ten years")
        << days << QStringLiteral("3651") << QStringLiteral("from 0 to 3650: 3651 is not.");
    // Three blanks are not an empty string, yet they must be refused as if nothing had been typed.
    QTest::newRow("a number of blanks")
        << QStringLiteral("registration_number") << QStringLiteral("   ")
        << QStringLiteral("The registration number is empty.");
    // Collides with the fleet's CJ-01-ABC although case and outer blanks differ. The message
    // quotes the number without the blanks but in the letters typed.
    QTest::newRow("a number in other letters and spacing")
        << QStringLiteral("registration_number") << QStringLiteral(" cj-01-abc ")
        << QStringLiteral("The registration number cj-01-abc is taken.");
    QTest::newRow("a tab in a one-line text")
        << QStringLiteral("chassis_series") << QStringLiteral("WVW\t123")
        << QStringLiteral("The chassis series holds a line break, a tab");
    QTest::newRow("a line break in a one-line text")
        << QStringLiteral("managed") << QStringLiteral("Ana\nPop")
        << QStringLiteral("The managed holds a line break");
}

// One rule for each value, declared beside its column: a new vehicle that
// breaks one is refused before anything is written, the message names the
// field, and the row stays pending with what was typed.
void TestVehicleCommands::valuesBreakingTheirRuleAreRefused()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    Window w;
    w.trigger("acAddAuto");
    // This local name hides the counting function vehicles(), which is why the count at the end is
    // a query of its own.
    data::Dataset& vehicles = w.module->zauto_table;
    // Gives the new vehicle a valid number when another column is tested, so that only the rule in
    // question is broken.
    if (column != QLatin1String("registration_number"))
        vehicles.field(QStringLiteral("registration_number"))->setValue(QStringLiteral("NEW-1"));
    // As pasted or typed into the field.
    vehicles.field(column)->setValue(value);
    w.trigger("acChangeAuto");
    const QStringList errors = w.dialogs.texts(RecordingDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
    QVERIFY(w.dialogs.texts(RecordingDialogs::Kind::Message).isEmpty());
    QCOMPARE(vehicles.state(), data::Dataset::State::Insert);
    // Compared with the raw input, so " cj-01-abc " must keep its blanks: the check may not tidy
    // the field it refuses.
    QCOMPARE(vehicles.field(column)->asString(), value);
    // Only the group's own 2 vehicles remain, so the refused row was not written.
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table WHERE id_group = ?"),
                     { w.fleet.group })
                 .toInt(),
        2);
}

void TestVehicleCommands::deleteTakesTheRecordsAlong()
{
    Window w;
    // Acts on the current row, which in a freshly opened window is the fleet's first vehicle.
    w.trigger("acDeleteAuto");
    QVERIFY(w.dialogs.shown.isEmpty()); // no question, no message
    QCOMPARE(w.module->zauto_table.recordCount(), 1);
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table WHERE id_auto = ?"),
                     { w.fleet.firstVehicle })
                 .toLongLong(),
        0);
    // The counts carry no condition, so the tables must be completely empty: the records in them
    // went with the deleted vehicle. The table's name is put into the text because SQL cannot bind
    // an identifier as a parameter.
    for (const char* table : { "inspection_table", "vignette_table", "insurance_table",
             "casco_table", "accessory_table" })
        QCOMPARE(w.db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)))
                     .toLongLong(),
            0);
}

void TestVehicleCommands::deleteWhileNewVehiclePendingDiscardsOnlyIt()
{
    Window w;
    w.trigger("acAddAuto");
    // With a new row pending, the command cancels that row and deletes no saved vehicle: 2 stay in
    // the dataset and 3 in the table.
    w.trigger("acDeleteAuto");
    QCOMPARE(w.module->zauto_table.state(), data::Dataset::State::Browse);
    QCOMPARE(w.module->zauto_table.recordCount(), 2);
    QCOMPARE(vehicles(w), 3);
}

void TestVehicleCommands::addTwiceSavesTheFirstRowOrStops_data()
{
    QTest::addColumn<QString>("firstNumber");
    // Chooses between the two outcomes in the test: the first row is saved and a second one
    // begins, or it is refused and stays.
    QTest::addColumn<bool>("firstSaves");
    QTest::newRow("first row valid") << QStringLiteral("NEW-1") << true;
    QTest::newRow("first row refused") << QStringLiteral("CJ-01-ABC") << false;
}

void TestVehicleCommands::addTwiceSavesTheFirstRowOrStops()
{
    QFETCH(QString, firstNumber);
    QFETCH(bool, firstSaves);
    Window w;
    w.trigger("acAddAuto");
    typeInto(w.child<QLineEdit>("DBEdit1"), firstNumber);
    // A pending row must be saved before another can begin, so this second command is what sends
    // the first number to the server.
    w.trigger("acAddAuto");
    QCOMPARE(vehicles(w), firstSaves ? 4 : 3);
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Error).size(), firstSaves ? 0 : 1);
    // Insert in both cases, so the state alone does not tell them apart; the record count and the
    // number shown do.
    QCOMPARE(w.module->zauto_table.state(), data::Dataset::State::Insert);
    // Either a second new row, or still the first with its number.
    QCOMPARE(w.module->zauto_table.recordCount(), firstSaves ? 4 : 3);
    QCOMPARE(w.child<QLineEdit>("DBEdit1")->text(), firstSaves ? QString() : firstNumber);
}

void TestVehicleCommands::nonSuperuserMeetsTheGate()
{
    // Signs in a user who is not a superuser.
    Window w(false);
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.showTab("Auto");
    // Starts the focus away from DBEdit1, so that finding it there at the end shows the commands
    // moved it.
    w.child<QWidget>("DBEdit5")->setFocus();
    // The buttons are off for this user; a command reached all the same
    // still meets its gate.
    for (const char* action : { "acAddAuto", "acChangeAuto", "acDeleteAuto" })
        QVERIFY(!w.form->action(QString::fromLatin1(action))->isEnabled());
    // Calls the handlers directly, since a disabled action would not trigger them. They go through
    // the window's runner.
    for (const auto handler : { &app::FormKavrel::acAddAutoExecute,
             &app::FormKavrel::acChangeAutoExecute, &app::FormKavrel::acDeleteAutoExecute })
        w.form->runner().run([&] { (w.form.get()->*handler)(); });
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList(3, notSuperuser));
    QCOMPARE(QApplication::focusWidget(), w.child<QWidget>("DBEdit1"));
    QCOMPARE(w.module->zauto_table.state(), data::Dataset::State::Browse);
    QCOMPARE(vehicles(w), 3);
}

void TestVehicleCommands::changedDateKeepsTheSentFlags()
{
    Window w;
    // The date is changed before the flags are, so the client's copy of the row predates them;
    // saving that whole copy would write the old flags back.
    w.child<ui::DBDateTimePicker>("DBDateTimePicker1")->setDate(QDate(2031, 7, 1));
    // The alert service sends both notices while the client holds the row.
    w.db.exec(
        QStringLiteral(
            "UPDATE auto_table SET sent_warranty = true, sent_lease = true WHERE id_auto = ?"),
        { w.fleet.firstVehicle });
    w.trigger("acChangeAuto");
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
    QSqlQuery row
        = w.db.exec(QStringLiteral("SELECT warranty_expiration_date, sent_warranty, sent_lease "
                                   "FROM auto_table WHERE id_auto = ?"),
            { w.fleet.firstVehicle });
    // A query stands before its first row until next() is called, and value() has nothing to read
    // there.
    QVERIFY(row.next());
    // Shows that the save did reach the row, without which the unchanged flags would prove
    // nothing.
    QCOMPARE(row.value(0).toDate(), QDate(2031, 7, 1));
    QCOMPARE(row.value(1).toBool(), true);
    QCOMPARE(row.value(2).toBool(), true);
}

QTEST_MAIN(TestVehicleCommands)
#include "tst_vehiclecommands.moc"
