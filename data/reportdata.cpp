/*
 * Reads the newest row per vehicle of a group from each record table and keeps the rows in memory
 * for lookup. latestRecords sends one statement per dataset over that dataset's own connection and
 * files the typed rows by dataset and vehicle key. row then finds them without touching the
 * database. The first failure throws, so a caller gets the records of all the datasets or none.
 */
#include "reportdata.h"

#include "connection.h"
#include "dataset.h"
#include "error.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace kavrel::data {

namespace {

DatabaseError databaseError(const QSqlError& error)
{
    // The server's own message comes first; the driver's text stands in when the server gave none,
    // as when it cannot be reached.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return DatabaseError(text, error.nativeErrorCode());
}

QString vehicleColumn()
{
    return QStringLiteral("id_auto");
}
QString groupColumn()
{
    return QStringLiteral("id_group");
}

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::data::ReportData", text);
}

} // namespace

ReportData ReportData::latestRecords(
    const QList<const Dataset*>& recordDatasets, const Dataset& vehicles, const QVariant& group)
{
    ReportData data;
    if (group.isNull())
        return data;
    for (const Dataset* dataset : recordDatasets) {
        const TableDefinition& table = dataset->table();
        // This position also holds in the result, because the SELECT below lists the columns in
        // the order of table.columns.
        const int vehicleIndex = table.columnIndex(vehicleColumn());
        if (vehicleIndex < 0)
            throw Error(tr("The table %1 has no column %2.").arg(table.name, vehicleColumn()));
        if (!dataset->connection().isConnected())
            throw DatabaseError(tr("The connection %1 is not open.").arg(dataset->connection().name()));
        const QSqlDatabase db = dataset->connection().database();
        // Identifiers cannot be bound as values, so each name is quoted by the driver; only the
        // group goes in through the placeholder.
        const auto quoted = [&db](const QString& identifier) {
            return db.driver()->escapeIdentifier(identifier, QSqlDriver::FieldName);
        };
        QStringList columns;
        for (const ColumnDefinition& column : table.columns)
            columns << quoted(column.name);
        // DISTINCT ON keeps the first row of each vehicle in the order given:
        // the one with the highest key.
        const QString sql = QStringLiteral("SELECT DISTINCT ON (%1) %2 FROM %3 WHERE %1 IN "
                                           "(SELECT %1 FROM %4 WHERE %5 = ?) ORDER BY %1, %6 DESC")
                                .arg(quoted(vehicleColumn()), columns.join(QStringLiteral(", ")), quoted(table.name),
                                    quoted(vehicles.table().name), quoted(groupColumn()), quoted(table.orderBy));
        // For a vehicle with keys 3 and 9, the descending sort puts 9 first and that row alone
        // comes back.
        QSqlQuery query(db);
        // Has to be set before the query is prepared; the rows are read once, front to back, and
        // need no caching.
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw databaseError(query.lastError());
        query.addBindValue(group);
        ++data.m_queries;
        if (!query.exec())
            throw databaseError(query.lastError());
        // The entry is created even if no row follows; row returns null for a vehicle either way.
        QHash<qint64, QList<QVariant>>& rows = data.m_rows[dataset];
        while (query.next()) {
            QList<QVariant> row;
            row.reserve(table.columns.size());
            for (int i = 0; i < table.columns.size(); ++i)
                row << coerce(query.value(i), table.columns.at(i).type);
            rows.insert(row.at(vehicleIndex).toLongLong(), std::move(row));
        }
        // next() returns false both at the end and on a failure, so without this test a broken
        // read would pass for a complete one.
        if (query.lastError().isValid())
            throw databaseError(query.lastError());
    }
    return data;
}

const QList<QVariant>* ReportData::row(const Dataset& dataset, qint64 vehicle) const
{
    // The result points into m_rows, so it lasts only while this object lives unchanged.
    const auto table = m_rows.constFind(&dataset);
    if (table == m_rows.constEnd())
        return nullptr;
    const auto row = table->constFind(vehicle);
    return row == table->constEnd() ? nullptr : &*row;
}

} // namespace kavrel::data
