#pragma once

class QWidget;

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::records {

// "Add Auto": moves the focus to the registration number (for every user),
// then, for a superuser, starts a new vehicle of the current group stamped
// with the user and the moment. Nothing is saved yet; errors reach the
// caller.
void acAddAutoExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QWidget* registrationNumber);

// "Modify Auto": stamps and saves the current vehicle, re-reads the
// vehicles and says so. A save the database refuses reaches the caller
// with the database's reason; the row keeps the user's values in its state.
void acChangeAutoExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs);

// "Delete Auto": deletes the current vehicle, and with it its expiry
// records, without a question. A new vehicle not yet saved is only
// discarded. Errors reach the caller.
void acDeleteAutoExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs);

} // namespace kavrel::records
