// Entering a record tab, with real modal windows: the boxes are real message
// boxes closed by a timer, the calendar is the date picker's own pop-up, and
// another window takes the activation. Only a focus move from another control
// of the main window enters a tab; coming back from a box, a pop-up or
// another window leaves the focus and a pending row alone. Also run on the
// X display, where the window manager activates and focuses the windows.

#include "app/formkavrel.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "support/mainwindowfixture.h"
#include "support/modaldialogs.h"
#include "ui/dbdatetimepicker.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QTest>

using namespace kavrel;
using test::RecordingDialogs;

using Window = test::BasicMainWindowFixture<test::ModalDialogs>;

namespace {

enum class Step {
    SaveShowsItsBox, // "Save", and the box "The data has been recorded."
    DatePickedFromCalendar, // "Add", then a date picked from the calendar
    CalendarClosedWithEscape, // "Add", then the calendar opened and closed with Escape
    AnotherWindowAndBack, // a pending edit, another window active, then this one again
    RefusedRowEntered, // a pending edit of a record another client deleted, then the tab entered
};

int inspections(const Window& w)
{
    return w.db.scalar(QStringLiteral("SELECT count(*) FROM inspection_table")).toInt();
}

// The calendar pop-up of the picker, opened with a click on its arrow.
QAbstractItemView* openCalendar(ui::DBDateTimePicker* picker)
{
    QTest::mouseClick(
        picker, Qt::LeftButton, {}, QPoint(picker->width() - 6, picker->height() / 2));
    if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }))
        return nullptr;
    auto* calendar = QApplication::activePopupWidget()->findChild<QCalendarWidget*>();
    return calendar
        ? calendar->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"))
        : nullptr;
}

} // namespace

class TestRecordTabEntering : public QObject {
    Q_OBJECT

private slots:
    void comingBackIsNoEntering_data();
    void comingBackIsNoEntering();
};

void TestRecordTabEntering::comingBackIsNoEntering_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("focused"); // where the focus was, and stays
    QTest::addColumn<data::Dataset::State>("state"); // the inspection row's state afterwards
    QTest::addColumn<int>("added"); // inspection rows stored (or deleted) meanwhile
    QTest::addColumn<int>("boxes"); // message and error boxes shown

    // The saved row stays current; the box's close does not move the focus.
    QTest::newRow("save and its box")
        << Step::SaveShowsItsBox << "DBEdit6" << data::Dataset::State::Browse << 0 << 1;
    // Picking a date is an edit like typing one: nothing is stored before "Save".
    QTest::newRow("date picked from the calendar")
        << Step::DatePickedFromCalendar << "DBDateTimePicker3" << data::Dataset::State::Insert << 0
        << 0;
    QTest::newRow("calendar closed with Escape")
        << Step::CalendarClosedWithEscape << "DBDateTimePicker3" << data::Dataset::State::Insert
        << 0 << 0;
    // Alt-Tab away and back: the edit stays pending where it was typed.
    QTest::newRow("another window and back")
        << Step::AnotherWindowAndBack << "DBEdit6" << data::Dataset::State::Edit << 0 << 0;
    // Entering focuses the date and posts the pending row, which is refused:
    // one error box, and closing it is no second entering. The other
    // client's delete is the one change in the table.
    QTest::newRow("refused row") << Step::RefusedRowEntered << "DBDateTimePicker3"
                                 << data::Dataset::State::Edit << -1 << 1;
}

void TestRecordTabEntering::comingBackIsNoEntering()
{
    QFETCH(Step, step);
    QFETCH(QString, focused);
    QFETCH(data::Dataset::State, state);
    QFETCH(int, added);
    QFETCH(int, boxes);

    Window w;
    w.dialogs.setMainWindow(w.form.get());
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.showTab("VehicleInspection");
    data::Dataset& inspection = w.module->inspection_table;
    auto* days = w.child<QLineEdit>("DBEdit6");
    auto* picker = w.child<ui::DBDateTimePicker>("DBDateTimePicker3");
    // The focus comes into the tab from the grid: the one entering of the test.
    w.child<QWidget>("DBGridAuto")->setFocus();
    days->setFocus();
    QCOMPARE(QApplication::focusWidget(), picker);
    const int before = inspections(w);

    switch (step) {
    case Step::SaveShowsItsBox:
        days->setFocus();
        days->selectAll();
        QTest::keyClicks(days, QStringLiteral("21"));
        w.trigger("acModifyInspection");
        QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message),
            QStringList { QStringLiteral("The data has been recorded.") });
        break;
    case Step::DatePickedFromCalendar:
    case Step::CalendarClosedWithEscape: {
        w.trigger("acAddInspection");
        QCOMPARE(inspection.state(), data::Dataset::State::Insert);
        QAbstractItemView* calendar = openCalendar(picker);
        QVERIFY(calendar);
        if (step == Step::DatePickedFromCalendar) {
            QTest::keyClick(calendar, Qt::Key_Right);
            QTest::keyClick(calendar, Qt::Key_Return);
        } else {
            QTest::keyClick(calendar, Qt::Key_Escape);
        }
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(inspection.field(QStringLiteral("date_inspection"))->isNull(),
            step == Step::CalendarClosedWithEscape);
        break;
    }
    case Step::AnotherWindowAndBack: {
        days->setFocus();
        days->selectAll();
        QTest::keyClicks(days, QStringLiteral("21"));
        QWidget other;
        other.setWindowTitle(QStringLiteral("Another window"));
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        w.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        break;
    }
    case Step::RefusedRowEntered:
        days->setFocus();
        days->selectAll();
        QTest::keyClicks(days, QStringLiteral("99"));
        w.db.exec(QStringLiteral("DELETE FROM inspection_table WHERE id_inspection = ?"),
            { w.fleet.newerInspection });
        w.child<QWidget>("DBGridAuto")->setFocus();
        days->setFocus(); // entering: the refused post shows its box
        QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Error).size(), 1);
        break;
    }

    // The main window is in front again, with its focus back where it was.
    // Without a window manager nobody activates the window behind a closed
    // box: the test plays that part.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        w.form->activateWindow();
    QTRY_VERIFY(w.form->isActiveWindow());
    // Activating it gives the focus back at once, entering handler included.
    QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
        focused);
    QCOMPARE(inspection.state(), state);
    QCOMPARE(inspections(w) - before, added);
    QCOMPARE(w.dialogs.shown.size(), boxes);
    QCOMPARE(w.dialogs.neverActive, 0);
    if (step == Step::RefusedRowEntered)
        QCOMPARE(
            inspection.field(QStringLiteral("days_before_inspection_expiration_date"))->asInteger(),
            99);
}

QTEST_MAIN(TestRecordTabEntering)
#include "tst_recordtabentering.moc"
