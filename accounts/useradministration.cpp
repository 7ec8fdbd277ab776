/*
 * Carries out the user commands on zuser_table1, which each opens first if it is closed. Adding
 * runs in two stages: acAddUserExecute passes the gate and shows the window, then
 * acRegisterExecute prepares the account, posts the row and mails the password. Deleting passes
 * the same gate, while exporting is open to every user.
 */
#include "useradministration.h"

#include "accountmail.h"
#include "accountwindows.h"
#include "messages.h"
#include "newaccount.h"
#include "superusergate.h"

#include "data/csvtext.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "data/fleettransfer.h"
#include "ui/dialogs.h"

#include <QDateTime>

namespace kavrel::accounts {

void acAddUserExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    AccountWindows& windows, QString& emailUser)
{
    if (!dataModule.zuser_table1.isOpen())
        dataModule.zuser_table1.open();
    if (!superuserGate(dataModule, dialogs))
        return;
    windows.addUser(dataModule, dialogs, emailUser);
}

bool acRegisterExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, const QString& email,
    bool superuser, QString& emailUser, mail::SmtpClient& IdSMTP1, mail::MailMessage& lMessage)
{
    data::Dataset& users = dataModule.zuser_table1;
    if (!users.isOpen())
        users.open();

    // Set before the checks, so the caller's string holds the new address even when it is then
    // refused.
    emailUser = email;
    const std::optional<NewAccount> account = newAccountFor(emailUser, dataModule, dialogs);
    if (!account)
        return false;
    // Only the hash goes into the row; the password itself is used once more, for the e-mail
    // below. The group is that of the current zgroup_table row.
    postNewUser(users,
        { { QStringLiteral("email"), emailUser }, { QStringLiteral("password"), account->hash },
            { QStringLiteral("id_group"),
                dataModule.zgroup_table.field(QStringLiteral("id_group"))->value() },
            { QStringLiteral("data_register"), QDateTime::currentDateTime() },
            { QStringLiteral("superuser"), superuser } });

    // The user stays when the e-mail cannot be delivered; the error box says
    // why, and the password can be sent again with the recovery command.
    AccountMail(account->mail).send(IdSMTP1, lMessage, emailUser, account->password);
    // Reached only when send has not thrown, so the box never follows a failed delivery.
    dialogs.information(messages::sentemail());
    return true;
}

void acDelUserExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs)
{
    data::Dataset& users = dataModule.zuser_table1;
    if (!users.isOpen())
        users.open();
    // The gate precedes the look at the selection, so an ordinary user gets the refusal even with
    // nobody selected.
    if (!superuserGate(dataModule, dialogs))
        return;
    if (users.currentRow() < 0)
        return; // nobody selected, nothing to delete
    if (users.field(QStringLiteral("email"))->asString() == dataModule.DefaultUser) {
        dialogs.message(messages::sdeluserdefault());
        return;
    }
    // Deletes whichever row the cursor is on, so nothing may move the cursor between the check
    // above and this call.
    users.remove();
}

void acExportUsersExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs)
{
    data::Dataset& users = dataModule.zuser_table1;
    if (!users.isOpen())
        users.open();
    const QString chosen = dialogs.saveFileName(QStringLiteral("users.csv"), data::csvFileFilter());
    if (chosen.isEmpty())
        return;
    data::writeCsvFile(data::csvFileName(chosen), data::usersCsv(users));
}

} // namespace kavrel::accounts
