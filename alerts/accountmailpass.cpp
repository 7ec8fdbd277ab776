/*
 * Works through the waiting account e-mail requests one at a time: claim, make and hash a
 * password, mail it, then finish the request with the hash. The inner try handles a failed e-mail,
 * which finishes the request with the reason. The outer one handles other UserErrors and gives a
 * claimed request back for a later pass.
 */
#include "accountmailpass.h"

#include "accounts/accountmail.h"
#include "accounts/passwordgenerator.h"
#include "accounts/passwordhash.h"
#include "base/usererror.h"
#include "data/alertstore.h"
#include "mail/mailmessage.h"

#include <QTextStream>

namespace kavrel::alerts {

AccountMailPass::AccountMailPass(data::AlertStore& store, mail::MailSettings mailSettings,
    int bcryptCost, mail::SmtpClient& smtp, QTextStream& log)
    : m_store(store)
    , m_mailSettings(std::move(mailSettings))
    , m_bcryptCost(bcryptCost)
    , m_smtp(smtp)
    , m_log(log)
{
}

bool AccountMailPass::run(const std::atomic_bool* stop)
{
    bool allThrough = true;
    for (const data::AccountMailRequest& request : m_store.waitingAccountMail()) {
        // Checked between requests, so a stop never abandons one half done. The answer is then
        // false even if every request so far went through.
        if (stop && stop->load())
            return false;
        m_log << "account e-mail " << request.id << " ("
              << (request.kind == data::AccountMailRequest::Kind::Recovery
                         ? QStringLiteral("recovery")
                         : QStringLiteral("registration"))
              << "): ";
        // Declared outside the try so that its handler can tell how far the request got: claimed
        // decides whether to release it, mailed how the log line reads.
        bool claimed = false;
        bool mailed = false;
        try {
            claimed = m_store.claimAccountMail(request.id);
            if (!claimed) {
                m_log << "taken by another instance\n" << Qt::flush;
                // Leaves allThrough as it is: a request another instance took is no failure of
                // this pass.
                continue;
            }
            const QString password = accounts::GetPassword();
            // Hashed before sending, so a hashing error comes up while no e-mail has gone out yet.
            const QString hash = accounts::hashPassword(password, m_bcryptCost);
            // If finishAccountMail throws inside this block's handler, the outer catch takes over
            // and releases the request.
            try {
                mail::MailMessage message;
                accounts::AccountMail(m_mailSettings)
                    .send(m_smtp, message, request.email, password);
            } catch (const UserError& error) {
                // The user keeps the password stored before; the client
                // that asked shows why.
                m_store.finishAccountMail(request.id, {}, error.text());
                m_log << "failed: " << error.text() << "\n" << Qt::flush;
                allThrough = false;
                continue;
            }
            // Set between sending and storing: should the next call throw, the log says the e-mail
            // went out without its hash being stored.
            mailed = true;
            m_store.finishAccountMail(request.id, hash, QStringLiteral("sent"));
            m_log << "sent\n" << Qt::flush;
        } catch (const UserError& error) {
            // The database failed: the request waits for the next pass,
            // which mails another password if this one went out unstored.
            if (claimed) {
                // A UserError escaping from the release would end the whole loop and leave the
                // remaining requests untried.
                try {
                    m_store.releaseAccountMail(request.id);
                } catch (const UserError&) {
                    // A lost session released it.
                }
            }
            m_log << (mailed ? "sent, but not stored: " : "failed: ") << error.text() << "\n"
                  << Qt::flush;
            allThrough = false;
        }
    }
    return allThrough;
}

} // namespace kavrel::alerts
