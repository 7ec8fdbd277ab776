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

// What registering a company and adding a user have in common: everything
// that can refuse an address is settled before anything is written.
struct NewAccount {
    mail::MailSettings mail;
    // The generated password, for the account e-mail only.
    QString password;
    // What is stored in the user's row.
    QString hash;
};

// The new account for email, or nothing when the address cannot have one:
// not an address, one that would break the mail commands (a control
// character), one longer than the address column holds, or already
// registered in any group (the server answers yes or no, so no other
// company's row comes into the client). The reason is shown as an
// information box. Mail settings that cannot work, or a password that
// cannot be hashed, throw here, before any write.
std::optional<NewAccount> newAccountFor(
    const QString& email, data::DataModuleAuto& dataModule, ui::Dialogs& dialogs);

// Inserts and posts a user row with the given column values. A refused row
// is cancelled, so that it does not stay pending to be posted again by the
// next move of the cursor; the refusal is thrown on.
void postNewUser(data::Dataset& users, const QList<std::pair<QString, QVariant>>& values);

} // namespace kavrel::accounts
