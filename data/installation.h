#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace kavrel::data {

// Installation steps; the client itself never runs them.

// The fleet database schema script, as shipped with the installation: its
// parts (data/schema/), one after the other in the order of their names.
QString schemaScript();
// The part of it made from the client's own table declarations: the fleet
// tables as the client's functions read and write them
// (kavrel_private.client_table), which the schema's parts name.
QString clientTablesScript();
// Leaves the server's notices (what a statement found already done: "...
// does not exist, skipping") out of what the session's statements report
// from now on, which libpq prints on standard error; warnings and errors
// still come. Throws DatabaseError.
void hideServerNotices(QSqlDatabase& database);
// Whether the database already holds the fleet tables.
bool schemaPresent(const QSqlDatabase& database);
// Runs the schema script in one transaction; throws DatabaseError.
void applySchema(QSqlDatabase& database);
// Brings a database made by an earlier schema script up to date, its rows
// unchanged: runs the schema's index and access parts, which do nothing
// where their objects are in place. With warnings, what the server warns of
// (what it could not do, or found, such as addresses that several users
// share) is added there instead of going to standard error. Throws
// DatabaseError.
void updateSchema(QSqlDatabase& database, QStringList* warnings = nullptr);
// Lets the client's account (the one in kavrel.ini, which must exist and
// must not be the owner running this) in as a client, sets what all clients
// together may hold of the server (the role's connection limit and
// time-outs), and stores the work factor of the password hashes the server
// makes. Throws DatabaseError.
void admitClientAccount(QSqlDatabase& database, const QString& account, int bcryptCost);
// Lets an alert service's account (which must exist and must not be the
// owner running this) in: it reads every group and writes the sent flags
// and the service's ledger. Throws DatabaseError.
void admitAlertAccount(QSqlDatabase& database, const QString& account);
// Creates the local store file with its config table when missing; throws
// UserError.
void createLocalStore(const QString& path);

} // namespace kavrel::data
