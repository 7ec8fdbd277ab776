// kavrel-alertd as a program, against the test database and the test mail
// server: one pass, the running service (woken by a change, stopped by
// SIGTERM), delivery that fails, two instances at once (notices and account
// e-mails), the dry run.

#include "alertserviceprocess.h"
#include "data/settings.h"
#include "failingdelivery.h"
#include "maildrop.h"
#include "support/faultserver.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kavrel;
using test::MailDrop;
using test::TestDatabase;
using ServiceSettings = test::AlertServiceSettings;
using RunningService = test::RunningAlertService;
using Run = test::AlertServiceRun;

namespace {

// A group with a confirmed user at a fresh address and count due items: the
// inspections of as many vehicles, expiring in 3 days with 10 days' notice.
struct Group {
    qint64 id = 0;
    // Unique to each group, so a search of the mail drop by address finds the messages of this
    // group and of no other test or run.
    QString address;
    int items = 0;
};

// Passing confirmed as false gives a group that has due items but nobody to write to. The domain
// is a parameter because a delivery fault may be tied to the recipient's domain.
Group addGroup(const TestDatabase& db, int items,
    const QString& domain = QStringLiteral("fleet.example"), bool confirmed = true)
{
    Group group { db.addGroup(), MailDrop::uniqueAddress(QStringLiteral("alerts"), domain), items };
    const qint64 user = db.addUser(group.id, group.address);
    // The flag is written in either case, so the outcome does not rest on what addUser stores by
    // itself.
    db.exec(QStringLiteral("UPDATE user_table SET confirmed = ? WHERE id_user = ?"),
        { confirmed, user });
    // With items at 0 the loop is skipped: the group has its user but no vehicle, and so nothing
    // due.
    for (int i = 0; i < items; ++i) {
        // The registration is built from the group id and the index: group 7 with two items gets
        // "AL 7 0" and "AL 7 1". dryRunChangesNothing looks for this form in the printed message,
        // so the two must change together.
        const int vehicle
            = db.addVehicle(group.id, QStringLiteral("AL %1 %2").arg(group.id).arg(i));
        // The date comes from the database server's clock. With 3 days left and 10 days' notice,
        // the item stays due even if midnight passes during the test.
        db.exec(QStringLiteral("INSERT INTO inspection_table (id_auto, date_inspection, "
                               "days_before_inspection_expiration_date) VALUES (?, "
                               "current_date + 3, 10)"),
            { vehicle });
    }
    return group;
}

// Sent flags set, and ledger rows, of the group's items.
QPair<int, int> recorded(const TestDatabase& db, const Group& group)
{
    // The inspections carry no group of their own, so they are counted through their vehicle.
    // Reading flags and ledger as a pair shows whether they agree: a group of two items must give
    // (2, 2) once sent and (0, 0) before, while (2, 0) would mean a half-made record.
    return { db.scalar(QStringLiteral("SELECT count(*) FROM inspection_table i JOIN auto_table a "
                                      "USING (id_auto) WHERE a.id_group = ? AND i.sent"),
                   { group.id })
                 .toInt(),
        db.scalar(QStringLiteral("SELECT count(*) FROM kavrel_alerts.notice WHERE id_group = ?"),
              { group.id })
            .toInt() };
}

} // namespace

// Each test builds its own database and settings, runs the service as a separate process and
// judges it from outside: by exit code, log, received mail and the tables.
class TestAlertd : public QObject {
    Q_OBJECT

private slots:
    void onePassSendsEachGroupOneMessage();
    void deliveryFaultsKeepTheFlags_data();
    void deliveryFaultsKeepTheFlags();
    void twoInstancesSendEachNoticeOnce();
    void twoInstancesSendEachAccountMailOnce();
    void aChangeWakesTheRunningService();
    void sigtermFinishesTheGroupInHand();
    void reconnectsAfterTheDatabaseWasLost();
    void dryRunChangesNothing();
    void badSettingsAreNamed();
};

void TestAlertd::onePassSendsEachGroupOneMessage()
{
    // Four groups cover the cases of one pass: several items, a single item, items without a
    // confirmed user, and no items at all. A second pass over the same database then shows that
    // what was recorded is not sent again.
    TestDatabase db;
    const Group two = addGroup(db, 2);
    const Group one = addGroup(db, 1);
    const Group nobody = addGroup(db, 2, QStringLiteral("fleet.example"), false);
    const Group nothingDue = addGroup(db, 0);
    ServiceSettings settings(db);

    const Run run = test::runAlertServiceOnce(settings);
    // The group without a confirmed user is among the four, so having nobody to write to does not
    // count as a failure of the pass.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    MailDrop drop;
    const QList<test::ReceivedMail> toTwo = drop.to(two.address);
    // A failed QCOMPARE returns from the test, so first() below is not reached on an empty list.
    QCOMPARE(toTwo.size(), 1);
    QCOMPARE(
        toTwo.first().message.value("Subject"), QByteArray("Kavrel Alerts: 2 items expire soon"));
    const QList<test::ReceivedMail> toOne = drop.to(one.address);
    QCOMPARE(toOne.size(), 1);
    QCOMPARE(
        toOne.first().message.value("Subject"), QByteArray("Kavrel Alerts: 1 item expires soon"));
    QCOMPARE(drop.to(nobody.address).size(), 0);
    QCOMPARE(drop.to(nothingDue.address).size(), 0);
    QCOMPARE(recorded(db, two), qMakePair(2, 2));
    QCOMPARE(recorded(db, one), qMakePair(1, 1));
    // Nothing was sent, so nothing may be marked: these items must not pass for notified.
    QCOMPARE(recorded(db, nobody), qMakePair(0, 0));
    // The ledger names the message the relay accepted.
    QCOMPARE(db.scalar(QStringLiteral("SELECT DISTINCT message_id FROM kavrel_alerts.notice WHERE "
                                      "id_group = ?"),
                   { two.id })
                 .toByteArray(),
        toTwo.first().message.value("Message-ID"));
    // One line per group; no password of the run.
    QVERIFY2(run.err.contains(QStringLiteral("group %1: 2 items, sent to 1 recipient").arg(two.id)),
        qPrintable(run.err));
    QVERIFY2(run.err.contains(
                 QStringLiteral("group %1: 2 items, not sent: the group has no confirmed user")
                     .arg(nobody.id)),
        qPrintable(run.err));
    QVERIFY(!run.err.contains(settings.mail().value(QStringLiteral("IdSMTP1Password"))));
    QVERIFY(!run.err.contains(db.alertServiceSettings().password));

    // A second pass finds nothing new to send.
    const Run again = test::runAlertServiceOnce(settings);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(drop.to(two.address).size(), 1);
    QCOMPARE(drop.to(one.address).size(), 1);
}

void TestAlertd::deliveryFaultsKeepTheFlags_data()
{
    QTest::addColumn<QString>("mode");
    // Tells whether the fault spares the rest of the pass. A refused recipient concerns one group
    // only; the other three modes stop delivery to both groups.
    QTest::addColumn<bool>("otherGroupSent");
    QTest::newRow("relay down") << QStringLiteral("server down") << false;
    QTest::newRow("no STARTTLS") << QStringLiteral("no STARTTLS") << false;
    QTest::newRow("recipient refused") << QStringLiteral("recipient refused") << true;
    QTest::newRow("stalled relay") << QStringLiteral("silent server") << false;
}

void TestAlertd::deliveryFaultsKeepTheFlags()
{
    QFETCH(QString, mode);
    QFETCH(bool, otherGroupSent);
    TestDatabase db;
    // Declared before settings because the callback fills it while settings is being constructed,
    // and because it must outlive them: locals are destroyed in reverse order.
    std::unique_ptr<test::FailingDelivery> failure;
    ServiceSettings settings(db, {}, [&](QMap<QString, QString>& mail) {
        failure = std::make_unique<test::FailingDelivery>(mode, mail);
    });
    // Added only now, since the domain is known once the failure exists. The other group keeps the
    // default domain, which the refused recipient does not touch.
    const Group failing = addGroup(db, 2, failure->domain());
    const Group other = addGroup(db, 1);

    const Run run = test::runAlertServiceOnce(settings);
    // One failed group is enough for exit code 1, even in the row where the other group got its
    // message.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("group %1: 2 items, failed: ").arg(failing.id)),
        qPrintable(run.err));
    // Neither flag nor ledger row may remain after a failed delivery, or the items would count as
    // sent and the notice would be lost.
    QCOMPARE(recorded(db, failing), qMakePair(0, 0));
    QCOMPARE(recorded(db, other), otherGroupSent ? qMakePair(1, 1) : qMakePair(0, 0));
    QCOMPARE(MailDrop().to(failing.address).size(), 0);
}

void TestAlertd::twoInstancesSendEachNoticeOnce()
{
    TestDatabase db;
    QList<Group> groups;
    for (int i = 0; i < 16; ++i)
        groups << addGroup(db, 2);
    ServiceSettings settings(db);

    QProcess first;
    QProcess second;
    const QStringList arguments { QStringLiteral("--settings"), settings.path(),
        QStringLiteral("--once") };
    // start() does not wait for the process to end, so both instances work on the same 16 groups
    // side by side. runAlertServiceOnce would not do here, as it returns the result of a finished
    // run.
    first.start(test::alertdProgram(), arguments);
    second.start(test::alertdProgram(), arguments);
    QVERIFY(first.waitForFinished(60'000));
    QVERIFY(second.waitForFinished(60'000));
    // An instance that finds groups already handled by the other must still end with success.
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    MailDrop drop;
    for (const Group& group : groups) {
        QCOMPARE(drop.to(group.address).size(), 1);
        QCOMPARE(recorded(db, group), qMakePair(2, 2));
    }
    const QString firstLog = QString::fromUtf8(first.readAllStandardError());
    const QString secondLog = QString::fromUtf8(second.readAllStandardError());
    // Which instance sends which group is left open; only the sum is fixed. A split of 9 and 7
    // passes, as does 16 and 0, but a group sent twice would make 17.
    QVERIFY2(
        firstLog.count(QStringLiteral(", sent to ")) + secondLog.count(QStringLiteral(", sent to "))
            == groups.size(),
        qPrintable(firstLog + secondLog));
}

// Registrations and recoveries waiting when two services start: each
// address gets one e-mail, and its password is the one stored.
void TestAlertd::twoInstancesSendEachAccountMailOnce()
{
    TestDatabase db;
    const qint64 group = db.addGroup();
    QStringList addresses;
    for (int i = 0; i < 8; ++i) {
        const QString address = MailDrop::uniqueAddress(QStringLiteral("account"));
        addresses << address;
        // Addresses 0, 2, 4 and 6 are new registrations; 1, 3, 5 and 7 belong to users who exist
        // already and ask for recovery.
        if (i % 2 == 0) {
            QVERIFY(!db.scalar(QStringLiteral("SELECT kavrel.register(?)"), { address }).isNull());
        } else {
            db.addUser(group, address, false);
            QVERIFY(!db.scalar(QStringLiteral("SELECT kavrel.recover(?)"), { address }).isNull());
        }
    }
    ServiceSettings settings(db);
    RunningService first(settings);
    RunningService second(settings);
    // IS DISTINCT FROM also counts rows whose outcome is null. With a plain <> such rows would
    // drop out of the count, and the wait could end before their e-mails were sent.
    QTRY_COMPARE_WITH_TIMEOUT(db.scalar(QStringLiteral("SELECT count(*) FROM "
                                                       "kavrel_private.account_mail WHERE "
                                                       "outcome IS DISTINCT FROM 'sent'"))
                                  .toInt(),
        0, 30'000);

    MailDrop drop;
    for (const QString& address : addresses) {
        const QList<test::ReceivedMail> mails = drop.to(address);
        QCOMPARE(mails.size(), 1);
        const QString password = mails.first().credential(QStringLiteral("Password:"));
        // The server's own check, as the sign-in makes it.
        QCOMPARE(db.scalar(QStringLiteral("SELECT kavrel_crypto.crypt(?, s) = s FROM (SELECT "
                                          "kavrel_private.bcrypt_setting(password) AS s FROM "
                                          "user_table WHERE email = ?) u"),
                       { password, address })
                     .toBool(),
            true);
    }
    // One line of the log for each e-mail sent, by either instance.
    QTRY_COMPARE_WITH_TIMEOUT(first.err().count(QStringLiteral("): sent"))
            + second.err().count(QStringLiteral("): sent")),
        addresses.size(), 10'000);
}

void TestAlertd::aChangeWakesTheRunningService()
{
    TestDatabase db;
    const Group group = addGroup(db, 0);
    // The next regular pass is 600 minutes, or ten hours, away, so a message within the 15 seconds
    // below can only come from the wake-up.
    ServiceSettings settings(db,
        { { QStringLiteral("IntervalMinutes"), QStringLiteral("600") },
            { QStringLiteral("WakeDelaySeconds"), QStringLiteral("0") } });
    RunningService service(settings);
    // The first pass must be over before the inspection is added. Otherwise that pass could pick
    // it up, and the test would prove nothing about waking.
    QTRY_VERIFY_WITH_TIMEOUT(service.err().contains(QStringLiteral("pass: ")), 20'000);

    // A client adds an inspection due now; the service hears of it at once,
    // not an interval later.
    const int vehicle = db.addVehicle(group.id, QStringLiteral("WAKE 1"));
    db.exec(QStringLiteral("INSERT INTO inspection_table (id_auto, date_inspection, "
                           "days_before_inspection_expiration_date) VALUES (?, current_date, 1)"),
        { vehicle });
    MailDrop drop;
    QTRY_COMPARE_WITH_TIMEOUT(drop.to(group.address).size(), 1, 15'000);
    // Polled rather than compared once, because the message can be seen in the mail drop before
    // the flags and the ledger are written.
    QTRY_COMPARE_WITH_TIMEOUT(recorded(db, group), qMakePair(1, 1), 15'000);

    service.process().terminate();
    QVERIFY(service.process().waitForFinished(15'000));
    // A process killed by the signal would report CrashExit; NormalExit with code 0 shows that the
    // service handled SIGTERM and left by itself.
    QCOMPARE(service.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.process().exitCode(), 0);
}

// Stopped in the middle of a pass, the service finishes the group it is
// sending and takes no other: no group is half recorded.
void TestAlertd::sigtermFinishesTheGroupInHand()
{
    TestDatabase db;
    QList<Group> groups;
    for (int i = 0; i < 16; ++i)
        groups << addGroup(db, 2);
    ServiceSettings settings(db);
    RunningService service(settings);
    // The first such line means that one group is done and the pass is under way, which is the
    // moment to send the signal.
    QTRY_VERIFY_WITH_TIMEOUT(service.err().contains(QStringLiteral(", sent to ")), 20'000);
    service.process().terminate();
    QVERIFY(service.process().waitForFinished(15'000));
    QCOMPARE(service.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.process().exitCode(), 0);

    MailDrop drop;
    int sent = 0;
    for (const Group& group : groups) {
        const int messages = int(drop.to(group.address).size());
        // Read after the process has ended, so the state is final and needs no polling. A group
        // with a message must have both items recorded, a group without one neither.
        QCOMPARE(recorded(db, group), messages == 1 ? qMakePair(2, 2) : qMakePair(0, 0));
        sent += messages;
    }
    QVERIFY(sent >= 1);
    // The log must agree with the mail drop: one line for each message delivered.
    QVERIFY2(service.err().count(QStringLiteral(", sent to ")) == sent, qPrintable(service.err()));
}

// The server restarts under the running service: it notices, opens its
// session anew, listens again, and hears the next change.
void TestAlertd::reconnectsAfterTheDatabaseWasLost()
{
    // This database lives on the server that faultServer() stops and starts.
    TestDatabase db(true, TestDatabase::Server::Fault);
    const Group group = addGroup(db, 0);
    ServiceSettings settings(db,
        { { QStringLiteral("IntervalMinutes"), QStringLiteral("600") },
            { QStringLiteral("WakeDelaySeconds"), QStringLiteral("0") },
            { QStringLiteral("ProbeSeconds"), QStringLiteral("1") } });
    RunningService service(settings);
    QTRY_VERIFY_WITH_TIMEOUT(service.err().contains(QStringLiteral("pass: ")), 20'000);

    test::faultServer("stop");
    // A failed check returns from the test at once, so the restart is left to a destructor. Being
    // declared last, the guard runs before the service, the settings and the database are
    // destroyed, and these find the server up again.
    struct Restart {
        ~Restart() { test::faultServer("start"); }
    } restart;
    QTRY_VERIFY_WITH_TIMEOUT(
        service.err().contains(QStringLiteral("database unreachable: ")), 20'000);
    test::faultServer("start");
    // The stop also cut the test's own connection, which addVehicle and exec need below.
    db.reconnect();
    QTRY_VERIFY2_WITH_TIMEOUT(service.err().contains(QStringLiteral("database reachable again")),
        qPrintable(service.err()), 20'000);
    // The second pass is the one made after reconnecting. Waiting for it ensures that the
    // inspection added next is found by listening and not by that pass.
    QTRY_COMPARE_WITH_TIMEOUT(service.err().count(QStringLiteral("pass: ")), 2, 20'000);

    const int vehicle = db.addVehicle(group.id, QStringLiteral("BACK 1"));
    db.exec(QStringLiteral("INSERT INTO inspection_table (id_auto, date_inspection, "
                           "days_before_inspection_expiration_date) VALUES (?, current_date, 1)"),
        { vehicle });
    QTRY_COMPARE_WITH_TIMEOUT(MailDrop().to(group.address).size(), 1, 15'000);
    QTRY_COMPARE_WITH_TIMEOUT(recorded(db, group), qMakePair(1, 1), 15'000);
    service.process().terminate();
    QVERIFY(service.process().waitForFinished(15'000));
    QCOMPARE(service.process().exitCode(), 0);
}

void TestAlertd::dryRunChangesNothing()
{
    TestDatabase db;
    const Group group = addGroup(db, 1);
    ServiceSettings settings(db);
    const Run run = test::runAlertServiceOnce(settings, { QStringLiteral("--dry-run") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("To: ") + group.address), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("Subject: Kavrel Alerts: 1 item expires soon")));
    // The 0 is the index of the group's only vehicle, as addGroup numbers them.
    QVERIFY(run.out.contains(QStringLiteral("AL %1 0: Inspection").arg(group.id)));
    // A dry run must leave the item due, so that a real pass can still send it.
    QCOMPARE(recorded(db, group), qMakePair(0, 0));
    QCOMPARE(MailDrop().to(group.address).size(), 0);
}

void TestAlertd::badSettingsAreNamed()
{
    TestDatabase db;
    ServiceSettings badInterval(db, { { QStringLiteral("IntervalMinutes"), QStringLiteral("0") } });
    Run run = test::runAlertServiceOnce(badInterval);
    // The two bad values end differently: the interval gives exit code 2, the unknown time zone
    // below gives 1, the code a failed delivery gives too. In both cases the log must quote enough
    // to find the faulty setting.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("IntervalMinutes")), qPrintable(run.err));

    ServiceSettings badZone(db, { { QStringLiteral("TimeZone"), QStringLiteral("Mars/Olympus") } });
    run = test::runAlertServiceOnce(badZone);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Mars/Olympus")), qPrintable(run.err));
}

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestAlertd)
#include "tst_alertd.moc"
