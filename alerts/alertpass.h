#pragma once

#include "mail/mailsettings.h"

#include <QDate>
#include <QString>

#include <atomic>
#include <functional>

class QTextStream;

namespace kavrel::data {
class AlertStore;
}

namespace kavrel::mail {
class MailMessage;
}

namespace kavrel::alerts {

// What a pass did.
struct PassSummary {
    int groups = 0; // groups with due items that the pass took up
    int sent = 0; // of them, whose message the relay accepted
    int failed = 0; // whose message or record failed; tried again next pass
    bool stopped = false; // asked to stop before the last group

    // Whether every group with due items went through.
    bool complete() const { return failed == 0 && !stopped; }
    // The pass's line of the log.
    QString text() const;
};

// One pass of the alert service over every group: for each group with due
// items, one e-mail to its confirmed users listing them all, then the sent
// flags and the ledger of exactly the items listed.
//
// A group is claimed for the pass (data::AlertStore::claimGroup), so that
// several instances share the groups and never send one twice; its due items
// are read again once claimed. Its notices are recorded in one statement
// right after the relay accepted the message: a crash or a lost connection
// between the two is the one way a notice can go out twice.
//
// A group whose message fails (relay down, refusing, stalled, the database
// gone) keeps its flags and is tried again next pass; the others go on. A
// group without confirmed users gets nothing and keeps its flags.
//
// Logs one line per group to log: its key, its items, the outcome; never a
// password.
class AlertPass {
public:
    // Delivers a message and returns its Message-ID; throws UserError when
    // the relay did not accept it.
    using Send = std::function<QString(const mail::MailMessage&)>;

    AlertPass(
        data::AlertStore& store, mail::MailSettings mailSettings, Send send, QTextStream& log);

    // Writes each group's message to out instead of sending it, and records
    // nothing; none: send.
    void setDryRun(QTextStream* out) { m_dryRun = out; }

    // Runs the pass; stop, when given and set, ends it before the next group
    // (the group being sent is finished). Throws DatabaseError when the due
    // items cannot be read at all.
    PassSummary run(const std::atomic_bool* stop = nullptr);

private:
    enum class Outcome { Sent, Failed, Skipped };
    // The pass's date is every group's "today", a pass over midnight included.
    Outcome runGroup(qint64 group, const QDate& today);

    data::AlertStore& m_store;
    mail::MailSettings m_mailSettings;
    Send m_send;
    QTextStream& m_log;
    QTextStream* m_dryRun = nullptr;
};

} // namespace kavrel::alerts
