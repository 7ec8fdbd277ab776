#pragma once

#include "mail/mailsettings.h"

#include <atomic>

class QTextStream;

namespace kavrel::data {
class AlertStore;
}

namespace kavrel::mail {
class SmtpClient;
}

namespace kavrel::alerts {

// Sends the account e-mails the clients asked for: a registration's first
// password, a recovery's new one. The service makes each password, mails it
// (the account e-mail, the same document a superuser's new user gets), and
// only once the relay accepted it stores its hash as the user's password.
// A request whose e-mail failed is finished with the reason, which the
// asking client shows; its user keeps the password stored before. A
// request is claimed first, so that two instances never send one twice.
//
// Logs one line per request: its key, its kind, the outcome; never a
// password, never an address.
class AccountMailPass {
public:
    AccountMailPass(data::AlertStore& store, mail::MailSettings mailSettings, int bcryptCost,
        mail::SmtpClient& smtp, QTextStream& log);

    // Sends every waiting request; stop, when given and set, ends it before
    // the next one. Answers whether every request went through. Throws
    // DatabaseError when the requests cannot be read at all.
    bool run(const std::atomic_bool* stop = nullptr);

private:
    data::AlertStore& m_store;
    mail::MailSettings m_mailSettings;
    int m_bcryptCost;
    mail::SmtpClient& m_smtp;
    QTextStream& m_log;
};

} // namespace kavrel::alerts
