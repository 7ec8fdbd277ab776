#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::accounts {

// The commands of the login window (FormLogin), without the window: what the
// person typed comes in, the boxes go to dialogs, and what the window shows
// next comes back. Each takes emailUser, the address the running account
// command took from its window (shared with the main window), and sets it to
// the typed address. Errors are not caught: a database error, mail settings
// or an e-mail that cannot be delivered travel as
// UserError to the caller's CommandRunner and its standard error box.

// What "OK" on the login page came to.
enum class LoginOutcome {
    // Not an address, or not its password: an information box said so.
    Refused,
    // No account has the address: an information box said so, and the
    // window offers its register page with the address.
    Unregistered,
    SignedIn,
};

// "OK" on the login page (acLoginOk): the address must be one, and have an
// account (compared exactly) whose password, as stored now, matches.
// signedIn runs as soon as it does, before the user row is written: a
// password still stored as typed is replaced by its hash and an unconfirmed
// account is confirmed, in one write. A failed write throws after signedIn
// ran: the sign-in stands.
LoginOutcome acLoginOkExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, const QString& password, QString& emailUser,
    const std::function<void()>& signedIn);

// How long the registration and the recovery wait for the alert service to
// send their e-mail.
inline constexpr std::chrono::milliseconds accountMailWait = std::chrono::seconds(60);

// "Ok" on the register page (acRegisterOk): a new company for email, that is
// a new group and its first user (a superuser, unconfirmed, without a
// password yet) stored together; the alert service then mails the user a
// password it made, and "sent" shows as an information box. An address
// refused by addressCanHaveAccount writes nothing. When the e-mail cannot be
// delivered the account stays and the delivery error is thrown; the
// recovery sends a password later. When the service does not answer within
// wait, an information box says the e-mail goes out once it runs.
void acRegisterOkExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, QString& emailUser, std::chrono::milliseconds wait = accountMailWait);

// "Recovery" on the login page (acLoginRecovery): the alert service makes a
// new password for the account of email and mails it; only then is it
// stored. An address that is none, or has no account, is named in an
// information box. When the e-mail cannot be delivered, the password stored
// before stays and the delivery error is thrown. No answer within wait: as
// for the registration.
void acLoginRecoveryExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, QString& emailUser, std::chrono::milliseconds wait = accountMailWait);

} // namespace kavrel::accounts
