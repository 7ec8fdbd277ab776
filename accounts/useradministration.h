#pragma once

#include <QString>

class QWidget;

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::accounts {

// The superuser's commands of the main window's "Users" tab. Both throw
// data::Error on a database error: run them through the window's
// CommandRunner, which shows the standard error box.

// "Add User": the superuser gate, then a fresh add-user window (FormRegister)
// on mainWindow, shown modally; the window's own command writes the user and
// sends the e-mail. emailUser: the main window's EmailUser.
void acAddUserExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QWidget* mainWindow,
    QString& emailUser);

// "Delete User": the superuser gate; then the user selected in the grid (the
// current row of zuser_table1) is deleted at once, without a question,
// unless it is the signed-in user, which is refused with a message.
void acDelUserExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs);

} // namespace kavrel::accounts
