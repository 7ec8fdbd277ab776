#pragma once

#include <QSqlDatabase>
#include <QString>

namespace kavrel::data {

// Installation steps; the client itself never runs them.

// The fleet database schema script, as shipped with the installation: its
// parts (data/schema/), one after the other in the order of their names.
QString schemaScript();
// Whether the database already holds the fleet tables.
bool schemaPresent(const QSqlDatabase& database);
// Runs the schema script in one transaction; throws DatabaseError.
void applySchema(QSqlDatabase& database);
// Brings a database made by an earlier schema script up to date: runs the
// schema's index part, each statement of which does nothing when its index
// is there. Throws DatabaseError.
void updateSchema(QSqlDatabase& database);
// Creates the local store file with its config table when missing; throws
// UserError.
void createLocalStore(const QString& path);

} // namespace kavrel::data
