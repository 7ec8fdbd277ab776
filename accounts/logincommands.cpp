#include "logincommands.h"

#include "accountmail.h"
#include "mailsettings.h"
#include "messages.h"
#include "newaccount.h"
#include "passwordgenerator.h"
#include "passwordhash.h"
#include "smtpclient.h"
#include "validemail.h"

#include "data/datamoduleauto.h"
#include "data/field.h"
#include "data/transaction.h"
#include "ui/dialogs.h"

#include <QDateTime>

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
    data::Dataset& users = dataModule.zuser_table;
    if (!users.locate(QStringLiteral("email"), emailUser)) {
        dialogs.information(messages::notexist());
        return LoginOutcome::Unregistered;
    }
    // Compare with the password stored now, not the one read at the lookup.
    // A row deleted meanwhile has no password to match.
    users.refresh();
    const QString stored = users.field(QStringLiteral("password"))->asString();
    if (users.currentRow() < 0 || !passwordMatches(password, stored)) {
        dialogs.information(messages::passwordnotexist());
        return LoginOutcome::Refused;
    }

    if (signedIn)
        signedIn();
    // A password still stored as typed is replaced by its hash, and the first
    // sign-in confirms the account: both in one write, none when neither.
    const bool plain = !isHashedForm(stored);
    const bool unconfirmed = !users.field(QStringLiteral("confirmed"))->asBoolean();
    if (plain || unconfirmed) {
        users.edit();
        if (plain)
            users.field(QStringLiteral("password"))
                ->setValue(hashPassword(password, dataModule.settings().bcryptCost));
        if (unconfirmed)
            users.field(QStringLiteral("confirmed"))->setValue(true);
        users.post();
    }
    return LoginOutcome::SignedIn;
}

void acRegisterOkExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, QString& emailUser, SmtpClient& IdSMTP1, MailMessage& lMessage)
{
    data::Dataset& groups = dataModule.zgroup_table;
    data::Dataset& users = dataModule.zuser_table;
    if (!groups.isOpen())
        groups.open();
    if (!users.isOpen())
        users.open();

    emailUser = email;
    const std::optional<NewAccount> account = newAccountFor(emailUser, dataModule, dialogs);
    if (!account)
        return;

    // The group and its first user are stored together or not at all: a
    // refused user row leaves no group without users behind. The new group's
    // key comes back with the insert itself (RETURNING).
    data::Transaction transaction(groups.connection());
    groups.insert();
    try {
        groups.postOrCancel();
        postNewUser(users,
            { { QStringLiteral("email"), emailUser }, { QStringLiteral("password"), account->hash },
                { QStringLiteral("id_group"), groups.field(QStringLiteral("id_group"))->value() },
                { QStringLiteral("data_register"), QDateTime::currentDateTime() },
                { QStringLiteral("superuser"), true } });
        transaction.commit();
    } catch (...) {
        transaction.rollback();
        // The group row went with the transaction: no group is current. The
        // refusal is what the user is told, whatever happens here.
        try {
            groups.clear();
        } catch (...) {
        }
        throw;
    }

    // When the e-mail cannot be delivered the new account stays, unconfirmed;
    // the error box says why, and the recovery command sends a password.
    AccountMail(account->mail).send(IdSMTP1, lMessage, emailUser, account->password);
    dialogs.information(messages::sentemail());
}

void acLoginRecoveryExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, QString& emailUser, SmtpClient& IdSMTP1, MailMessage& lMessage)
{
    data::Dataset& users = dataModule.zuser_table;
    if (!users.isOpen())
        users.open();

    emailUser = email;
    if (!ValidEmail(emailUser) || !SmtpClient::canCarry(emailUser)) {
        dialogs.information(emailUser + u' ' + messages::notvalid());
        return;
    }
    if (!users.locate(QStringLiteral("email"), emailUser)) {
        dialogs.information(emailUser + u' ' + messages::notexist());
        return;
    }
    const MailSettings settings = MailSettings::fromInstallation(dataModule.settings().mail);
    const QString password = GetPassword();
    const QString hash = hashPassword(password, dataModule.settings().bcryptCost);

    data::Field* stored = users.field(QStringLiteral("password"));
    const QVariant previous = stored->value(); // as the lookup just read it
    const auto store = [&](const QVariant& value) {
        users.edit();
        users.postOrCancel([&] { stored->setValue(value); });
    };
    store(hash);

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
            users.refresh();
            if (stored->value() == QVariant(hash))
                store(previous);
        } catch (...) {
        }
        throw;
    }
    dialogs.information(messages::sentemail());
}

} // namespace kavrel::accounts
