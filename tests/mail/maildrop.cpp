/*
 * Finds the messages that a mail server left on disk for one address. The constructor fixes the
 * folder from the environment, and each call of to() scans it afresh, pairing a message with the
 * envelope of the same base name, so nothing is cached between calls. uniqueAddress supplies the
 * keys that keep tests apart in the shared folder: a test makes an address, sends to it, then asks
 * for it.
 */
#include "maildrop.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <stdexcept>

namespace kavrel::test {

MailDrop::MailDrop()
    : m_folder(qEnvironmentVariable("KAVREL_TEST_MAIL_DIR"))
{
    if (m_folder.isEmpty() || !QDir(m_folder).exists()) {
        qCritical("KAVREL_TEST_MAIL_DIR does not name the test mail folder: run the tests through "
                  "scripts/test.sh");
        throw std::runtime_error("no test mail folder");
    }
}

QList<ReceivedMail> MailDrop::to(const QString& address) const
{
    QList<ReceivedMail> result;
    const QDir folder(m_folder);
    // The server writes the envelope first and renames the message into
    // place last: a .eml file is always whole.
    const QStringList names
        = folder.entryList({ QStringLiteral("*.eml") }, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // The four characters of ".eml" are cut off: "7.eml" is looked up as "7.json".
        QFile envelopeFile(folder.filePath(name.chopped(4) + QStringLiteral(".json")));
        if (!envelopeFile.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject envelope = QJsonDocument::fromJson(envelopeFile.readAll()).object();
        QStringList recipients;
        for (const QJsonValue& value : envelope.value(QStringLiteral("rcpt_tos")).toArray())
            recipients << value.toString();
        // The comparison is exact, case included, so ask with the same string that was sent to.
        if (!recipients.contains(address))
            continue;
        QFile messageFile(folder.filePath(name));
        if (!messageFile.open(QIODevice::ReadOnly))
            continue;
        ReceivedMail mail = ReceivedMail::parse(messageFile.readAll());
        mail.path = messageFile.fileName();
        mail.mailFrom = envelope.value(QStringLiteral("mail_from")).toString();
        mail.rcptTos = recipients;
        for (const QJsonValue& value : envelope.value(QStringLiteral("mail_options")).toArray())
            mail.mailOptions << value.toString();
        result << mail;
    }
    return result;
}

QString MailDrop::uniqueAddress(const QString& prefix, const QString& domain)
{
    // The process ID separates programs running together, the random number separates runs, and
    // the counter separates calls. With process 812, random number 35 ("z" in base 36) and a first
    // call, the word is "812xzx0".
    static QAtomicInt counter;
    static const quint32 run = QRandomGenerator::system()->generate();
    return QStringLiteral("%1.%2x%3x%4@%5")
        .arg(prefix)
        .arg(QCoreApplication::applicationPid())
        .arg(run, 0, 36)
        .arg(counter.fetchAndAddRelaxed(1))
        .arg(domain);
}

} // namespace kavrel::test
