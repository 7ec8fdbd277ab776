#pragma once

#include "tabledefinition.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

namespace kavrel::data {

// The statements a dataset runs on its table, generated from the table's
// definition alone: every identifier quoted, every value a bound placeholder
// (?) and never SQL text. PostgreSQL and SQLite (3.35 and later) read the
// same text, RETURNING included, so nothing here depends on the server.

// An SQL statement and the values bound to its placeholders, in order.
struct Statement {
    QString sql;
    QVariantList values;
};

// A value the client writes into one column (an index into the table's columns).
struct ColumnValue {
    int column;
    QVariant value;
};

// The identifier in double quotes, a double quote in it doubled: the
// standard quoting, which both servers read the same way.
QString quotedIdentifier(const QString& identifier);

// Every column of the table, ordered by its order column; with whereColumn,
// only the rows whose column equals the one bound value.
QString selectSql(const TableDefinition& table, const QString& whereColumn = {});
// How a row of jsonRowSql is used: as a read answers it, or as a write
// answers the row it stored.
enum class RowUse { Read, Stored };
// PostgreSQL only. One row of the table as a JSON array of its columns in
// order: integers as text (exact in any width), booleans, dates and moments
// in ISO 8601, text as it is. A column computed for the master row
// (toMaster) is null in a read: a read that follows the master gets the
// master's own value with the master's row.
QString jsonRowSql(const TableDefinition& table, RowUse use = RowUse::Read);
// A row of jsonRowSql(table), typed as a read through the driver gives it.
QList<QVariant> rowFromJson(const TableDefinition& table, const QJsonArray& values);
// Writes only the given columns, so that the others take their defaults
// (none given: DEFAULT VALUES), and reads the stored row back (RETURNING)
// in the same round trip. Hidden columns are never written.
Statement insertStatement(const TableDefinition& table, const QList<ColumnValue>& values);
// Writes only the given columns of the row found by its primary key as
// given in keyRow (a row with the table's columns, as read), and reads the
// stored row back. Hidden columns are never written.
Statement updateStatement(
    const TableDefinition& table, const QList<ColumnValue>& values, const QList<QVariant>& keyRow);
// Deletes the row found by its primary key as given in keyRow.
Statement deleteStatement(const TableDefinition& table, const QList<QVariant>& keyRow);

// The same reads and writes as calls of the fleet database's functions for
// clients (kavrel.read_rows and the others), each one statement: the table,
// the columns and the values travel as bound values, rows come back as
// jsonRowSql gives them.

// A read of the rows whose column equals the value, or one of the values of
// a list (no column: every row).
struct RowsRead {
    const TableDefinition* table;
    QString column;
    QVariant value;
};
// Answers one text: a JSON array with an array of rows for each read.
Statement readRowsCall(const QList<RowsRead>& reads);
// Each answers the stored row as JSON text (null: no row of that key).
Statement insertRowCall(const TableDefinition& table, const QList<ColumnValue>& values);
Statement updateRowCall(
    const TableDefinition& table, const QList<ColumnValue>& values, const QList<QVariant>& keyRow);
// Answers how many rows it deleted.
Statement deleteRowCall(const TableDefinition& table, const QList<QVariant>& keyRow);
// A value as the server's JSON functions read it into a column of the type:
// whole numbers and moments as text (exact in any width), dates in ISO
// 8601, null as null.
QJsonValue jsonValue(const QVariant& value, FieldType type);
// A JSON array or object as the compact text a statement binds.
QString jsonText(const QJsonArray& array);
QString jsonText(const QJsonObject& object);

} // namespace kavrel::data
