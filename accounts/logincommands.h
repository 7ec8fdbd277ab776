#pragma once

#include <QString>

#include <functional>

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

// The commands of the login window (FormLogin), without the window: what the
// person typed comes in, the boxes go to dialogs, and what the window shows
// next comes back. Each takes emailUser, the address the running account
// command took from its window (shared with the main window), and sets it to
// the typed address. Errors are not caught: a database error, mail settings
// that cannot work or an e-mail that cannot be delivered travel as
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

// "Ok" on the register page (acRegisterOk): a new company for email, that is
// a new group and its first user (a superuser, unconfirmed) stored together,
// then the account e-mail with a generated password through IdSMTP1 and
// lMessage, then "sent" as an information box. An address refused by
// newAccountFor writes nothing. When the e-mail cannot be delivered the
// account stays and the delivery error is thrown.
void acRegisterOkExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, QString& emailUser, mail::SmtpClient& IdSMTP1,
    mail::MailMessage& lMessage);

// "Recovery" on the login page (acLoginRecovery): a new generated password
// for the account of email, stored hashed and sent in the account e-mail.
// An address that is none, or has no account, is named in an information
// box. When the e-mail cannot be delivered, the password stored before goes
// back (unless another client changed it meanwhile) and the delivery error
// is thrown.
void acLoginRecoveryExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    const QString& email, QString& emailUser, mail::SmtpClient& IdSMTP1,
    mail::MailMessage& lMessage);

} // namespace kavrel::accounts
