// The account commands without their windows: signing in, registering a
// company, recovering a password and adding a user, driven as the windows
// drive them, against a real database and the test mail server. No widget
// exists in this program (a GUI-less application could not make one).

#include "accounts/accountwindows.h"
#include "accounts/logincommands.h"
#include "accounts/passwordhash.h"
#include "accounts/useradministration.h"
#include "alertserviceprocess.h"
#include "base/usererror.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "failingdelivery.h"
#include "mail/mailmessage.h"
#include "mail/smtpclient.h"
#include "maildrop.h"
#include "support/recordingdialogs.h"
#include "support/samplefleet.h"
#include "support/sharedfixture.h"
#include "support/testdatabase.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace kavrel;
using accounts::LoginOutcome;
using test::MailDrop;
using test::RecordingDialogs;

Q_DECLARE_METATYPE(accounts::LoginOutcome)

namespace {

const QString sentEmail = QStringLiteral("I sent an email to your address with your password");
const QString notExists
    = QStringLiteral("The email address does not exist in our database. Please register.");

// The sample fleet and a started data module, nobody signed in; the mail
// client and message a window would own.
struct Session {
    explicit Session(bool superuser = true)
        : Session(
            superuser, test::SampleFleet::templateName(test::TestDatabase::Server::Main, superuser))
    {
    }
    // On a copy of the sample fleet's template (none: the rows made here).
    Session(bool superuser, const QString& fleetTemplate)
        : db(test::TestDatabase::CopyOf { fleetTemplate }, test::TestDatabase::Server::Main)
        , fleet(fleetTemplate.isEmpty() ? test::SampleFleet(db, superuser)
                                        : test::SampleFleet::copied())
    {
        test::makeLocalStore(folder.path(), {});
        module = std::make_unique<data::DataModuleAuto>(db.settings(), folder.path(), nullptr);
        module->start();
    }
    // The alert service, which sends the registration's and the recovery's
    // e-mails; with a failure mode, every delivery fails that way.
    void startAlertService(const QString& failureMode = {})
    {
        service = std::make_unique<test::AlertServiceFor>(db, failureMode);
    }

    LoginOutcome login(const QString& address, const QString& password, int* signedIn = nullptr)
    {
        return accounts::acLoginOkExecute(*module, dialogs, address, password, emailUser, [=] {
            if (signedIn)
                ++*signedIn;
        });
    }
    QVariant column(const QString& address, const QString& column) const
    {
        return db.scalar(
            QStringLiteral("SELECT %1 FROM user_table WHERE email = ?").arg(column), { address });
    }
    qint64 count(const QString& table) const
    {
        return db.scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
    }

    test::TestDatabase db;
    test::SampleFleet fleet;
    QTemporaryDir folder;
    std::unique_ptr<test::AlertServiceFor> service;
    std::unique_ptr<data::DataModuleAuto> module;
    RecordingDialogs dialogs;
    QString emailUser;
    mail::SmtpClient IdSMTP1;
    mail::MailMessage lMessage;
    MailDrop drop;
};

// The person at the add-user window: answers it with `answer` (which runs
// the window's command) and counts the windows it was shown.
class AnsweringWindows : public accounts::AccountWindows {
public:
    using Answer = std::function<void(data::DataModuleAuto&, ui::Dialogs&, QString& emailUser)>;
    explicit AnsweringWindows(Answer answer)
        : m_answer(std::move(answer))
    {
    }
    void addUser(
        data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QString& emailUser) override
    {
        ++shown;
        m_answer(dataModule, dialogs, emailUser);
    }
    int shown = 0;

private:
    Answer m_answer;
};

} // namespace

class TestAccountCommands : public QObject {
    Q_OBJECT

private slots:
    void login_data();
    void login();
    void wrongPasswordsAreBoundedPerMinute();
    void signInStandsWhenTheConfirmationIsRefused();
    void registerThenSignInWithTheMailedPassword();
    void registrationMailToAnAddressBeyondAscii();
    void recoveryKeepsTheOldPasswordWhenTheMailFails_data();
    void recoveryKeepsTheOldPasswordWhenTheMailFails();
    void requestsWaitForTheAlertService_data();
    void requestsWaitForTheAlertService();
    void addUser_data();
    void addUser();
    void addUserAsOtherUserOpensNoWindow();
    void init() { m_shared.init(); }
    void cleanup() { m_shared.cleanup(); }

private:
    test::SharedFixture<Session> m_shared;
};

void TestAccountCommands::login_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("password");
    QTest::addColumn<LoginOutcome>("outcome");
    QTest::addColumn<QString>("message"); // the information box, empty for none
    QTest::newRow("not an address")
        << QStringLiteral("fleet manager") << QStringLiteral("secret") << LoginOutcome::Refused
        << QStringLiteral("fleet manager Is not valid email address!");
    QTest::newRow("unknown address")
        << QStringLiteral("nobody@fleet.example") << QStringLiteral("secret")
        << LoginOutcome::Unregistered << notExists;
    QTest::newRow("wrong password")
        << test::SampleFleet::email() << QStringLiteral("Secret") << LoginOutcome::Refused
        << QStringLiteral("The password does not match your email address.");
    QTest::newRow("right password") << test::SampleFleet::email() << QStringLiteral("secret")
                                    << LoginOutcome::SignedIn << QString();
}

void TestAccountCommands::login()
{
    QFETCH(QString, address);
    QFETCH(QString, password);
    QFETCH(LoginOutcome, outcome);
    QFETCH(QString, message);
    // The refused rows share a session (none signs in, and each row looks
    // at the stored password as it was); the sign-in has a session of its own.
    Session& s
        = m_shared.get(outcome == LoginOutcome::SignedIn ? QStringLiteral("sign-in") : QString());
    s.dialogs.shown.clear();
    s.emailUser.clear();
    int signedIn = 0;
    QCOMPARE(s.login(address, password, &signedIn), outcome);
    QCOMPARE(signedIn, outcome == LoginOutcome::SignedIn ? 1 : 0);
    QCOMPARE(s.emailUser, address);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information),
        message.isEmpty() ? QStringList() : QStringList { message });
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    // Only a sign-in hashes the password stored as typed and confirms.
    const bool upgraded = outcome == LoginOutcome::SignedIn;
    QCOMPARE(accounts::isHashedForm(
                 s.column(test::SampleFleet::email(), QStringLiteral("password")).toString()),
        upgraded);
    QCOMPARE(s.column(test::SampleFleet::email(), QStringLiteral("confirmed")).toBool(), upgraded);
}

// Ten passwords a minute are checked for an address from one network
// address: the eleventh is refused unchecked, the right one as well, with
// the same words, while another address signs in as ever. A minute later
// the right password signs in. The attempts' clock is moved back in the
// server, not waited for.
void TestAccountCommands::wrongPasswordsAreBoundedPerMinute()
{
    Session s;
    const QString address = test::SampleFleet::email();
    const QString wrongPassword = QStringLiteral("The password does not match your email address.");
    const auto attempts = [&s, &address] {
        return s.db
            .scalar(QStringLiteral("SELECT count(*) FROM kavrel_private.sign_in_attempt "
                                   "WHERE email = lower(?)"),
                { address })
            .toInt();
    };
    int signedIn = 0;
    for (int attempt = 1; attempt <= 10; ++attempt)
        QCOMPARE(s.login(address, QStringLiteral("guess %1").arg(attempt), &signedIn),
            LoginOutcome::Refused);
    QCOMPARE(attempts(), 10);
    QCOMPARE(s.login(address, QStringLiteral("secret"), &signedIn), LoginOutcome::Refused);
    QCOMPARE(signedIn, 0);
    QCOMPARE(attempts(), 10);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList(11, wrongPassword));
    QCOMPARE(s.module->zauto_table.recordCount(), 0);

    // Another address of the same group.
    QCOMPARE(s.login(QStringLiteral("driver@fleet.example"), QStringLiteral("secret"), &signedIn),
        LoginOutcome::SignedIn);
    QCOMPARE(signedIn, 1);

    s.db.exec(QStringLiteral("UPDATE kavrel_private.sign_in_attempt "
                             "SET made = made - interval '61 seconds' WHERE email = lower(?)"),
        { address });
    QCOMPARE(s.login(address, QStringLiteral("secret"), &signedIn), LoginOutcome::SignedIn);
    QCOMPARE(signedIn, 2);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList(11, wrongPassword));
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
}

// The sign-in comes first, the write of the confirmation after it: when the
// database refuses that write, the person is signed in all the same and the
// refusal travels to the error box.
void TestAccountCommands::signInStandsWhenTheConfirmationIsRefused()
{
    Session s;
    s.db.exec(QStringLiteral(
        "ALTER TABLE user_table ADD CONSTRAINT never_confirmed CHECK (NOT confirmed)"));
    int signedIn = 0;
    QCOMPARE(s.login(test::SampleFleet::email(), QStringLiteral("secret"), &signedIn),
        LoginOutcome::SignedIn);
    QCOMPARE(signedIn, 1);
    QVERIFY(s.dialogs.shown.isEmpty());
    // The confirmation and the password's hash were one refused write.
    QCOMPARE(s.column(test::SampleFleet::email(), QStringLiteral("password")).toString(),
        QStringLiteral("secret"));
    QCOMPARE(s.column(test::SampleFleet::email(), QStringLiteral("confirmed")).toBool(), false);
}

void TestAccountCommands::registerThenSignInWithTheMailedPassword()
{
    Session s;
    s.startAlertService();
    const QString address = MailDrop::uniqueAddress(QStringLiteral("company"));
    const qint64 groups = s.count(QStringLiteral("group_table"));
    accounts::acRegisterOkExecute(*s.module, s.dialogs, address, s.emailUser);
    QCOMPARE(s.emailUser, address);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { sentEmail });
    // The windows showed the wait for the service, and ended it before the box.
    QCOMPARE(s.dialogs.waits, 1);
    QVERIFY(!s.dialogs.waiting);
    QVERIFY(!s.dialogs.boxWhileWaiting);
    QCOMPARE(s.count(QStringLiteral("group_table")), groups + 1);
    QCOMPARE(s.column(address, QStringLiteral("superuser")).toBool(), true);
    QCOMPARE(s.column(address, QStringLiteral("confirmed")).toBool(), false);
    // The server made the group; the client, signed in as nobody, holds none.
    QCOMPARE(s.module->zgroup_table.recordCount(), 0);

    const QList<test::ReceivedMail> mails = s.drop.to(address);
    QCOMPARE(mails.size(), 1);
    const QString password = mails.first().credential(QStringLiteral("Password:"));

    s.dialogs.shown.clear();
    QCOMPARE(s.login(address, password), LoginOutcome::SignedIn);
    QVERIFY(s.dialogs.shown.isEmpty());
    QCOMPARE(s.column(address, QStringLiteral("confirmed")).toBool(), true);
}

// The address check takes a local part beyond ASCII; its e-mail goes out
// with SMTPUTF8 and the address in UTF-8 in the envelope and the header.
void TestAccountCommands::registrationMailToAnAddressBeyondAscii()
{
    Session s;
    s.startAlertService();
    const QString address = MailDrop::uniqueAddress(QStringLiteral("jos\u00e9.m\u00fcller"));
    accounts::acRegisterOkExecute(*s.module, s.dialogs, address, s.emailUser);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { sentEmail });
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());

    const QList<test::ReceivedMail> mails = s.drop.to(address);
    QCOMPARE(mails.size(), 1);
    const test::ReceivedMail& mail = mails.first();
    QCOMPARE(mail.rcptTos, QStringList { address });
    QVERIFY(mail.mailOptions.contains(QStringLiteral("SMTPUTF8")));
    QCOMPARE(mail.message.value("To"), address.toUtf8());
    const QByteArray toLine = "\r\nTo: " + address.toUtf8() + "\r\n";
    QVERIFY(mail.raw.contains(toLine));
    QCOMPARE(mail.credential(QStringLiteral("Email:")), address);
    const QString password = mail.credential(QStringLiteral("Password:"));
    QCOMPARE(s.login(address, password), LoginOutcome::SignedIn);
}

void TestAccountCommands::recoveryKeepsTheOldPasswordWhenTheMailFails_data()
{
    QTest::addColumn<QString>("mode"); // empty: the mail goes out
    QTest::newRow("delivered") << QString();
    QTest::newRow("recipient refused") << QStringLiteral("recipient refused");
    QTest::newRow("server down") << QStringLiteral("server down");
}

void TestAccountCommands::recoveryKeepsTheOldPasswordWhenTheMailFails()
{
    QFETCH(QString, mode);
    Session s;
    s.startAlertService(mode);
    const QString address = MailDrop::uniqueAddress(QStringLiteral("forgetful"),
        s.service->failure() ? s.service->failure()->domain() : QStringLiteral("fleet.example"));
    s.db.addUser(s.fleet.group, address, false); // password "secret"
    QString refusal;
    try {
        accounts::acLoginRecoveryExecute(*s.module, s.dialogs, address, s.emailUser);
    } catch (const kavrel::UserError& error) {
        refusal = error.text();
    }
    QCOMPARE(s.emailUser, address);
    const QString stored = s.column(address, QStringLiteral("password")).toString();
    if (mode.isEmpty()) {
        QCOMPARE(refusal, QString());
        QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { sentEmail });
        const QList<test::ReceivedMail> mails = s.drop.to(address);
        QCOMPARE(mails.size(), 1);
        QVERIFY(accounts::passwordMatches(
            mails.first().credential(QStringLiteral("Password:")), stored));
        QCOMPARE(s.login(address, QStringLiteral("secret")), LoginOutcome::Refused);
    } else {
        QVERIFY2(refusal.contains(s.service->failure()->expectedError()), qPrintable(refusal));
        QVERIFY(s.dialogs.shown.isEmpty());
        QVERIFY(s.drop.to(address).isEmpty());
        QCOMPARE(stored, QStringLiteral("secret"));
        QCOMPARE(s.login(address, QStringLiteral("secret")), LoginOutcome::SignedIn);
    }
}

void TestAccountCommands::requestsWaitForTheAlertService_data()
{
    QTest::addColumn<bool>("registration"); // else a recovery
    QTest::newRow("registration") << true;
    QTest::newRow("recovery") << false;
}

// Without a running alert service the command says at once that the e-mail
// waits (it does not wait for a service that is not there); the password
// stored before stays until the service, once started, sent one.
void TestAccountCommands::requestsWaitForTheAlertService()
{
    QFETCH(bool, registration);
    Session s;
    const QString address = MailDrop::uniqueAddress(QStringLiteral("patient"));
    QElapsedTimer elapsed;
    elapsed.start();
    if (registration) {
        accounts::acRegisterOkExecute(*s.module, s.dialogs, address, s.emailUser);
    } else {
        s.db.addUser(s.fleet.group, address, false); // password "secret"
        accounts::acLoginRecoveryExecute(*s.module, s.dialogs, address, s.emailUser);
        // Asked twice, it is still one request and one e-mail.
        accounts::acLoginRecoveryExecute(*s.module, s.dialogs, address, s.emailUser);
    }
    // Far below the minute a running service is waited for.
    QVERIFY(elapsed.elapsed() < 15'000);
    const QString waits = QStringLiteral("Your request is recorded. The email with your password "
                                         "goes out as soon as the mail service runs.");
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information),
        QStringList(registration ? 1 : 2, waits));
    QVERIFY(s.drop.to(address).isEmpty());
    if (!registration)
        QCOMPARE(s.login(address, QStringLiteral("secret")), LoginOutcome::SignedIn);

    s.startAlertService();
    QTRY_COMPARE_WITH_TIMEOUT(s.drop.to(address).size(), 1, 20'000);
    const QList<test::ReceivedMail> received = s.drop.to(address);
    QCOMPARE(received.size(), 1);
    const QString password = received.first().credential(QStringLiteral("Password:"));
    // Stored once the relay took it.
    QTRY_VERIFY_WITH_TIMEOUT(accounts::passwordMatches(password,
                                 s.column(address, QStringLiteral("password")).toString()),
        10'000);
    QCOMPARE(s.login(address, password), LoginOutcome::SignedIn);
    QCOMPARE(s.drop.to(address).size(), 1);
}

void TestAccountCommands::addUser_data()
{
    QTest::addColumn<QString>("address"); // "*": a fresh address
    QTest::addColumn<bool>("superuser");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("message");
    QTest::newRow("user") << QStringLiteral("*") << false << true << sentEmail;
    QTest::newRow("superuser") << QStringLiteral("*") << true << true << sentEmail;
    QTest::newRow("registered already")
        << QStringLiteral("driver@fleet.example") << false << false
        << QStringLiteral("The email address already exists in our database. Please log in or "
                          "recover your password.");
    QTest::newRow("not an address") << QStringLiteral("mechanic") << false << false
                                    << QStringLiteral("mechanic Is not valid email address!");
}

void TestAccountCommands::addUser()
{
    QFETCH(QString, address);
    QFETCH(bool, superuser);
    QFETCH(bool, closes);
    QFETCH(QString, message);
    Session s;
    s.fleet.signIn(*s.module);
    if (address == QLatin1String("*"))
        address = MailDrop::uniqueAddress(QStringLiteral("mechanic"));
    const qint64 users = s.count(QStringLiteral("user_table"));
    bool closed = false;
    AnsweringWindows windows(
        [&](data::DataModuleAuto& module, ui::Dialogs& dialogs, QString& emailUser) {
            closed = accounts::acRegisterExecute(
                module, dialogs, address, superuser, emailUser, s.IdSMTP1, s.lMessage);
        });
    accounts::acAddUserExecute(*s.module, s.dialogs, windows, s.emailUser);

    QCOMPARE(windows.shown, 1);
    QCOMPARE(closed, closes);
    QCOMPARE(s.emailUser, address);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { message });
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    QCOMPARE(s.count(QStringLiteral("user_table")), users + (closes ? 1 : 0));
    if (closes) {
        QCOMPARE(s.column(address, QStringLiteral("id_group")).toLongLong(), s.fleet.group);
        QCOMPARE(s.column(address, QStringLiteral("superuser")).toBool(), superuser);
        QCOMPARE(s.drop.to(address).size(), 1);
        // The signed-in user's row stays current.
        QCOMPARE(s.module->zuser_table.field(QStringLiteral("email"))->asString(),
            test::SampleFleet::email());
    }
}

void TestAccountCommands::addUserAsOtherUserOpensNoWindow()
{
    Session s(false);
    s.fleet.signIn(*s.module);
    AnsweringWindows windows([](data::DataModuleAuto&, ui::Dialogs&, QString&) {});
    accounts::acAddUserExecute(*s.module, s.dialogs, windows, s.emailUser);
    QCOMPARE(windows.shown, 0);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Message),
        QStringList { QStringLiteral(
            "The current user is not Superuser and cannot perform this operation!") });
}

QTEST_GUILESS_MAIN(TestAccountCommands)
#include "tst_accountcommands.moc"
