#pragma once

#include "recordkinds.h"
#include "tabledefinition.h"

namespace kavrel::data::tables {

// The tables of the fleet database and the local store, as the client reads
// and writes them. Text lengths count characters, as the columns do; every
// control that edits a text takes its limit from here.
TableDefinition group();
TableDefinition user();
TableDefinition vehicle(); // auto_table
// The vehicle's own expiry items, the warranty and the lease, in table order.
QList<ExpiryItem> vehicleItems();
// The expiry record table of a kind (recordkinds.h).
TableDefinition records(RecordKind kind);
// The fleet database's tables that clients read and write, each once.
QList<TableDefinition> fleetTables();
// The local store's one table, rows identified by SQLite's rowid.
TableDefinition config();

} // namespace kavrel::data::tables
