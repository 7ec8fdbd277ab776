#pragma once

#include "mailsettings.h"

#include <QString>

namespace kavrel::mail {

class MailMessage;

// The mail client of the account e-mails (a window's IdSMTP1) and of the
// alerts, over libcurl. Every send is one whole exchange on a connection of
// its own: EHLO, STARTTLS (required: a server that does not offer it gets
// nothing), AUTH LOGIN, the message, and the disconnect, whether the send
// succeeded or not.
// The server's certificate is always verified, against the system's
// authorities and the CA file of the settings, if any. The exchange blocks
// the calling thread for at most the settings' time-out.
class SmtpClient {
public:
    SmtpClient();

    // Server, port, account, trusted authorities and time-out of the next
    // sends. The password is kept in memory only.
    void configure(const MailSettings& settings);

    // Sends message: its sender and recipients go into the envelope and the
    // header, and the Date, Message-ID and MIME-Version headers are added.
    // Returns the Message-ID put on the message, as the header holds it
    // ("<32 hex digits@the sender's domain>"), for the sender to record.
    // An address beyond ASCII goes as UTF-8, announced with SMTPUTF8 (RFC
    // 6531) when the server offers it; the header then carries it as UTF-8
    // too (RFC 6532).
    // Throws UserError with the mail library's description of what failed
    // (a server that offers authentication but not LOGIN, or refuses an
    // address beyond ASCII without offering SMTPUTF8, is named as such);
    // the text never holds the password.
    QString send(const MailMessage& message);

    // Whether address can go into an SMTP command and a header line: it must
    // hold no control character (a line break would end the command and start
    // another one).
    static bool canCarry(const QString& address);

private:
    MailSettings m_settings;
};

} // namespace kavrel::mail
