#include "logincommands.h"

#include "mail/smtpclient.h"
#include "messages.h"
#include "newaccount.h"
#include "validemail.h"

#include "base/usererror.h"
#include "data/connection.h"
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

namespace {

// What became of the account e-mail of request, as the window tells it.
void tellAccountMail(data::Connection& connection, ui::Dialogs& dialogs, qint64 request,
    std::chrono::milliseconds wait)
{
    data::AccountMailOutcome outcome;
    {
        struct Waiting {
            ui::Dialogs& dialogs;
            ~Waiting() { dialogs.setWaiting(false); }
        } waiting { dialogs };
        dialogs.setWaiting(true);
        outcome = data::awaitAccountMail(connection, request, wait);
    }
    switch (outcome.state) {
    case data::AccountMailOutcome::State::Sent:
        dialogs.information(messages::sentemail());
        return;
    case data::AccountMailOutcome::State::Failed:
        throw UserError(outcome.error);
    case data::AccountMailOutcome::State::Waiting:
        dialogs.information(messages::mailwaits());
        return;
    }
}

} // namespace

void acRegisterOkExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, QString& emailUser, std::chrono::milliseconds wait)
{
    emailUser = email;
    if (!addressCanHaveAccount(emailUser, dataModule, dialogs))
        return;

    // The server stores the group and its first user together, or neither
    // when the address was taken meanwhile.
    data::Connection& connection = dataModule.ZConnectionAuto;
    const std::optional<qint64> request = data::requestRegistration(connection, emailUser);
    if (!request) {
        dialogs.information(messages::emailexist());
        return;
    }
    // When the e-mail cannot be delivered the new account stays, unconfirmed
    // and without a password; the error box says why, and the recovery
    // command sends a password.
    tellAccountMail(connection, dialogs, *request, wait);
}

void acLoginRecoveryExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, QString& emailUser, std::chrono::milliseconds wait)
{
    emailUser = email;
    if (!ValidEmail(emailUser) || !mail::SmtpClient::canCarry(emailUser)) {
        dialogs.information(emailUser + u' ' + messages::notvalid());
        return;
    }
    data::Connection& connection = dataModule.ZConnectionAuto;
    const std::optional<qint64> request = data::requestRecovery(connection, emailUser);
    if (!request) {
        dialogs.information(emailUser + u' ' + messages::notexist());
        return;
    }
    // The new password is stored only once its e-mail went out: a failed
    // e-mail leaves the user the password stored before.
    tellAccountMail(connection, dialogs, *request, wait);
}

} // namespace kavrel::accounts
