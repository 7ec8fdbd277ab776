#pragma once

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::records {

class ImportWindows;

// "Export Vehicles": the group's vehicles as the grid shows them (a pending
// row posted or discarded first, as a report does), each with the newest
// record of each kind, written as a CSV file (data/fleettransfer.h) where
// the save dialog says; nothing when the person cancels. For every user.
void acExportAutoExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs);

// "Import Vehicles": the superuser gate, as "Add Auto" has it; then the file
// asked for through windows, read and checked (data::planVehicleImport),
// its plan shown; once confirmed, the rows written into the signed-in
// user's group, every one or none, while windows shows the progress. A
// cancelled writing stores nothing and says so; the vehicles are then read
// again and the count stored is said. Errors (an unreadable file, the
// database's refusal) reach the caller; nothing is stored then.
void acImportAutoExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ImportWindows& windows);

} // namespace kavrel::records
