#include "dataset.h"

#include "base/usererror.h"
#include "connection.h"
#include "error.h"
#include "field.h"

#include <QCoreApplication>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace kavrel::data {

namespace {

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

} // namespace

// What a detail is to show once its master stands on a row: read in full
// before anything moves.
struct Dataset::Follow {
    Dataset* dataset;
    QVariant link;
    QList<Row> rows;
    int current;
    std::vector<Follow> details;
};

// One dataset's rows whose column equals value, read with others at once.
struct Dataset::Read {
    Dataset* dataset;
    QString column;
    QVariant value;
    QList<Row> rows;
};

Dataset::Dataset(
    Connection& connection, QString name, TableDefinition table, Mode mode, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_name(std::move(name))
    , m_table(std::move(table))
    , m_mode(mode)
{
    setObjectName(m_name);
    for (int i = 0; i < m_table.columns.size(); ++i) {
        if (!m_table.columns.at(i).hidden)
            m_fields.push_back(
                std::make_unique<Field>(*this, i, m_name + m_table.columns.at(i).name));
    }
}

Dataset::~Dataset()
{
    if (m_master)
        m_master->m_details.removeAll(this);
    for (Dataset* detail : std::as_const(m_details))
        detail->m_master = nullptr;
}

void Dataset::setMaster(Dataset* master, const QString& masterColumn, const QString& detailColumn)
{
    if (m_master)
        m_master->m_details.removeAll(this);
    m_master = master;
    m_masterColumn = master ? master->table().columnIndex(masterColumn) : -1;
    m_linkColumn = m_table.columnIndex(detailColumn);
    if (master) {
        Q_ASSERT(m_masterColumn >= 0 && m_linkColumn >= 0);
        master->m_details.append(this);
    }
}

// ---- opening and reading -------------------------------------------------

void Dataset::open()
{
    if (isOpen())
        return;
    QList<Row> rows;
    if (m_master && masterHasRow()) {
        m_linkValue = masterLinkValue();
        rows = select(linkColumnName(), m_linkValue);
    } else if (m_master || m_mode == Mode::Lookup) {
        // Nothing to show yet: a linked dataset reads its master's rows once
        // the master stands on one, a lookup reads on its first locate.
        m_linkValue = QVariant();
    } else {
        rows = select({}, {});
    }
    m_state = State::Browse;
    replaceRows(std::move(rows), nullptr);
    emit stateChanged();
}

std::optional<Dataset::MissingColumn> Dataset::findMissing(const QList<Dataset*>& datasets)
{
    if (datasets.isEmpty())
        return std::nullopt;
    Connection& connection = datasets.first()->connection();
    QJsonArray wanted;
    for (const Dataset* dataset : datasets) {
        Q_ASSERT(&dataset->connection() == &connection);
        for (const ColumnDefinition& column : dataset->table().columns) {
            if (!column.writeOnly && column.expression.isEmpty())
                wanted.append(QJsonArray { dataset->table().name, column.name });
        }
    }
    std::optional<MissingColumn> missing;
    connection.read(QStringLiteral("SELECT table_name, column_name, table_exists "
                                   "FROM kavrel.missing_columns(CAST(? AS json))"),
        { jsonText(wanted) }, [&](const ResultRow& row) {
            if (!missing)
                missing = MissingColumn { row.value(0).toString(),
                    row.value(2).toBool() ? row.value(1).toString() : QString() };
        });
    return missing;
}

void Dataset::close()
{
    if (!isOpen())
        return;
    emit aboutToReset();
    m_rows.clear();
    m_current = -1;
    m_state = State::Inactive;
    m_stale = false;
    m_lookupColumn.clear();
    m_lookupValue = QVariant();
    emit reset();
    emit stateChanged();
    emit currentChanged();
}

void Dataset::requireOpen() const
{
    if (!isOpen())
        throw UserError(tr("The dataset %1 is not open.").arg(m_name));
}

Dataset::Row Dataset::readRow(const ResultRow& row) const
{
    Row values;
    values.reserve(m_table.columns.size());
    for (int i = 0; i < m_table.columns.size(); ++i)
        values << coerce(row.value(i), m_table.columns.at(i).type);
    return values;
}

QList<ColumnValue> Dataset::setValues() const
{
    QList<ColumnValue> values;
    for (int i = 0; i < m_table.columns.size(); ++i) {
        if (m_setColumns.at(i))
            values.append({ i, writtenValue(i) });
    }
    return values;
}

QVariant Dataset::writtenValue(int column) const
{
    const QVariant value = m_rows.at(m_current).at(column);
    if (!m_table.columns.at(column).dayOfMoment || value.isNull())
        return value;
    // A day stored into a moment: the moment that was set, else the start of
    // the day here, so that the day reads back the same in this time zone (a
    // bare date would be midnight in the server's zone).
    const auto moment = m_moments.constFind(column);
    return moment != m_moments.cend() ? QVariant(*moment) : QVariant(value.toDate().startOfDay());
}

const QString& Dataset::linkColumnName() const
{
    return m_table.columns.at(m_linkColumn).name;
}

QList<Dataset::Row> Dataset::select(const QString& column, const QVariant& value)
{
    if (functions()) {
        std::vector<Read> reads(1);
        reads.front() = { this, column, value, {} };
        readTogether(reads);
        return std::move(reads.front().rows);
    }
    QList<Row> rows;
    m_connection.read(selectSql(m_table, column),
        column.isEmpty() ? QVariantList() : QVariantList { value },
        [&](const ResultRow& row) { rows << readRow(row); });
    return rows;
}

void Dataset::readTogether(std::vector<Read>& reads)
{
    const bool together = !reads.empty()
        && reads.front().dataset->connection().tableAccess()
            == Connection::TableAccess::ServerFunctions
        && std::all_of(reads.cbegin(), reads.cend(), [&reads](const Read& read) {
               return &read.dataset->connection() == &reads.front().dataset->connection();
           });
    if (!together) {
        for (Read& read : reads)
            read.rows = read.dataset->select(read.column, read.value);
        return;
    }
    QList<RowsRead> rowsReads;
    for (const Read& read : reads)
        rowsReads.append({ &read.dataset->table(), read.column, read.value });
    const Statement statement = readRowsCall(rowsReads);
    QString answer;
    reads.front().dataset->connection().read(statement.sql, statement.values,
        [&](const ResultRow& row) { answer = row.value(0).toString(); });
    const QJsonArray answers = QJsonDocument::fromJson(answer.toUtf8()).array();
    if (answers.size() != qsizetype(reads.size()))
        throw DatabaseError(tr("The rows that the server sent cannot be read."));
    for (int i = 0; i < int(reads.size()); ++i)
        reads[i].rows = reads[i].dataset->rowsFromJson(answers.at(i).toArray());
}

QList<Dataset::Row> Dataset::rowsFromJson(const QJsonArray& array) const
{
    QList<Row> rows;
    rows.reserve(array.size());
    for (const QJsonValue& item : array)
        rows << rowFromJson(m_table, item.toArray());
    return rows;
}

Dataset::Row Dataset::storedRowFromJson(const QString& text) const
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        throw DatabaseError(
            tr("The row of %1 that the server stored cannot be read.").arg(m_table.name));
    return rowFromJson(m_table, document.array());
}

bool Dataset::functions() const
{
    return m_connection.tableAccess() == Connection::TableAccess::ServerFunctions;
}

std::optional<Dataset::Row> Dataset::write(const Statement& statement)
{
    std::optional<Row> stored;
    if (functions()) {
        m_connection.read(statement.sql, statement.values, [&](const ResultRow& row) {
            if (!row.value(0).isNull())
                stored = storedRowFromJson(row.value(0).toString());
        });
    } else {
        m_connection.execute(
            statement.sql, statement.values, [&](const ResultRow& row) { stored = readRow(row); });
    }
    return stored;
}

void Dataset::replaceRows(
    QList<Row> rows, const Row* keepKey, bool rereadDetails, const std::vector<Read>* prefetched)
{
    int current = keepKey ? findKey(rows, *keepKey) : -1;
    if (current < 0 && !rows.isEmpty())
        current = 0;
    // The details' rows are read before anything is replaced: a failed read
    // leaves this dataset's rows, and theirs, as they were.
    std::vector<Follow> follows
        = planDetails(current >= 0 ? &rows.at(current) : nullptr, rereadDetails, prefetched);
    emit aboutToReset();
    m_rows = std::move(rows);
    m_current = current;
    emit reset();
    emit currentChanged();
    applyFollows(follows);
}

bool Dataset::sameKey(const Row& a, const Row& b) const
{
    for (const QString& key : m_table.primaryKey) {
        const int column = m_table.columnIndex(key);
        if (!sameValue(a.at(column), b.at(column)))
            return false;
    }
    return true;
}

int Dataset::findKey(const QList<Row>& rows, const Row& key) const
{
    for (int i = 0; i < rows.size(); ++i) {
        if (sameKey(rows.at(i), key))
            return i;
    }
    return -1;
}

// ---- master and details --------------------------------------------------

bool Dataset::masterHasRow() const
{
    return m_master && m_master->isOpen() && m_master->m_current >= 0
        && !masterLinkValue().isNull();
}

QVariant Dataset::masterLinkValue() const
{
    return coerce(m_master->currentValue(m_masterColumn), m_table.columns.at(m_linkColumn).type);
}

void Dataset::setCurrent(int row, bool force, bool rereadDetails)
{
    if (row == m_current && !force)
        return;
    std::vector<Follow> follows = planDetails(row >= 0 ? &m_rows.at(row) : nullptr, rereadDetails);
    m_current = row;
    emit currentChanged();
    applyFollows(follows);
}

void Dataset::showRow(int row)
{
    m_current = row;
    emit currentChanged();
    std::vector<Follow> follows;
    try {
        follows = planDetails(row >= 0 ? &m_rows.at(row) : nullptr, false);
    } catch (...) {
        // The change stands. Rows of the row shown before must not stay on
        // view under this one: the details hold none until they are read.
        for (Dataset* detail : std::as_const(m_details))
            detail->markStale();
        throw;
    }
    applyFollows(follows);
}

std::vector<Dataset::Follow> Dataset::chooseFollows(const Row* row, bool force)
{
    std::vector<Follow> follows;
    // While this row is being inserted or edited its details keep their
    // rows; they follow once it is back in browse state.
    if (isEditing())
        return follows;
    for (Dataset* detail : std::as_const(m_details)) {
        if (!detail->isOpen())
            continue;
        const ColumnDefinition& linkColumn = detail->m_table.columns.at(detail->m_linkColumn);
        QVariant link = row ? coerce(row->at(detail->m_masterColumn), linkColumn.type) : QVariant();
        if (link.isNull())
            link = QVariant();
        if (!force && !detail->m_stale && sameValue(link, detail->m_linkValue))
            continue;
        detail->settlePending();
        follows.push_back(Follow { detail, link, {}, -1, {} });
    }
    return follows;
}

std::vector<Dataset::Follow> Dataset::planDetails(
    const Row* row, bool force, const std::vector<Read>* prefetched)
{
    std::vector<Follow> follows = chooseFollows(row, force);
    // Level by level, the rows of every detail that is to follow are read in
    // one round trip: the five record tables of a vehicle together.
    std::vector<Follow*> level;
    for (Follow& follow : follows)
        level.push_back(&follow);
    while (!level.empty()) {
        std::vector<Read> reads;
        std::vector<Follow*> reading;
        for (Follow* follow : level) {
            if (follow->link.isNull())
                continue;
            const Read* known = nullptr;
            if (prefetched) {
                for (const Read& read : *prefetched) {
                    if (read.dataset == follow->dataset && sameValue(read.value, follow->link))
                        known = &read;
                }
            }
            if (known) {
                follow->rows = known->rows;
                continue;
            }
            reads.push_back(
                Read { follow->dataset, follow->dataset->linkColumnName(), follow->link, {} });
            reading.push_back(follow);
        }
        readTogether(reads);
        for (std::size_t i = 0; i < reading.size(); ++i)
            reading[i]->rows = std::move(reads[i].rows);

        std::vector<Follow*> next;
        for (Follow* follow : level) {
            Dataset& detail = *follow->dataset;
            if (detail.m_current >= 0 && detail.m_current < detail.m_rows.size())
                follow->current = detail.findKey(follow->rows, detail.m_rows.at(detail.m_current));
            if (follow->current < 0 && !follow->rows.isEmpty())
                follow->current = 0;
            follow->details = detail.chooseFollows(
                follow->current >= 0 ? &follow->rows.at(follow->current) : nullptr, false);
            for (Follow& further : follow->details)
                next.push_back(&further);
        }
        level = std::move(next);
    }
    return follows;
}

void Dataset::applyFollows(std::vector<Follow>& follows)
{
    for (Follow& follow : follows) {
        Dataset& detail = *follow.dataset;
        emit detail.aboutToReset();
        detail.m_rows = std::move(follow.rows);
        detail.m_current = follow.current;
        detail.m_linkValue = follow.link;
        detail.m_stale = false;
        emit detail.reset();
        emit detail.currentChanged();
        applyFollows(follow.details);
    }
}

void Dataset::markStale()
{
    if (!isOpen())
        return;
    m_stale = true;
    // A pending row keeps its values; it can only be stored under the row
    // its master shows (see requireShownMasterRow).
    if (!isEditing()) {
        emit aboutToReset();
        m_rows.clear();
        m_current = -1;
        m_linkValue = QVariant();
        emit reset();
        emit currentChanged();
    }
    for (Dataset* detail : std::as_const(m_details))
        detail->markStale();
}

void Dataset::refreshIfStale()
{
    if (!m_stale || isEditing())
        return;
    if (m_master)
        m_master->refreshIfStale();
    const QVariant link = masterHasRow() ? masterLinkValue() : QVariant();
    QList<Row> rows;
    if (!link.isNull())
        rows = select(linkColumnName(), link);
    replaceRows(std::move(rows), nullptr);
    m_linkValue = link;
    m_stale = false;
}

void Dataset::requireShownMasterRow() const
{
    if (!m_master || m_master->isEditing())
        return;
    const bool masterShowsRow = !m_master->m_stale && masterHasRow();
    // With no row to follow, the database's rules decide.
    if (!masterShowsRow && !m_master->m_stale)
        return;
    const QVariant own
        = coerce(m_rows.at(m_current).at(m_linkColumn), m_table.columns.at(m_linkColumn).type);
    if (!masterShowsRow || !sameValue(own, masterLinkValue()))
        throw UserError(
            tr("The row of %1 belongs to another row of %2 than the one shown; it was not stored.")
                .arg(m_table.name, m_master->table().name));
}

// ---- navigation ----------------------------------------------------------

void Dataset::checkBrowseMode()
{
    if (!isOpen())
        return;
    settlePending();
    refreshIfStale();
}

void Dataset::settlePending()
{
    if (!isOpen())
        return;
    for (Dataset* detail : std::as_const(m_details))
        detail->settlePending();
    if (!isEditing())
        return;
    if (m_rowModified)
        post();
    else
        cancel();
}

void Dataset::clear()
{
    requireOpen();
    settlePending();
    replaceRows({}, nullptr);
    m_lookupColumn.clear();
    m_lookupValue = QVariant();
}

void Dataset::first()
{
    requireOpen();
    checkBrowseMode();
    setCurrent(m_rows.isEmpty() ? -1 : 0);
}

void Dataset::last()
{
    requireOpen();
    checkBrowseMode();
    setCurrent(int(m_rows.size()) - 1);
}

void Dataset::moveTo(int row)
{
    requireOpen();
    if (row < 0 || row >= m_rows.size() || row == m_current)
        return;
    // A new row always stands last, so discarding or posting it shifts no
    // row before it: the index still names the row asked for.
    checkBrowseMode();
    setCurrent(row);
}

bool Dataset::locate(const QString& column, const QVariant& value)
{
    requireOpen();
    const int index = m_table.columnIndex(column);
    if (index < 0)
        throw UserError(tr("The dataset %1 has no field %2.").arg(m_name, column));
    checkBrowseMode();
    const QVariant wanted = coerce(value, m_table.columns.at(index).type);
    if (m_mode == Mode::Lookup && !m_master) {
        if (wanted.isNull())
            return false;
        std::vector<Read> reads = readWithDetails(column, wanted);
        if (reads.front().rows.isEmpty())
            return false;
        m_lookupColumn = column;
        m_lookupValue = wanted;
        // A lookup re-reads its rows from the server, and its details with
        // them, even when the key is the one shown before: rows may have
        // come under it meanwhile (the users of a group just registered).
        QList<Row> rows = std::move(reads.front().rows);
        replaceRows(std::move(rows), nullptr, true, &reads);
        return true;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        if (sameValue(m_rows.at(i).at(index), wanted)) {
            setCurrent(i);
            return true;
        }
    }
    return false;
}

std::vector<Dataset::Read> Dataset::readWithDetails(const QString& column, const QVariant& value)
{
    std::vector<Read> reads { Read { this, column, value, {} } };
    // The details that follow the very column asked by show the rows of
    // value: they are read in the same round trip (a group's vehicles and
    // users with the group).
    const int index = m_table.columnIndex(column);
    for (Dataset* detail : std::as_const(m_details)) {
        if (!detail->isOpen() || detail->m_masterColumn != index)
            continue;
        const QVariant link = coerce(value, detail->m_table.columns.at(detail->m_linkColumn).type);
        if (!link.isNull())
            reads.push_back(Read { detail, detail->linkColumnName(), link, {} });
    }
    readTogether(reads);
    return reads;
}

void Dataset::refresh()
{
    requireOpen();
    settlePending();
    if (m_master)
        m_master->refreshIfStale();
    const bool hasCurrent = m_current >= 0;
    const Row key = hasCurrent ? m_rows.at(m_current) : Row();
    QList<Row> rows;
    QVariant link;
    if (m_master) {
        link = masterHasRow() ? masterLinkValue() : QVariant();
        if (!link.isNull())
            rows = select(linkColumnName(), link);
    } else if (m_mode == Mode::Lookup) {
        // Its details follow only where their link changes, so their rows
        // are not read along (see locate).
        if (!m_lookupColumn.isEmpty())
            rows = select(m_lookupColumn, m_lookupValue);
    } else {
        rows = select({}, {});
    }
    replaceRows(std::move(rows), hasCurrent ? &key : nullptr);
    if (m_master)
        m_linkValue = link;
    m_stale = false;
    if (m_current >= 0)
        passToMaster(m_rows.at(m_current));
}

// ---- changing rows -------------------------------------------------------

void Dataset::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void Dataset::insert()
{
    requireOpen();
    checkBrowseMode();
    Row row;
    for (const ColumnDefinition& column : m_table.columns)
        row << nullValue(column.type);
    m_setColumns = QList<bool>(m_table.columns.size(), false);
    m_moments.clear();
    if (m_master) {
        row[m_linkColumn]
            = masterHasRow() ? masterLinkValue() : nullValue(m_table.columns.at(m_linkColumn).type);
        m_setColumns[m_linkColumn] = !row.at(m_linkColumn).isNull();
    }
    m_rowModified = false;
    m_insertReturnRow = m_current;
    // New rows take keys from an ascending sequence, so the end of the
    // ordered rows is where the row stands once it is stored.
    const int position = int(m_rows.size());
    emit rowAboutToBeInserted(position);
    m_rows.append(row);
    emit rowInserted(position);
    setState(State::Insert);
    setCurrent(position, true);
}

void Dataset::edit()
{
    requireOpen();
    if (isEditing())
        return;
    refreshIfStale();
    if (m_rows.isEmpty() || m_current < 0) {
        insert();
        return;
    }
    m_original = m_rows.at(m_current);
    m_setColumns = QList<bool>(m_table.columns.size(), false);
    m_moments.clear();
    m_rowModified = false;
    setState(State::Edit);
}

QVariant Dataset::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_table.columns.size())
        return {};
    return m_rows.at(row).at(column);
}

QVariant Dataset::currentValue(int column) const
{
    if (m_current < 0)
        return nullValue(m_table.columns.at(column).type);
    return m_rows.at(m_current).at(column);
}

void Dataset::setCurrentValue(int column, const QVariant& value)
{
    if (!isEditing())
        throw UserError(tr("The dataset %1 is not in edit or insert state.").arg(m_name));
    m_rows[m_current][column] = coerce(value, m_table.columns.at(column).type);
    if (m_table.columns.at(column).dayOfMoment && value.typeId() == QMetaType::QDateTime)
        m_moments.insert(column, value.toDateTime());
    else
        m_moments.remove(column);
    m_setColumns[column] = true;
    m_rowModified = true;
    emit rowChanged(m_current);
}

void Dataset::post()
{
    requireOpen();
    if (m_state == State::Insert || m_state == State::Edit)
        checkValues();
    if (m_state == State::Insert)
        postInsert();
    else if (m_state == State::Edit)
        postEdit();
}

void Dataset::checkValues()
{
    Row& row = m_rows[m_current];
    for (int i = 0; i < m_table.columns.size(); ++i) {
        const ColumnDefinition& column = m_table.columns.at(i);
        // A new row's every column, a changed row's written ones.
        if (column.hidden || (m_state == State::Edit && !m_setColumns.at(i)))
            continue;
        QVariant value = row.at(i);
        const QString reason = checkValue(column, value);
        if (!reason.isEmpty())
            throw UserError(reason);
        if (!column.rule.uniqueFolded || value.isNull())
            continue;
        const QString folded = foldedText(value.toString());
        for (int other = 0; other < m_rows.size(); ++other) {
            if (other != m_current && foldedText(m_rows.at(other).at(i).toString()) == folded)
                throw UserError(
                    tr("The %1 %2 is taken.").arg(columnCaption(column), value.toString()));
        }
        if (value != row.at(i)) {
            row[i] = coerce(value, column.type);
            if (m_state == State::Insert)
                m_setColumns[i] = true;
            emit rowChanged(m_current);
        }
    }
}

void Dataset::postOrCancel(const std::function<void()>& setValues)
{
    try {
        if (setValues)
            setValues();
        post();
    } catch (...) {
        try {
            cancel();
        } catch (...) {
            // The refusal is the one to report; the row is dropped by now.
        }
        throw;
    }
}

void Dataset::postInsert()
{
    requireShownMasterRow();
    // The details kept the rows of the row shown before; what was typed
    // into them is stored under that row, before the cursor shows this one.
    for (Dataset* detail : std::as_const(m_details))
        detail->settlePending();
    // Only the columns that were set are written, so the others take their
    // defaults; RETURNING reads the stored row back in the same round trip.
    std::optional<Row> stored = write(
        functions() ? insertRowCall(m_table, setValues()) : insertStatement(m_table, setValues()));
    if (!stored)
        throw DatabaseError(tr("The new row of %1 was not stored.").arg(m_table.name));
    m_rows[m_current] = std::move(*stored);
    passToMaster(m_rows.at(m_current));
    if (m_mode == Mode::Lookup && !m_table.primaryKey.isEmpty()) {
        m_lookupColumn = m_table.primaryKey.first();
        m_lookupValue = m_rows.at(m_current).at(m_table.columnIndex(m_lookupColumn));
    }
    m_rowModified = false;
    setState(State::Browse);
    emit rowChanged(m_current);
    showRow(m_current);
}

void Dataset::postEdit()
{
    if (!m_rowModified) {
        setState(State::Browse);
        return;
    }
    requireShownMasterRow();
    // Only the changed columns are written: columns another writer set since
    // the row was read (the alert service's sent flags) keep their values.
    // The row is found by its key as read, in case the key itself changed.
    std::optional<Row> stored
        = write(functions() ? updateRowCall(m_table, setValues(), m_original)
                            : updateStatement(m_table, setValues(), m_original));
    if (!stored)
        throw DatabaseError(rowGoneText());
    m_rows[m_current] = std::move(*stored);
    passToMaster(m_rows.at(m_current));
    m_rowModified = false;
    setState(State::Browse);
    emit rowChanged(m_current);
    showRow(m_current);
}

void Dataset::passToMaster(const Row& row)
{
    if (!m_master || m_master->m_current < 0 || !masterHasRow()
        || !sameValue(
            coerce(row.at(m_linkColumn), m_table.columns.at(m_linkColumn).type), masterLinkValue()))
        return;
    bool changed = false;
    for (int i = 0; i < m_table.columns.size(); ++i) {
        const ColumnDefinition& column = m_table.columns.at(i);
        const int target
            = column.toMaster.isEmpty() ? -1 : m_master->m_table.columnIndex(column.toMaster);
        if (target < 0 || row.at(i).isNull())
            continue;
        m_master->m_rows[m_master->m_current][target] = row.at(i);
        if (m_master->m_state == State::Edit)
            m_master->m_original[target] = row.at(i);
        changed = true;
    }
    if (changed)
        emit m_master->rowChanged(m_master->m_current);
}

QString Dataset::rowGoneText() const
{
    return tr("The row of %1 no longer exists; another user may have deleted it.")
        .arg(m_table.name);
}

void Dataset::cancel()
{
    if (m_state == State::Insert) {
        const int position = m_current;
        emit rowAboutToBeRemoved(position);
        m_rows.removeAt(position);
        int back = m_insertReturnRow;
        if (back < 0 || back >= m_rows.size())
            back = int(m_rows.size()) - 1;
        // The listeners of the signals below read the current row: it must
        // not be left pointing at the removed one (past the end, when last).
        m_current = back;
        emit rowRemoved(position);
        m_rowModified = false;
        setState(State::Browse);
        showRow(back);
    } else if (m_state == State::Edit) {
        m_rows[m_current] = m_original;
        m_rowModified = false;
        setState(State::Browse);
        emit rowChanged(m_current);
    }
}

void Dataset::remove()
{
    requireOpen();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    if (m_current < 0)
        return;
    for (Dataset* detail : std::as_const(m_details))
        detail->settlePending();
    qint64 deleted = 0;
    if (functions()) {
        const Statement statement = deleteRowCall(m_table, m_rows.at(m_current));
        m_connection.read(statement.sql, statement.values,
            [&](const ResultRow& row) { deleted = row.value(0).toLongLong(); });
    } else {
        const Statement statement = deleteStatement(m_table, m_rows.at(m_current));
        deleted = m_connection.execute(statement.sql, statement.values);
    }
    // Like a save of that row, and unlike a quiet success: the key as read
    // matched nothing, which is also what a key changed meanwhile by another
    // client looks like, a row that is still there.
    if (deleted == 0)
        throw DatabaseError(rowGoneText());
    const int position = m_current;
    emit rowAboutToBeRemoved(position);
    m_rows.removeAt(position);
    emit rowRemoved(position);
    showRow(std::min(position, int(m_rows.size()) - 1));
}

Field* Dataset::field(const QString& column) const
{
    for (const auto& field : m_fields) {
        if (field->fieldName() == column)
            return field.get();
    }
    return nullptr;
}

Field* Dataset::fieldByName(const QString& name) const
{
    for (const auto& field : m_fields) {
        if (field->name() == name)
            return field.get();
    }
    return nullptr;
}

} // namespace kavrel::data
