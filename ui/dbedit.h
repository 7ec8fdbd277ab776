#pragma once

#include <QLineEdit>

namespace kavrel::data {
class DataSource;
}

namespace kavrel::ui {

class CommandRunner;
class DataLink;

// A text field bound to a field of a data source. Typing puts the dataset
// into edit state and sets the field; a numeric field accepts whole numbers
// only, and an empty text stores null.
class DBEdit : public QLineEdit {
    Q_OBJECT

public:
    DBEdit(data::DataSource& source, const QString& column, CommandRunner& runner, QWidget* parent = nullptr);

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
