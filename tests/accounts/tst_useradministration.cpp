// User administration on the main window's "Users" tab: the add-user window,
// the new user's row and e-mail, the refusals, the superuser gate and the
// deletion of users; against a real database and a real SMTP server.

#include "accounts/formregister.h"
#include "accounts/passwordhash.h"
#include "accounts/qtaccountwindows.h"
#include "accounts/useradministration.h"
#include "app/formkavrel.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "failingdelivery.h"
#include "maildrop.h"
#include "support/mainwindowfixture.h"
#include "support/sharedfixture.h"
#include "ui/dbgrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kavrel;
using test::MailDrop;
using test::ReceivedMail;
using test::RecordingDialogs;

namespace {

// Compared word for word with the Information boxes, and the tests also expect no further box of
// that kind beside it.
const QString sentEmail = QStringLiteral("I sent an email to your address with your password");
// Expected for an address in the user's own group and for one in another group alike, so the text
// does not tell which group holds it.
const QString emailExists = QStringLiteral(
    "The email address already exists in our database. Please log in or recover your password.");
const QString notSuperuser
    = QStringLiteral("The current user is not Superuser and cannot perform this operation!");

// The sample fleet's user signed in, the main window shown. With a failure
// mode, the mail settings make every delivery fail that way.
struct Session : test::WithFailingDelivery, test::MainWindowFixture {
    // The bases are built in the order they are listed, so the WithFailingDelivery part already
    // exists when its reference is passed on here, while MainWindowFixture is still to be built
    // from the result. Swapping the two bases would hand options() an object that has not been
    // constructed yet.
    explicit Session(bool superuser = true, const QString& failureMode = {})
        : MainWindowFixture(options(*this, superuser, failureMode))
    {
    }
    // Static because it runs before the MainWindowFixture base exists; it may touch only the
    // delivery part it is given.
    static Options options(
        WithFailingDelivery& delivery, bool superuser, const QString& failureMode)
    {
        Options options;
        options.superuser = superuser;
        options.settings = delivery.settings(failureMode);
        return options;
    }

    // "Add User", with the add-user window answered by `answer` as soon as it
    // shows (and closed afterwards if the answer left it open). Returns
    // whether the window opened.
    bool addUser(const std::function<void(accounts::FormRegister&)>& answer)
    {
        bool opened = false;
        // The timer must be set before the window opens: acAddUserExecute does not return while
        // the window is modal, so the answer has to run from the window's own event loop. The
        // lambda refers to `opened` and `answer`, which live only as long as this call.
        QTimer::singleShot(0, form.get(), [&] {
            auto* window = qobject_cast<accounts::FormRegister*>(QApplication::activeModalWidget());
            // With no add-user window on top, for instance when the superuser check refused,
            // `opened` stays false and the answer is not called.
            if (!window)
                return;
            opened = true;
            answer(*window);
            // Without this the modal loop would go on and the test would hang. It also covers a
            // failed check inside the answer, which returns from the answer alone.
            if (window->isVisible())
                window->reject();
        });
        accounts::QtAccountWindows windows(form.get());
        // EmailUser is handed over to be filled in: after a successful registration it holds the
        // new user's address, as addUser() checks.
        accounts::acAddUserExecute(*module, dialogs, windows, form->EmailUser);
        // Run before returning, since a timer still pending would later use this call's dead local
        // variables.
        QCoreApplication::processEvents(); // an answer no window took runs now
        return opened;
    }
    // Fills in the window and submits it with Return. The check box is set before the key press
    // because Return registers at once. The key press is handled before keyClick returns, so
    // callers can look at the window's state directly afterwards.
    static void type(accounts::FormRegister& window, const QString& address, bool superuser = false)
    {
        window.findChild<QLineEdit*>(QStringLiteral("Edit3"))->setText(address);
        window.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(superuser);
        QTest::keyClick(window.findChild<QLineEdit*>(QStringLiteral("Edit3")), Qt::Key_Return);
    }

    ui::DBGrid* grid() const { return form->findChild<ui::DBGrid*>(QStringLiteral("DBGridUsers")); }
    // The grid's texts of the row showing address; empty when none does.
    QStringList gridRow(const QString& address) const
    {
        // The address is looked up in column 0 and the first match wins. Callers take parts with
        // mid() or value(), which give empty results for a missing row, so their comparison fails
        // rather than reading past the end.
        const QAbstractItemModel* model = grid()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() != address)
                continue;
            QStringList texts;
            for (int column = 0; column < model->columnCount(); ++column)
                texts << model->index(row, column).data().toString();
            return texts;
        }
        return {};
    }
    qint64 users() const
    {
        // Counts the users of all groups, so a row written to the wrong group shows up too.
        return db.scalar(QStringLiteral("SELECT count(*) FROM user_table")).toLongLong();
    }
    QVariant column(const QString& address, const QString& column) const
    {
        // A column name cannot be a bound parameter, so it is pasted into the statement, and only
        // literal names may be passed: "id_group" gives "SELECT id_group FROM user_table WHERE
        // email = ?". The address is bound.
        return db.scalar(
            QStringLiteral("SELECT %1 FROM user_table WHERE email = ?").arg(column), { address });
    }
    // The signed-in user's row must stay the current row of zuser_table.
    void verifyCurrentUserRow() const
    {
        // A failed comparison leaves only this helper, not the test that called it, though the
        // test is still marked as failed. The callers therefore have it as their last step.
        QCOMPARE(module->zuser_table.recordCount(), 1);
        QCOMPARE(module->zuser_table.field(QStringLiteral("email"))->asString(),
            test::SampleFleet::email());
    }

    MailDrop drop;
};

} // namespace

// Each _data slot supplies the rows for the slot of the same name. The tests build a Session of
// their own, so that rows they add or delete cannot reach another test; only addUserRefused, which
// expects nothing to be written, takes the shared one.
class TestUserAdministration : public QObject {
    Q_OBJECT

private slots:
    void usersGrid();
    void addUserWindow();
    void addUser_data();
    void addUser();
    void addUserRefused_data();
    void addUserRefused();
    void closingWritesNothing_data();
    void closingWritesNothing();
    void gate_data();
    void gate();
    void deleteUser_data();
    void deleteUser();
    void deliveryFails_data();
    void deliveryFails();
    void init();
    void cleanup();

private:
    test::SharedFixture<Session> m_shared;
};

void TestUserAdministration::init()
{
    // Qt Test calls this before each row of each test, also for the tests that do not use the
    // shared session.
    m_shared.init();
}

void TestUserAdministration::cleanup()
{
    // Runs after a failed row as well, so the shared fixture hears of the end of every row.
    m_shared.cleanup();
}

void TestUserAdministration::usersGrid()
{
    Session s;
    ui::DBGrid* grid = s.grid();
    QVERIFY(grid->isGridReadOnly());
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QAbstractItemModel* model = grid->model();
    QStringList titles;
    for (int column = 0; column < model->columnCount(); ++column)
        titles << model->headerData(column, Qt::Horizontal).toString();
    // No password column.
    QCOMPARE(titles,
        (QStringList { QStringLiteral("Email"), QStringLiteral("Data Register"),
            QStringLiteral("Confirmed"), QStringLiteral("Superuser") }));
    QCOMPARE(grid->columnWidth(0), 200);
    QCOMPARE(grid->columnWidth(1), 100);
    // Only the group's users, flags as "True" and "False"; the signed-in
    // user's first sign-in confirmed the account.
    QCOMPARE(model->rowCount(), 2);
    // mid(2) drops the address and the registration date, leaving the Confirmed and Superuser
    // flags.
    QCOMPARE(s.gridRow(test::SampleFleet::email()).mid(2),
        (QStringList { QStringLiteral("True"), QStringLiteral("True") }));
    QCOMPARE(s.gridRow(QStringLiteral("driver@fleet.example")).mid(2),
        (QStringList { QStringLiteral("False"), QStringLiteral("False") }));
}

void TestUserAdministration::addUserWindow()
{
    Session s;
    // The checks sit in the answer because the window is there only while it is modal. A failure
    // among them still fails the test; `opened` catches the other case, in which they never ran.
    const bool opened = s.addUser([&s](accounts::FormRegister& window) {
        QCOMPARE(window.windowTitle(), QStringLiteral("Register User"));
        QCOMPARE(window.size(), QSize(298, 147));
        // Above the main window (a dialog of it), not above other programs.
        QCOMPARE(window.parentWidget(), s.form.get());
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window.isModal());
        // Halving odd sizes can shift a centre by a pixel, so a small distance is allowed: one
        // pixel off both ways adds up to 2 and passes, two across and one down makes 3 and fails.
        QVERIFY((window.geometry().center() - s.form->geometry().center()).manhattanLength() <= 2);
        auto* edit3 = window.findChild<QLineEdit*>(QStringLiteral("Edit3"));
        QCOMPARE(window.focusWidget(), edit3);
        QCOMPARE(edit3->text(), QString());
        auto* checkBox = window.findChild<QCheckBox*>(QStringLiteral("CheckBox1"));
        QCOMPARE(checkBox->text(), QStringLiteral("SuperUser"));
        QVERIFY(!checkBox->isChecked());
        auto* registerButton = window.findChild<QPushButton*>(QStringLiteral("Button3"));
        QCOMPARE(registerButton->text(), QStringLiteral("Register"));
        // Being the default button is what lets Return in Edit3 register, which Session::type
        // relies on.
        QVERIFY(registerButton->isDefault());
        QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("Button4"))->text(),
            QStringLiteral("Cancel"));
    });
    QVERIFY(opened);
}

void TestUserAdministration::addUser_data()
{
    QTest::addColumn<bool>("superuser");
    QTest::newRow("SuperUser cleared") << false;
    QTest::newRow("SuperUser checked") << true;
}

void TestUserAdministration::addUser()
{
    QFETCH(bool, superuser);
    Session s;
    const QString address = MailDrop::uniqueAddress(QStringLiteral("mechanic"));
    const qint64 users = s.users();
    bool closed = false;
    QVERIFY(s.addUser([&](accounts::FormRegister& window) {
        Session::type(window, address, superuser);
        // Has to be read inside the answer, as Session::addUser rejects a window that is still
        // open and would hide the difference. A successful registration also ends with Rejected,
        // so the result does not tell success from Cancel.
        closed = !window.isVisible() && window.result() == QDialog::Rejected;
    }));
    QVERIFY(closed);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { sentEmail });
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    // EmailUser moves to the new address although the signed-in user stays the same, which the
    // last check of this test confirms.
    QCOMPARE(s.form->EmailUser, address);

    // One row in the superuser's group, unconfirmed, registered today.
    QCOMPARE(s.users(), users + 1);
    QCOMPARE(s.column(address, QStringLiteral("id_group")).toLongLong(), s.fleet.group);
    QCOMPARE(s.column(address, QStringLiteral("superuser")).toBool(), superuser);
    QCOMPARE(s.column(address, QStringLiteral("confirmed")).toBool(), false);
    QCOMPARE(s.column(address, QStringLiteral("data_register")).toDateTime().date(),
        QDate::currentDate());
    // The grid shows it.
    const QString flag = superuser ? QStringLiteral("True") : QStringLiteral("False");
    // The expected date goes through data::displayText as a Date, so the grid must show the day
    // alone although the column also converts to a date and time.
    QCOMPARE(s.gridRow(address),
        (QStringList { address, data::displayText(QDate::currentDate(), data::FieldType::Date),
            QStringLiteral("False"), flag }));
    // One e-mail, with the password stored hashed.
    const QList<ReceivedMail> mails = s.drop.to(address);
    // Checked first because first() below needs a list that is not empty.
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails.first().credential(QStringLiteral("Email:")), address);
    const QString stored = s.column(address, QStringLiteral("password")).toString();
    QVERIFY(accounts::isHashedForm(stored));
    // The e-mail carries the readable password and the table its hashed form, so the two are
    // matched rather than compared for equality.
    QVERIFY(
        accounts::passwordMatches(mails.first().credential(QStringLiteral("Password:")), stored));
    s.verifyCurrentUserRow();
}

void TestUserAdministration::addUserRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("not an address")
        << QStringLiteral("mechanic") << QStringLiteral("mechanic Is not valid email address!");
    // The message is the typed address followed by fixed text, so an empty address leaves the
    // blank at its start.
    QTest::newRow("Enter on an empty address")
        << QString() << QStringLiteral(" Is not valid email address!");
    QTest::newRow("registered in this group")
        << QStringLiteral("driver@fleet.example") << emailExists;
    QTest::newRow("registered in another group")
        << QStringLiteral("someone@other.example") << emailExists;
}

void TestUserAdministration::addUserRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    // One main window for the rows, tried one after the other, as a person would.
    Session& s = m_shared.get({});
    // The shared session still holds the boxes of the row before; without clearing, the second row
    // would find two messages where one is expected.
    s.dialogs.shown.clear();
    const qint64 users = s.users();
    bool stayedOpen = false;
    QVERIFY(s.addUser([&](accounts::FormRegister& window) {
        Session::type(window, address);
        // Read before Session::addUser closes the window, which it does on return from this
        // answer.
        stayedOpen = window.isVisible();
    }));
    QVERIFY(stayedOpen);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Information), QStringList { message });
    QCOMPARE(s.users(), users);
    // The sample group's two users, as before; the refused address has not been added to the grid.
    QCOMPARE(s.grid()->model()->rowCount(), 2);
    s.verifyCurrentUserRow();
}

void TestUserAdministration::closingWritesNothing_data()
{
    QTest::addColumn<bool>("titleBar");
    QTest::newRow("Cancel") << false;
    QTest::newRow("title bar close") << true;
}

void TestUserAdministration::closingWritesNothing()
{
    QFETCH(bool, titleBar);
    Session s;
    const qint64 users = s.users();
    bool closed = false;
    QVERIFY(s.addUser([&](accounts::FormRegister& window) {
        // A valid, unused address is filled in, so that only the way of closing can be the reason
        // why nothing is written.
        window.findChild<QLineEdit*>(QStringLiteral("Edit3"))
            ->setText(MailDrop::uniqueAddress(QStringLiteral("x")));
        // Both ways must end alike: window hidden, result Rejected.
        if (titleBar)
            window.close();
        else
            QTest::mouseClick(
                window.findChild<QPushButton*>(QStringLiteral("Button4")), Qt::LeftButton);
        closed = !window.isVisible() && window.result() == QDialog::Rejected;
    }));
    QVERIFY(closed);
    // Looks at boxes of every kind, so neither an error nor a notice may appear on closing.
    QVERIFY(s.dialogs.shown.isEmpty());
    QCOMPARE(s.users(), users);
}

void TestUserAdministration::gate_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("Add User") << false;
    QTest::newRow("Delete User") << true;
}

void TestUserAdministration::gate()
{
    QFETCH(bool, deleting);
    // Signs in the same user without the superuser flag.
    Session s(false);
    const qint64 users = s.users();
    if (deleting) {
        // acDelUserExecute takes no address; it works on the current row of zuser_table1, so that
        // row is chosen first. Another user is picked so that the refusal cannot come from the
        // rule against deleting oneself.
        QVERIFY(s.module->zuser_table1.locate(
            QStringLiteral("email"), QStringLiteral("driver@fleet.example")));
        accounts::acDelUserExecute(*s.module, s.dialogs);
    } else {
        // The window must not open at all, so the empty answer is never reached.
        QVERIFY(!s.addUser([](accounts::FormRegister&) {}));
    }
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { notSuperuser });
    // The refusal is the only box of any kind.
    QCOMPARE(s.dialogs.shown.size(), 1);
    QCOMPARE(s.users(), users);
    QCOMPARE(s.grid()->model()->rowCount(), 2);
}

void TestUserAdministration::deleteUser_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("another superuser") << QStringLiteral("boss@fleet.example") << true;
    QTest::newRow("another user") << QStringLiteral("driver@fleet.example") << true;
    // The signed-in user is a superuser here and passes the first check, so this refusal comes
    // from the separate rule about the current user.
    QTest::newRow("oneself") << test::SampleFleet::email() << false;
}

void TestUserAdministration::deleteUser()
{
    QFETCH(QString, address);
    QFETCH(bool, deleted);
    Session s;
    // Written straight to the database, past the module, so the grid shows the third user only
    // after the refresh.
    s.db.addUser(s.fleet.group, QStringLiteral("boss@fleet.example"), true);
    s.module->zuser_table1.refresh();
    QCOMPARE(s.grid()->model()->rowCount(), 3);
    QVERIFY(s.module->zuser_table1.locate(QStringLiteral("email"), address));
    accounts::acDelUserExecute(*s.module, s.dialogs);

    // Never a confirmation question: no box at all, or the refusal.
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Message),
        deleted ? QStringList()
                : QStringList { QStringLiteral("You can not delete the current user!") });
    QCOMPARE(s.dialogs.shown.size(), deleted ? 0 : 1);
    // Asks the database itself, as a row gone from the grid alone would not prove a deletion.
    QCOMPARE(
        s.db.scalar(QStringLiteral("SELECT count(*) FROM user_table WHERE email = ?"), { address })
            .toInt(),
        deleted ? 0 : 1);
    QCOMPARE(s.grid()->model()->rowCount(), deleted ? 2 : 3);
    QCOMPARE(s.gridRow(address).isEmpty(), deleted);
    s.verifyCurrentUserRow();
}

void TestUserAdministration::deliveryFails_data()
{
    QTest::addColumn<QString>("mode");
    for (const QString& mode : test::FailingDelivery::modes()) {
        // Every other mode becomes a row named after itself.
        if (mode != QLatin1String("certificate untrusted"))
            QTest::newRow(qPrintable(mode)) << mode;
    }
}

void TestUserAdministration::deliveryFails()
{
    QFETCH(QString, mode);
    Session s(true, mode);
    // The address lies in the failure's own domain, so the Session must have been built with a
    // mode before this line.
    const QString address
        = MailDrop::uniqueAddress(QStringLiteral("mechanic"), s.failure->domain());
    bool stayedOpen = false;
    QVERIFY(s.addUser([&](accounts::FormRegister& window) {
        Session::type(window, address);
        // Unlike a successful registration, a failed delivery leaves the window open.
        stayedOpen = window.isVisible();
    }));
    QVERIFY(stayedOpen);
    const QStringList errors = s.dialogs.texts(RecordingDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(s.failure->expectedError()), qPrintable(errors.first()));
    QVERIFY(s.dialogs.texts(RecordingDialogs::Kind::Information).isEmpty());
    QVERIFY(s.drop.to(address).isEmpty());
    // The new, unconfirmed user stays in the group; recovery sends a password.
    QCOMPARE(s.column(address, QStringLiteral("id_group")).toLongLong(), s.fleet.group);
    QCOMPARE(s.column(address, QStringLiteral("confirmed")).toBool(), false);
    // value(0) gives an empty string when the row is missing, so the comparison fails cleanly.
    QCOMPARE(s.gridRow(address).value(0), address);
    s.verifyCurrentUserRow();
}

QTEST_MAIN(TestUserAdministration)
#include "tst_useradministration.moc"
