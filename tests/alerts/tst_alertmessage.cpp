// The alert e-mail of a group's due items: the days left in words, the
// subject, the order of the notices, and hostile values from the database,
// sent through the test mail server (STARTTLS, AUTH LOGIN) and read back.

#include "alerts/alertmessage.h"
#include "mail/smtpclient.h"
#include "maildrop.h"
#include "support/testdatabase.h"

#include <QRegularExpression>
#include <QTest>

using namespace kavrel;
using alerts::Notice;
using data::AlertItem;
using test::MailDrop;
using test::ReceivedMail;

namespace {

const QDate today(2026, 12, 17);

mail::MailSettings settings(QMap<QString, QString> mail)
{
    mail.insert(QStringLiteral("SiteAddress"), QStringLiteral("https://www.kavrel.example/"));
    return mail::MailSettings::fromInstallation(mail);
}

mail::MailSettings offlineSettings()
{
    return settings({ { QStringLiteral("IdSMTP1Host"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("IdSMTP1Username"), QStringLiteral("relay@kavrel.example") },
        { QStringLiteral("lMessageFromAddress"), QStringLiteral("alerts@kavrel.example") } });
}

// The body of the message's part of that media type, as built.
QString part(const mail::MailMessage& message, const QString& mediaType)
{
    for (const mail::MailMessage::Part& p : message.parts()) {
        if (p.contentType.section(u';', 0, 0) == mediaType)
            return p.body;
    }
    return {};
}

// The notice lines of the plain-text part: everything after the title and
// the blank line below it.
QStringList textLines(const QString& text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.value(1).isEmpty() && lines.size() >= 3 && lines.last().isEmpty())
        return lines.mid(2, lines.size() - 3);
    return { QStringLiteral("unexpected layout:") + text };
}

QString unescaped(QString html)
{
    return html.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// The HTML table's rows, each the text of its cells. A cell must hold text
// only: a value that turned into markup breaks its row apart and shows here.
QList<QStringList> tableRows(const QString& html)
{
    static const QRegularExpression row(
        QStringLiteral("^<tr>(.*)</tr>\r?$"), QRegularExpression::MultilineOption);
    static const QRegularExpression cell(QStringLiteral("<td [^<>]*>([^<>]*)</td>"));
    QList<QStringList> rows;
    for (auto r = row.globalMatch(html); r.hasNext();) {
        const QString cells = r.next().captured(1);
        QStringList texts;
        qsizetype covered = 0;
        for (auto c = cell.globalMatch(cells); c.hasNext();) {
            const QRegularExpressionMatch m = c.next();
            covered += m.capturedLength();
            texts << unescaped(m.captured(1));
        }
        if (covered != cells.size())
            texts = QStringList { QStringLiteral("not plain cells:") + cells };
        rows << texts;
    }
    return rows;
}

Notice notice(AlertItem item, const QString& registration, const QDate& expiry,
    const QString& insurer = {}, const QString& broker = {})
{
    return { item, 1, registration, expiry, insurer, broker };
}

} // namespace

class TestAlertMessage : public QObject {
    Q_OBJECT

private slots:
    void daysLeft_data();
    void daysLeft();
    void subject_data();
    void subject();
    void valuesKeepToOneLine_data();
    void valuesKeepToOneLine();
    void orderAndPolicies();
    void hostileValuesReadBack_data();
    void hostileValuesReadBack();
};

void TestAlertMessage::daysLeft_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("expiry");
    QTest::addColumn<QString>("text");
    QTest::newRow("ten days ahead")
        << today << QDate(2026, 12, 27) << QStringLiteral("expires in 10 days");
    QTest::newRow("two days ahead")
        << today << QDate(2026, 12, 19) << QStringLiteral("expires in 2 days");
    QTest::newRow("one day ahead")
        << today << QDate(2026, 12, 18) << QStringLiteral("expires tomorrow");
    QTest::newRow("this day") << today << today << QStringLiteral("expires today");
    QTest::newRow("one day past") << today << QDate(2026, 12, 16)
                                  << QStringLiteral("expired yesterday");
    QTest::newRow("two days past")
        << today << QDate(2026, 12, 15) << QStringLiteral("expired 2 days ago");
    // Counted in calendar days across the year's end and a leap day.
    QTest::newRow("into the next year")
        << QDate(2026, 12, 30) << QDate(2027, 1, 2) << QStringLiteral("expires in 3 days");
    QTest::newRow("over a leap day")
        << QDate(2028, 3, 1) << QDate(2028, 2, 27) << QStringLiteral("expired 3 days ago");
}

void TestAlertMessage::daysLeft()
{
    QFETCH(QDate, today);
    QFETCH(QDate, expiry);
    QFETCH(QString, text);
    const mail::MailMessage message = alerts::alertMessage(
        { notice(AlertItem::Inspection, QStringLiteral("B 12 KAV"), expiry) }, today,
        { QStringLiteral("fleet@fleet.example") }, offlineSettings());
    const QString date = expiry.toString(Qt::ISODate);
    QCOMPARE(textLines(part(message, QStringLiteral("text/plain"))),
        QStringList {
            QStringLiteral("B 12 KAV: Inspection ") + date + QStringLiteral(", ") + text });
    QCOMPARE(tableRows(part(message, QStringLiteral("text/html"))).value(1),
        (QStringList { QStringLiteral("B 12 KAV"), QStringLiteral("Inspection"), date, text,
            QString(), QString() }));
}

void TestAlertMessage::subject_data()
{
    // Items whose date is past, and items whose date is today or later.
    QTest::addColumn<int>("expired");
    QTest::addColumn<int>("upcoming");
    QTest::addColumn<QString>("subject");
    QTest::newRow("one item") << 0 << 1 << QStringLiteral("Kavrel Alerts: 1 item expires soon");
    QTest::newRow("several items")
        << 0 << 3 << QStringLiteral("Kavrel Alerts: 3 items expire soon");
    // Past items are not said to expire soon.
    QTest::newRow("one expired") << 1 << 0 << QStringLiteral("Kavrel Alerts: 1 item expired");
    QTest::newRow("several expired") << 2 << 0 << QStringLiteral("Kavrel Alerts: 2 items expired");
    QTest::newRow("one expired, two soon")
        << 1 << 2 << QStringLiteral("Kavrel Alerts: 1 item expired, 2 expire soon");
    QTest::newRow("two expired, one soon")
        << 2 << 1 << QStringLiteral("Kavrel Alerts: 2 items expired, 1 expires soon");
}

void TestAlertMessage::subject()
{
    QFETCH(int, expired);
    QFETCH(int, upcoming);
    QFETCH(QString, subject);
    // The expired ones a day past, the others today (which has not expired
    // yet) and after.
    QList<Notice> notices;
    for (int i = 0; i < expired; ++i)
        notices << notice(
            AlertItem::Vignette, QStringLiteral("B %1 OLD").arg(i), today.addDays(-1));
    for (int i = 0; i < upcoming; ++i)
        notices << notice(AlertItem::Vignette, QStringLiteral("B %1 KAV").arg(i), today.addDays(i));
    const QStringList recipients { QStringLiteral("a@fleet.example"),
        QStringLiteral("b@fleet.example") };
    const mail::MailSettings mailSettings = offlineSettings();
    const mail::MailMessage message
        = alerts::alertMessage(notices, today, recipients, mailSettings);
    QCOMPARE(message.subject(), subject);
    QCOMPARE(message.fromAddress(), mailSettings.fromAddress);
    QCOMPARE(message.recipients(), recipients);
    QCOMPARE(textLines(part(message, QStringLiteral("text/plain"))).size(), expired + upcoming);
}

void TestAlertMessage::valuesKeepToOneLine_data()
{
    // A value as the database may hold it (typed or imported before the
    // windows refused such text), and how both parts show it.
    QTest::addColumn<QString>("registration");
    QTest::addColumn<QString>("insurer");
    QTest::addColumn<QString>("broker");
    QTest::addColumn<QStringList>("shown"); // registration, insurer, broker
    QTest::newRow("line break in the insurer")
        << QStringLiteral("B 01 KAV") << QStringLiteral("Allianz\r\nTiriac")
        << QStringLiteral("Marsh")
        << QStringList { QStringLiteral("B 01 KAV"), QStringLiteral("Allianz Tiriac"),
               QStringLiteral("Marsh") };
    // The blanks around a break go with it: one blank in all.
    QTest::newRow("blanks around breaks")
        << QStringLiteral("B 02 KAV") << QStringLiteral("Groupama \n\n Asigurari")
        << QStringLiteral("Ana\tPop")
        << QStringList { QStringLiteral("B 02 KAV"), QStringLiteral("Groupama Asigurari"),
               QStringLiteral("Ana Pop") };
    // Nothing is added at either end, and blanks typed inside stay.
    QTest::newRow("breaks at the ends")
        << QStringLiteral("\nB  03 KAV\n") << QStringLiteral("\r\nOmniasig")
        << QStringLiteral("Marsh \t")
        << QStringList { QStringLiteral("B  03 KAV"), QStringLiteral("Omniasig"),
               QStringLiteral("Marsh") };
    // Other control characters and the Unicode line separators.
    QTest::newRow("escape, form feed and separators")
        << QStringLiteral("B\u001b04 KAV") << QStringLiteral("Euroins\u2028Romania")
        << QStringLiteral("A\fB\u2029C")
        << QStringList { QStringLiteral("B 04 KAV"), QStringLiteral("Euroins Romania"),
               QStringLiteral("A B C") };
}

// A line break in a value does not break the text part's layout (one line
// per notice) nor the table's (one row per notice, on one line).
void TestAlertMessage::valuesKeepToOneLine()
{
    QFETCH(QString, registration);
    QFETCH(QString, insurer);
    QFETCH(QString, broker);
    QFETCH(QStringList, shown);
    const mail::MailMessage message = alerts::alertMessage(
        { notice(AlertItem::Casco, registration, QDate(2026, 12, 20), insurer, broker) }, today,
        { QStringLiteral("fleet@fleet.example") }, offlineSettings());
    QCOMPARE(textLines(part(message, QStringLiteral("text/plain"))),
        QStringList { shown[0] + QStringLiteral(": Casco 2026-12-20, expires in 3 days; insurer ")
            + shown[1] + QStringLiteral("; broker ") + shown[2] });
    QCOMPARE(tableRows(part(message, QStringLiteral("text/html"))).value(1),
        (QStringList { shown[0], QStringLiteral("Casco"), QStringLiteral("2026-12-20"),
            QStringLiteral("expires in 3 days"), shown[1], shown[2] }));
}

// By expiry date, then registration number, whatever order the notices came
// in; only the items that have them show an insurer and a broker.
void TestAlertMessage::orderAndPolicies()
{
    const QList<Notice> notices {
        notice(AlertItem::Vignette, QStringLiteral("CJ 07 ZED"), QDate(2026, 12, 20)),
        notice(AlertItem::Casco, QStringLiteral("B 99 ABC"), QDate(2026, 12, 24),
            QStringLiteral("Omniasig"), QStringLiteral("Marsh")),
        notice(AlertItem::Kit, QStringLiteral("AB 01 XYZ"), QDate(2026, 12, 20)),
        notice(AlertItem::Insurance, QStringLiteral("TM 55 RUN"), QDate(2026, 12, 14),
            QStringLiteral("Allianz"), QStringLiteral("Ana Pop")),
        notice(AlertItem::Warranty, QStringLiteral("B 99 ABC"), QDate(2026, 12, 20)),
    };
    const mail::MailMessage message = alerts::alertMessage(
        notices, today, { QStringLiteral("fleet@fleet.example") }, offlineSettings());
    QCOMPARE(textLines(part(message, QStringLiteral("text/plain"))),
        (QStringList {
            QStringLiteral("TM 55 RUN: Insurance 2026-12-14, expired 3 days ago; insurer Allianz; "
                           "broker Ana Pop"),
            QStringLiteral("AB 01 XYZ: First-aid kit 2026-12-20, expires in 3 days"),
            QStringLiteral("B 99 ABC: Warranty 2026-12-20, expires in 3 days"),
            QStringLiteral("CJ 07 ZED: Vignette 2026-12-20, expires in 3 days"),
            QStringLiteral("B 99 ABC: Casco 2026-12-24, expires in 7 days; insurer Omniasig; "
                           "broker Marsh"),
        }));
    QCOMPARE(tableRows(part(message, QStringLiteral("text/html"))),
        (QList<QStringList> {
            { QStringLiteral("Registration number"), QStringLiteral("Item"),
                QStringLiteral("Expiry date"), QStringLiteral("Days"), QStringLiteral("Insurer"),
                QStringLiteral("Broker") },
            { QStringLiteral("TM 55 RUN"), QStringLiteral("Insurance"),
                QStringLiteral("2026-12-14"), QStringLiteral("expired 3 days ago"),
                QStringLiteral("Allianz"), QStringLiteral("Ana Pop") },
            { QStringLiteral("AB 01 XYZ"), QStringLiteral("First-aid kit"),
                QStringLiteral("2026-12-20"), QStringLiteral("expires in 3 days"), QString(),
                QString() },
            { QStringLiteral("B 99 ABC"), QStringLiteral("Warranty"), QStringLiteral("2026-12-20"),
                QStringLiteral("expires in 3 days"), QString(), QString() },
            { QStringLiteral("CJ 07 ZED"), QStringLiteral("Vignette"), QStringLiteral("2026-12-20"),
                QStringLiteral("expires in 3 days"), QString(), QString() },
            { QStringLiteral("B 99 ABC"), QStringLiteral("Casco"), QStringLiteral("2026-12-24"),
                QStringLiteral("expires in 7 days"), QStringLiteral("Omniasig"),
                QStringLiteral("Marsh") },
        }));
}

void TestAlertMessage::hostileValuesReadBack_data()
{
    // Each value as typed, and how the HTML must hold it.
    QTest::addColumn<QString>("registration");
    QTest::addColumn<QString>("insurer");
    QTest::addColumn<QString>("broker");
    QTest::addColumn<QStringList>("escaped");
    QTest::newRow("script element")
        << QStringLiteral("<script>alert(1)</script>") << QStringLiteral("Allianz")
        << QStringLiteral("Marsh")
        << QStringList { QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;") };
    QTest::newRow("attribute break-out")
        << QStringLiteral("B 01 KAV") << QStringLiteral("\"><img src=x onerror=alert(1)>")
        << QStringLiteral("'><b>bold</b>")
        << QStringList { QStringLiteral("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"),
               QStringLiteral("'&gt;&lt;b&gt;bold&lt;/b&gt;") };
    // An entity typed as text stays text: it must not read as "&".
    QTest::newRow("entity typed as text")
        << QStringLiteral("B &amp; 02") << QStringLiteral("Fi&lt;i") << QStringLiteral("&#60;")
        << QStringList { QStringLiteral("B &amp;amp; 02"), QStringLiteral("Fi&amp;lt;i"),
               QStringLiteral("&amp;#60;") };
    // Beyond ASCII, and long enough to need more than one encoded line.
    QTest::newRow("beyond ASCII, long")
        << QStringLiteral("\u0218T 03 \u00c4\u00d6\u00dc")
        << QStringLiteral("Asigur\u0103ri ") + QString(120, u'\u0103')
        << QStringLiteral("\u4e2d\u6587 = broker")
        << QStringList { QStringLiteral("\u0218T 03 \u00c4\u00d6\u00dc") };
}

// Values from the database, and the installation's addresses, go through the
// real server and read back exactly as typed: in the text part as they are,
// in the HTML part escaped and never as markup, and in no header.
void TestAlertMessage::hostileValuesReadBack()
{
    QFETCH(QString, registration);
    QFETCH(QString, insurer);
    QFETCH(QString, broker);
    QFETCH(QStringList, escaped);
    const MailDrop drop;
    QMap<QString, QString> mail = test::TestDatabase::serverSettings().mail;
    mail.insert(QStringLiteral("LogoImageAddress"),
        QStringLiteral("https://cdn.kavrel.example/logo.png?a=1&b=\"><script>x</script>"));
    const mail::MailSettings mailSettings = settings(mail);
    const QString address = MailDrop::uniqueAddress(QStringLiteral("fleet"));
    const QDate expiry(2026, 12, 20);
    const mail::MailMessage message = alerts::alertMessage(
        { notice(AlertItem::Insurance, registration, expiry, insurer, broker) }, today, { address },
        mailSettings);
    mail::SmtpClient client;
    client.configure(mailSettings);
    client.send(message);

    const QList<ReceivedMail> received = drop.to(address);
    QCOMPARE(received.size(), 1);
    const ReceivedMail& m = received.first();
    QCOMPARE(m.message.value("Subject"), QByteArray("Kavrel Alerts: 1 item expires soon"));
    const QByteArray head = m.raw.left(m.raw.indexOf("\r\n\r\n"));
    QVERIFY(!head.contains(registration.toUtf8()));
    QCOMPARE(m.message.mediaType(), QByteArray("multipart/alternative"));
    QCOMPARE(m.parts.size(), 2);
    QCOMPARE(m.parts.at(0).value("Content-Type"), QByteArray("text/plain; charset=utf-8"));
    QCOMPARE(m.parts.at(1).value("Content-Type"), QByteArray("text/html; charset=utf-8"));
    for (const ReceivedMail::Entity& p : m.parts) {
        // Short lines of ASCII, whatever the values held.
        for (const QByteArray& line : p.body.split('\n')) {
            QVERIFY2(line.size() <= 78, line.constData());
            for (const char c : line)
                QVERIFY2(uchar(c) < 0x80, line.constData());
        }
    }

    const QString text = QString::fromUtf8(m.parts.at(0).decodedBody());
    QCOMPARE(textLines(text),
        QStringList { registration
            + QStringLiteral(": Insurance 2026-12-20, expires in 3 days; "
                             "insurer ")
            + insurer + QStringLiteral("; broker ") + broker });

    const QString html = QString::fromUtf8(m.parts.at(1).decodedBody());
    for (const QString& form : std::as_const(escaped))
        QVERIFY2(html.contains(u'>' + form + QStringLiteral("</td>")), qPrintable(form));
    QCOMPARE(tableRows(html).value(1),
        (QStringList { registration, QStringLiteral("Insurance"), QStringLiteral("2026-12-20"),
            QStringLiteral("expires in 3 days"), insurer, broker }));
    // Markup appears only where the message puts it.
    QVERIFY(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QStringLiteral("<img src=x"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QStringLiteral("<b>")));
    const QRegularExpressionMatch logo
        = QRegularExpression(QStringLiteral("<a href=\"([^\"<>]*)\" title=\"Kavrel\"><img "
                                            "src=\"([^\"<>]*)\" alt=\"Kavrel\""))
              .match(html);
    QVERIFY(logo.hasMatch());
    QCOMPARE(unescaped(logo.captured(1)), mailSettings.siteAddress);
    QCOMPARE(unescaped(logo.captured(2)), mailSettings.logoImageAddress);
}

QTEST_GUILESS_MAIN(TestAlertMessage)
#include "tst_alertmessage.moc"
