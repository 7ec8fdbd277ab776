#pragma once

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::accounts {

// The check a superuser-only command makes first: reads the superuser flag of
// the current user row as loaded at sign-in. When it is not set, shows the
// plain message box and returns false: the command then does nothing else.
bool superuserGate(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs);

} // namespace kavrel::accounts
