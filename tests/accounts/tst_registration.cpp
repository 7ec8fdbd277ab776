// Self-registration and password recovery in the login window: what they
// write to a real database, the e-mails a real SMTP server receives, and
// what the user sees when the e-mail cannot be delivered.

#include "accounts/formlogin.h"
#include "accounts/passwordhash.h"
#include "alertserviceprocess.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "failingdelivery.h"
#include "maildrop.h"
#include "support/modulefixture.h"
#include "support/recordingdialogs.h"
#include "support/sharedfixture.h"

#include <QAction>
#include <QDateTime>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kavrel;
using test::MailDrop;
using test::ReceivedMail;
using test::RecordingDialogs;

namespace {

const QString sentEmail = QStringLiteral("I sent an email to your address with your password");
const QString emailExists = QStringLiteral(
    "The email address already exists in our database. Please log in or recover your password.");
const QString notExists
    = QStringLiteral("The email address does not exist in our database. Please register.");

// The sample fleet, nobody signed in, an open login window, and the alert
// service, which sends the e-mails. With a failure mode, the service's mail
// settings make every delivery fail that way; without client mail settings,
// the client's installation supplies none.
struct Session : test::ModuleFixture {
    explicit Session(const QString& failureMode = {}, bool clientMailSettings = true)
        : ModuleFixture(options(clientMailSettings))
    {
        startService(failureMode);
        window = std::make_unique<accounts::FormLogin>(*module, dialogs, emailUser, &mainWindow);
        window->show();
    }
    // The service anew, its deliveries failing in failureMode (none: empty).
    void startService(const QString& failureMode)
    {
        service.reset();
        service = std::make_unique<test::AlertServiceFor>(db, failureMode);
    }
    const test::FailingDelivery& failure() const { return *service->failure(); }
    static Options options(bool clientMailSettings)
    {
        Options options;
        options.signedIn = false;
        options.settings = [clientMailSettings](data::InstallationSettings& settings) {
            if (!clientMailSettings)
                settings.mail.clear();
        };
        return options;
    }

    QString page() const { return window->pages()->currentWidget()->objectName(); }
    void registerAddress(const QString& address)
    {
        auto* pages = window->pages();
        pages->setCurrentWidget(window->registerPage());
        window->registerEmail()->setText(address);
        window->action(QStringLiteral("acRegisterOk"))->trigger();
    }
    void recover(const QString& address)
    {
        window->loginEmail()->setText(address);
        window->action(QStringLiteral("acLoginRecovery"))->trigger();
    }
    // Signs in with a login window of its own; true when it succeeded.
    bool signIn(const QString& address, const QString& password)
    {
        RecordingDialogs quiet;
        QString address2;
        accounts::FormLogin login(*module, quiet, address2, &mainWindow);
        login.loginEmail()->setText(address);
        login.loginPassword()->setText(password);
        login.action(QStringLiteral("acLoginOk"))->trigger();
        return login.result() == QDialog::Accepted;
    }
    qint64 count(const QString& table) const
    {
        return db.scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
    }
    QVariant column(const QString& address, const QString& column) const
    {
        return db.scalar(
            QStringLiteral("SELECT %1 FROM user_table WHERE email = ?").arg(column), { address });
    }

    std::unique_ptr<test::AlertServiceFor> service;
    RecordingDialogs dialogs;
    QString emailUser;
    QWidget mainWindow;
    std::unique_ptr<accounts::FormLogin> window;
    MailDrop drop;
};

} // namespace

class TestRegistration : public QObject {
    Q_OBJECT

private slots:
    void registration();
    void registrationRefused_data();
    void registrationRefused();
    void refusedUserRowLeavesNoGroup();
    void recovery_data();
    void recovery();
    void recoveryRefused_data();
    void recoveryRefused();
    void twoSendsCarryOnlyTheirOwnCredentials();
    void deliveryFails_data();
    void deliveryFails();
    void clientWithoutMailSettings();
    void init();
    void cleanup();

private:
    test::SharedFixture<Session> m_shared;
};

void TestRegistration::init()
{
    m_shared.init();
}

void TestRegistration::cleanup()
{
    m_shared.cleanup();
}

void TestRegistration::registration()
{
    Session s;
    const QString address = MailDrop::uniqueAddress(QStringLiteral("newcomer"));
    s.window->loginEmail()->setText(QStringLiteral("typed@fleet.example"));
    s.window->loginPassword()->setText(QStringLiteral("typed"));
    const qint64 groups = s.count(QStringLiteral("group_table"));
    const qint64 users = s.count(QStringLiteral("user_table"));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    s.registerAddress(address);

    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { sentEmail });
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    QCOMPARE(s.emailUser, address);
    // The window stays open on the register page; the login page is untouched.
    QVERIFY(s.window->isVisible());
    QCOMPARE(s.window->result(), QDialog::Rejected);
    QCOMPARE(s.page(), QStringLiteral("pRegister"));
    QCOMPARE(s.window->loginEmail()->text(), QStringLiteral("typed@fleet.example"));
    QCOMPARE(s.window->loginPassword()->text(), QStringLiteral("typed"));

    // Exactly one new group and one new user: its first user, superuser,
    // unconfirmed, registered now.
    QCOMPARE(s.count(QStringLiteral("group_table")), groups + 1);
    QCOMPARE(s.count(QStringLiteral("user_table")), users + 1);
    const qint64 group = s.column(address, QStringLiteral("id_group")).toLongLong();
    QCOMPARE(
        s.db.scalar(QStringLiteral("SELECT max(id_group) FROM group_table")).toLongLong(), group);
    QVERIFY(group != s.fleet.group && group != s.fleet.otherGroup);
    QCOMPARE(
        s.db.scalar(QStringLiteral("SELECT count(*) FROM user_table WHERE id_group = ?"), { group })
            .toInt(),
        1);
    QCOMPARE(s.column(address, QStringLiteral("superuser")).toBool(), true);
    QCOMPARE(s.column(address, QStringLiteral("confirmed")).toBool(), false);
    const QDateTime registered = s.column(address, QStringLiteral("data_register")).toDateTime();
    QVERIFY(registered >= before && registered <= QDateTime::currentDateTime().addSecs(1));

    // One e-mail, whose password is the one stored, hashed.
    const QList<ReceivedMail> mails = s.drop.to(address);
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails.first().credential(QStringLiteral("Email:")), address);
    const QString password = mails.first().credential(QStringLiteral("Password:"));
    QVERIFY(password.size() >= 12);
    const QString stored = s.column(address, QStringLiteral("password")).toString();
    QVERIFY(accounts::isHashedForm(stored));
    QVERIFY(accounts::passwordMatches(password, stored));

    // Signing in with the e-mailed password confirms the account.
    QVERIFY(s.signIn(address, password));
    QCOMPARE(s.column(address, QStringLiteral("confirmed")).toBool(), true);
}

void TestRegistration::registrationRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("not an address")
        << QStringLiteral("new comer") << QStringLiteral("new comer Is not valid email address!");
    QTest::newRow("empty address") << QString() << QStringLiteral(" Is not valid email address!");
    // A line break would end an SMTP command and start another.
    QTest::newRow("line break in a quoted local part")
        << QStringLiteral("\"a\nRCPT TO:<x@fleet.example>\"@fleet.example")
        << QStringLiteral(
               "\"a\nRCPT TO:<x@fleet.example>\"@fleet.example Is not valid email address!");
    QTest::newRow("registered in this group") << test::SampleFleet::email() << emailExists;
    QTest::newRow("registered in another group")
        << QStringLiteral("someone@other.example") << emailExists;
    // The user row's column holds 80 characters: one more is refused before
    // the group's row is written.
    const QString tooLong = QString(67, u'a') + QStringLiteral("@fleet.example");
    QTest::newRow("81 characters")
        << tooLong << tooLong + QStringLiteral(" Is not valid email address!");
}

void TestRegistration::registrationRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    // One window for the rows, tried one after the other, as a person would.
    Session& s = m_shared.get({});
    s.dialogs.shown.clear();
    const qint64 groups = s.count(QStringLiteral("group_table"));
    const qint64 users = s.count(QStringLiteral("user_table"));
    s.registerAddress(address);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { message });
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    QCOMPARE(s.count(QStringLiteral("group_table")), groups);
    QCOMPARE(s.count(QStringLiteral("user_table")), users);
    QVERIFY(s.window->isVisible());
    QCOMPARE(s.page(), QStringLiteral("pRegister"));
}

// The group and its first user are stored together: a user row the
// database refuses leaves no group behind, and no group current.
void TestRegistration::refusedUserRowLeavesNoGroup()
{
    Session s;
    s.db.exec(QStringLiteral("ALTER TABLE user_table ADD CONSTRAINT no_refused_row "
                             "CHECK (email <> 'refused-row@fleet.example')"));
    const qint64 groups = s.count(QStringLiteral("group_table"));
    const qint64 users = s.count(QStringLiteral("user_table"));
    s.registerAddress(QStringLiteral("refused-row@fleet.example"));
    const QStringList errors = s.dialogs.texts(RecordingDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("no_refused_row")), qPrintable(errors.first()));
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Information).isEmpty());
    QCOMPARE(s.count(QStringLiteral("group_table")), groups);
    QCOMPARE(s.count(QStringLiteral("user_table")), users);
    QCOMPARE(s.module->zgroup_table.recordCount(), 0);
    QCOMPARE(s.module->zuser_table1.recordCount(), 0);

    // The next registration, of an address exactly as long as the column
    // holds, stores its group and its user.
    s.dialogs.shown.clear();
    const QString longest = MailDrop::uniqueAddress(QStringLiteral("n")).rightJustified(80, u'n');
    QCOMPARE(longest.size(), 80);
    s.registerAddress(longest);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { sentEmail });
    QCOMPARE(s.count(QStringLiteral("group_table")), groups + 1);
    QCOMPARE(s.count(QStringLiteral("user_table")), users + 1);
    QCOMPARE(s.column(longest, QStringLiteral("superuser")).toBool(), true);
    // The server made them; the client, signed in as nobody, holds neither.
    QCOMPARE(s.module->zgroup_table.recordCount(), 0);
}

void TestRegistration::recovery_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("confirmed account") << true;
    QTest::newRow("unconfirmed account") << false;
}

void TestRegistration::recovery()
{
    QFETCH(bool, confirmed);
    Session s;
    const QString address = MailDrop::uniqueAddress(QStringLiteral("forgetful"));
    s.db.addUser(s.fleet.group, address, false); // password "secret"
    s.db.exec(QStringLiteral("UPDATE user_table SET confirmed = ? WHERE email = ?"),
        { confirmed, address });
    s.window->loginPassword()->setText(QStringLiteral("typed"));
    s.recover(address);

    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { sentEmail });
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    QVERIFY(s.window->isVisible());
    QCOMPARE(s.page(), QStringLiteral("pLogin"));
    QCOMPARE(s.window->loginPassword()->text(), QStringLiteral("typed"));

    const QList<ReceivedMail> mails = s.drop.to(address);
    QCOMPARE(mails.size(), 1);
    const QString password = mails.first().credential(QStringLiteral("Password:"));
    const QString stored = s.column(address, QStringLiteral("password")).toString();
    QVERIFY(accounts::isHashedForm(stored));
    QVERIFY(accounts::passwordMatches(password, stored));
    QCOMPARE(s.column(address, QStringLiteral("confirmed")).toBool(), confirmed);

    QVERIFY(!s.signIn(address, QStringLiteral("secret")));
    QVERIFY(s.signIn(address, password));
}

void TestRegistration::recoveryRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("not an address") << QStringLiteral("me at fleet")
                                    << QStringLiteral("me at fleet Is not valid email address!");
    // Unlike the login command, recovery names the address and stays on its page.
    QTest::newRow("unknown address") << QStringLiteral("nobody@fleet.example")
                                     << QStringLiteral("nobody@fleet.example ") + notExists;
    QTest::newRow("other letter case")
        << QStringLiteral("Me@fleet.example") << QStringLiteral("Me@fleet.example ") + notExists;
}

void TestRegistration::recoveryRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    // One window for the rows, tried one after the other, as a person would.
    Session& s = m_shared.get({});
    s.dialogs.shown.clear();
    const QString before
        = s.column(test::SampleFleet::email(), QStringLiteral("xmin::text")).toString();
    s.recover(address);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { message });
    QCOMPARE(s.page(), QStringLiteral("pLogin"));
    QCOMPARE(
        s.db.scalar(QStringLiteral("SELECT count(*) FROM user_table WHERE password <> 'secret'"))
            .toInt(),
        0);
    QCOMPARE(s.column(test::SampleFleet::email(), QStringLiteral("xmin::text")).toString(), before);
}

void TestRegistration::twoSendsCarryOnlyTheirOwnCredentials()
{
    Session s;
    const QString newcomer = MailDrop::uniqueAddress(QStringLiteral("newcomer"));
    const QString forgetful = MailDrop::uniqueAddress(QStringLiteral("forgetful"));
    s.db.addUser(s.fleet.group, forgetful, false);
    s.registerAddress(newcomer);
    s.recover(forgetful);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information),
        (QStringList { sentEmail, sentEmail }));

    const QList<ReceivedMail> first = s.drop.to(newcomer);
    const QList<ReceivedMail> second = s.drop.to(forgetful);
    QCOMPARE(first.size(), 1);
    QCOMPARE(second.size(), 1);
    const QString firstPassword = first.first().credential(QStringLiteral("Password:"));
    const QString secondPassword = second.first().credential(QStringLiteral("Password:"));
    QVERIFY(firstPassword != secondPassword);
    for (const auto& [mail, own, other, otherPassword] :
        { std::tuple { first.first(), newcomer, forgetful, secondPassword },
            std::tuple { second.first(), forgetful, newcomer, firstPassword } }) {
        QCOMPARE(mail.rcptTos, QStringList { own });
        QCOMPARE(QString::fromUtf8(mail.message.value("To")), own);
        QCOMPARE(mail.parts.size(), 2);
        QCOMPARE(mail.credential(QStringLiteral("Email:")), own);
        QVERIFY(!mail.raw.contains(other.toUtf8()));
        QVERIFY(!mail.raw.contains(otherPassword.toUtf8()));
    }
    QVERIFY(accounts::passwordMatches(
        firstPassword, s.column(newcomer, QStringLiteral("password")).toString()));
    QVERIFY(accounts::passwordMatches(
        secondPassword, s.column(forgetful, QStringLiteral("password")).toString()));
}

void TestRegistration::deliveryFails_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("mode");
    for (const QString& command : { QStringLiteral("registration"), QStringLiteral("recovery") }) {
        for (const QString& mode : test::FailingDelivery::modes()) {
            if (mode != QLatin1String("certificate untrusted")) // one TLS refusal is enough here
                QTest::newRow(qPrintable(command + QStringLiteral(", ") + mode)) << command << mode;
        }
    }
}

void TestRegistration::deliveryFails()
{
    QFETCH(QString, command);
    QFETCH(QString, mode);
    // One window for the rows, each with a service failing its own way.
    Session& s = m_shared.get({});
    s.dialogs.shown.clear();
    s.startService(mode);
    const QString address
        = MailDrop::uniqueAddress(QStringLiteral("someone"), s.failure().domain());
    const bool registration = command == QLatin1String("registration");
    if (!registration)
        s.db.addUser(s.fleet.group, address, false); // password "secret"
    const qint64 groups = s.count(QStringLiteral("group_table"));
    if (registration)
        s.registerAddress(address);
    else
        s.recover(address);

    const QStringList errors = s.dialogs.texts(RecordingDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(s.failure().expectedError()), qPrintable(errors.first()));
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Information).isEmpty());
    QVERIFY(s.window->isVisible());
    QCOMPARE(s.window->result(), QDialog::Rejected);
    QVERIFY(s.drop.to(address).isEmpty());

    if (registration) {
        // The new group and the unconfirmed superuser stay; recovery sends a password.
        QCOMPARE(s.count(QStringLiteral("group_table")), groups + 1);
        QCOMPARE(s.db.scalar(QStringLiteral("SELECT count(*) FROM user_table WHERE email = ?"),
                         { address })
                     .toInt(),
            1);
        QCOMPARE(s.column(address, QStringLiteral("confirmed")).toBool(), false);
        QCOMPARE(s.column(address, QStringLiteral("superuser")).toBool(), true);
        // No password until one is mailed: nobody can sign in as the address.
        QVERIFY(s.column(address, QStringLiteral("password")).isNull());
    } else {
        // The password that no e-mail carried is not kept: the old one still works.
        QCOMPARE(
            s.column(address, QStringLiteral("password")).toString(), QStringLiteral("secret"));
        QVERIFY(s.signIn(address, QStringLiteral("secret")));
    }
}

// The service sends the e-mails: a client whose installation has no mail
// settings registers and recovers all the same.
void TestRegistration::clientWithoutMailSettings()
{
    Session s({}, false);
    const QString forgetful = MailDrop::uniqueAddress(QStringLiteral("forgetful"));
    const QString newcomer = MailDrop::uniqueAddress(QStringLiteral("newcomer"));
    s.db.addUser(s.fleet.group, forgetful, false);
    s.registerAddress(newcomer);
    s.recover(forgetful);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information),
        (QStringList { sentEmail, sentEmail }));
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    QCOMPARE(s.drop.to(newcomer).size(), 1);
    QCOMPARE(s.drop.to(forgetful).size(), 1);
}

QTEST_MAIN(TestRegistration)
#include "tst_registration.moc"
