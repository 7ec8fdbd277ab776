#pragma once

#include "tabledefinition.h"
#include "tablestatements.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrel::data {

class Connection;
class Field;
class ResultRow;

// A table dataset: the rows of one table that the client shows, a cursor, and
// the states browse, insert and edit. Every change goes to the database at
// once, one statement committed by itself; values always travel as bound
// parameters, never as SQL text.
//
// How a dataset reads its rows:
// - a whole-table dataset reads every row of its table;
// - a linked dataset (setMaster) reads only the rows whose link column holds
//   the master's current value, and follows the master's cursor;
// - a lookup dataset reads nothing on open: locate() asks the server for the
//   matching rows, and the dataset then holds just those. The client so never
//   downloads a table shared by every group.
//
// A move of the cursor reads what every detail is to show before anything
// moves: a read that fails leaves the cursor and every detail as they were.
// Where the master's row changed for good before its details could follow
// (a stored insert, a deleted row), the details that could not follow hold
// no rows and read them again before they are next used.
//
// Operations that are refused by the database throw DatabaseError with the
// database's message; a refused post leaves the row in its state with the
// values the user gave it.
class Dataset : public QObject {
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Insert, Edit };
    enum class Mode { WholeTable, Lookup };

    Dataset(Connection& connection, QString name, TableDefinition table,
        Mode mode = Mode::WholeTable, QObject* parent = nullptr);
    ~Dataset() override;

    const QString& name() const { return m_name; }
    const TableDefinition& table() const { return m_table; }
    Connection& connection() const { return m_connection; }
    Mode mode() const { return m_mode; }

    // Links this dataset to a master: it shows the rows whose detailColumn
    // equals the master's masterColumn in the master's current row.
    void setMaster(Dataset* master, const QString& masterColumn, const QString& detailColumn);
    Dataset* master() const { return m_master; }

    // Opens the dataset. A lookup, and a linked dataset whose master has no
    // row, read nothing yet: findMissing checks their tables beforehand.
    void open();

    // A table, or a column of it, that a dataset reads and the server lacks
    // or does not let this session read. column is empty when the whole
    // table is missing.
    struct MissingColumn {
        QString table;
        QString column;
    };
    // The first such column of these datasets, all on one fleet database
    // connection, found by one statement over the server's catalog.
    static std::optional<MissingColumn> findMissing(const QList<Dataset*>& datasets);
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Insert || m_state == State::Edit; }
    // Whether the pending row has values set since insert or edit began.
    bool isModified() const { return m_rowModified; }

    // Navigation. Each posts a changed pending row first and discards an
    // unchanged one; a refused post throws and the cursor stays.
    void first();
    void last();
    void moveTo(int row);
    bool locate(const QString& column, const QVariant& value);
    void refresh();
    void insert();
    void edit();
    void post();
    // Runs setValues (when given) on the pending row and posts it. When
    // either fails the pending row is cancelled, so that it does not stay
    // to be posted again by the next move of the cursor, and the failure is
    // thrown on (not a failure of the cancel).
    void postOrCancel(const std::function<void()>& setValues = {});
    void cancel();
    // Deletes the current row; a new row is only discarded, and an edit is
    // dropped first. When the key the row was read with matches nothing (
    // another client deleted the row, or changed its key) the delete throws
    // DatabaseError "The row of ... no longer exists", as post() does for
    // the same row, and the row stays shown: a refused delete changes
    // nothing in the client. A quiet success would tell a manager a row is
    // gone that may still be stored under its new key, and would hide that
    // someone else is changing the same fleet; a refresh shows what is
    // stored.
    void remove();
    // Posts a changed pending row, discards an unchanged one; rows that could
    // not follow their master are read again first. Whatever reads the rows
    // as they stand (a report) calls this first.
    void checkBrowseMode();
    // A lookup dataset forgets its rows: it holds none, nothing is current,
    // and its details follow (they show no rows). Reads nothing.
    void clear();
    // Whether the rows could not follow the master's last move and are to
    // be read again before their next use.
    bool isStale() const { return m_stale; }

    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    int currentRow() const { return m_current; }

    // Fields by column name ("email") or full name ("zuser_tableemail").
    Field* field(const QString& column) const;
    Field* fieldByName(const QString& name) const;
    const std::vector<std::unique_ptr<Field>>& fields() const { return m_fields; }

    QVariant value(int row, int column) const;
    QVariant currentValue(int column) const;
    void setCurrentValue(int column, const QVariant& value);

signals:
    void stateChanged();
    // The cursor moved to another row (or the current row was replaced).
    void currentChanged();
    // A value of the row changed (a field was set, a post stored the row).
    void rowChanged(int row);
    void aboutToReset();
    void reset();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowAboutToBeMoved(int from, int to);
    void rowMoved(int from, int to);

private:
    using Row = QList<QVariant>;
    struct Follow;
    struct Read;

    void requireOpen() const;
    void setState(State state);
    // Moves the cursor; the details' rows are read first, and a failed read
    // moves nothing.
    void setCurrent(int row, bool force = false, bool rereadDetails = false);
    // Shows the row after a change that stands whatever the details do; the
    // details that cannot follow go stale.
    void showRow(int row);
    // The details that are to follow row, their rows not read yet; a
    // pending row of theirs is settled first.
    std::vector<Follow> chooseFollows(const Row* row, bool force);
    // What the details are to show under row, read level by level in one
    // round trip each; rows already read (prefetched) are not read again.
    std::vector<Follow> planDetails(
        const Row* row, bool force, const std::vector<Read>* prefetched = nullptr);
    // Reads each dataset's rows: one round trip for all of them on the fleet
    // database, one statement each on the local store.
    static void readTogether(std::vector<Read>& reads);
    // This dataset's rows whose column equals value (the first read), and
    // the rows of the details linked by that column, in one round trip.
    std::vector<Read> readWithDetails(const QString& column, const QVariant& value);
    // The rows of a JSON array of rows, each an array of the columns in
    // order (jsonRowSql), typed as a read through the driver.
    QList<Row> rowsFromJson(const QJsonArray& array) const;
    // The row a write function answered (jsonRowSql, RowUse::Stored).
    Row storedRowFromJson(const QString& text) const;
    // Refuses (UserError, naming the column) a pending row whose values
    // break their columns' rules (ValueRule), before anything is written;
    // takes the blanks off the ends of the texts that must not be empty.
    void checkValues();
    // Runs an insert or an update, and answers the row as stored (none: no
    // row had the key).
    std::optional<Row> write(const Statement& statement);
    // Whether the table is reached through the server's functions
    // (Connection::TableAccess).
    bool functions() const;
    static void applyFollows(std::vector<Follow>& follows);
    void markStale();
    // The master's current row takes the values of row's columns that go to
    // it (ColumnDefinition::toMaster), when row is one of its rows.
    void passToMaster(const Row& row);
    void refreshIfStale();
    void settlePending();
    void requireShownMasterRow() const;
    QVariant masterLinkValue() const;
    bool masterHasRow() const;

    void replaceRows(QList<Row> rows, const Row* keepKey, bool rereadDetails = false,
        const std::vector<Read>* prefetched = nullptr);
    const QString& linkColumnName() const;
    // The rows whose column equals value, or every row with no column.
    QList<Row> select(const QString& column, const QVariant& value);
    Row readRow(const ResultRow& row) const;
    QVariant writtenValue(int column) const;
    // The values set into the pending row, as they are written.
    QList<ColumnValue> setValues() const;
    bool sameKey(const Row& a, const Row& b) const;
    int findKey(const QList<Row>& rows, const Row& key) const;
    void postInsert();
    void postEdit();
    // What a save or a delete of a row whose key as read matches nothing says.
    QString rowGoneText() const;

    Connection& m_connection;
    QString m_name;
    TableDefinition m_table;
    Mode m_mode;
    std::vector<std::unique_ptr<Field>> m_fields;

    Dataset* m_master = nullptr;
    int m_masterColumn = -1;
    int m_linkColumn = -1;
    QVariant m_linkValue;
    QList<Dataset*> m_details;
    bool m_stale = false;

    State m_state = State::Inactive;
    QList<Row> m_rows;
    int m_current = -1;

    // The pending row: which columns were set, and in edit state the row as read.
    QList<bool> m_setColumns;
    // The moments set into columns read as days, written as they were set.
    QHash<int, QDateTime> m_moments;
    bool m_rowModified = false;
    Row m_original;
    int m_insertReturnRow = -1;

    // The filter of a lookup dataset's last successful locate.
    QString m_lookupColumn;
    QVariant m_lookupValue;
};

} // namespace kavrel::data
