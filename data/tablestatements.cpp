/*
 * Turns table definitions and values into statements for the server, in two forms: plain SQL with
 * one "?" for each bound value, and calls of the kavrel functions that take their rows as JSON.
 * Values are bound and never put into the SQL text, while names are quoted and a column's
 * expression goes in as it stands. Rows are read by position, so the select lists and JSON arrays
 * keep the order of table.columns. jsonRowSql and rowFromJson are two ends of one format and must
 * change together.
 */
#include "tablestatements.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

namespace kavrel::data {

namespace {

// Gives one entry for each column, in order, so that field i of a result is column i. A write-only
// column therefore keeps its place as a NULL instead of being left out.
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
        // keyRow is a whole row in column order, not just the key's values. Each key name must be
        // among the table's columns, as columnIndex answers -1 otherwise. The values are appended
        // in the order of their marks.
        values << keyRow.at(table.columnIndex(key));
    }
    return parts.join(QStringLiteral(" AND "));
}

} // namespace

// A quote within the name is doubled, so that it cannot end the identifier: a"b becomes "a""b".
// PostgreSQL also keeps the letter case of a quoted name.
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
    // Only the mark is written here; the caller binds the value. Without a column the statement
    // reads the whole table.
    if (!whereColumn.isEmpty())
        sql += QStringLiteral(" WHERE ") + quotedIdentifier(whereColumn) + QStringLiteral(" = ?");
    sql += QStringLiteral(" ORDER BY ") + quotedIdentifier(table.orderBy);
    return sql;
}

QString jsonRowSql(const TableDefinition& table, RowUse use)
{
    // A function takes at most 100 arguments.
    Q_ASSERT(table.columns.size() <= 100);
    QStringList values;
    // Integers are cast to text because rowFromJson takes a JSON number for null, and text keeps
    // the digits of large values exact. An expression gets no cast, so it must itself yield
    // something that JSON holds as a string or a boolean.
    for (const ColumnDefinition& column : table.columns) {
        const QString name = quotedIdentifier(column.name);
        if (column.writeOnly || (use == RowUse::Read && !column.toMaster.isEmpty()))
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

QList<QVariant> rowFromJson(const TableDefinition& table, const QJsonArray& values)
{
    QList<QVariant> row;
    row.reserve(table.columns.size());
    for (int i = 0; i < table.columns.size(); ++i) {
        const ColumnDefinition& column = table.columns.at(i);
        // An array shorter than the table gives undefined values at its end, which become nulls
        // like any other value that is neither a boolean nor a string.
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
        // Gives the value its column's type: "42" becomes a number, and a moment in a dayOfMoment
        // column becomes the local day. That is why such a column is parsed as a moment above,
        // although its type is Date.
        row << coerce(read, column.type);
    }
    return row;
}

Statement insertStatement(const TableDefinition& table, const QList<ColumnValue>& values)
{
    Statement statement;
    QStringList columns;
    QStringList marks;
    for (const ColumnValue& value : values) {
        // Skips name, mark and value together, so that the marks and the bound values stay in
        // step.
        if (table.columns.at(value.column).hidden)
            continue;
        columns << quotedIdentifier(table.columns.at(value.column).name);
        marks << QStringLiteral("?");
        statement.values << value.value;
    }
    // An empty column list is not valid SQL, hence the DEFAULT VALUES form. The parts go in
    // through one arg() call, so a "%1" inside an expression is not taken for a placeholder.
    // RETURNING uses selectList, so the stored row has the same layout as a selected one.
    statement.sql = columns.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2")
              .arg(quotedIdentifier(table.name), selectList(table))
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
              .arg(quotedIdentifier(table.name), columns.join(QStringLiteral(", ")),
                  marks.join(QStringLiteral(", ")), selectList(table));
    return statement;
}

// Needs at least one value of a column that is not hidden, as SET takes no empty list.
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
    // Appends the key's values, so it must run after the loop: for SET "a" = ?, "b" = ? WHERE "id"
    // = ? the values are a, b, id.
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

// Writes a value in the form that rowFromJson reads back: booleans as they are, the other types as
// strings.
QJsonValue jsonValue(const QVariant& value, FieldType type)
{
    if (value.isNull())
        return QJsonValue::Null;
    switch (type) {
    case FieldType::Int32:
    case FieldType::Int64:
        // A string rather than a JSON number, which many readers hold as a double:
        // 9007199254740993 would come out as 9007199254740992.
        return QString::number(value.toLongLong());
    case FieldType::Date:
        return value.toDate().toString(Qt::ISODate);
    // Sent in UTC, so the text means the same moment whatever the server's time zone: the day 1
    // June at UTC+2 goes as 31 May 22:00 UTC.
    case FieldType::DateTime:
        // A day written into a moment is a QDate: the start of that day here.
        return (
            value.typeId() == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime())
            .toUTC()
            .toString(Qt::ISODateWithMs);
    case FieldType::Bool:
        return value.toBool();
    case FieldType::Text:
        break;
    }
    return value.toString();
}

QString jsonText(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

namespace {

// The given columns and their values, as the write functions take them.
QJsonObject valuesObject(const TableDefinition& table, const QList<ColumnValue>& values)
{
    QJsonObject object;
    // Keyed by name, so the order of the values does not matter, and of two values for one column
    // the last one stays.
    for (const ColumnValue& value : values) {
        const ColumnDefinition& column = table.columns.at(value.column);
        // A day written into a moment goes as the moment (Dataset).
        if (!column.hidden)
            object.insert(column.name,
                jsonValue(value.value, column.dayOfMoment ? FieldType::DateTime : column.type));
    }
    return object;
}

// The primary key's columns and their values in keyRow.
QJsonObject keyObject(const TableDefinition& table, const QList<QVariant>& keyRow)
{
    QJsonObject object;
    for (const QString& key : table.primaryKey) {
        const int column = table.columnIndex(key);
        // Converted by the column's own type, so an integer key goes as text here too. The key
        // must be one of the table's columns.
        object.insert(key, jsonValue(keyRow.at(column), table.columns.at(column).type));
    }
    return object;
}

} // namespace

// Packs the reads into one JSON array, so that a single statement asks for them all. Each read
// must point to a table, as the pointer is followed unchecked.
Statement readRowsCall(const QList<RowsRead>& reads)
{
    QJsonArray array;
    for (const RowsRead& read : reads) {
        const int column = read.column.isEmpty() ? -1 : read.table->columnIndex(read.column);
        QJsonValue value;
        if (column >= 0) {
            const FieldType type = read.table->columns.at(column).type;
            // A list becomes a JSON array whose elements are converted one by one by the column's
            // type; an empty list stays an empty array and does not become null.
            if (read.value.typeId() == QMetaType::QStringList
                || read.value.typeId() == QMetaType::QVariantList) {
                QJsonArray values;
                for (const QVariant& one : read.value.toList())
                    values.append(jsonValue(one, type));
                value = values;
            } else {
                value = jsonValue(read.value, type);
            }
        }
        // One read is a triple of table, column and value: ["vehicles", "id", ["3", "5"]] for a
        // list on an integer column, ["vehicles", null, null] when no column is given.
        array.append(QJsonArray { read.table->name,
            read.column.isEmpty() ? QJsonValue::Null : QJsonValue(read.column), value });
    }
    return { QStringLiteral("SELECT CAST(kavrel.read_rows(CAST(? AS json)) AS text)"),
        { jsonText(array) } };
}

Statement insertRowCall(const TableDefinition& table, const QList<ColumnValue>& values)
{
    // The table's name is bound as a value here, so it goes unquoted: quotes would become part of
    // the name.
    return { QStringLiteral("SELECT CAST(kavrel.insert_row(?, CAST(? AS json)) AS text)"),
        { table.name, jsonText(valuesObject(table, values)) } };
}

Statement updateRowCall(
    const TableDefinition& table, const QList<ColumnValue>& values, const QList<QVariant>& keyRow)
{
    // The marks take the table, the new values and the key, in that order. Values and key are both
    // JSON objects, so swapping them would raise no error here.
    return { QStringLiteral(
                 "SELECT CAST(kavrel.update_row(?, CAST(? AS json), CAST(? AS json)) AS text)"),
        { table.name, jsonText(valuesObject(table, values)), jsonText(keyObject(table, keyRow)) } };
}

Statement deleteRowCall(const TableDefinition& table, const QList<QVariant>& keyRow)
{
    // The key is sent as an object of column names and values, so a key of several columns needs
    // no other statement.
    return { QStringLiteral("SELECT kavrel.delete_row(?, CAST(? AS json))"),
        { table.name, jsonText(keyObject(table, keyRow)) } };
}

} // namespace kavrel::data
