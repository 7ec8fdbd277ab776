#pragma once

#include <QString>

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::accounts {

// The windows that account commands open, behind an interface like the
// dialogs': the application shows the real windows (QtAccountWindows),
// tests answer them as the person would, without building a window.
class AccountWindows {
public:
    virtual ~AccountWindows() = default;

    // The add-user window (FormRegister), modal; returns once it is closed.
    // Its "Register" runs acRegisterExecute with this data module, these
    // dialogs and emailUser (the main window's EmailUser).
    virtual void addUser(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QString& emailUser)
        = 0;
};

} // namespace kavrel::accounts
