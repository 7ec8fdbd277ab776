// Signing in: the login window's messages, the stored password's upgrade
// and the account's confirmation, the login sequence of the main window,
// and the superuser gate; against a real database and the real secret store.

#include "accounts/formlogin.h"
#include "accounts/keychainsecretstore.h"
#include "accounts/passwordhash.h"
#include "accounts/superusergate.h"
#include "alertserviceprocess.h"
#include "app/formkavrel.h"
#include "base/usererror.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "support/modulefixture.h"
#include "support/recordingdesktop.h"
#include "support/recordingdialogs.h"
#include "support/sharedfixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kavrel;
using test::RecordingDialogs;

namespace {

// Exercises signing in at three depths: the module's signIn() call, a login window opened by the
// test, and the modal login that the main window opens on its first activation. Session supplies
// the started module, the recorded dialogs and a plain widget as main window; MainWindow puts a
// real FormKavrel on the same module and answers its login from a queued call. Credentials go in
// through Session::type() on both window paths, and the tests then read the outcome from the
// windows, the dialogs and the database. Every test but loginAnswers builds its own Session, so
// changes to rows or tables stay with it.
struct WithSecretStore {
    // Held in a base class because Session names that base before ModuleFixture. Bases are built
    // in this order and destroyed in reverse, so the store exists before the module is given its
    // address and outlives the module. As a plain member of Session it would be built too late.
    accounts::KeychainSecretStore store;
};

// A started data module on the sample fleet, nobody signed in yet, with the
// desktop's secret store.
struct Session : WithSecretStore, test::ModuleFixture {
    // Hands its already built WithSecretStore part to options(), whose result then builds the
    // ModuleFixture part.
    explicit Session(bool superuser = true)
        : ModuleFixture(options(*this, superuser))
    {
        // The starting title matters: a sign-in appends a blank and the address to it, and tests
        // compare the whole text.
        mainWindow.setWindowTitle(QStringLiteral("Kavrel Alerts"));
    }
    // Static because it runs while the ModuleFixture part of the session does not exist yet.
    static Options options(WithSecretStore& secrets, bool superuser)
    {
        Options options;
        options.superuser = superuser;
        // The module starts with nobody signed in, so that the sign-in is left to the test.
        options.signedIn = false;
        options.secretStore = &secrets.store;
        return options;
    }

    // A login window on the main window stand-in, with the address and the
    // password typed and OK pressed.
    std::unique_ptr<accounts::FormLogin> login(const QString& address, const QString& password)
    {
        // The caller owns the window and can read its result and its current page after the
        // attempt. It works on the session's module and dialogs, so it has to go before the
        // session does.
        auto window
            = std::make_unique<accounts::FormLogin>(*module, dialogs, emailUser, &mainWindow);
        type(*window, address, password);
        return window;
    }
    // Needs only the window, so it also serves the modal login of MainWindow and a second attempt
    // in a window already used.
    static void type(accounts::FormLogin& window, const QString& address, const QString& password)
    {
        auto* email = window.loginEmail();
        auto* secret = window.loginPassword();
        email->setText(address);
        secret->setText(password);
        // trigger() runs the connected slots before it returns, so callers can check the outcome
        // on the next line.
        window.action(QStringLiteral("acLoginOk"))->trigger();
    }
    QString userRowVersion() const
    {
        // xmin is PostgreSQL's system column with the transaction that wrote this version of the
        // row. An UPDATE changes it even when it stores the same values, so an equal xmin means
        // that nothing was written.
        return db
            .scalar(QStringLiteral("SELECT xmin::text FROM user_table WHERE email = ?"),
                { test::SampleFleet::email() })
            .toString();
    }

    RecordingDialogs dialogs;
    // Receives the address typed in the login window, also when the sign-in is refused.
    QString emailUser;
    QWidget mainWindow;
};

// The main window's first activation, with the modal login window answered
// by `answer` as soon as it shows.
struct MainWindow {
    explicit MainWindow(Session& session)
        : form(*session.module, session.dialogs, desktop)
    {
        // Replaces the ending of the application with a flag, so that a cancelled login can be
        // checked in a process that goes on.
        form.setTerminate([this] { terminated = true; });
    }
    // Returns only when the activation is over, the modal login included. The answer may therefore
    // refer to local variables of the calling test.
    void activate(const std::function<void(accounts::FormLogin&)>& answer)
    {
        // Queued before FormActivate(), because that call blocks in the login window's own event
        // loop. The timer fires inside that loop, when the window is already the active modal one.
        QTimer::singleShot(0, &form, [answer] {
            auto* login = qobject_cast<accounts::FormLogin*>(QApplication::activeModalWidget());
            // A failure here leaves the lambda only. It is recorded for the test, but activate()
            // itself carries on.
            QVERIFY(login);
            answer(*login);
        });
        form.FormActivate();
    }
    // Gives the page's object name, which does not depend on the tab's caption.
    QString activeTab() const
    {
        return form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))
            ->currentWidget()
            ->objectName();
    }

    // Declared before form, which is given a reference to it: members are built in the order of
    // declaration.
    test::RecordingDesktop desktop;
    app::FormKavrel form;
    bool terminated = false;
};

} // namespace

// Qt Test calls init() before and cleanup() after each data row, not just once for each test, so
// the shared fixture is told about every row.
class TestLogin : public QObject {
    Q_OBJECT

private slots:
    void loginAnswers_data();
    void loginAnswers();
    void wrongThenRightPasswordSignsIn();
    void emptyPasswordOpensNoAccount_data();
    void emptyPasswordOpensNoAccount();
    void firstLoginHashesPlainPasswordAndConfirms();
    void refusedConfirmationStillSignsIn();
    void pendingFirstAnswerIsFollowedByTheSecond_data();
    void pendingFirstAnswerIsFollowedByTheSecond();
    void enterRunsTheOkOfThePageInView();
    void cancellingEndsTheApplication_data();
    void cancellingEndsTheApplication();
    void signInScopesTheGroupAndRemembersCredentials();
    void userWithoutGroupSeesNoRows_data();
    void userWithoutGroupSeesNoRows();
    void failedGroupLookupStillStampsTheSignedInAddress();
    void superuserGate_data();
    void superuserGate();
    void init() { m_shared.init(); }
    void cleanup() { m_shared.cleanup(); }

private:
    // Used by loginAnswers alone, which asks for a session by key.
    test::SharedFixture<Session> m_shared;
};

// Each row gives what is typed and the whole visible outcome: message, page and whether the window
// accepted.
void TestLogin::loginAnswers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message"); // the information box, empty for none
    // True where the window must have turned to the registration page by itself.
    QTest::addColumn<bool>("registerPage");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("not an address")
        << QStringLiteral("fleet manager") << QStringLiteral("secret")
        << QStringLiteral("fleet manager Is not valid email address!") << false << false;
    // The empty address, a blank, then the text.
    QTest::newRow("empty address")
        << QString() << QString() << QStringLiteral(" Is not valid email address!") << false
        << false;
    QTest::newRow("unknown address")
        << QStringLiteral("nobody@fleet.example") << QStringLiteral("secret")
        << QStringLiteral("The email address does not exist in our database. Please register.")
        << true << false;
    // Addresses are compared exactly: another letter case is another address.
    QTest::newRow("other letter case")
        << QStringLiteral("Me@fleet.example") << QStringLiteral("secret")
        << QStringLiteral("The email address does not exist in our database. Please register.")
        << true << false;
    // Differs from the right password in one capital only, so passwords are compared with their
    // letter case.
    QTest::newRow("wrong password")
        << test::SampleFleet::email() << QStringLiteral("Secret")
        << QStringLiteral("The password does not match your email address.") << false << false;
    QTest::newRow("right password")
        << test::SampleFleet::email() << QStringLiteral("secret") << QString() << false << true;
}

void TestLogin::loginAnswers()
{
    QFETCH(QString, address);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(bool, registerPage);
    QFETCH(bool, signedIn);
    // The rows that sign nobody in share a session, each with its own login
    // window; the sign-in has a session of its own.
    Session& s = m_shared.get(signedIn ? QStringLiteral("sign-in") : QString());
    // The session may come from an earlier row, so its recorded boxes and address are cleared.
    // Otherwise the exact comparisons below would count old entries.
    s.dialogs.shown.clear();
    s.emailUser.clear();
    s.mainWindow.show();
    auto window = s.login(address, password);

    // Compares the whole list: exactly one box with this text, or none at all for the successful
    // sign-in.
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information),
        message.isEmpty() ? QStringList() : QStringList { message });
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    // Expected in every row, so the typed address is passed on even when the sign-in is refused.
    QCOMPARE(s.emailUser, address);
    const auto* pages = window->pages();
    QCOMPARE(pages->currentWidget()->objectName(),
        registerPage ? QStringLiteral("pRegister") : QStringLiteral("pLogin"));
    // For an unknown address the registration page opens with the address filled in and the focus
    // on it. focusWidget() reports the child chosen for focus even while the window itself is not
    // active.
    if (registerPage) {
        auto* edit3 = window->registerEmail();
        QCOMPARE(edit3->text(), address);
        QCOMPARE(window->focusWidget(), edit3);
    }
    // A dialog's result starts as Rejected, so a window that is still waiting for a better
    // password counts as not signed in.
    QCOMPARE(window->result() == QDialog::Accepted, signedIn);
    QCOMPARE(s.mainWindow.windowTitle(),
        signedIn ? QStringLiteral("Kavrel Alerts ") + address : QStringLiteral("Kavrel Alerts"));
}

// A refused password must leave the window usable: the second attempt is made in the same window
// and accepted.
void TestLogin::wrongThenRightPasswordSignsIn()
{
    Session s;
    auto window = s.login(test::SampleFleet::email(), QStringLiteral("guess"));
    QCOMPARE(window->result(), QDialog::Rejected);
    Session::type(*window, test::SampleFleet::email(), QStringLiteral("secret"));
    QCOMPARE(window->result(), QDialog::Accepted);
    // One box in all, for the wrong password. The successful attempt adds none.
    QCOMPARE(s.dialogs.shown.size(), 1);
}

void TestLogin::emptyPasswordOpensNoAccount_data()
{
    QTest::addColumn<QVariant>("stored");
    // A QVariant with a type but no value is bound as SQL NULL. The row below holds a string that
    // is empty but not null, so the two reach the database as different values.
    QTest::newRow("stored NULL") << QVariant(QMetaType(QMetaType::QString));
    QTest::newRow("stored empty") << QVariant(QStringLiteral(""));
}

// An empty input would equal an empty stored password in a plain comparison. Both rows must
// instead get the answer for a wrong password.
void TestLogin::emptyPasswordOpensNoAccount()
{
    QFETCH(QVariant, stored);
    Session s;
    const QString address = QStringLiteral("blank@fleet.example");
    // Apart from its password the user is complete, with a group and the superuser flag, so
    // nothing else can be the reason for the refusal.
    s.db.exec(
        QStringLiteral(
            "INSERT INTO user_table (email, password, id_group, superuser) VALUES (?, ?, ?, true)"),
        { address, stored, s.fleet.group });
    s.mainWindow.show();
    auto window = s.login(address, QString());
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information),
        QStringList { QStringLiteral("The password does not match your email address.") });
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    QCOMPARE(window->result(), QDialog::Rejected);
    QCOMPARE(s.mainWindow.windowTitle(), QStringLiteral("Kavrel Alerts"));
    // The refused attempt must leave the row in place and add no second one.
    QCOMPARE(
        s.db.scalar(QStringLiteral("SELECT count(*) FROM user_table WHERE email = ?"), { address })
            .toInt(),
        1);
}

void TestLogin::firstLoginHashesPlainPasswordAndConfirms()
{
    Session s;
    // Precondition: the sample user starts unconfirmed, otherwise the check for true further down
    // would prove nothing.
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT confirmed FROM user_table WHERE email = ?"),
                     { test::SampleFleet::email() })
                 .toBool(),
        false);
    // The returned window is dropped at once. Only what the sign-in wrote to the database is of
    // interest here.
    s.login(test::SampleFleet::email(), QStringLiteral("secret"));
    const QString stored
        = s.db.scalar(QStringLiteral("SELECT password FROM user_table WHERE email = ?"),
                  { test::SampleFleet::email() })
              .toString();
    QVERIFY(accounts::isHashedForm(stored));
    // The form alone is not enough: the stored hash must also belong to the password that was
    // typed.
    QVERIFY(accounts::passwordMatches(QStringLiteral("secret"), stored));
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT confirmed FROM user_table WHERE email = ?"),
                     { test::SampleFleet::email() })
                 .toBool(),
        true);

    // The same password keeps working; a confirmed user's sign-in writes nothing.
    const QString version = s.userRowVersion();
    auto again = s.login(test::SampleFleet::email(), QStringLiteral("secret"));
    QCOMPARE(again->result(), QDialog::Accepted);
    // The first sign-in wrote the hash and the confirmation. The second finds both done and must
    // leave the row version untouched.
    QCOMPARE(s.userRowVersion(), version);
    QVERIFY(s.dialogs.shown.isEmpty());
}

// The server confirms the account as part of the sign-in, as housekeeping:
// when the database refuses the confirmation, the sign-in still stands, the
// row stays unconfirmed and the person sees no error.
void TestLogin::refusedConfirmationStillSignsIn()
{
    Session s;
    // The constraint can be added because the existing rows are unconfirmed. From then on, any
    // update that sets confirmed to true fails.
    s.db.exec(QStringLiteral(
        "ALTER TABLE user_table ADD CONSTRAINT never_confirmed CHECK (NOT confirmed)"));
    s.mainWindow.show();
    auto window = s.login(test::SampleFleet::email(), QStringLiteral("secret"));
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    // Shows that the constraint did stop the confirmation, so the accepted sign-in below really
    // happened in spite of it.
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT confirmed FROM user_table WHERE email = ?"),
                     { test::SampleFleet::email() })
                 .toBool(),
        false);
    QCOMPARE(window->result(), QDialog::Accepted);
    QCOMPARE(
        s.mainWindow.windowTitle(), QStringLiteral("Kavrel Alerts ") + test::SampleFleet::email());
}

void TestLogin::pendingFirstAnswerIsFollowedByTheSecond_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("answer"); // data::SignInResult
    // An attempt with the right password is counted too, while an address without an account
    // leaves no entry.
    QTest::addColumn<int>("counted"); // the address's attempts afterwards
    QTest::newRow("right password") << test::SampleFleet::email() << QStringLiteral("secret")
                                    << int(data::SignInResult::SignedIn) << 1;
    QTest::newRow("wrong password") << test::SampleFleet::email() << QStringLiteral("Secret")
                                    << int(data::SignInResult::WrongPassword) << 1;
    QTest::newRow("unknown address")
        << QStringLiteral("nobody@fleet.example") << QStringLiteral("secret")
        << int(data::SignInResult::UnknownAddress) << 0;
}

// The server counts a password in one transaction ('pending') and checks
// it in a later one; the client sends both calls in one round trip: the
// sign-in answers what the second call says, and the attempt is counted
// once.
void TestLogin::pendingFirstAnswerIsFollowedByTheSecond()
{
    // Calls the module directly, without a window, so the answer of signIn() can be compared as
    // such.
    QFETCH(QString, address);
    QFETCH(QString, password);
    QFETCH(int, answer);
    QFETCH(int, counted);
    Session s;
    QCOMPARE(int(s.module->signIn(address, password)), answer);
    // Attempts are looked up under the lower-case address, although the sign-in itself treats
    // another letter case as another address.
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT count(*) FROM kavrel_private.sign_in_attempt "
                                        "WHERE email = lower(?)"),
                     { address })
                 .toInt(),
        counted);
    // Signed in, the session sees the user's own row.
    QCOMPARE(s.module->zuser_table.locate(QStringLiteral("email"), address),
        answer == int(data::SignInResult::SignedIn));
}

void TestLogin::enterRunsTheOkOfThePageInView()
{
    Session s;
    // Sends the registration's e-mail.
    test::AlertServiceFor service(s.db);
    // Built here and not by login(), which would already press OK before the spies are connected.
    accounts::FormLogin window(*s.module, s.dialogs, s.emailUser, &s.mainWindow);
    window.show();
    // The key presses below go to a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy login(window.action(QStringLiteral("acLoginOk")), &QAction::triggered);
    QSignalSpy registration(window.action(QStringLiteral("acRegisterOk")), &QAction::triggered);

    auto* pages = window.pages();
    pages->setCurrentWidget(window.registerPage());
    auto* edit3 = window.registerEmail();
    edit3->setText(QStringLiteral("newcomer@fleet.example"));
    QTest::keyClick(edit3, Qt::Key_Return);
    // Return must reach the OK of the registration page and leave that of the login page alone,
    // though both belong to the same window.
    QCOMPARE(registration.count(), 1);
    QCOMPARE(login.count(), 0);
    QVERIFY(!s.dialogs.texts(RecordingDialogs::Kind::Information)
                 .contains(QStringLiteral(
                     "The email address does not exist in our database. Please register.")));

    pages->setCurrentWidget(window.loginPage());
    QTest::keyClick(window.loginEmail(), Qt::Key_Return);
    // The spies keep counting across both key presses: login goes from 0 to 1, and registration
    // must stay at the 1 from before.
    QCOMPARE(login.count(), 1);
    QCOMPARE(registration.count(), 1);
}

void TestLogin::cancellingEndsTheApplication_data()
{
    QTest::addColumn<QString>("how");
    // The texts only choose the branch in the test below: "close" closes the window, "Button2"
    // clicks the login page's exit button, and anything else the registration page's.
    QTest::newRow("Cancel on the login page") << QStringLiteral("Button2");
    QTest::newRow("Cancel on the register page") << QStringLiteral("Button4");
    QTest::newRow("title bar close") << QStringLiteral("close");
}

void TestLogin::cancellingEndsTheApplication()
{
    QFETCH(QString, how);
    Session s;
    MainWindow main(s);
    // Captures the text by value, as the answer runs later from the event loop.
    main.activate([how](accounts::FormLogin& login) {
        if (how == QLatin1String("close"))
            login.close();
        else
            QTest::mouseClick(how == QLatin1String("Button2") ? login.loginExitButton()
                                                              : login.registerExitButton(),
                Qt::LeftButton);
    });
    QVERIFY(main.terminated);
    // Without a sign-in the main window stays on this page, whereas a successful one leads to
    // "Auto".
    QCOMPARE(main.activeTab(), QStringLiteral("About"));
    QCOMPARE(s.module->zgroup_table.recordCount(), 0);
    QCOMPARE(s.module->zauto_table.recordCount(), 0);
    // Reads the local store again, so that the count reflects what is stored and not what was
    // loaded before the login.
    s.module->ZTableConfig.refresh();
    QCOMPARE(s.module->ZTableConfig.recordCount(), 0); // nothing remembered
}

// Follows one sign-in through the main window: first the state of the form and the module, then
// what is kept for the next start, and last a second activation.
void TestLogin::signInScopesTheGroupAndRemembersCredentials()
{
    Session s;
    MainWindow main(s);
    main.activate([](accounts::FormLogin& login) {
        Session::type(login, test::SampleFleet::email(), QStringLiteral("secret"));
    });
    QVERIFY(!main.terminated);
    // Cleared by the successful sign-in. The activation at the end of this test relies on that.
    QVERIFY(!main.form.FirstLogin);
    QCOMPARE(main.activeTab(), QStringLiteral("Auto"));
    QCOMPARE(
        main.form.windowTitle(), QStringLiteral("Kavrel Alerts ") + test::SampleFleet::email());
    // The current group is the one the signed-in user belongs to, and the vehicle and user tables
    // below show just the rows of the sample group.
    QCOMPARE(s.module->zgroup_table.field(QStringLiteral("id_group"))->asLargeInt(), s.fleet.group);
    QCOMPARE(s.module->zauto_table.recordCount(), 2);
    QCOMPARE(s.module->zuser_table1.recordCount(), 2);
    QCOMPARE(s.module->DefaultUser, test::SampleFleet::email());
    QCOMPARE(s.module->DefaultPassword, QStringLiteral("secret"));
    QVERIFY(s.dialogs.shown.isEmpty());

    // The local store keeps the address, not the password; the secret store keeps that.
    s.module->ZTableConfig.refresh();
    QCOMPARE(s.module->ZTableConfig.recordCount(), 1);
    QCOMPARE(s.module->ZTableConfig.field(QStringLiteral("user"))->asString(),
        test::SampleFleet::email());
    QCOMPARE(s.module->ZTableConfig.field(QStringLiteral("password"))->asString(), QString());
    // Reads the password back under the user's address, the key by which it was stored.
    QCOMPARE(s.store.readPassword(test::SampleFleet::email()).value_or(QString()),
        QStringLiteral("secret"));

    // A later activation does not sign in again.
    main.form.FormActivate();
    // No answer is queued for this activation, so a login window opened by mistake would wait for
    // input and hold up the test.
    QVERIFY(!main.terminated);
}

void TestLogin::userWithoutGroupSeesNoRows_data()
{
    QTest::addColumn<bool>("groupGone");
    QTest::addColumn<bool>("registeredFirst");
    QTest::newRow("no group") << false << false;
    // Deleted by another client between the sign-in and the group's lookup.
    QTest::newRow("group gone") << true << false;
    // A registration in the same login window made its new group current.
    QTest::newRow("no group, after a registration") << false << true;
    QTest::newRow("group gone, after a registration") << true << true;
}

void TestLogin::userWithoutGroupSeesNoRows()
{
    QFETCH(bool, groupGone);
    QFETCH(bool, registeredFirst);
    Session s;
    // A typed QVariant without a value is bound as NULL, so unless the row asks for a group, the
    // user is inserted with none.
    QVariant group(QMetaType(QMetaType::LongLong));
    if (groupGone)
        group = s.db.addGroup();
    s.db.exec(QStringLiteral("INSERT INTO user_table (email, password, id_group, superuser) "
                             "VALUES ('loner@fleet.example', 'pw', ?, true)"),
        { group });
    // The alert service sends the registration's e-mail.
    std::unique_ptr<test::AlertServiceFor> service;
    // Started only for the rows that register somebody, since no other row sends mail.
    if (registeredFirst)
        service = std::make_unique<test::AlertServiceFor>(s.db);
    MainWindow main(s);
    // Runs inside the modal login. The order is essential: the registration comes first and makes
    // its group current, then the user without a group signs in through the same window.
    main.activate([&](accounts::FormLogin& login) {
        if (registeredFirst) {
            login.registerEmail()->setText(QStringLiteral("newcomer@fleet.example"));
            login.action(QStringLiteral("acRegisterOk"))->trigger();
        }
        Session::type(login, QStringLiteral("loner@fleet.example"), QStringLiteral("pw"));
        QCOMPARE(login.result(), QDialog::Accepted);
        // The window has accepted, but its event loop returns only after this lambda. The group
        // therefore disappears after the sign-in and before the main window looks it up.
        if (groupGone)
            s.db.exec(QStringLiteral("DELETE FROM group_table WHERE id_group = ?"), { group });
    });
    QVERIFY(!main.terminated);
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    // Makes sure that the registration took place, without which these rows would repeat the first
    // two.
    if (registeredFirst)
        QCOMPARE(s.db
                     .scalar(QStringLiteral(
                         "SELECT count(*) FROM user_table WHERE email = 'newcomer@fleet.example'"))
                     .toInt(),
            1);
    // All three tables must be empty. Rows here would come from the group registered before or
    // from a table left without its restriction to a group.
    QCOMPARE(s.module->zgroup_table.recordCount(), 0);
    QCOMPARE(s.module->zauto_table.recordCount(), 0);
    QCOMPARE(s.module->zuser_table1.recordCount(), 0);
}

// Locating the group fails after the sign-in: the address stamped into new
// rows is already the signed-in person's, and no group is current.
void TestLogin::failedGroupLookupStillStampsTheSignedInAddress()
{
    Session s;
    // A recognisable old address, so that a sign-in that failed to replace it would show in the
    // check below.
    s.module->DefaultUser = QStringLiteral("previous@fleet.example");
    // The table is missing under its usual name from here on, so locating the group fails although
    // the sign-in itself succeeds.
    s.db.exec(QStringLiteral("ALTER TABLE group_table RENAME TO group_table_gone"));
    MainWindow main(s);
    bool failed = false;
    // The error leaves activate() as an exception, once the login window has closed. It is caught
    // here so that the state it leaves behind can be examined.
    try {
        main.activate([](accounts::FormLogin& login) {
            Session::type(login, test::SampleFleet::email(), QStringLiteral("secret"));
        });
    } catch (const UserError&) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(!main.terminated);
    // Address and password are set before the group is looked up, so they survive the failure.
    // Setting them afterwards would leave the previous person's address for new rows.
    QCOMPARE(s.module->DefaultUser, test::SampleFleet::email());
    QCOMPARE(s.module->DefaultPassword, QStringLiteral("secret"));
    QCOMPARE(s.module->zgroup_table.recordCount(), 0);
    QCOMPARE(s.module->zauto_table.recordCount(), 0);
}

void TestLogin::superuserGate_data()
{
    QTest::addColumn<bool>("superuser");
    QTest::newRow("superuser") << true;
    QTest::newRow("other user") << false;
}

void TestLogin::superuserGate()
{
    QFETCH(bool, superuser);
    Session s(superuser);
    // Signs in through the sample fleet, without a login window, because only the gate is under
    // test.
    s.fleet.signIn(*s.module);
    // The gate both returns the decision and tells the person: one message for a refusal, none for
    // a superuser.
    QCOMPARE(accounts::superuserGate(*s.module, s.dialogs), superuser);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Message),
        superuser ? QStringList()
                  : QStringList { QStringLiteral(
                      "The current user is not Superuser and cannot perform this operation!") });
}

// Runs on a QApplication, which the widgets require.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
