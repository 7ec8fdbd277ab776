/*
 * Decides whether an address can have an account, prepares the account and posts user rows.
 * Address checks, mail settings, password and hash all come before postNewUser in
 * acRegisterExecute, so a failure in any of them leaves no row behind.
 */
#include "newaccount.h"

#include "mail/smtpclient.h"
#include "messages.h"
#include "passwordgenerator.h"
#include "passwordhash.h"
#include "validemail.h"

#include "data/datamoduleauto.h"
#include "data/field.h"
#include "data/serveraccounts.h"
#include "ui/dialogs.h"

namespace kavrel::accounts {

bool addressCanHaveAccount(
    const QString& email, data::DataModuleAuto& dataModule, ui::Dialogs& dialogs)
{
    // An address the column cannot hold would be refused only at the user
    // row, after the group's.
    const int longest = dataModule.zuser_table.field(QStringLiteral("email"))->length();
    // Counts code points, not QChars: an emoji outside the basic plane is 2 in size() but 1 here.
    // A column length of zero or less sets no limit.
    const bool fits = longest <= 0 || email.toUcs4().size() <= longest;
    if (!ValidEmail(email) || !mail::SmtpClient::canCarry(email) || !fits) {
        dialogs.information(email + u' ' + messages::notvalid());
        return false;
    }
    // Asked last, so the server is queried only about an address that passed the local checks.
    if (data::userEmailExists(dataModule.ZConnectionAuto, email)) {
        dialogs.information(messages::emailexist());
        return false;
    }
    return true;
}

std::optional<NewAccount> newAccountFor(
    const QString& email, data::DataModuleAuto& dataModule, ui::Dialogs& dialogs)
{
    if (!addressCanHaveAccount(email, dataModule, dialogs))
        return std::nullopt;
    // Braced initialisers run left to right, so the mail settings are settled before a password is
    // drawn; the hash stays empty until the next statement.
    NewAccount account { mail::MailSettings::fromInstallation(dataModule.settings().mail),
        GetPassword(), {} };
    account.hash = hashPassword(account.password, dataModule.settings().bcryptCost);
    return account;
}

void postNewUser(data::Dataset& users, const QList<std::pair<QString, QVariant>>& values)
{
    users.insert();
    users.postOrCancel([&] {
        for (const auto& [column, value] : values)
            users.field(column)->setValue(value);
    });
}

} // namespace kavrel::accounts
