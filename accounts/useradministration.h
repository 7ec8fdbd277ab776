#pragma once

#include <QString>

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::mail {
class MailMessage;
class SmtpClient;
} // namespace kavrel::mail

namespace kavrel::accounts {

class AccountWindows;

// The superuser's commands of the main window's "Users" tab, and the command
// of the add-user window. They throw UserError on a database error (and
// acRegisterExecute when the e-mail cannot be delivered): run them through
// the window's CommandRunner, which shows the standard error box.

// "Add User": the superuser gate, then the add-user window from windows,
// shown modally; the window's own command (acRegisterExecute) writes the
// user and sends the e-mail. emailUser: the main window's EmailUser.
void acAddUserExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    AccountWindows& windows, QString& emailUser);

// "Register" in the add-user window: a user of the current group for email,
// a superuser when superuser is set, unconfirmed, with a generated password
// sent in the account e-mail through IdSMTP1 and lMessage; then "sent" as an
// information box. emailUser takes the address first. An address refused by
// newAccountFor writes nothing. Returns true once the user is written and
// the e-mail sent: the window then closes. When the e-mail cannot be
// delivered, the user stays (recovery sends a password) and the delivery
// error is thrown.
bool acRegisterExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, const QString& email,
    bool superuser, QString& emailUser, mail::SmtpClient& IdSMTP1, mail::MailMessage& lMessage);

// "Delete User": the superuser gate; then the user selected in the grid (the
// current row of zuser_table1) is deleted at once, without a question,
// unless it is the signed-in user, which is refused with a message.
void acDelUserExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs);

// "Export Users": the users of the group, as the users grid shows them,
// written as a CSV file (data/fleettransfer.h) where the save dialog says;
// nothing when the person cancels. For every user.
void acExportUsersExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs);

} // namespace kavrel::accounts
