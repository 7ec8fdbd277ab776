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
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void showValue();
    void edited(QDate date);

    DataLink* m_link;
    bool m_showing = false;
};

} // namespace kavrel::ui
