#pragma once

#include "tabledefinition.h"

#include <QJsonArray>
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
// PostgreSQL only. One row of the table as a JSON array of its columns in
// order: integers as text (exact in any width), booleans, dates and moments
// in ISO 8601, text as it is. A column computed for the master row
// (toMaster) is null.
QString jsonRowSql(const TableDefinition& table);
// PostgreSQL only. A subquery that answers the rows selectSql(table,
// whereColumn) reads as one JSON array of rows (jsonRowSql). Several such
// subqueries in one SELECT read the rows of several tables in one round
// trip.
QString selectRowsAsJsonSql(const TableDefinition& table, const QString& whereColumn);
// PostgreSQL only. Bound to a JSON array of [table, column] pairs, the
// rows (table, column, whether the table exists) of the pairs whose table
// or column the server lacks or the session may not read, in the array's
// order.
QString missingColumnsSql();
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

} // namespace kavrel::data
