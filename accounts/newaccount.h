#pragma once

#include "mail/mailsettings.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

namespace kavrel::data {
class DataModuleAuto;
class Dataset;
} // namespace kavrel::data

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::accounts {

// A user a superuser adds: everything that can refuse the address is settled
// before anything is written.
struct NewAccount {
    mail::MailSettings mail;
    // The generated password, for the account e-mail only.
    QString password;
    // What is stored in the user's row.
    QString hash;
};

// Whether email can have a new account: false when it is not an address,
// would break the mail commands (a control character), is longer than the
// address column holds, or is already registered in any group (the server
// answers yes or no, so no other company's row comes into the client). The
// reason is shown as an information box.
bool addressCanHaveAccount(
    const QString& email, data::DataModuleAuto& dataModule, ui::Dialogs& dialogs);

// The new account for email, or nothing when the address cannot have one
// (addressCanHaveAccount). Mail settings that cannot work, or a password
// that cannot be hashed, throw here, before any write.
std::optional<NewAccount> newAccountFor(
    const QString& email, data::DataModuleAuto& dataModule, ui::Dialogs& dialogs);

// Inserts and posts a user row with the given column values. A refused row
// is cancelled, so that it does not stay pending to be posted again by the
// next move of the cursor; the refusal is thrown on.
void postNewUser(data::Dataset& users, const QList<std::pair<QString, QVariant>>& values);

} // namespace kavrel::accounts
