/*
 * Fetches the newest expiry rows for a group of vehicles in one statement and keeps them in memory
 * for lookup. query checks the datasets and builds the statement, read sends it, and fromAnswer
 * decodes the single JSON text that comes back. The dataset list in Query ties the two ends
 * together: its order decides which element of a vehicle's array belongs to which dataset.
 */
#include "latestrecords.h"

#include "base/usererror.h"
#include "connection.h"
#include "dataset.h"
#include "error.h"
#include "tablestatements.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace kavrel::data {

namespace {

QString vehicleColumn()
{
    return QStringLiteral("id_auto");
}
QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::data::LatestRecords", text);
}

} // namespace

LatestRecords::Query LatestRecords::query(
    const QList<const Dataset*>& recordDatasets, const Dataset& vehicles, const QVariant& group)
{
    // The server's kavrel.latest_rows: for each vehicle of the group, its
    // key and the newest row of each table (or null), found through the
    // table's (id_auto, key) index.
    QStringList tableNames;
    for (const Dataset* dataset : recordDatasets) {
        const TableDefinition& table = dataset->table();
        if (table.columnIndex(vehicleColumn()) < 0)
            throw UserError(tr("The table %1 has no column %2.").arg(table.name, vehicleColumn()));
        // Addresses are compared, so two Connection objects to the same server still count as
        // different.
        if (&dataset->connection() != &vehicles.connection())
            throw UserError(tr("The table %1 is not read through the connection of %2.")
                                .arg(table.name, vehicles.name()));
        tableNames << table.name;
    }
    Query query;
    query.sql = QStringLiteral("SELECT CAST(kavrel.latest_rows(?, CAST(? AS json)) AS text)");
    query.values = { group, jsonText(QJsonArray::fromStringList(tableNames)) };
    query.datasets = recordDatasets;
    return query;
}

LatestRecords LatestRecords::fromAnswer(const Query& query, const QStringList& answer)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(answer.value(0).toUtf8(), &error);
    // An empty answer is refused here as well: value(0) above then gives an empty string instead
    // of failing.
    if (answer.size() != 1 || error.error != QJsonParseError::NoError || !document.isArray())
        throw DatabaseError(tr("The newest records that the server sent cannot be read."));
    LatestRecords data;
    for (const QJsonValue& item : document.array()) {
        const QJsonArray vehicle = item.toArray();
        // The key has to arrive as a JSON string; a JSON number would give an empty string here
        // and so key 0.
        const qint64 key = vehicle.at(0).toString().toLongLong();
        for (int i = 0; i < query.datasets.size(); ++i) {
            // Element 0 is the key, so dataset i sits at i + 1: with two datasets, ["7", null,
            // [...]] files a row for vehicle 7 under the second only.
            const QJsonValue row = vehicle.at(i + 1);
            if (!row.isArray())
                continue; // no record of that kind
            const Dataset* dataset = query.datasets.at(i);
            data.m_rows[dataset].insert(key, rowFromJson(dataset->table(), row.toArray()));
        }
    }
    return data;
}

LatestRecords LatestRecords::read(
    const QList<const Dataset*>& recordDatasets, Dataset& vehicles, const QVariant& group)
{
    // Nothing is checked or sent in this case, and row then returns null for every vehicle.
    if (group.isNull() || recordDatasets.isEmpty())
        return {};
    const Query statement = query(recordDatasets, vehicles, group);
    QStringList answer;
    vehicles.connection().read(statement.sql, statement.values,
        [&](const ResultRow& row) { answer << row.value(0).toString(); });
    return fromAnswer(statement, answer);
}

const QList<QVariant>* LatestRecords::row(const Dataset& dataset, qint64 vehicle) const
{
    // The lookup goes by the dataset's address, so pass the same object that was queried.
    const auto table = m_rows.constFind(&dataset);
    if (table == m_rows.constEnd())
        return nullptr;
    const auto row = table->constFind(vehicle);
    return row == table->constEnd() ? nullptr : &*row;
}

} // namespace kavrel::data
