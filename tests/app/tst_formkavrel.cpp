// The main window against a real database: tabs, bindings, the record tabs'
// entering and the vehicle grid, with the person answered by the recording
// dialogs.

#include "app/formkavrel.h"
#include "data/alertitems.h"
#include "data/datamoduleauto.h"
#include "data/expirystatus.h"
#include "data/field.h"
#include "support/mainwindowfixture.h"
#include "support/sharedfixture.h"
#include "ui/dbdatetimepicker.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"

#include <QAction>
#include <QDir>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <cmath>

using namespace kavrel;
using test::RecordingDialogs;

using Window = test::MainWindowFixture;

// Drives the whole window as a person would, by clicks, keys, tab changes and triggered actions,
// then checks three places: the control on screen, the dataset behind it and, where a save
// matters, the row in the database. Most tests build a Window of their own, so their edits cannot
// reach another test. Two table-driven tests take a common one from m_shared instead, which works
// because their rows either just look or put back what they changed. Dialogs are recorded rather
// than shown, so a test can check that an error came up, or that nothing did.
class TestFormKavrel : public QObject {
    Q_OBJECT

private slots:
    void startsOnTheAboutTab();
    void everyTabCaptionIsInSight_data();
    void everyTabCaptionIsInSight();
    void everyActionHasItsButton();
    void controlsShowTheirFields_data();
    void controlsShowTheirFields();
    void gridAndCursorFollowEachOther();
    void enteringRecordTabFocusesDateAndShowsLatestRecord();
    void vehicleWithoutRecordsShowsNullAndNoStamps();
    void changingTabPostsPendingRow();
    void refusedPostIsShownAndKeepsTheRow();
    void vehicleControlsFollowSuperuserFlag_data();
    void vehicleControlsFollowSuperuserFlag();
    void datePickerEmptiesToNull();
    void numericFieldTakesWholeNumbersOnly();
    void writesScreenshotsOfEveryTab();
    void gridAndTabsShowExpiryStatus_data();
    void gridAndTabsShowExpiryStatus();
    void expiryStatusFollowsEditsAndSaves();
    void expiryTintIsReadableOnLightAndDark_data();
    void expiryTintIsReadableOnLightAndDark();
    void init();
    void cleanup();

private:
    // Outlives the single test function, so that the rows of a table can use one window instead of
    // building one each. A test that takes its window from here must leave the data as it found
    // it.
    test::SharedFixture<Window> m_shared;
};

// Qt Test calls this by its name before each test function and each data row, so the shared
// window's bookkeeping runs for tests that never ask for it as well.
void TestFormKavrel::init()
{
    m_shared.init();
}

// The counterpart of init(), called by name after each test function and each data row, also when
// a check in it has failed.
void TestFormKavrel::cleanup()
{
    m_shared.cleanup();
}

void TestFormKavrel::startsOnTheAboutTab()
{
    Window w;
    QCOMPARE(w.form->windowTitle(), QStringLiteral("Kavrel Alerts"));
    QCOMPARE(w.form->size(), QSize(614, 545));
    // The captions are gathered into one list and compared at once, so a tab that is missing,
    // added or out of order fails here, and the failure shows where the lists part.
    QStringList captions;
    for (int i = 0; i < w.tabs()->count(); ++i)
        captions << w.tabs()->tabText(i);
    QCOMPARE(captions,
        QStringList({ QStringLiteral("Auto"), QStringLiteral("Vehicle Inspection"),
            QStringLiteral("Vignette"), QStringLiteral("Vehicle Insurance"),
            QStringLiteral("Casco Insurance"), QStringLiteral("Accessory"), QStringLiteral("Users"),
            QStringLiteral("About") }));
    QCOMPARE(w.tabs()->currentWidget()->objectName(), QStringLiteral("About"));
    QVERIFY(w.form->EmailUser.isEmpty());
    QVERIFY(w.child<QWidget>("HtmlViewer1")->isVisible());
    QVERIFY(!w.child<QWidget>("Memo1")->isVisible());
}

// Two rows, as the tab bar would show different ends of itself when it scrolls: About is the last
// tab and Auto the first. With both in turn current, each end has to be in view while the other
// one is current.
void TestFormKavrel::everyTabCaptionIsInSight_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("current");
    // A tab row too wide for the window scrolls to its current tab.
    QTest::newRow("at start") << false << "About";
    QTest::newRow("signed in") << true << "Auto";
}

void TestFormKavrel::everyTabCaptionIsInSight()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, current);
    // The first argument is the superuser flag, the second whether somebody is signed in; both are
    // plain bools, so swapping them would compile and test something else.
    Window w(true, signedIn);
    w.showTab(current.toLatin1().constData());
    // The tab rectangles are measured after the window is on screen, when its layout has been
    // done.
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QCOMPARE(w.form->size(), QSize(614, 545));
    const QTabBar* bar = w.tabs()->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        // Whole, and with room for the whole caption in the window's font.
        QVERIFY2(bar->rect().contains(bar->tabRect(i)), qPrintable(bar->tabText(i)));
        // Lying inside the bar is not enough, as a tab can be squeezed and its caption cut short
        // with dots. The tab must be wider than its caption, measured in the bar's font.
        QVERIFY2(bar->tabRect(i).width() > bar->fontMetrics().horizontalAdvance(bar->tabText(i)),
            qPrintable(bar->tabText(i)));
    }
    // Ties the measurement above to the window: a bar with a smaller font of its own would pass
    // the width check and still look wrong.
    QCOMPARE(bar->font(), w.form->font());
    // A QTabBar owns its scroll buttons even when it does not need them, so the check is that no
    // child is visible, not that there are no children.
    for (const QWidget* arrow : bar->findChildren<QWidget*>())
        QVERIFY2(!arrow->isVisible(), "no scroll arrows");
}

void TestFormKavrel::everyActionHasItsButton()
{
    Window w;
    const QList<QAction*> actions = w.child<QObject>("ActionList1")->findChildren<QAction*>();
    // The fixed number keeps the loop below from passing on an empty or shortened list. Adding or
    // removing an action means changing it here too.
    QCOMPARE(actions.size(), 22);
    for (QAction* action : actions) {
        const auto buttons = w.form->findChildren<QToolButton*>();
        // Counts the buttons that have this action as their default one and still carry its text.
        // The count has to be exactly 1: 0 is a command without a button, 2 a command placed
        // twice, and a button with a caption of its own does not count.
        const auto shows = std::count_if(buttons.begin(), buttons.end(), [&](QToolButton* button) {
            return button->defaultAction() == action && button->text() == action->text();
        });
        QVERIFY2(shows == 1, qPrintable(action->objectName()));
        QVERIFY2(!action->icon().isNull(), qPrintable(action->objectName()));
    }
}

void TestFormKavrel::controlsShowTheirFields_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("expected");
    // Each row names a control, the tab page that must hold it, and the text it must show for the
    // first vehicle. Dates are written in ISO form, as the test formats a picker's date that way
    // before comparing.
    const auto row
        = [](const char* name, const char* control, const char* tab, const char* expected) {
              QTest::newRow(name) << QString::fromLatin1(control) << QString::fromLatin1(tab)
                                  << QString::fromUtf8(expected);
          };
    row("registration number", "DBEdit1", "Auto", "CJ-01-ABC");
    row("chassis series", "DBEdit2", "Auto", "WVWZZZ1JZXW000001");
    row("warranty days", "DBEdit3", "Auto", "30");
    row("lease days", "DBEdit4", "Auto", "45");
    row("managed", "DBEdit5", "Auto", "Ana Pop");
    row("warranty date", "DBDateTimePicker1", "Auto", "2028-05-31");
    row("lease date", "DBDateTimePicker2", "Auto", "2029-01-15");
    // The record tabs show the vehicle's latest record of their kind.
    row("inspection date", "DBDateTimePicker3", "VehicleInspection", "2027-09-30");
    row("inspection days", "DBEdit6", "VehicleInspection", "14");
    row("inspection stamp", "VehicleInspectionguser", "VehicleInspection", "me@fleet.example");
    row("vignette date", "DBDateTimePicker4", "Vignette", "2027-06-30");
    row("vignette days", "DBEdit7", "Vignette", "7");
    row("insurance date", "DBDateTimePicker5", "VehicleInsurance", "2027-03-31");
    row("insurer", "DBEdit9", "VehicleInsurance", "Safe Roads Insurance");
    row("insurance broker", "DBEdit10", "VehicleInsurance", "Broker One");
    row("insurance phone", "DBEdit11", "VehicleInsurance", "+40 21 555 0101");
    row("casco date", "DBDateTimePicker6", "CascoInsurance", "2027-04-30");
    row("casco days", "DBEdit12", "CascoInsurance", "21");
    row("casco insurer", "DBEdit13", "CascoInsurance", "Full Cover Ltd");
    row("casco phone", "DBEdit15", "CascoInsurance", "+40 21 555 0202");
    row("casco stamp", "CascoInsuranceguser", "CascoInsurance", "me@fleet.example");
    row("extinguisher date", "DBDateTimePicker7", "Accessory", "2027-11-30");
    row("extinguisher days", "DBEdit16", "Accessory", "10");
    row("kit date", "DBDateTimePicker8", "Accessory", "2028-02-29");
    row("kit days", "DBEdit17", "Accessory", "12");
}

void TestFormKavrel::controlsShowTheirFields()
{
    QFETCH(QString, control);
    QFETCH(QString, tab);
    QFETCH(QString, expected);
    Window& w = m_shared.get({}); // the rows only look
    // The pages are found by object name, such as "VehicleInspection", not by the caption "Vehicle
    // Inspection".
    w.tabs()->setCurrentWidget(w.form->findChild<QWidget*>(tab));
    QWidget* widget = w.form->findChild<QWidget*>(control);
    QVERIFY(widget);
    // On the record tabs the control's direct parent has to be the page itself. The Auto controls
    // are let off this, so a row for that tab does not prove where its control sits.
    QVERIFY2(widget->parentWidget()->objectName() == tab || tab == QLatin1String("Auto"),
        "control on its tab");
    // The kind of control decides what is compared: a picker by its date, so the display format
    // does not matter, an edit field by its text, and what is left as a label, which is how the
    // stamps are shown.
    if (auto* picker = qobject_cast<ui::DBDateTimePicker*>(widget))
        QCOMPARE(picker->date().toString(Qt::ISODate), expected);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        QCOMPARE(edit->text(), expected);
    else
        QCOMPARE(qobject_cast<QLabel*>(widget)->text(), expected);
}

// Checks both directions separately: a click in the grid moves the dataset's cursor, and a move of
// the cursor moves the grid's current row. In both cases the bound fields must show the new
// vehicle.
void TestFormKavrel::gridAndCursorFollowEachOther()
{
    Window w;
    auto* grid = w.child<ui::DBGrid>("DBGridAuto");
    QCOMPARE(grid->model()->rowCount(), 2); // the other company's vehicle is not there
    // The click below goes to the middle of a cell's rectangle, which is dependable once the
    // window has been shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
        grid->visualRect(grid->model()->index(1, 0)).center());
    QCOMPARE(w.module->zauto_table.currentRow(), 1);
    QCOMPARE(w.child<QLineEdit>("DBEdit1")->text(), QStringLiteral("B-22-XYZ")); // at once
    QCOMPARE(w.child<ui::DBDateTimePicker>("DBDateTimePicker1")->text(), QStringLiteral("NULL"));

    // Now the other way round: the dataset moves by itself and the grid has to follow without
    // being touched.
    w.module->zauto_table.first();
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(w.child<QLineEdit>("DBEdit1")->text(), QStringLiteral("CJ-01-ABC"));
}

void TestFormKavrel::enteringRecordTabFocusesDateAndShowsLatestRecord()
{
    Window w;
    // Qt reports a focus widget just for the active window, so being exposed is not enough for the
    // focus check below.
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    // Puts the cursor on the wrong record on purpose. Had it stood on the newest already, the test
    // would pass even if entering the tab did nothing.
    w.module->inspection_table.first(); // the older inspection
    w.showTab("VehicleInspection");
    // The focus is first placed outside the record tab, so that the next line is a real entry into
    // it and not a move between two of its fields.
    w.child<QWidget>("DBGridAuto")->setFocus();
    w.child<QWidget>("DBEdit6")->setFocus(); // the focus comes into the tab
    // The days field asked for the focus, yet the date field has it: entering the tab sends the
    // focus there whichever field was aimed at.
    QCOMPARE(QApplication::focusWidget(), w.child<QWidget>("DBDateTimePicker3"));
    QCOMPARE(w.module->inspection_table.field(QStringLiteral("id_inspection"))->asLargeInt(),
        w.fleet.newerInspection);
    QCOMPARE(
        w.child<ui::DBDateTimePicker>("DBDateTimePicker3")->date(), w.fleet.newerInspectionDate);
}

void TestFormKavrel::vehicleWithoutRecordsShowsNullAndNoStamps()
{
    Window w;
    // Rows count from 0, so this is the second vehicle, which has no record of any kind.
    w.module->zauto_table.moveTo(1);
    for (const char* tab :
        { "VehicleInspection", "Vignette", "VehicleInsurance", "CascoInsurance", "Accessory" }) {
        w.showTab(tab);
        QWidget* page = w.child<QWidget>(tab);
        for (auto* picker : page->findChildren<ui::DBDateTimePicker*>())
            QCOMPARE(picker->text(), QStringLiteral("NULL"));
        // The label names are the tab's name with an ending, as in "VehicleInspectionguser". The
        // outer QByteArray turns the joined text into a real array whose constData() stays valid
        // until the statement ends.
        QCOMPARE(
            w.child<QLabel>(QByteArray(QByteArray(tab) + "guser").constData())->text(), QString());
        QCOMPARE(w.child<QLabel>(QByteArray(QByteArray(tab) + "date_change").constData())->text(),
            QString());
    }
}

void TestFormKavrel::changingTabPostsPendingRow()
{
    Window w;
    w.showTab("VehicleInspection");
    auto* days = w.child<QLineEdit>("DBEdit6");
    // With the old value selected, the typed digits replace it. Without this, 45 would be added to
    // the 14 already there.
    days->selectAll();
    QTest::keyClicks(days, QStringLiteral("45"));
    // Typing alone opens the edit; nothing has been written yet. The tab change that follows is
    // what has to post it and bring the dataset back to Browse.
    QCOMPARE(w.module->inspection_table.state(), data::Dataset::State::Edit);
    w.showTab("Vignette");
    QCOMPARE(w.module->inspection_table.state(), data::Dataset::State::Browse);
    // Asks the database directly, because the dataset would show 45 whether or not the row had
    // been written.
    QCOMPARE(w.db.scalar(QStringLiteral(
                             "SELECT days_before_inspection_expiration_date FROM inspection_table "
                             "WHERE id_inspection = ?"),
                     { w.fleet.newerInspection })
                 .toInt(),
        45);
    QVERIFY(w.dialogs.shown.isEmpty());
}

void TestFormKavrel::refusedPostIsShownAndKeepsTheRow()
{
    Window w;
    w.showTab("VehicleInspection");
    auto* days = w.child<QLineEdit>("DBEdit6");
    days->selectAll();
    // The edit has to be open before the record is deleted. The post that the tab change brings
    // then has no row left to change, which is the refusal this test needs.
    QTest::keyClicks(days, QStringLiteral("99"));
    // Another client removes the record meanwhile.
    w.db.exec(QStringLiteral("DELETE FROM inspection_table WHERE id_inspection = ?"),
        { w.fleet.newerInspection });
    w.showTab("Vignette");
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Error).size(), 1);
    QVERIFY2(w.dialogs.shown.first().text.contains(QStringLiteral("inspection_table")),
        qPrintable(w.dialogs.shown.first().text));
    // After a refusal the dataset stays in Edit with 99 in the field, so the person's typing is
    // not lost and can still be saved or given up.
    QCOMPARE(w.module->inspection_table.state(), data::Dataset::State::Edit);
    QCOMPARE(
        w.module->inspection_table.field(QStringLiteral("days_before_inspection_expiration_date"))
            ->asInteger(),
        99);
    QVERIFY(w.form->isVisible());
}

void TestFormKavrel::vehicleControlsFollowSuperuserFlag_data()
{
    // The columns keep the flag and the sign-in apart, since both are needed. In the first row the
    // user is a superuser, but nobody is signed in yet, so the vehicles are not editable.
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("signsInLater"); // after the window showed, as the login does
    QTest::addColumn<bool>("superuser");
    QTest::addColumn<bool>("vehiclesEditable");
    QTest::newRow("before sign-in") << false << false << true << false;
    QTest::newRow("superuser") << true << false << true << true;
    QTest::newRow("other user") << true << false << false << false;
    QTest::newRow("superuser signing in") << false << true << true << true;
    QTest::newRow("other user signing in") << false << true << false << false;
}

void TestFormKavrel::vehicleControlsFollowSuperuserFlag()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, signsInLater);
    QFETCH(bool, superuser);
    QFETCH(bool, vehiclesEditable);
    Window w(superuser, signedIn);
    w.showTab("Auto");
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    // The window is already on screen and has set its controls for nobody signed in. Signing in
    // now shows whether they are brought up to date, rather than set once when the window is made.
    if (signsInLater)
        w.fleet.signIn(*w.module);
    // The same sentence is expected on each locked control and button. Where editing is allowed
    // the fields have no tooltip at all, while a button falls back to its action's text.
    const QString notForThisUser
        = vehiclesEditable ? QString() : QStringLiteral("For the group's superuser only");
    for (const char* name : { "DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5" }) {
        QCOMPARE(w.child<QLineEdit>(name)->isReadOnly(), !vehiclesEditable);
        QCOMPARE(w.child<QWidget>(name)->toolTip(), notForThisUser);
    }
    for (const char* name : { "DBDateTimePicker1", "DBDateTimePicker2" }) {
        QCOMPARE(w.child<QAbstractSpinBox>(name)->isReadOnly(), !vehiclesEditable);
        QCOMPARE(w.child<QWidget>(name)->toolTip(), notForThisUser);
    }
    // The grid can be edited in place, so it has to be locked along with the fields, or it would
    // be a second way to change a vehicle.
    QCOMPARE(w.child<ui::DBGrid>("DBGridAuto")->isGridReadOnly(), !vehiclesEditable);
    // The commands behind the superuser gate are off for anyone else, and say why.
    for (const char* name : { "ButtonacAddAuto", "ButtonacDeleteAuto", "ButtonacChangeAuto",
             "ButtonacAddUser", "ButtonacDelUser" }) {
        auto* button = w.child<QToolButton>(name);
        QCOMPARE(button->isEnabled(), vehiclesEditable);
        QCOMPARE(
            button->toolTip(), vehiclesEditable ? button->defaultAction()->text() : notForThisUser);
    }
    // Import writes vehicles and follows the gate; export reads them and stays open to everyone,
    // signed in or not.
    QCOMPARE(w.child<QAction>("acImportAuto")->isEnabled(), vehiclesEditable);
    QVERIFY(w.child<QAction>("acExportAuto")->isEnabled());
    // Expiry records are every user's to keep; reports every user's to make.
    for (const char* name : { "DBEdit6", "DBEdit9", "DBEdit17" }) {
        QVERIFY(!w.child<QLineEdit>(name)->isReadOnly());
        QVERIFY(w.child<QWidget>(name)->toolTip().isEmpty());
    }
    QVERIFY(!w.child<QAbstractSpinBox>("DBDateTimePicker3")->isReadOnly());
    QVERIFY(w.child<ui::DBGrid>("DBGridUsers")->isGridReadOnly());
    for (const char* name : { "ButtonacAddInspection", "ButtonacModifyInspection", "ButtonacReport",
             "ButtonacReportUsers" })
        QVERIFY(w.child<QWidget>(name)->isEnabled());

    // The rest concerns a signed-in user without the flag, so it runs for the rows "other user"
    // and "other user signing in" and is left out for the other three.
    if (vehiclesEditable || !(signedIn || signsInLater))
        return;
    // What the person meets: typing changes nothing, and the button pointed
    // at tells why it does not work.
    auto* number = w.child<QLineEdit>("DBEdit1");
    const QString shown = number->text();
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("XY"));
    QCOMPARE(number->text(), shown);
    // Unchanged text is not enough: a key that had put the dataset into Edit would lead to a
    // needless post at the next move or tab change.
    QCOMPARE(w.module->zauto_table.state(), data::Dataset::State::Browse);
    auto* change = w.child<QToolButton>("ButtonacChangeAuto");
    // Clears a tooltip that may still be up, so the text found below comes from this button. The
    // pointer then goes by way of the number field, which makes the move onto the button a real
    // entry.
    QToolTip::hideText();
    QTest::mouseMove(number);
    QTest::mouseMove(change);
    // Qt shows a tooltip after a short rest of the pointer, so the text is polled for up to five
    // seconds. It must appear although the button is disabled.
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), notForThisUser, 5000);
    // A click on the disabled button must do nothing at all, so not even a message is recorded.
    QTest::mouseClick(change, Qt::LeftButton);
    QVERIFY(w.dialogs.shown.isEmpty());
}

void TestFormKavrel::datePickerEmptiesToNull()
{
    Window w;
    w.showTab("Auto");
    auto* picker = w.child<ui::DBDateTimePicker>("DBDateTimePicker1");
    QCOMPARE(picker->minimumDate(), QDate(1752, 9, 30));
    QCOMPARE(picker->maximumDate(), QDate(9999, 12, 31));
    QVERIFY(picker->calendarPopup());

    // A date editor has no empty state of its own. Deleting the whole text must make the picker
    // show "NULL" and the field behind it hold a real null, not the minimum date.
    picker->setFocus();
    picker->selectAll();
    QTest::keyClick(picker, Qt::Key_Delete);
    QCOMPARE(picker->text(), QStringLiteral("NULL"));
    QVERIFY(w.module->zauto_table.field(QStringLiteral("warranty_expiration_date"))->isNull());
    w.module->zauto_table.last(); // the move posts the change
    QVERIFY(w.db.scalar(QStringLiteral(
                            "SELECT warranty_expiration_date FROM auto_table WHERE id_auto = ?"),
                    { w.fleet.firstVehicle })
                .isNull());

    // The context menu's entry does the same.
    w.module->zauto_table.first();
    // Uses the lease date, which has a value, since the warranty date was emptied above and would
    // pass without anything being done.
    auto* lease = w.child<ui::DBDateTimePicker>("DBDateTimePicker2");
    QVERIFY(!lease->isNull());
    lease->clearDate();
    QVERIFY(w.module->zauto_table.field(QStringLiteral("lease_expiration_date"))->isNull());
    // And a picked date is a date again.
    lease->setDate(QDate(2030, 1, 2));
    // Checks that being null is not a lasting state: after clearDate(), setting a date brings the
    // picker and its field back to a value.
    QCOMPARE(w.module->zauto_table.field(QStringLiteral("lease_expiration_date"))->asDate(),
        QDate(2030, 1, 2));
}

void TestFormKavrel::numericFieldTakesWholeNumbersOnly()
{
    Window w;
    w.showTab("Auto");
    auto* days = w.child<QLineEdit>("DBEdit3");
    days->setFocus();
    days->selectAll();
    // Keys that are not digits are dropped one by one while the others are kept: of "1x2.5" the x
    // and the point go, which leaves 125. It is neither refused as a whole nor rounded to 12 or
    // 13.
    QTest::keyClicks(days, QStringLiteral("1x2.5"));
    QCOMPARE(days->text(), QStringLiteral("125"));
    QCOMPARE(w.module->zauto_table.field(QStringLiteral("days_before_warranty_expiration_date"))
                 ->asInteger(),
        125);
    // An emptied number is stored as null, not as 0. The two differ: with 0 notice days an item
    // falls due on its expiry day, with null it is never due.
    days->selectAll();
    QTest::keyClick(days, Qt::Key_Backspace);
    QVERIFY(w.module->zauto_table.field(QStringLiteral("days_before_warranty_expiration_date"))
                ->isNull());
}

void TestFormKavrel::writesScreenshotsOfEveryTab()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    // Reckoned from the test program's own folder, so the pictures land in the same place whatever
    // folder the test is started from.
    const QString folder
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots"));
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < w.tabs()->count(); ++i) {
        w.tabs()->setCurrentIndex(i);
        // The number comes first and counts from 1, so the pictures sort in tab order, from
        // "1-Auto.png" to "8-About.png". Existing ones are overwritten.
        const QString path = QDir(folder).filePath(
            QStringLiteral("%1-%2.png").arg(i + 1).arg(w.tabs()->currentWidget()->objectName()));
        QVERIFY(w.form->grab().save(path));
    }
    // Going through the tabs changes nothing, so no tab may have raised a message on the way.
    QVERIFY(w.dialogs.shown.isEmpty());
}

namespace {

// The expiry dates are set from the server's current_date, so the tests count from that day too.
// The test machine's own date may differ, for instance in another time zone.
QDate serverToday(const Window& w)
{
    return w.db.scalar(QStringLiteral("SELECT current_date")).toDate();
}

// Sets an item of the first vehicle's row of table (its newest, or its
// oldest) to expire days from the server's today (null: no date), with
// notice days, as another client would; then the window reads it again.
// restore() puts back what the row held before, the same way.
class ItemChange {
public:
    // Works in a fixed order: find the row and remember its values, overwrite them, then have the
    // window read again. The table and column names go straight into the SQL text, while the
    // values are bound.
    ItemChange(Window& w, const QString& table, const QString& key, bool oldest,
        const QString& dateColumn, const QString& noticeColumn, const QVariant& days,
        const QVariant& notice)
        : m_w(w)
        , m_table(table)
        , m_key(key)
        , m_dateColumn(dateColumn)
        , m_noticeColumn(noticeColumn)
    {
        // The row is picked by its date, the smallest or the largest of the first vehicle. In
        // auto_table, where the key is id_auto itself, both give the same row. A date that is null
        // would match nothing, as null equals nothing in SQL, so the item has to have a date
        // beforehand.
        QSqlQuery before
            = w.db.exec(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE id_auto = ? "
                                       "AND %1 = (SELECT %5(%1) FROM %4 WHERE id_auto = ?)")
                            .arg(key, dateColumn, noticeColumn, table,
                                oldest ? QStringLiteral("min") : QStringLiteral("max")),
                { w.fleet.firstVehicle, w.fleet.firstVehicle });
        if (!before.next())
            qFatal("no row in %s", qPrintable(table));
        // The key is kept because the date can no longer find the row: once changed, it may not be
        // the oldest or newest any more.
        m_row = before.value(0);
        m_date = before.value(1);
        m_notice = before.value(2);
        // Days count from today, so -1 is yesterday and 7 a week ahead. Missing days are bound as
        // a null of type int; the sum with current_date is then null too, which leaves the item
        // without a date.
        w.db.exec(QStringLiteral("UPDATE %1 SET %2 = current_date + CAST(? AS integer), %3 = ? "
                                 "WHERE %4 = ?")
                      .arg(table, dateColumn, noticeColumn, key),
            { days.isNull() ? QVariant(QMetaType(QMetaType::Int)) : days,
                notice.isNull() ? QVariant(QMetaType(QMetaType::Int)) : notice, m_row });
        reread();
    }

    // Has to be called, as nothing happens when the object goes out of scope. A test on the shared
    // window needs it at its end; one with its own window can do without.
    void restore()
    {
        m_w.db.exec(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE %4 = ?")
                        .arg(m_table, m_dateColumn, m_noticeColumn, m_key),
            { m_date, m_notice, m_row });
        reread();
    }

private:
    // The updates go past the datasets, which would go on showing what they read earlier. The
    // vehicles are read first, then each set of records.
    void reread()
    {
        m_w.module->zauto_table.refresh();
        for (data::Dataset* records : m_w.module->recordDatasets())
            records->refresh();
    }

    Window& m_w;
    QString m_table;
    QString m_key;
    QString m_dateColumn;
    QString m_noticeColumn;
    QVariant m_row;
    QVariant m_date;
    QVariant m_notice;
};

// Has two answers for three states, so Fine would also come out as "Due:". The caller asks for a
// heading just when the item is due or overdue.
QString stateHeading(data::ExpiryState state)
{
    return state == data::ExpiryState::Overdue ? QStringLiteral("Overdue:")
                                               : QStringLiteral("Due:");
}

// The relative luminance of a colour, and the contrast of two (1 to 21).
double luminance(const QColor& colour)
{
    // Undoes the sRGB curve, since luminance is a sum of light and not of stored channel values.
    // Near black the curve is a straight line, hence the two cases.
    const auto linear
        = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    // The three weights add up to 1, so black gives 0 and white gives 1. Green counts most, as the
    // eye is most sensitive to it.
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}
// The order of the colours does not matter, as the lighter one is always put on top. Black on
// white gives 1.05 / 0.05 = 21, a colour on itself gives 1, and the added 0.05 keeps black from
// dividing by zero.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void TestFormKavrel::gridAndTabsShowExpiryStatus_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("oldest");
    QTest::addColumn<QString>("dateColumn");
    QTest::addColumn<QString>("noticeColumn");
    QTest::addColumn<QVariant>("days"); // from the server's today; null: no date
    QTest::addColumn<QVariant>("notice");
    QTest::addColumn<int>("stateValue"); // data::ExpiryState
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QVariant>("text"); // beside the date; null: not looked at
    // Turns one readable line into the eleven columns above, in their order. The state travels as
    // an int and is cast back in the test.
    const auto row = [](const char* name, const char* table, const char* key, bool oldest,
                         const char* date, const char* notice, QVariant days, QVariant noticeDays,
                         data::ExpiryState state, const char* item, const char* label,
                         QVariant text) {
        QTest::newRow(name) << QString::fromLatin1(table) << QString::fromLatin1(key) << oldest
                            << QString::fromLatin1(date) << QString::fromLatin1(notice) << days
                            << noticeDays << int(state) << QString::fromLatin1(item)
                            << QString::fromLatin1(label) << text;
    };
    using S = data::ExpiryState;
    // An unset variant, used for missing days, missing notice and a text not to be looked at. It
    // is not the same as QString(): a variant holding an empty string is not null, so the row
    // without a date does check that its label is empty.
    const QVariant none;
    // The day after the expiry date the item is overdue, notice days or not.
    row("overdue since yesterday", "inspection_table", "id_inspection", false, "date_inspection",
        "days_before_inspection_expiration_date", -1, 14, S::Overdue, "Inspection",
        "DBDateTimePicker3Expiry", QStringLiteral("expired yesterday"));
    // The alert service's notice day: the date less the notice days.
    row("due on the first day of the notice period", "vignette_table", "id_vignette", false,
        "date_vignette", "days_before_vignette_expiration_date", 7, 7, S::Due, "Vignette",
        "DBDateTimePicker4Expiry", QStringLiteral("expires in 7 days"));
    // The edge of both rules at once: with 0 notice days the notice period starts on the expiry
    // day itself, and an item is not overdue until the day after.
    row("due on the expiry day itself", "accessory_table", "id_accessory", false, "date_kit",
        "days_before_expiration_kit", 0, 0, S::Due, "First-aid kit", "DBDateTimePicker8Expiry",
        QStringLiteral("expires today"));
    // One day outside the period: a date 31 days ahead less 30 notice days makes tomorrow the
    // first day of notice, so today is still fine.
    row("fine the day before the notice period", "auto_table", "id_auto", false,
        "warranty_expiration_date", "days_before_warranty_expiration_date", 31, 30, S::Fine,
        "Warranty", "DBDateTimePicker1Expiry", QStringLiteral("expires in 31 days"));
    // Without notice days the alert service never notices it either.
    row("fine without notice days", "insurance_table", "id_insurance", false, "date_insurance",
        "days_before_insurance_expiration_date", 1, none, S::Fine, "Insurance",
        "DBDateTimePicker5Expiry", QStringLiteral("expires tomorrow"));
    row("fine without a date", "auto_table", "id_auto", false, "lease_expiration_date",
        "days_before_lease_expiration_date", none, 10, S::Fine, "Lease", "DBDateTimePicker2Expiry",
        QString());
    // Older records are history, as on the main report.
    row("an older record overdue counts not", "inspection_table", "id_inspection", true,
        "date_inspection", "days_before_inspection_expiration_date", -5, 14, S::Fine, "Inspection",
        "DBDateTimePicker3Expiry", none);
}

void TestFormKavrel::gridAndTabsShowExpiryStatus()
{
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(bool, oldest);
    QFETCH(QString, dateColumn);
    QFETCH(QString, noticeColumn);
    QFETCH(QVariant, days);
    QFETCH(QVariant, notice);
    QFETCH(int, stateValue);
    const auto state = data::ExpiryState(stateValue);
    QFETCH(QString, item);
    QFETCH(QString, label);
    QFETCH(QVariant, text);
    // The rows share a window: each puts back the item it changed.
    Window& w = m_shared.get({});
    // From here the shared data is changed and the window has read it again; the restore() at the
    // end undoes it for the next row.
    ItemChange change(w, table, key, oldest, dateColumn, noticeColumn, days, notice);
    const QDate today = serverToday(w);

    QAbstractItemModel* model = w.child<ui::DBGrid>("DBGridAuto")->model();
    QCOMPARE(model->columnCount(), 4);
    // Both are cells of the first vehicle, in the first and second column. They tell what belongs
    // to the whole row from what is shown once.
    const QModelIndex first = model->index(0, 0);
    const QModelIndex second = model->index(0, 1);
    // A fine vehicle gives no value at all for these roles, so the view draws the row in its usual
    // colours. An empty string or a default colour would fail here.
    if (state == data::ExpiryState::Fine) {
        QVERIFY(!first.data(Qt::BackgroundRole).isValid());
        QVERIFY(!first.data(Qt::DecorationRole).isValid());
        QVERIFY(!first.data(Qt::ToolTipRole).isValid());
    } else {
        const QColor tint = first.data(Qt::BackgroundRole).value<QColor>();
        QVERIFY(tint.isValid());
        QCOMPARE(second.data(Qt::BackgroundRole).value<QColor>(), tint); // the whole row
        // The icon belongs to the first column alone, while the tint and the tooltip are the same
        // across the row.
        QVERIFY(!first.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!second.data(Qt::DecorationRole).isValid());
        const QString tip = first.data(Qt::ToolTipRole).toString();
        const QDate expiry = today.addDays(days.toInt());
        // Compares the whole tooltip, for example "Overdue:", a line break, then "Inspection: ",
        // the date and "expired yesterday". It holds as long as the vehicle's other items are
        // fine, since another due item would add lines.
        QCOMPARE(tip,
            stateHeading(state) + u'\n' + item + QStringLiteral(": ")
                + data::displayText(expiry, data::FieldType::Date) + QStringLiteral(", ")
                + data::expiryDaysText(expiry, today));
        QCOMPARE(second.data(Qt::ToolTipRole).toString(), tip);
    }
    // The vehicle without records is fine.
    QVERIFY(!model->index(1, 0).data(Qt::BackgroundRole).isValid());
    // A label's text can be read while its tab is hidden, so no tab has to be opened for this.
    if (!text.isNull())
        QCOMPARE(w.child<QLabel>(label.toLatin1().constData())->text(), text.toString());
    change.restore();
}

void TestFormKavrel::expiryStatusFollowsEditsAndSaves()
{
    Window w;
    const QDate today = serverToday(w);
    QAbstractItemModel* model = w.child<ui::DBGrid>("DBGridAuto")->model();
    const auto tip = [&] { return model->index(0, 0).data(Qt::ToolTipRole).toString(); };
    // Nothing is due at the start, so whatever the tooltip says later comes from the edits made
    // here.
    QCOMPARE(tip(), QString());

    // The text beside the date follows the edit before it is saved.
    w.showTab("VehicleInspection");
    auto* label = w.child<QLabel>("DBDateTimePicker3Expiry");
    QCOMPARE(label->text(), data::expiryDaysText(w.fleet.newerInspectionDate, today));
    w.child<ui::DBDateTimePicker>("DBDateTimePicker3")->setDate(today.addDays(-2));
    QCOMPARE(w.module->inspection_table.state(), data::Dataset::State::Edit);
    QCOMPARE(label->text(), QStringLiteral("expired 2 days ago"));
    // The two displays differ on purpose between edit and save: the text on the tab follows the
    // edit, while the grid keeps to what is saved. The action triggered next posts the edit and
    // brings the grid into line.
    QCOMPARE(tip(), QString());
    w.trigger("acModifyInspection");
    QVERIFY(tip().startsWith(QStringLiteral("Overdue:\nInspection: ")));

    // A vehicle's own dates, saved.
    w.showTab("Auto");
    w.child<ui::DBDateTimePicker>("DBDateTimePicker1")->setDate(today.addDays(3));
    QCOMPARE(
        w.child<QLabel>("DBDateTimePicker1Expiry")->text(), QStringLiteral("expires in 3 days"));
    w.trigger("acChangeAuto");
    // Two headings with one item each make four lines, so three line breaks: Overdue, Inspection,
    // Due, Warranty.
    QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString().count(u'\n'), 3);
    QVERIFY(tip().contains(QStringLiteral("Due:\nWarranty: ")));

    // A new inspection is the newest: the overdue one is history.
    w.showTab("VehicleInspection");
    // The new record gets its date before it is saved. Once saved it is the newest inspection, and
    // the overdue one no longer counts, though it is still in the table.
    w.trigger("acAddInspection");
    w.child<ui::DBDateTimePicker>("DBDateTimePicker3")->setDate(today.addDays(100));
    w.trigger("acModifyInspection");
    QCOMPARE(label->text(), QStringLiteral("expires in 100 days"));
    QVERIFY(!tip().contains(QStringLiteral("Inspection")));
    QVERIFY(tip().startsWith(QStringLiteral("Due:\nWarranty: ")));
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Error), QStringList());
}

void TestFormKavrel::expiryTintIsReadableOnLightAndDark_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light palette") << false;
    QTest::newRow("dark palette") << true;
}

void TestFormKavrel::expiryTintIsReadableOnLightAndDark()
{
    QFETCH(bool, dark);
    Window w;
    // Three days past, so overdue. It is not put back, as this row of the test has a window to
    // itself.
    const ItemChange inspectionOverdue(w, QStringLiteral("inspection_table"),
        QStringLiteral("id_inspection"), false, QStringLiteral("date_inspection"),
        QStringLiteral("days_before_inspection_expiration_date"), -3, 14);
    // Just the dark row sets colours; the light one keeps the palette the window starts with.
    // Setting it on the form hands it down to the grid, whose own palette is read below.
    if (dark) {
        QPalette palette = w.form->palette();
        palette.setColor(QPalette::Window, QColor(45, 45, 48));
        palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
        palette.setColor(QPalette::Base, QColor(30, 30, 30));
        palette.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
        palette.setColor(QPalette::Text, QColor(235, 235, 235));
        palette.setColor(QPalette::Button, QColor(55, 55, 58));
        palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        w.form->setPalette(palette);
    }
    auto* grid = w.child<ui::DBGrid>("DBGridAuto");
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    const QColor text = grid->palette().color(QPalette::Text);
    const QColor base = grid->palette().color(QPalette::Base);
    const QColor overdue = grid->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>();
    // 4.5 is the least contrast that WCAG level AA asks for between normal text and its
    // background. It is measured against the grid's real text colour, so a tint fixed for light
    // palettes alone would fail in the dark.
    QVERIFY2(contrast(overdue, text) >= 4.5, qPrintable(overdue.name()));
    QVERIFY2(overdue != base, qPrintable(overdue.name()));
    // The second vehicle due: both tints, each readable.
    w.db.exec(QStringLiteral("UPDATE auto_table SET lease_expiration_date = current_date + 2, "
                             "days_before_lease_expiration_date = 5 WHERE id_auto = ?"),
        { w.fleet.secondVehicle });
    // The lease date is a column of the vehicle's own row, so reading the vehicles again is
    // enough. Expiring in 2 days with 5 days' notice, it is due and not overdue.
    w.module->zauto_table.refresh();
    const QColor due = grid->model()->index(1, 0).data(Qt::BackgroundRole).value<QColor>();
    QVERIFY2(contrast(due, text) >= 4.5, qPrintable(due.name()));
    // The two states must be told apart by colour, and a due row from an ordinary one.
    QVERIFY(due != overdue && due != base);

    // What a person sees: the grid with a row's tooltip, and a record tab's text.
    w.showTab("VehicleInspection");
    const QString folder
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screenshots"));
    QVERIFY(QDir().mkpath(folder));
    const QString suffix = dark ? QStringLiteral("-dark") : QString();
    const QRect cell = grid->visualRect(grid->model()->index(0, 1));
    // Asks for the tooltip directly instead of waiting for the pointer to rest. It goes to the
    // viewport, where an item view handles such events, and carries the same point in the
    // viewport's and in the screen's coordinates.
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid->viewport(), &help);
    QWidget* tipWindow = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The tooltip is a top-level window of a class internal to Qt, so it has to be found
            // by its class name. The search is run again until the tooltip is visible or five
            // seconds have passed.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->inherits("QTipLabel") && top->isVisible())
                    tipWindow = top;
            }
            return tipWindow != nullptr;
        }(),
        5000);
    // Grabbing the form leaves the tooltip out, as it is a window of its own. It is grabbed
    // separately and painted in at its place, turned from screen into form coordinates; the inner
    // block ends the painter before the image is saved.
    QImage shot = w.form->grab().toImage();
    {
        QPainter painter(&shot);
        painter.drawPixmap(w.form->mapFromGlobal(tipWindow->pos()), tipWindow->grab());
    }
    QVERIFY(shot.save(QDir(folder).filePath(QStringLiteral("expiry-status%1.png").arg(suffix))));
    QVERIFY(w.dialogs.shown.isEmpty());
}

// Makes the application object and runs the test slots. The moc file is included below because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestFormKavrel)
#include "tst_formkavrel.moc"
