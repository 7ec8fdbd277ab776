#include "logincommands.h"

#include "accountmail.h"
#include "mail/mailsettings.h"
#include "mail/smtpclient.h"
#include "messages.h"
#include "newaccount.h"
#include "passwordgenerator.h"
#include "passwordhash.h"
#include "validemail.h"

#include "data/datamoduleauto.h"
#include "data/serveraccounts.h"
#include "ui/dialogs.h"

namespace kavrel::accounts {

LoginOutcome acLoginOkExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, const QString& password, QString& emailUser,
    const std::function<void()>& signedIn)
{
    emailUser = email;
    if (!ValidEmail(emailUser)) {
        dialogs.information(emailUser + u' ' + messages::notvalid());
        return LoginOutcome::Refused;
    }
    // The server checks the password (and stores a password still kept as
    // typed as its hash, and confirms a first sign-in); the client never
    // sees a hash.
    switch (dataModule.signIn(emailUser, password)) {
    case data::SignInResult::UnknownAddress:
        dialogs.information(messages::notexist());
        return LoginOutcome::Unregistered;
    case data::SignInResult::WrongPassword:
        dialogs.information(messages::passwordnotexist());
        return LoginOutcome::Refused;
    case data::SignInResult::SignedIn:
        break;
    }
    // The user's own row, as the signed-in session sees it. A row deleted
    // since the sign-in has nobody to sign in.
    if (!dataModule.zuser_table.locate(QStringLiteral("email"), emailUser)) {
        dialogs.information(messages::passwordnotexist());
        return LoginOutcome::Refused;
    }
    if (signedIn)
        signedIn();
    return LoginOutcome::SignedIn;
}

void acRegisterOkExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, QString& emailUser, mail::SmtpClient& IdSMTP1,
    mail::MailMessage& lMessage)
{
    emailUser = email;
    const std::optional<NewAccount> account = newAccountFor(emailUser, dataModule, dialogs);
    if (!account)
        return;

    // The server stores the group and its first user together, or neither
    // when the address was taken meanwhile.
    if (!data::registerAccount(dataModule.ZConnectionAuto, emailUser, account->hash)) {
        dialogs.information(messages::emailexist());
        return;
    }

    // When the e-mail cannot be delivered the new account stays, unconfirmed;
    // the error box says why, and the recovery command sends a password.
    AccountMail(account->mail).send(IdSMTP1, lMessage, emailUser, account->password);
    dialogs.information(messages::sentemail());
}

void acLoginRecoveryExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, QString& emailUser, mail::SmtpClient& IdSMTP1,
    mail::MailMessage& lMessage)
{
    emailUser = email;
    if (!ValidEmail(emailUser) || !mail::SmtpClient::canCarry(emailUser)) {
        dialogs.information(emailUser + u' ' + messages::notvalid());
        return;
    }
    const mail::MailSettings settings
        = mail::MailSettings::fromInstallation(dataModule.settings().mail);
    const QString password = GetPassword();
    const QString hash = hashPassword(password, dataModule.settings().bcryptCost);

    data::Connection& connection = dataModule.ZConnectionAuto;
    const std::optional<QString> token = data::recoverPassword(connection, emailUser, hash);
    if (!token) {
        dialogs.information(emailUser + u' ' + messages::notexist());
        return;
    }

    try {
        AccountMail(settings).send(IdSMTP1, lMessage, emailUser, password);
    } catch (...) {
        // The new password exists only in the e-mail that did not go out:
        // the stored one goes back, so that a user who still knows it is not
        // locked out until the mail server answers again. Only while the row
        // still holds our hash: a password another client has sent since
        // stays. The delivery error is what the user sees, even if putting
        // the old password back failed too.
        try {
            data::undoRecovery(connection, *token);
        } catch (...) {
        }
        throw;
    }
    try {
        data::endRecovery(connection, *token);
    } catch (...) {
        // The password went out; a token left behind expires on its own.
    }
    dialogs.information(messages::sentemail());
}

} // namespace kavrel::accounts
