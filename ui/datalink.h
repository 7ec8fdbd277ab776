#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;

namespace kavrel::data {
class DataSource;
class Dataset;
class Field;
} // namespace kavrel::data

namespace kavrel::ui {

class CommandRunner;

// What a data-aware control holds: its data source and field, and a call-back
// run whenever the field's shown value may have changed (cursor moves, rows
// re-read, values set, edits cancelled).
class DataLink : public QObject {
    Q_OBJECT

public:
    DataLink(data::DataSource& source, const QString& column, CommandRunner& runner,
        std::function<void()> valueChanged, QObject* parent);

    data::DataSource& source() const { return m_source; }
    data::Dataset& dataset() const;
    data::Field& field() const { return *m_field; }
    CommandRunner& runner() const { return m_runner; }

    // A user's edit: puts the dataset into edit state when its data source
    // edits automatically, then sets the field. Errors go to the error box;
    // the control then shows the field's value again.
    void write(const QVariant& value);

private:
    data::DataSource& m_source;
    data::Field* m_field;
    CommandRunner& m_runner;
    std::function<void()> m_valueChanged;
};

// What Escape does in every data-aware control, the grid included: while
// the dataset holds a pending row, its changes are dropped (a new row is
// removed), the way out of a row the database keeps refusing. Returns whether
// the key was taken; any other key, or Escape with nothing pending, is the
// control's own.
bool cancelOnEscape(data::Dataset& dataset, QKeyEvent* event);

} // namespace kavrel::ui
