// The account e-mail: the HTML document line by line, the message as the
// test mail server received it (structure, headers, body byte for byte), and
// what a failed delivery leaves, against a real SMTP server with STARTTLS and
// AUTH LOGIN.

#include "accounts/accountmail.h"
#include "base/usererror.h"
#include "failingdelivery.h"
#include "mail/mailmessage.h"
#include "mail/mailsettings.h"
#include "mail/smtpclient.h"
#include "maildrop.h"
#include "support/testdatabase.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using namespace kavrel;
using test::MailDrop;
using test::ReceivedMail;

namespace {

// Checks the account mail on two levels: the text AccountMail builds, compared in memory, and the
// same text after a trip through SmtpClient and the test server, read back through MailDrop. Both
// comparisons measure against expectedDocument(), so a wording change in the mail has to be
// repeated there. The two delivery tests start from testMail() and send to a recipient made unique
// for the run, because that address is how drop.to() picks out their own mail. The last test makes
// the delivery fail and looks at what the message and the account object still hold.
const QString site = QStringLiteral("https://www.kavrel.example/");

// The document as it must read, written out here line by line: `shown` is
// the address as the HTML must show it (escaped).
QByteArray expectedDocument(const QString& logo, const QString& shown, const QString& password)
{
    // Each entry is one line of the mail. Adjacent literals inside one QStringLiteral join into a
    // single line, so a wrap in the source adds no line break to the expected text. Blanks count
    // too: the title ends in one, and the two quoted parts of the DOCTYPE stand without one
    // between them.
    const QStringList lines {
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML "
                       "4.01//EN\"\"http://www.w3.org/TR/1999/REC-html401-19991224/strict.dtd\">"),
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"),
        QStringLiteral("<title>Kavrel - Recovery Password </title>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<div style=\"width: 680px;\"><a href=\"") + site + u'"',
        QStringLiteral("title=\"Kavrel\"><img"),
        QStringLiteral("src=\"") + logo + u'"',
        QStringLiteral("alt=\"Orvanta\" style=\"border: medium none ; margin-bottom: 20px;\"></a>"),
        QStringLiteral("<p style=\"margin-top: 0px; margin-bottom: 20px;\">Dear "
                       "User,<br/><br/>Thanks for using Kavrel. <br>"),
        QStringLiteral("</p>"),
        QStringLiteral("<br>"),
        QStringLiteral("<table"),
        QStringLiteral(
            "style=\"border-top: 1px solid rgb(221, 221, 221); border-left: 1px solid rgb(221, "
            "221, 221); border-collapse: collapse; width: 100%; margin-bottom: 20px;\">"),
        QStringLiteral("<thead> <tr>"),
        QStringLiteral("<td"),
        QStringLiteral("style=\"border-right: 1px solid rgb(221, 221, 221); border-bottom: 1px "
                       "solid rgb(221, 221, 221); padding: 7px; font-size: 12px; background-color: "
                       "rgb(239, 239, 239); font-weight: bold; text-align: left; color: rgb(34, "
                       "34, 34);\">Here is your login credentials:</td>"),
        QStringLiteral("</tr>"),
        QStringLiteral("</thead> <tbody>"),
        QStringLiteral("<tr>"),
        QStringLiteral("<td><br>"),
        QStringLiteral("<br>"),
        QStringLiteral("Email:") + shown + QStringLiteral("<br>"),
        QStringLiteral("Password:") + password + QStringLiteral("<br>"),
        QStringLiteral("<br>"),
        QStringLiteral("</td>"),
        QStringLiteral("</tr>"),
        QStringLiteral("</tbody>"),
        QStringLiteral("</table>"),
        QStringLiteral("<br>"),
        QStringLiteral("<br>"),
        QStringLiteral("<p style=\"margin-top: 0px; margin-bottom: 20px;\">Please reply to this "
                       "e-mail if you have any questions.</p>"),
        QStringLiteral("</div>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
    // Catches a line lost or added while editing, in builds where Q_ASSERT is active. The order
    // matters as well as the number: document() takes the first 14 entries, up to the <br> before
    // the table, as the header.
    Q_ASSERT(lines.size() == 37);
    // join() puts CRLF between the 37 lines, which makes 36. The two at the end close the last
    // line and add an empty one, so the document holds 38 CRLFs.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")).toUtf8();
}

// The test server's mail settings, as the test command wrote them.
QMap<QString, QString> testMail()
{
    // Works on a copy of the server's settings, so the changes below stay with the caller's map.
    QMap<QString, QString> mail = test::TestDatabase::serverSettings().mail;
    // A fixed site address makes the link in the expected document predictable, whatever the test
    // command configured.
    mail.insert(QStringLiteral("SiteAddress"), site);
    // Without this key the settings fall back to the logo under the site address, the default that
    // document() checks in its first row.
    mail.remove(QStringLiteral("LogoImageAddress"));
    return mail;
}

// A quoted local part may hold every character that is markup in HTML.
const QString specialsLocalPart = QStringLiteral("\"<b>&\\\"me\\\"\"");
// Quotes, angle brackets and the ampersand become entities, while the backslash stays as it is: \"
// in the address reads \&quot; here.
const QString specialsShown = QStringLiteral("&quot;&lt;b&gt;&amp;\\&quot;me\\&quot;&quot;");
// The same, open for a word that makes the address unique.
const QString specialsOpening = QStringLiteral("\"<b>&\\\"me\\\".");
// Lacks the closing &quot;, which the data row supplies separately, since the unique word has to
// go in before it.
const QString specialsShownOpening = QStringLiteral("&quot;&lt;b&gt;&amp;\\&quot;me\\&quot;.");

} // namespace

// Qt Test runs the slots in the order declared here and calls a test once for each row of the
// _data slot that bears its name. Only the tests from receivedMessage() on need the mail server.
class TestAccountMail : public QObject {
    Q_OBJECT

private slots:
    void document_data();
    void document();
    void receivedMessage_data();
    void receivedMessage();
    void failedSendForgetsThePassword();
};

void TestAccountMail::document_data()
{
    // The address goes in as typed, and "shown" is the same address with its HTML characters
    // escaped. The two are equal for a plain address.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    // Empty means the setting is left out of the map altogether, which is how a row asks for the
    // default logo.
    QTest::addColumn<QString>("logoSetting");
    QTest::addColumn<QString>("logo");
    QTest::newRow("plain address, default logo")
        << QStringLiteral("me@fleet.example") << QStringLiteral("me@fleet.example") << QString()
        << site + QStringLiteral("images/logoauto.png");
    // Escaped, the address reads in the e-mail exactly as typed.
    QTest::newRow("quoted local part with HTML specials")
        << specialsLocalPart + QStringLiteral("@fleet.example")
        << specialsShown + QStringLiteral("@fleet.example") << QString()
        << site + QStringLiteral("images/logoauto.png");
    // A configured logo address is used whole, without the site address in front of it.
    QTest::newRow("logo address of its own")
        << QStringLiteral("me@fleet.example") << QStringLiteral("me@fleet.example")
        << QStringLiteral("https://cdn.kavrel.example/logo.png")
        << QStringLiteral("https://cdn.kavrel.example/logo.png");
}

// Builds the mail from fixed settings and compares the full text, then its header part. send() is
// not called, so the host and the accounts in the map are only there to fill the settings.
void TestAccountMail::document()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QFETCH(QString, logoSetting);
    QFETCH(QString, logo);
    QMap<QString, QString> mail { { QStringLiteral("IdSMTP1Host"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("IdSMTP1Username"), QStringLiteral("relay@kavrel.example") },
        { QStringLiteral("lMessageFromAddress"), QStringLiteral("alerts@kavrel.example") },
        { QStringLiteral("SiteAddress"), site } };
    // Inserted only when the row has a value, so that the default is tested with the key absent
    // rather than present and empty.
    if (!logoSetting.isEmpty())
        mail.insert(QStringLiteral("LogoImageAddress"), logoSetting);
    accounts::AccountMail account(mail::MailSettings::fromInstallation(mail));
    account.FEUser = QStringLiteral("Email:") + address;
    account.FEPassword = QStringLiteral("Password:Ab3_xyZ9kLmN");

    const QByteArray expected = expectedDocument(logo, shown, QStringLiteral("Ab3_xyZ9kLmN"));
    QCOMPARE(account.EmailMsg().toUtf8(), expected);
    // HeaderAlert is the first 14 lines.
    qsizetype end = 0;
    // Each turn moves end just past the next CRLF, so after 14 turns it is the length of the first
    // 14 lines with their line ends, and left(end) cuts exactly there.
    for (int line = 0; line < 14; ++line)
        end = expected.indexOf("\r\n", end) + 2;
    QCOMPARE(account.HeaderAlert().toUtf8(), expected.left(end));
}

void TestAccountMail::receivedMessage_data()
{
    // The address is opening, a word no other test uses, closing, then the
    // domain; shownOpening and shownClosing are how the HTML must show them.
    QTest::addColumn<QString>("opening");
    // Needed for a quoted local part, whose closing quote must follow the unique word. Plain
    // addresses leave it empty.
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QString>("shownOpening");
    QTest::addColumn<QString>("shownClosing");
    QTest::newRow("plain address")
        << QStringLiteral("driver.") << QString() << QStringLiteral("driver.") << QString();
    QTest::newRow("quoted local part with HTML specials")
        << specialsOpening << QStringLiteral("\"") << specialsShownOpening
        << QStringLiteral("&quot;");
    // Beyond ASCII: the envelope announces SMTPUTF8, the header carries the
    // address in UTF-8, the HTML shows it as it is.
    QTest::newRow("local part beyond ASCII")
        << QStringLiteral("jos\u00e9.\u00fc\u03b2\u4e2d.") << QString()
        << QStringLiteral("jos\u00e9.\u00fc\u03b2\u4e2d.") << QString();
}

// Sends one mail through the real client and then checks it from the outside in: envelope,
// headers, parts, and the credentials a reader would take from it.
void TestAccountMail::receivedMessage()
{
    QFETCH(QString, opening);
    QFETCH(QString, closing);
    QFETCH(QString, shownOpening);
    QFETCH(QString, shownClosing);
    const MailDrop drop;
    // Only the part before the @ is used, so the word can be set inside a quoted local part and
    // the domain added afterwards.
    const QString word = MailDrop::uniqueAddress(QStringLiteral("x")).section(u'@', 0, 0);
    const QString address = opening + word + closing + QStringLiteral("@fleet.example");
    const QString shown = shownOpening + word + shownClosing + QStringLiteral("@fleet.example");
    const QMap<QString, QString> mail = testMail();
    const mail::MailSettings settings = mail::MailSettings::fromInstallation(mail);
    mail::SmtpClient IdSMTP1;
    mail::MailMessage lMessage;

    // Taken before sending, as the lower bound for the Date header below.
    const QDateTime before = QDateTime::currentDateTime();
    // The AccountMail is a temporary and gone after this statement. The message belongs to the
    // test, which is why its parts can still be examined.
    accounts::AccountMail(settings).send(
        IdSMTP1, lMessage, address, QStringLiteral("Pw4_Test_9876"));
    QVERIFY(lMessage.parts().isEmpty()); // the password in clear is not kept

    const QList<ReceivedMail> received = drop.to(address);
    // Exactly one mail, so a repeated delivery fails here as well as a lost one.
    QCOMPARE(received.size(), 1);
    const ReceivedMail& m = received.first();
    QCOMPARE(m.mailFrom, settings.fromAddress);
    QCOMPARE(m.rcptTos, QStringList { address });
    // The two encodings agree only for pure ASCII: é is one byte in Latin-1 and two in UTF-8, so a
    // single such letter makes them differ.
    const bool ascii = address.toLatin1() == address.toUtf8();
    // Holds in both directions: the option must be announced for an address beyond ASCII and must
    // be absent for any other.
    QCOMPARE(m.mailOptions.contains(QStringLiteral("SMTPUTF8")), !ascii);

    // The headers, each once.
    for (const char* name :
        { "From", "To", "Subject", "Date", "Message-ID", "MIME-Version", "Content-Type" })
        QVERIFY2(m.message.values(name).size() == 1, name);
    QCOMPARE(QString::fromUtf8(m.message.value("From")), settings.fromAddress);
    QCOMPARE(QString::fromUtf8(m.message.value("To")), address);
    QCOMPARE(m.message.value("Subject"), QByteArray("Account Data"));
    QCOMPARE(m.message.value("MIME-Version"), QByteArray("1.0"));
    const QDateTime date
        = QDateTime::fromString(QString::fromLatin1(m.message.value("Date")), Qt::RFC2822Date);
    QVERIFY2(date.isValid(), m.message.value("Date").constData());
    // The header carries whole seconds, so a mail sent at 10:00:05.9 says 10:00:05 and may seem
    // older than the start of the test. Each side therefore has a second of tolerance.
    QVERIFY(date.secsTo(before) <= 1 && date.secsTo(QDateTime::currentDateTime()) >= -1);
    // Anchored at both ends: 32 lower-case hexadecimal digits, then the domain, which the settings
    // in use must yield as kavrel.example.
    QVERIFY(QRegularExpression(QStringLiteral("^<[0-9a-f]{32}@kavrel\\.example>$"))
                .match(QString::fromLatin1(m.message.value("Message-ID")))
                .hasMatch());

    // A top-level multipart/alternative of two text parts, in this order.
    QCOMPARE(m.message.mediaType(), QByteArray("multipart/alternative"));
    QVERIFY(!m.message.parameter("Content-Type", "boundary").isEmpty());
    QCOMPARE(m.parts.size(), 2);
    QCOMPARE(m.parts.at(0).value("Content-Type"), QByteArray("text/plain"));
    // The plain-text alternative is present but empty. The content is in the HTML part alone.
    QCOMPARE(m.parts.at(0).body, QByteArray());
    QCOMPARE(m.parts.at(1).value("Content-Type"), QByteArray("text/html"));
    QCOMPARE(m.parts.at(1).body,
        expectedDocument(settings.logoImageAddress, shown, QStringLiteral("Pw4_Test_9876")));
    // Compared with the address as typed, not with its escaped form: what is read back from the
    // mail must be usable for signing in.
    QCOMPARE(m.credential(QStringLiteral("Email:")), address);

    // This is the password of the SMTP account, which must not show up anywhere in the mail. The
    // user's own password is a different one and does belong in it.
    QVERIFY(!m.raw.contains(settings.password.toUtf8()));
}

// A failed send keeps nothing of the message either: the password in clear
// is gone. (The failures themselves are the mail client's: tests/mail.)
void TestAccountMail::failedSendForgetsThePassword()
{
    const MailDrop drop;
    QMap<QString, QString> mail = testMail();
    // Set up before the map is turned into settings below, and it also names the domain for the
    // recipient.
    const test::FailingDelivery failure(QStringLiteral("credentials refused"), mail);
    const QString address = MailDrop::uniqueAddress(QStringLiteral("driver"), failure.domain());
    mail::SmtpClient IdSMTP1;
    mail::MailMessage lMessage;
    // A named object here, unlike in receivedMessage(), because its password field is read after
    // send() has thrown.
    accounts::AccountMail account(mail::MailSettings::fromInstallation(mail));

    QVERIFY_THROWS_EXCEPTION(
        UserError, account.send(IdSMTP1, lMessage, address, QStringLiteral("Pw4_Test_9876")));
    // Nothing may have reached the server, so the emptied message below is the result of a failure
    // and not of a delivery.
    QVERIFY(drop.to(address).isEmpty());
    QVERIFY(lMessage.parts().isEmpty());
    QCOMPARE(account.FEPassword, QString());
}

// Runs on a QCoreApplication, so this test needs no display.
QTEST_GUILESS_MAIN(TestAccountMail)
#include "tst_accountmail.moc"
