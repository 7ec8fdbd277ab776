#include "tablestatements.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

namespace kavrel::data {

namespace {

QString selectList(const TableDefinition& table)
{
    QStringList names;
    for (const ColumnDefinition& column : table.columns) {
        if (column.writeOnly)
            names << QStringLiteral("NULL AS ") + quotedIdentifier(column.name);
        else if (!column.expression.isEmpty())
            names << column.expression + QStringLiteral(" AS ") + quotedIdentifier(column.name);
        else
            names << quotedIdentifier(column.name);
    }
    return names.join(QStringLiteral(", "));
}

// The key columns' condition, its values appended to values.
QString keyCondition(
    const TableDefinition& table, const QList<QVariant>& keyRow, QVariantList& values)
{
    QStringList parts;
    for (const QString& key : table.primaryKey) {
        parts << quotedIdentifier(key) + QStringLiteral(" = ?");
        values << keyRow.at(table.columnIndex(key));
    }
    return parts.join(QStringLiteral(" AND "));
}

} // namespace

QString quotedIdentifier(const QString& identifier)
{
    QString text = identifier;
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

QString selectSql(const TableDefinition& table, const QString& whereColumn)
{
    QString sql
        = QStringLiteral("SELECT %1 FROM %2").arg(selectList(table), quotedIdentifier(table.name));
    if (!whereColumn.isEmpty())
        sql += QStringLiteral(" WHERE ") + quotedIdentifier(whereColumn) + QStringLiteral(" = ?");
    sql += QStringLiteral(" ORDER BY ") + quotedIdentifier(table.orderBy);
    return sql;
}

QString jsonRowSql(const TableDefinition& table)
{
    // A function takes at most 100 arguments.
    Q_ASSERT(table.columns.size() <= 100);
    QStringList values;
    for (const ColumnDefinition& column : table.columns) {
        const QString name = quotedIdentifier(column.name);
        // A value computed for the master row (toMaster) is read where a
        // save returns it: a read that follows the master gets the master's
        // own value with the master's row.
        if (column.writeOnly || !column.toMaster.isEmpty())
            values << QStringLiteral("NULL");
        else if (!column.expression.isEmpty())
            values << column.expression;
        else if (column.type == FieldType::Int32 || column.type == FieldType::Int64)
            values << QStringLiteral("CAST(%1 AS text)").arg(name);
        else
            values << name;
    }
    return QStringLiteral("json_build_array(%1)").arg(values.join(QStringLiteral(", ")));
}

QString selectRowsAsJsonSql(const TableDefinition& table, const QString& whereColumn)
{
    return QStringLiteral("(SELECT coalesce(json_agg(%1 ORDER BY %2), "
                          "CAST('[]' AS json)) FROM %3 WHERE %4 = ?)")
        .arg(jsonRowSql(table), quotedIdentifier(table.orderBy), quotedIdentifier(table.name),
            quotedIdentifier(whereColumn));
}

QList<QVariant> rowFromJson(const TableDefinition& table, const QJsonArray& values)
{
    QList<QVariant> row;
    row.reserve(table.columns.size());
    for (int i = 0; i < table.columns.size(); ++i) {
        const ColumnDefinition& column = table.columns.at(i);
        const QJsonValue value = values.at(i);
        QVariant read;
        if (value.isBool())
            read = value.toBool();
        else if (!value.isString())
            read = QVariant();
        else if (column.type == FieldType::DateTime || column.dayOfMoment)
            read = QDateTime::fromString(value.toString(), Qt::ISODate);
        else if (column.type == FieldType::Date)
            read = QDate::fromString(value.toString(), Qt::ISODate);
        else
            read = value.toString();
        row << coerce(read, column.type);
    }
    return row;
}

QString missingColumnsSql()
{
    // Each pair's column is looked up by the catalog's index, and only its
    // privilege is checked. As NOT EXISTS, the planner joins the pairs
    // against the whole catalog instead, checking the privilege of every
    // column of the database (16.8 of the check's 24 ms on a database of
    // 5,000 vehicles, where it now takes 4.6 ms).
    return QStringLiteral(
        "SELECT w.pair->>0, w.pair->>1, to_regclass(quote_ident(w.pair->>0)) IS NOT NULL "
        "FROM json_array_elements(CAST(? AS json)) WITH ORDINALITY AS w(pair, position) "
        "WHERE NOT coalesce((SELECT has_column_privilege(a.attrelid, a.attnum, 'SELECT') "
        "FROM pg_catalog.pg_attribute a "
        "WHERE a.attrelid = to_regclass(quote_ident(w.pair->>0)) AND a.attname = w.pair->>1 "
        "AND a.attnum > 0 AND NOT a.attisdropped), false) "
        "ORDER BY w.position");
}

Statement insertStatement(const TableDefinition& table, const QList<ColumnValue>& values)
{
    Statement statement;
    QStringList columns;
    QStringList marks;
    for (const ColumnValue& value : values) {
        if (table.columns.at(value.column).hidden)
            continue;
        columns << quotedIdentifier(table.columns.at(value.column).name);
        marks << QStringLiteral("?");
        statement.values << value.value;
    }
    statement.sql = columns.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2")
              .arg(quotedIdentifier(table.name), selectList(table))
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
              .arg(quotedIdentifier(table.name), columns.join(QStringLiteral(", ")),
                  marks.join(QStringLiteral(", ")), selectList(table));
    return statement;
}

Statement updateStatement(
    const TableDefinition& table, const QList<ColumnValue>& values, const QList<QVariant>& keyRow)
{
    Statement statement;
    QStringList assignments;
    for (const ColumnValue& value : values) {
        if (table.columns.at(value.column).hidden)
            continue;
        assignments << quotedIdentifier(table.columns.at(value.column).name)
                + QStringLiteral(" = ?");
        statement.values << value.value;
    }
    const QString where = keyCondition(table, keyRow, statement.values);
    statement.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
                        .arg(quotedIdentifier(table.name), assignments.join(QStringLiteral(", ")),
                            where, selectList(table));
    return statement;
}

Statement deleteStatement(const TableDefinition& table, const QList<QVariant>& keyRow)
{
    Statement statement;
    statement.sql
        = QStringLiteral("DELETE FROM %1 WHERE %2")
              .arg(quotedIdentifier(table.name), keyCondition(table, keyRow, statement.values));
    return statement;
}

} // namespace kavrel::data
