// The date pickers from the keyboard, with key events on a real picker of the
// main window: typing a date into an empty picker, editing one section of a
// set date, Up and Down, two-digit years, emptying; and where the calendar of
// an empty picker opens. Runs offscreen and once more on the X display.

#include "data/field.h"
#include "support/mainwindowfixture.h"
#include "ui/dbdatetimepicker.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace kavrel;
using Window = test::MainWindowFixture;

namespace {

// Presses the keys of a script on the focused widget: characters are typed
// as they are; {Name} is a named key (Up, Down, Left, Right, Home, End,
// Delete, Backspace, Return, Tab) or SelectAll (Ctrl+A).
void press(const QString& script)
{
    static const QHash<QString, Qt::Key> named = { { QStringLiteral("Up"), Qt::Key_Up },
        { QStringLiteral("Down"), Qt::Key_Down }, { QStringLiteral("Left"), Qt::Key_Left },
        { QStringLiteral("Right"), Qt::Key_Right }, { QStringLiteral("Home"), Qt::Key_Home },
        { QStringLiteral("End"), Qt::Key_End }, { QStringLiteral("Delete"), Qt::Key_Delete },
        { QStringLiteral("Backspace"), Qt::Key_Backspace },
        { QStringLiteral("Return"), Qt::Key_Return }, { QStringLiteral("Tab"), Qt::Key_Tab } };
    for (qsizetype i = 0; i < script.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (script.at(i) != u'{') {
            QTest::keyClick(focused, script.at(i).toLatin1());
            continue;
        }
        const qsizetype end = script.indexOf(u'}', i);
        const QString name = script.mid(i + 1, end - i - 1);
        i = end;
        if (name == QLatin1String("SelectAll"))
            QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
        else
            QTest::keyClick(focused, named.value(name));
    }
}

} // namespace

class TestDatePicker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keyboard_data();
    void keyboard();
    void calendarOpensAtTheShownMonth_data();
    void calendarOpensAtTheShownMonth();
    void twoDigitYears_data();
    void twoDigitYears();

private:
    ui::DBDateTimePicker* picker() const
    {
        return m_window->child<ui::DBDateTimePicker>("DBDateTimePicker3");
    }
    void start(const QDate& value, bool click);

    std::unique_ptr<Window> m_window;
};

void TestDatePicker::initTestCase()
{
    // Day, month, year: the order the keys below are typed in.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    m_window = std::make_unique<Window>();
    QVERIFY(QTest::qWaitForWindowActive(m_window->form.get()));
    m_window->showTab("VehicleInspection");
}

void TestDatePicker::cleanupTestCase()
{
    m_window.reset();
}

// Shows the start value with the focus elsewhere, then enters the picker the
// way a person does: a click into its text (the cursor stands where clicked,
// nothing selected) or the Tab key.
void TestDatePicker::start(const QDate& value, bool click)
{
    ui::DBDateTimePicker* p = picker();
    auto* days = m_window->child<QWidget>("DBEdit6");
    days->setFocus();
    if (value.isValid())
        p->setDate(value);
    else
        p->clearDate();
    QCOMPARE(p->text(),
        value.isValid() ? value.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("NULL"));
    if (click) {
        auto* edit = p->findChild<QLineEdit*>();
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(3, edit->height() / 2));
    } else {
        p->setFocus(Qt::TabFocusReason);
    }
    QTRY_VERIFY(p->hasFocus());
}

void TestDatePicker::keyboard_data()
{
    QTest::addColumn<QDate>("start"); // invalid: empty ("NULL")
    QTest::addColumn<bool>("click"); // entered by a click, else by Tab
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QDate>("expected"); // invalid: empty

    const QDate empty;
    const QDate set(2026, 3, 17);
    const QDate today = QDate::currentDate();
    // An empty picker takes a whole date, however it is entered and separated.
    QTest::newRow("empty, click, 25/12/2026")
        << empty << true << "25/12/2026{Tab}" << QDate(2026, 12, 25);
    QTest::newRow("empty, Tab, 25/12/2026")
        << empty << false << "25/12/2026{Tab}" << QDate(2026, 12, 25);
    QTest::newRow("empty, blanks: 25 12 2026")
        << empty << true << "25 12 2026{Tab}" << QDate(2026, 12, 25);
    QTest::newRow("empty, one-digit sections: 2/3/2027")
        << empty << true << "2/3/2027{Return}" << QDate(2027, 3, 2);
    // 31 fits whatever today's month is: the month is typed after the day.
    QTest::newRow("empty, 31/01/2030") << empty << true << "31/01/2030{Tab}" << QDate(2030, 1, 31);
    QTest::newRow("empty, Up shows today") << empty << true << "{Up}" << today;
    QTest::newRow("empty, Down shows today") << empty << true << "{Down}" << today;
    if (today.day() < today.daysInMonth())
        QTest::newRow("empty, then Up steps the day")
            << empty << true << "{Up}{Up}" << today.addDays(1);
    QTest::newRow("empty takes no letters") << empty << true << "abc{Tab}" << empty;
    QTest::newRow("empty, Delete keeps it empty") << empty << true << "{Delete}" << empty;
    // One section of a set date, entered by a click (cursor before the day).
    QTest::newRow("set, click, day 25") << set << true << "25{Tab}" << QDate(2026, 3, 25);
    QTest::newRow("set, click, day 5") << set << true << "5{Return}" << QDate(2026, 3, 5);
    QTest::newRow("set, Tab, day 25") << set << false << "25{Tab}" << QDate(2026, 3, 25);
    QTest::newRow("set, month 11")
        << set << true << "{Right}{Right}{Right}11{Tab}" << QDate(2026, 11, 17);
    QTest::newRow("set, year 2030") << set << true << "{End}2030{Tab}" << QDate(2030, 3, 17);
    QTest::newRow("set, whole date again") << set << true << "01/02/2031{Tab}" << QDate(2031, 2, 1);
    QTest::newRow("set, Up on the day") << set << true << "{Up}" << QDate(2026, 3, 18);
    QTest::newRow("set, Down on the day") << set << true << "{Down}" << QDate(2026, 3, 16);
    QTest::newRow("set, Up on the month")
        << set << true << "{Right}{Right}{Right}{Up}" << QDate(2026, 4, 17);
    QTest::newRow("set, Up on the year") << set << true << "{End}{Up}" << QDate(2027, 3, 17);
    // Emptying: Delete or Backspace on the whole text.
    QTest::newRow("set, select all, Delete") << set << true << "{SelectAll}{Delete}" << empty;
    QTest::newRow("set, select all, Backspace")
        << set << false << "{SelectAll}{Backspace}" << empty;
}

void TestDatePicker::keyboard()
{
    QFETCH(QDate, start);
    QFETCH(bool, click);
    QFETCH(QString, keys);
    QFETCH(QDate, expected);

    this->start(start, click);
    press(keys);
    ui::DBDateTimePicker* p = picker();
    if (expected.isValid()) {
        QCOMPARE(p->date(), expected);
        QCOMPARE(p->text(), expected.toString(QStringLiteral("dd/MM/yyyy")));
    } else {
        QVERIFY(p->isNull());
        QCOMPARE(p->text(), QStringLiteral("NULL"));
    }
    // The field holds what the picker shows.
    data::Field* field
        = m_window->module->inspection_table.field(QStringLiteral("date_inspection"));
    QCOMPARE(field->asDate(), expected);
}

void TestDatePicker::twoDigitYears_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QDate>("expected");
    // Two digits are a year from 1941 to 2040, taken when the picker is left
    // or Enter is pressed.
    QTest::newRow("26 is 2026, Tab") << "25/12/26{Tab}" << QDate(2026, 12, 25);
    QTest::newRow("26 is 2026, Return") << "25/12/26{Return}" << QDate(2026, 12, 25);
    QTest::newRow("40 is 2040, the last") << "01/01/40{Tab}" << QDate(2040, 1, 1);
    QTest::newRow("41 is 1941, the first") << "31/12/41{Tab}" << QDate(1941, 12, 31);
    QTest::newRow("99 is 1999") << "15/06/99{Tab}" << QDate(1999, 6, 15);
    QTest::newRow("00 is 2000") << "15/06/00{Tab}" << QDate(2000, 6, 15);
    QTest::newRow("07 is 2007") << "15/06/07{Return}" << QDate(2007, 6, 15);
}

void TestDatePicker::twoDigitYears()
{
    QFETCH(QString, keys);
    QFETCH(QDate, expected);
    // From an empty picker, and over the year of a set date.
    start(QDate(), true);
    press(keys);
    QCOMPARE(picker()->date(), expected);
    start(QDate(2026, 3, 17), true);
    press(keys);
    QCOMPARE(picker()->date(), expected);
}

void TestDatePicker::calendarOpensAtTheShownMonth_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    const QDate today = QDate::currentDate();
    QTest::newRow("empty: today's month") << QDate() << today.year() << today.month();
    QTest::newRow("set: its month") << QDate(2026, 3, 17) << 2026 << 3;
}

void TestDatePicker::calendarOpensAtTheShownMonth()
{
    QFETCH(QDate, start);
    QFETCH(int, year);
    QFETCH(int, month);
    this->start(start, true);
    ui::DBDateTimePicker* p = picker();
    // The drop-down button at the right end of the picker.
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(p->width() - 4, p->height() / 2));
    QCalendarWidget* calendar = p->calendarWidget();
    QTRY_VERIFY(calendar->isVisible());
    QCOMPARE(calendar->yearShown(), year);
    QCOMPARE(calendar->monthShown(), month);
    calendar->window()->close();
    QTRY_VERIFY(!calendar->isVisible());
    // Nothing was picked: the picker shows what it showed.
    QCOMPARE(p->isNull(), !start.isValid());
}

QTEST_MAIN(TestDatePicker)
#include "tst_datepicker.moc"
