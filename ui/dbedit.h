#pragma once

#include <QLineEdit>

namespace kavrel::data {
class DataSource;
struct ColumnDefinition;
} // namespace kavrel::data

namespace kavrel::ui {

class CommandRunner;
class DataLink;

// Limits an editor to what the column holds: a text to the column's length in
// characters, so that typing stops where the database would refuse the row.
// A character outside the Basic Multilingual Plane (an emoji) counts as two,
// and one that does not fit whole is not taken.
void limitToColumn(QLineEdit& editor, const data::ColumnDefinition& column);

// A text field bound to a field of a data source. Typing puts the dataset
// into edit state and sets the field; a numeric field accepts whole numbers
// only, a text field no more characters than its column holds, and an empty
// text stores null.
class DBEdit : public QLineEdit {
    Q_OBJECT

public:
    DBEdit(data::DataSource& source, const QString& column, CommandRunner& runner,
        QWidget* parent = nullptr);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showValue();
    void edited(const QString& text);

    DataLink* m_link;
    bool m_numeric = false;
};

} // namespace kavrel::ui
