// The mail client against a real SMTP server with STARTTLS and AUTH LOGIN:
// the Message-ID it reports, and the failures of delivery.

#include "base/usererror.h"
#include "failingdelivery.h"
#include "mail/mailmessage.h"
#include "mail/mailsettings.h"
#include "mail/smtpclient.h"
#include "maildrop.h"
#include "mailserverprocess.h"
#include "support/testdatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace kavrel;
using test::MailDrop;
using test::ReceivedMail;

namespace {

// The test server's mail settings, as the test command wrote them.
QMap<QString, QString> testMail()
{
    return test::TestDatabase::serverSettings().mail;
}

mail::MailMessage message(const mail::MailSettings& settings, const QString& recipient)
{
    mail::MailMessage m;
    m.setFromAddress(settings.fromAddress);
    m.setRecipients({ recipient });
    m.setSubject(QStringLiteral("Delivery check"));
    m.addPart(QStringLiteral("text/plain"), QStringLiteral("Delivered.\r\n"));
    return m;
}

// Sends through a client configured with settings; the error text, or an
// empty one when the message went.
QString sendOrError(const mail::MailSettings& settings, const QString& recipient)
{
    mail::SmtpClient client;
    client.configure(settings);
    try {
        client.send(message(settings, recipient));
    } catch (const UserError& e) {
        return e.text();
    }
    return {};
}

// A server of its own for one test, with the test account, STARTTLS and the
// options given, keeping its messages in the shared drop; mail is pointed at it.
class ExtraServer {
public:
    ExtraServer(const QStringList& options, QMap<QString, QString>& mail)
    {
        QFile secret(m_folder.filePath(QStringLiteral("smtp-password")));
        if (!secret.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the mail server's password file");
        secret.write(mail.value(QStringLiteral("IdSMTP1Password")).toUtf8());
        secret.close();
        m_process = std::make_unique<test::MailServerProcess>(options
            + QStringList { QStringLiteral("--cert"),
                test::MailServerProcess::tlsFile(QStringLiteral("server.crt")),
                QStringLiteral("--key"),
                test::MailServerProcess::tlsFile(QStringLiteral("server.key")),
                QStringLiteral("--user"), mail.value(QStringLiteral("IdSMTP1Username")),
                QStringLiteral("--password-file"), secret.fileName(), QStringLiteral("--messages"),
                qEnvironmentVariable("KAVREL_TEST_MAIL_DIR") });
        mail.insert(QStringLiteral("IdSMTP1Port"), QString::number(m_process->port()));
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<test::MailServerProcess> m_process;
};

} // namespace

class TestSmtpClient : public QObject {
    Q_OBJECT

private slots:
    void reportsTheMessageId();
    void deliveryFailures_data();
    void deliveryFailures();
    void serverWithoutSmtpUtf8_data();
    void serverWithoutSmtpUtf8();
    void serversSharingTheDropKeepEveryMessage();
};

// The sender records the id it was given: it must be the one on the message
// received, and a new one for every message.
void TestSmtpClient::reportsTheMessageId()
{
    const MailDrop drop;
    const mail::MailSettings settings = mail::MailSettings::fromInstallation(testMail());
    const QString address = MailDrop::uniqueAddress(QStringLiteral("ledger"));
    mail::SmtpClient client;
    client.configure(settings);
    const QString first = client.send(message(settings, address));
    const QString second = client.send(message(settings, address));

    const QList<ReceivedMail> received = drop.to(address);
    QCOMPARE(received.size(), 2);
    QCOMPARE(QString::fromLatin1(received.at(0).message.value("Message-ID")), first);
    QCOMPARE(QString::fromLatin1(received.at(1).message.value("Message-ID")), second);
    QVERIFY(QRegularExpression(QStringLiteral("^<[0-9a-f]{32}@kavrel\\.example>$"))
                .match(first)
                .hasMatch());
    QVERIFY(first != second);
}

void TestSmtpClient::deliveryFailures_data()
{
    QTest::addColumn<QString>("mode");
    for (const QString& mode : test::FailingDelivery::modes())
        QTest::newRow(qPrintable(mode)) << mode;
}

void TestSmtpClient::deliveryFailures()
{
    QFETCH(QString, mode);
    const MailDrop drop;
    QMap<QString, QString> mail = testMail();
    const test::FailingDelivery failure(mode, mail);
    const QString address = MailDrop::uniqueAddress(QStringLiteral("driver"), failure.domain());
    const mail::MailSettings settings = mail::MailSettings::fromInstallation(mail);

    QElapsedTimer clock;
    clock.start();
    const QString error = sendOrError(settings, address);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(error.contains(failure.expectedError()), qPrintable(error));
    QVERIFY(!error.contains(mail.value(QStringLiteral("IdSMTP1Password"))));
    QVERIFY(drop.to(address).isEmpty());
    if (mode == QLatin1String("silent server")) {
        // The time-out of the settings bounds the wait, and nothing shorter.
        const qint64 limit = std::chrono::milliseconds(failure.timeout()).count();
        qInfo("silent server: gave up after %lld ms (time-out %lld ms)", elapsed, limit);
        QVERIFY(elapsed >= limit - 50);
        QVERIFY(elapsed < limit + 2000);
    }
}

void TestSmtpClient::serverWithoutSmtpUtf8_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("ASCII address") << QStringLiteral("driver") << true;
    QTest::newRow("address beyond ASCII") << QStringLiteral("jos\u00e9") << false;
}

// A relay that takes ASCII addresses only: the address beyond ASCII is
// refused, and the error says why instead of the bare reply code.
void TestSmtpClient::serverWithoutSmtpUtf8()
{
    QFETCH(QString, prefix);
    QFETCH(bool, delivered);
    const MailDrop drop;
    QMap<QString, QString> mail = testMail();
    const ExtraServer server({ QStringLiteral("--no-smtputf8") }, mail);
    const QString address = MailDrop::uniqueAddress(prefix);
    const QString error = sendOrError(mail::MailSettings::fromInstallation(mail), address);
    const QList<ReceivedMail> received = drop.to(address);
    QCOMPARE(received.size(), delivered ? 1 : 0);
    if (delivered) {
        QCOMPARE(error, QString());
        QVERIFY(!received.first().mailOptions.contains(QStringLiteral("SMTPUTF8")));
    } else {
        QCOMPARE(error,
            QStringLiteral("The mail server 127.0.0.1 takes addresses in ASCII only (it does not "
                           "offer SMTPUTF8): it refused \"")
                + address + QStringLiteral("\"."));
    }
}

// The tests start servers of their own beside the test command's, all keeping
// their messages in the one drop: none overwrites a message another kept.
void TestSmtpClient::serversSharingTheDropKeepEveryMessage()
{
    const MailDrop drop;
    QMap<QString, QString> own = testMail();
    const ExtraServer server({}, own);
    const QList<QMap<QString, QString>> servers { own, testMail() };
    QStringList addresses;
    for (int round = 0; round < 2; ++round) {
        for (const QMap<QString, QString>& mail : servers) {
            addresses << MailDrop::uniqueAddress(QStringLiteral("shared"));
            QCOMPARE(sendOrError(mail::MailSettings::fromInstallation(mail), addresses.last()),
                QString());
        }
    }
    for (const QString& address : addresses)
        QCOMPARE(drop.to(address).size(), 1);
}

QTEST_GUILESS_MAIN(TestSmtpClient)
#include "tst_smtpclient.moc"
