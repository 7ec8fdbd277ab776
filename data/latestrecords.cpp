#include "latestrecords.h"

#include "base/usererror.h"
#include "connection.h"
#include "dataset.h"
#include "tablestatements.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace kavrel::data {

namespace {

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
    return QCoreApplication::translate("kavrel::data::LatestRecords", text);
}

} // namespace

LatestRecords LatestRecords::read(
    const QList<const Dataset*>& recordDatasets, Dataset& vehicles, const QVariant& group)
{
    LatestRecords data;
    if (group.isNull() || recordDatasets.isEmpty())
        return data;
    const auto quoted = &quotedIdentifier;

    // One statement for all the tables: for each vehicle of the group, the
    // newest row of each table, found through the table's (id_auto, key)
    // index. Its cost follows the group's vehicles, never the size of the
    // tables, and its number of round trips is fixed.
    QStringList columns { QStringLiteral("v.") + quoted(vehicleColumn()) };
    QString joins;
    struct Part {
        const Dataset* dataset;
        int first;
        int keyIndex;
    };
    QList<Part> parts;
    int next = 1;
    for (const Dataset* dataset : recordDatasets) {
        const TableDefinition& table = dataset->table();
        if (table.columnIndex(vehicleColumn()) < 0)
            throw UserError(tr("The table %1 has no column %2.").arg(table.name, vehicleColumn()));
        if (&dataset->connection() != &vehicles.connection())
            throw UserError(tr("The table %1 is not read through the connection of %2.")
                                .arg(table.name, vehicles.name()));
        const QString alias = QStringLiteral("r%1").arg(parts.size());
        QStringList selected;
        for (const ColumnDefinition& column : table.columns) {
            // What the server computes for the windows is not printed.
            selected << (column.expression.isEmpty()
                    ? quoted(column.name)
                    : QStringLiteral("NULL AS ") + quoted(column.name));
            columns << alias + u'.' + quoted(column.name);
        }
        joins += QStringLiteral(" LEFT JOIN LATERAL (SELECT %1 FROM %2 WHERE %3 = v.%3 ORDER BY %4 "
                                "DESC LIMIT 1) %5 ON true")
                     .arg(selected.join(QStringLiteral(", ")), quoted(table.name),
                         quoted(vehicleColumn()), quoted(table.orderBy), alias);
        // The key is never null in a stored row: a null key is a vehicle without one.
        parts.append({ dataset, next, table.columnIndex(table.orderBy) });
        next += table.columns.size();
    }
    const QString sql = QStringLiteral("SELECT %1 FROM %2 v%3 WHERE v.%4 = ?")
                            .arg(columns.join(QStringLiteral(", ")), quoted(vehicles.table().name),
                                joins, quoted(groupColumn()));

    vehicles.connection().read(sql, { group }, [&](const QSqlQuery& query) {
        const qint64 vehicle = query.value(0).toLongLong();
        for (const Part& part : parts) {
            if (query.isNull(part.first + part.keyIndex))
                continue;
            const QList<ColumnDefinition>& definitions = part.dataset->table().columns;
            QList<QVariant> row;
            row.reserve(definitions.size());
            for (int i = 0; i < definitions.size(); ++i)
                row << coerce(query.value(part.first + i), definitions.at(i).type);
            data.m_rows[part.dataset].insert(vehicle, std::move(row));
        }
    });
    return data;
}

const QList<QVariant>* LatestRecords::row(const Dataset& dataset, qint64 vehicle) const
{
    const auto table = m_rows.constFind(&dataset);
    if (table == m_rows.constEnd())
        return nullptr;
    const auto row = table->constFind(vehicle);
    return row == table->constEnd() ? nullptr : &*row;
}

} // namespace kavrel::data
