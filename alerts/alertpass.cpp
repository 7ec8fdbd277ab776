/*
 * Takes the groups with due items one at a time, in key order, and turns each into at most one
 * e-mail. run() reads the due items once to find the groups, then counts what runGroup() returns
 * for each. runGroup() claims the group, reads its items again, sends, records and gives the claim
 * back, in that order. A UserError raised inside runGroup() becomes a Failed outcome, so the pass
 * goes on with the next group.
 */
#include "alertpass.h"

#include "alertmessage.h"

#include "base/usererror.h"
#include "data/alertstore.h"
#include "mail/mailmessage.h"

#include <QTextStream>

#include <map>

namespace kavrel::alerts {

namespace {

QString itemCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count);
}

} // namespace

QString PassSummary::text() const
{
    // Sent and failed need not add up to the groups, as a skipped group counts in neither: 3
    // groups with 2 sent and 1 skipped give "pass: 3 groups with due items, 2 sent, 0 failed".
    return QStringLiteral("pass: %1 with due items, %2 sent, %3 failed%4")
        .arg(groups == 1 ? QStringLiteral("1 group") : QStringLiteral("%1 groups").arg(groups))
        .arg(sent)
        .arg(failed)
        .arg(stopped ? QStringLiteral(", stopped") : QString());
}

namespace {

QList<Notice> notices(const QList<data::DueItem>& items)
{
    // A copy in the store's order; the caller keeps the original list, which recordNotices() needs
    // after the send.
    QList<Notice> result;
    for (const data::DueItem& item : items)
        result << Notice { item.item, item.rowKey, item.registrationNumber, item.expiry,
            item.insurer, item.broker };
    return result;
}

// What a dry run shows of a message: its envelope, subject and text part.
void describe(QTextStream& out, qint64 group, const mail::MailMessage& message)
{
    out << "group " << group << "\n";
    out << "To: " << message.recipients().join(QStringLiteral(", ")) << "\n";
    out << "Subject: " << message.subject() << "\n";
    for (const mail::MailMessage::Part& part : message.parts()) {
        // A prefix match, so parameters after the type do not matter; the HTML part is left out.
        if (part.contentType.startsWith(QLatin1String("text/plain")))
            out << part.body << "\n";
    }
    out << Qt::flush;
}

} // namespace

// The store and the log are held by reference and must outlive the pass.
AlertPass::AlertPass(
    data::AlertStore& store, mail::MailSettings mailSettings, Send send, QTextStream& log)
    : m_store(store)
    , m_mailSettings(std::move(mailSettings))
    , m_send(std::move(send))
    , m_log(log)
{
}

PassSummary AlertPass::run(const std::atomic_bool* stop)
{
    PassSummary summary;
    const QDate today = m_store.today();
    // The groups with due items, in key order; each group's items are read
    // again once it is claimed.
    std::map<qint64, qsizetype> groups;
    // Items of the groups 7, 3 and 7 give {3: 1, 7: 2}. The counts serve only the log line of a
    // stopped pass. An error here leaves run(), since no group has been taken up yet.
    for (const data::DueItem& item : m_store.dueItems(today))
        ++groups[item.group];
    for (const auto& [group, count] : groups) {
        // Tested before the group is counted, so the group named in the log is not in the summary.
        if (stop && stop->load()) {
            summary.stopped = true;
            m_log << "stopping: " << itemCount(count) << " of group " << group
                  << " and the groups after it wait for the next pass\n"
                  << Qt::flush;
            break;
        }
        ++summary.groups;
        switch (runGroup(group, today)) {
        case Outcome::Sent:
            ++summary.sent;
            break;
        case Outcome::Failed:
            ++summary.failed;
            break;
        case Outcome::Skipped:
            break;
        }
    }
    return summary;
}

AlertPass::Outcome AlertPass::runGroup(qint64 group, const QDate& today)
{
    m_log << "group " << group << ": ";
    // Ends the line begun above; each return goes through it, so a group gets one whole line.
    const auto outcome = [this](Outcome result, const QString& text) {
        m_log << text << "\n" << Qt::flush;
        return result;
    };
    // Declared outside the try, so that the handler knows whether there is a claim to give back.
    bool claimed = false;
    QString items; // the count of the group's items, once read
    try {
        claimed = m_store.claimGroup(group);
        if (!claimed)
            return outcome(Outcome::Skipped, QStringLiteral("taken by another instance"));
        const QList<data::DueItem> due = m_store.dueItems(group, today);
        // Stays Skipped when nothing is due, nobody can receive it or the run is dry; only a
        // recorded send changes it.
        Outcome result = Outcome::Skipped;
        QString text;
        if (due.isEmpty()) {
            text = QStringLiteral("nothing due any more");
        } else {
            const QStringList recipients = m_store.recipients(group);
            items = itemCount(due.size()) + QStringLiteral(", ");
            text = items;
            if (recipients.isEmpty()) {
                // Its flags stay as they are: the notices go out once the
                // group has a confirmed user.
                text += QStringLiteral("not sent: the group has no confirmed user");
            } else {
                const mail::MailMessage message
                    = alertMessage(notices(due), today, recipients, m_mailSettings);
                if (m_dryRun) {
                    describe(*m_dryRun, group, message);
                    text += QStringLiteral("not sent (dry run)");
                } else {
                    // If the send throws, nothing is recorded and the flags stay. The list
                    // recorded is the one the message was built from, not a new reading.
                    const QString messageId = m_send(message);
                    m_store.recordNotices(due, recipients, messageId);
                    result = Outcome::Sent;
                    text += QStringLiteral("sent to %1 as %2")
                                .arg(recipients.size() == 1
                                        ? QStringLiteral("1 recipient")
                                        : QStringLiteral("%1 recipients").arg(recipients.size()),
                                    messageId);
                }
            }
        }
        m_store.releaseGroup(group);
        return outcome(result, text);
    } catch (const UserError& error) {
        if (claimed) {
            try {
                // Needs its own try: an error thrown from this handler would leave runGroup() and
                // end the whole pass.
                m_store.releaseGroup(group);
            } catch (const UserError&) {
                // A lost session released it.
            }
        }
        return outcome(Outcome::Failed, items + QStringLiteral("failed: ") + error.text());
    }
}

} // namespace kavrel::alerts
