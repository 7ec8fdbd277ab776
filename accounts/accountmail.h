#pragma once

#include "mail/mailsettings.h"

#include <QString>

namespace kavrel::mail {
class MailMessage;
class SmtpClient;
} // namespace kavrel::mail

namespace kavrel::accounts {

// The account e-mail: an HTML message that greets the user and lists the
// account's login (the address and the password) in a small table. The same
// form serves registration, password recovery and adding a user.
class AccountMail {
public:
    explicit AccountMail(mail::MailSettings settings);

    // "Email:" followed directly by the recipient's address, and "Password:"
    // followed directly by the password sent: the account lines of the
    // document, set by send().
    QString FEUser;
    QString FEPassword;

    // The first 14 lines of the document, each ended by CR LF.
    QString HeaderAlert() const;
    // The whole document: HeaderAlert, the credentials table and the closing
    // lines, each ended by CR LF, then one more CR LF. The account lines are
    // escaped for HTML, so an address that holds <, >, & or " reads in the
    // e-mail exactly as it was typed.
    QString EmailMsg() const;

    // Sends the account e-mail for recipient with password (in clear, as
    // generated) through the window's mail client and message: the message
    // is filled anew (one recipient, no part of an earlier send), sent, and
    // emptied again. Throws UserError when the e-mail cannot be delivered.
    void send(mail::SmtpClient& IdSMTP1, mail::MailMessage& lMessage, const QString& recipient,
        const QString& password);

private:
    mail::MailSettings m_settings;
};

} // namespace kavrel::accounts
