// The windows as the desktop's window manager holds them, on the X display
// (Xvfb with openbox): the titles it shows (_NET_WM_NAME) and the stacking
// order (_NET_CLIENT_LIST_STACKING) of the main window, the account windows,
// their boxes, the preview's save dialog, and another program's window.

#include "accounts/formlogin.h"
#include "app/formkavrel.h"
#include "app/startup.h"
#include "data/datamoduleauto.h"
#include "reports/reportpreviewwindow.h"
#include "support/mainwindowfixture.h"
#include "support/modaldialogs.h"
#include "support/xwindows.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kavrel;
using namespace kavrel::test::xwindows;
using test::RecordingDialogs;

using Window = test::BasicMainWindowFixture<test::ModalDialogs>;

namespace {

// Runs `inside` from the modal window's own event loop once the window is
// shown and active; rejects the window afterwards if it is still open. A
// window that never becomes active is rejected after ten seconds.
class WhenModal {
public:
    explicit WhenModal(std::function<void(QDialog&)> inside)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, inside] {
            QPointer<QDialog> window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!window || qobject_cast<QMessageBox*>(window))
                return;
            if (!window->isActiveWindow() && !m_deadline.hasExpired())
                return;
            m_timer.stop();
            if (window->isActiveWindow()) {
                ran = true;
                inside(*window);
            }
            if (window && window->isVisible())
                window->reject();
        });
        m_timer.start();
    }
    bool ran = false;

private:
    QTimer m_timer;
    QDeadlineTimer m_deadline { 10000 };
};

// Another program's window, as the mail program in which a newcomer reads
// the password.
struct OtherProgram {
    OtherProgram()
    {
        process.start(QStringLiteral("xmessage"),
            { QStringLiteral("-title"), title(), QStringLiteral("Mail") });
    }
    ~OtherProgram()
    {
        process.kill();
        process.waitForFinished();
    }
    static QString title() { return QStringLiteral("Mail program"); }
    QProcess process;
};

// What stood in the main window's way when it did not become active: the
// active window and every box the person was shown.
QString activationReport(const Window& w)
{
    const QWidget* active = QApplication::activeWindow();
    QStringList lines { QStringLiteral("active window: ")
        + (active ? active->windowTitle() : QStringLiteral("none")) };
    for (const auto& box : w.dialogs.shown)
        lines << QStringLiteral("box: ") + box.text;
    return lines.join(u'\n');
}

} // namespace

class TestDesktopWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void accountWindow_data();
    void accountWindow();
    void saveDialogOverThePreview();
};

void TestDesktopWindows::initTestCase()
{
    // As the program entry names the application.
    app::nameApplication();
}

void TestDesktopWindows::accountWindow_data()
{
    QTest::addColumn<bool>("signedIn"); // the add-user window opens once signed in
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("addressField");
    QTest::addColumn<QString>("okAction");

    QTest::newRow("login window") << false << "Login or Register"
                                  << "Edit1"
                                  << "acLoginOk";
    QTest::newRow("add-user window") << true << "Register User"
                                     << "Edit3"
                                     << "acRegister";
}

void TestDesktopWindows::accountWindow()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, caption);
    QFETCH(QString, addressField);
    QFETCH(QString, okAction);

    Window w(true, signedIn);
    w.dialogs.setMainWindow(w.form.get());
    bool terminated = false;
    w.form->setTerminate([&] { terminated = true; });
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    const WId mainWindow = w.form->winId();
    QTRY_COMPARE(title(mainWindow), QStringLiteral("Kavrel Alerts"));

    bool boxChecked = false;
    WhenModal inside([&](QDialog& window) {
        const WId account = window.winId();
        QTRY_COMPARE(title(account), caption);
        // Above the application's own main window.
        QTRY_VERIFY(level(account) > level(mainWindow));

        // Its information box opens above it.
        w.dialogs.whileShown = [&](QMessageBox& box) {
            QTRY_COMPARE(title(box.winId()), QStringLiteral("Information"));
            QTRY_VERIFY(level(box.winId()) > level(account));
            QCOMPARE(box.parentWidget(), &window);
            boxChecked = true;
        };
        window.findChild<QLineEdit*>(addressField)->setText(QStringLiteral("fleet manager"));
        window.findChild<QAction*>(okAction)->trigger();
        w.dialogs.whileShown = nullptr;
        QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Information),
            QStringList { QStringLiteral("fleet manager Is not valid email address!") });
        QCOMPARE(w.dialogs.neverActive, 0);

        // Another program, once activated, stands above it.
        QTRY_VERIFY(window.isActiveWindow());
        {
            OtherProgram other;
            WId program = 0;
            QTRY_VERIFY((program = findByName(OtherProgram::title())) != 0);
            QVERIFY(activate(program));
            QTRY_VERIFY(level(program) > level(account));
        }
        // In no layer of its own.
        QVERIFY2(!state(account).contains(QStringLiteral("_NET_WM_STATE_ABOVE")),
            qPrintable(state(account).join(u' ')));

        if (auto* login = qobject_cast<accounts::FormLogin*>(&window)) {
            login->loginEmail()->setText(test::SampleFleet::email());
            login->loginPassword()->setText(QStringLiteral("secret"));
            QTRY_VERIFY(login->isActiveWindow());
            login->action(QStringLiteral("acLoginOk"))->trigger();
        }
    });
    if (signedIn) {
        w.trigger("acAddUser");
    } else {
        w.form->FirstLogin = true;
        w.form->FormActivate();
    }
    QVERIFY(inside.ran);
    QVERIFY(boxChecked);
    QVERIFY(!terminated);

    // The main window's caption, with the signed-in address after the login.
    const QString expected = signedIn
        ? QStringLiteral("Kavrel Alerts")
        : QStringLiteral("Kavrel Alerts ") + test::SampleFleet::email();
    QCOMPARE(w.form->windowTitle(), expected);
    QTRY_COMPARE(title(mainWindow), expected);

    // The plain message box carries the application's title.
    QVERIFY2(QTest::qWaitForWindowActive(w.form.get()), qPrintable(activationReport(w)));
    bool messageChecked = false;
    w.dialogs.whileShown = [&](QMessageBox& box) {
        QTRY_COMPARE(title(box.winId()), QStringLiteral("Kavrel Alerts"));
        QTRY_VERIFY(level(box.winId()) > level(mainWindow));
        messageChecked = true;
    };
    w.showTab("VehicleInspection");
    w.trigger("acModifyInspection");
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message),
        QStringList { QStringLiteral("The data has been recorded.") });
    QVERIFY(messageChecked);
}

void TestDesktopWindows::saveDialogOverThePreview()
{
    // The preview is modal over the main window, as the report commands show
    // it; its "Save" asks where through the desktop's dialogs.
    QWidget mainWindow;
    mainWindow.resize(614, 545);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    ui::QtDialogs dialogs(&mainWindow);
    reports::ReportPreviewWindow preview(
        reports::PreparedReport(QStringLiteral("Empty"), QSizeF(210, 297)), dialogs, &mainWindow);
    preview.setWindowModality(Qt::ApplicationModal);
    preview.show();
    QVERIFY(QTest::qWaitForWindowActive(&preview));

    bool checked = false;
    WhenModal inside([&](QDialog& window) {
        QVERIFY(qobject_cast<QFileDialog*>(&window));
        QCOMPARE(window.parentWidget(), &preview);
        QTRY_VERIFY(level(window.winId()) > level(preview.winId()));
        checked = true;
    });
    preview.findChild<QAction*>(QStringLiteral("acSave"))->trigger();
    QVERIFY(inside.ran);
    QVERIFY(checked);
}

QTEST_MAIN(TestDesktopWindows)
#include "tst_desktopwindows.moc"
