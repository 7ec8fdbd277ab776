#include "dbdatetimepicker.h"

#include "datalink.h"

#include "data/dataset.h"
#include "data/field.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>

#include <utility>

namespace kavrel::ui {

namespace {

// The digits of a full section: two for the day and the month, four for the year.
int sectionDigits(QDateTimeEdit::Section section)
{
    return section == QDateTimeEdit::YearSection ? 4 : 2;
}

// Where typing into an empty picker starts: today, or, when today's month is
// shorter than 31 days, the same day of the month before (which has 31), so
// that whatever day is typed first fits until the month is typed.
QDate typingStart()
{
    const QDate today = QDate::currentDate();
    return today.daysInMonth() < 31 ? today.addMonths(-1) : today;
}

} // namespace

DBDateTimePicker::DBDateTimePicker(
    data::DataSource& source, const QString& column, CommandRunner& runner, QWidget* parent)
    : QDateEdit(parent)
    , m_link(new DataLink(
          source, column, runner, [this] { showValue(); }, this))
{
    setCalendarPopup(true);
    setDisplayFormat(data::shownDateFormat(QLocale()));
    // One day below the range stands for the empty date.
    setDateRange(firstDate().addDays(-1), lastDate());
    setSpecialValueText(QStringLiteral("NULL"));
    calendarWidget()->window()->installEventFilter(this);
    connect(this, &QDateEdit::dateChanged, this, &DBDateTimePicker::edited);
    showValue();
}

void DBDateTimePicker::showValue()
{
    const QVariant value = m_link->field().value();
    const QDate shown = value.isNull() ? minimumDate() : value.toDate();
    if (date() == shown)
        return;
    m_showing = true;
    setDate(shown);
    m_showing = false;
}

void DBDateTimePicker::edited(QDate date)
{
    if (m_showing)
        return;
    m_link->write(date == minimumDate() ? QVariant() : QVariant(date));
}

void DBDateTimePicker::clearDate()
{
    if (isReadOnly())
        return;
    if (isNull()) {
        // Already shown empty; the field may still hold a date being typed.
        if (!m_link->field().isNull())
            m_link->write(QVariant());
        return;
    }
    setDate(minimumDate());
}

void DBDateTimePicker::startTyping(QDate start)
{
    setDate(start);
    setCurrentSectionIndex(0);
    setSelectedSection(sectionAt(0));
}

bool DBDateTimePicker::completeYear()
{
    if (isReadOnly() || isNull())
        return false;
    static const QRegularExpression number(QStringLiteral("[0-9]+"));
    int day = 0;
    int month = 0;
    int year = 0;
    int index = 0;
    for (auto it = number.globalMatch(lineEdit()->text()); it.hasNext(); ++index) {
        const QRegularExpressionMatch match = it.next();
        const int value = match.captured().toInt();
        switch (index < sectionCount() ? sectionAt(index) : NoSection) {
        case DaySection:
            day = value;
            break;
        case MonthSection:
            month = value;
            break;
        case YearSection:
            if (match.capturedLength() > 2)
                return false;
            year = data::fullYear(value);
            break;
        default:
            return false;
        }
    }
    const QDate typed(year, month, day);
    if (index != 3 || !typed.isValid() || typed < firstDate() || typed > lastDate())
        return false;
    setDate(typed);
    return true;
}

bool DBDateTimePicker::eventFilter(QObject* watched, QEvent* event)
{
    // The calendar shows the shown date's month; for an empty date that would
    // be the lower end of the range.
    if (event->type() == QEvent::Show && isNull()) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
}

void DBDateTimePicker::focusInEvent(QFocusEvent* event)
{
    m_advanced = false;
    m_yearZero = false;
    QDateEdit::focusInEvent(event);
}

void DBDateTimePicker::focusOutEvent(QFocusEvent* event)
{
    // Left with a two-digit year, which the date editor alone would drop.
    completeYear();
    QDateEdit::focusOutEvent(event);
}

void DBDateTimePicker::keyPressEvent(QKeyEvent* event)
{
    if (cancelOnEscape(m_link->dataset(), event))
        return;
    const bool erase = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (erase && !isReadOnly() && (isNull() || lineEdit()->selectedText() == lineEdit()->text())) {
        clearDate();
        event->accept();
        return;
    }
    const bool advanced = std::exchange(m_advanced, false);
    const bool yearZero = std::exchange(m_yearZero, false);
    if (isReadOnly()) {
        QDateEdit::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    const bool typed = text.size() == 1
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool digit = typed && text.at(0) >= u'0' && text.at(0) <= u'9';
    const bool other = typed && !digit && text.at(0).isPrint();
    const int key = event->key();
    const bool step = (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp
                          || key == Qt::Key_PageDown)
        && !(event->modifiers() & Qt::AltModifier); // Alt+Down opens the calendar
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        completeYear();
    if (isNull()) {
        if (step) {
            startTyping(QDate::currentDate());
            event->accept();
            return;
        }
        if (other) { // "NULL" is not a text to type into
            event->accept();
            return;
        }
        if (digit)
            startTyping(typingStart());
    }
    if (digit) {
        // A full section takes no more digits: the digit starts it anew.
        const Section section = currentSection();
        if (!lineEdit()->hasSelectedText() && sectionText(section).size() >= sectionDigits(section))
            setSelectedSection(section);
        // The date editor refuses a year that starts with 0 (no year 0xxx is
        // in range), so "0" and the digit after it are taken here, as a
        // two-digit year from 2000 to 2009.
        if (section == YearSection && yearZero) {
            const QDate shown = date();
            const QDate typedDate(data::fullYear(text.toInt()), shown.month(), shown.day());
            if (typedDate.isValid())
                setDate(typedDate);
            event->accept();
            return;
        }
        if (section == YearSection && text == QLatin1String("0") && lineEdit()->hasSelectedText()) {
            m_yearZero = true;
            event->accept();
            return;
        }
    } else if (other) {
        // Any separator, or a blank, ends the section being typed, unless its
        // last digit has already moved on.
        const int next = currentSectionIndex() + 1;
        if (!advanced && next < sectionCount()) {
            setCurrentSectionIndex(next);
            setSelectedSection(sectionAt(next));
        }
        event->accept();
        return;
    }
    const int section = currentSectionIndex();
    QDateEdit::keyPressEvent(event);
    m_advanced = digit && currentSectionIndex() != section;
}

void DBDateTimePicker::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = lineEdit()->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* clear = menu->addAction(tr("Clear date (NULL)"), this, &DBDateTimePicker::clearDate);
    clear->setObjectName(QStringLiteral("clearDate"));
    clear->setEnabled(!isReadOnly());
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace kavrel::ui
