#pragma once

#include "data/recordkinds.h"

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::records {

// The commands of the record tabs. They are the same for every kind of
// expiry record (data/recordkinds.h); only the kind's dataset differs.

// "Add": starts a new record of the current vehicle stamped with the user
// and the moment. Nothing is saved yet; errors end the command silently.
void addRecord(data::DataModuleAuto& dataModule, data::RecordKind kind);

// "Save": stamps the shown record again and saves it, re-reads the kind's
// records and says so. A save the database refuses reaches the caller with
// the database's reason; the row keeps the user's values in its state.
void saveRecord(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, data::RecordKind kind);

} // namespace kavrel::records
