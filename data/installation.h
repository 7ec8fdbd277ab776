#pragma once

#include <QSqlDatabase>
#include <QString>

namespace kavrel::data {

// Installation steps; the client itself never runs them.

// The fleet database schema script, as shipped with the installation.
QString schemaScript();
// Whether the database already holds the fleet tables.
bool schemaPresent(const QSqlDatabase& database);
// Runs the schema script in one transaction; throws DatabaseError.
void applySchema(QSqlDatabase& database);
// Creates the local store file with its config table when missing; throws Error.
void createLocalStore(const QString& path);

} // namespace kavrel::data
