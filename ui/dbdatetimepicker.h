#pragma once

#include <QDateEdit>

namespace kavrel::data {
class DataSource;
}

namespace kavrel::ui {

class CommandRunner;
class DataLink;

// A date picker bound to a date field: date only, a drop-down calendar, the
// range 1 October 1752 to 31 December 9999. An empty date shows "NULL"; the
// user empties a date with Delete or Backspace on the whole text, or with
// the context menu, which stores null.
//
// Keyboard: a digit typed into an empty picker starts a date of this year
// and fills its sections in the locale's order; Up and Down on an empty
// picker show today. A digit typed into a full section replaces it; any
// separator (or a blank) moves to the next section; a two-digit year is read
// as a year from 1941 to 2040 when the picker is left or Enter is pressed.
// The calendar of an empty picker opens at today's month.
class DBDateTimePicker : public QDateEdit {
    Q_OBJECT

public:
    DBDateTimePicker(data::DataSource& source, const QString& column, CommandRunner& runner,
        QWidget* parent = nullptr);

    static QDate firstDate() { return { 1752, 10, 1 }; }
    static QDate lastDate() { return { 9999, 12, 31 }; }
    bool isNull() const { return date() == minimumDate(); }

    // Empties the date, as the user's Delete key does.
    void clearDate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void showValue();
    void edited(QDate date);
    void startTyping(QDate start);
    // Takes a typed two-digit year as its full year; false when there is none.
    bool completeYear();

    DataLink* m_link;
    bool m_showing = false;
    // The last digit filled its section and moved on to the next one: a
    // separator typed now is the one the picker has already passed.
    bool m_advanced = false;
    // A 0 was typed as the first digit of the year.
    bool m_yearZero = false;
};

} // namespace kavrel::ui
