#pragma once

#include <QLabel>

namespace kavrel::data {
class DataSource;
}

namespace kavrel::ui {

class CommandRunner;
class DataLink;

// A read-only text bound to a field; it sizes itself to its text.
class DBText : public QLabel {
    Q_OBJECT

public:
    DBText(data::DataSource& source, const QString& column, CommandRunner& runner,
        QWidget* parent = nullptr);

private:
    void showValue();

    DataLink* m_link;
};

} // namespace kavrel::ui
