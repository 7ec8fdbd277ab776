// Remembering the password on a desktop's first use: the secret store asks
// the person for a new keyring's password in a prompt of its own before it
// answers the sign-in's write. The client waits for that answer however
// long it takes, the sign-in over and its window up meanwhile, and reports
// a failure only when the store refused. Run by CTest on the test command's X display
// (Xvfb with openbox) in a D-Bus session whose store has no keyring yet
// (with-new-keyring.sh): gnome-keyring's prompter opens there, and the test
// answers it as a person would, with xdotool.

#include "accounts/formlogin.h"
#include "accounts/keychainsecretstore.h"
#include "app/formkavrel.h"
#include "data/datamoduleauto.h"
#include "support/recordingdesktop.h"
#include "support/recordingdialogs.h"
#include "support/samplefleet.h"
#include "support/testdatabase.h"
#include "support/xwindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace kavrel;
using test::RecordingDialogs;

namespace {

// gnome-keyring's prompter (gcr-prompter): its window's class.
const QString prompter = QStringLiteral("gcr-prompter");

// What the person does with the prompt "Choose password for new keyring":
// a password typed twice and Continue, or Cancel (Escape). One xdotool
// command each: "type" takes every argument after it as text.
bool answerPrompt(WId prompt, bool choosePassword)
{
    using test::xwindows::xdotool;
    const QString keyring = QStringLiteral("keyring-password");
    const QStringList type { QStringLiteral("type"), QStringLiteral("--delay"),
        QStringLiteral("20"), keyring };
    if (!xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"),
            QString::number(prompt) }))
        return false;
    if (!choosePassword)
        return xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
    return xdotool(type) && xdotool({ QStringLiteral("key"), QStringLiteral("Tab") })
        && xdotool(type) && xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
}

} // namespace

class TestKeyringPrompt : public QObject {
    Q_OBJECT

private slots:
    void signInWaitsForTheKeyringsPrompt_data();
    void signInWaitsForTheKeyringsPrompt();
};

void TestKeyringPrompt::signInWaitsForTheKeyringsPrompt_data()
{
    QTest::addColumn<bool>("choosePassword");
    // Only an answered prompt makes the keyring: the cancelled one comes
    // first, so that both meet the prompt of the first use.
    QTest::newRow("cancelled: the store's refusal") << false;
    QTest::newRow("answered: remembered") << true;
}

// The person answers the prompt 3.5 s after the sign-in: later than a wait
// of a few seconds, after which the store would be said not to answer.
void TestKeyringPrompt::signInWaitsForTheKeyringsPrompt()
{
    QFETCH(bool, choosePassword);
    const test::TestDatabase db;
    const test::SampleFleet fleet(db);
    QTemporaryDir folder;
    test::makeLocalStore(folder.path(), {});
    accounts::KeychainSecretStore store;
    data::DataModuleAuto module(db.settings(), folder.path(), &store);
    module.start();
    RecordingDialogs dialogs;
    test::RecordingDesktop desktop;
    app::FormKavrel form(module, dialogs, desktop);
    bool terminated = false;
    form.setTerminate([&] { terminated = true; });
    QTimer::singleShot(0, &form, [] {
        auto* login = qobject_cast<accounts::FormLogin*>(QApplication::activeModalWidget());
        QVERIFY(login);
        login->loginEmail()->setText(test::SampleFleet::email());
        login->loginPassword()->setText(QStringLiteral("secret"));
        login->loginButton()->click();
    });
    QElapsedTimer clock;
    clock.start();
    form.FormActivate();

    // The sign-in is over, and the window up, while the store still asks the
    // person: nothing was reported yet.
    QVERIFY(!terminated);
    QCOMPARE(module.DefaultUser, test::SampleFleet::email());
    QCOMPARE(dialogs.texts(RecordingDialogs::Kind::Error), QStringList());
    WId prompt = 0;
    QTRY_VERIFY_WITH_TIMEOUT((prompt = test::xwindows::findByClass(prompter)) != 0, 30'000);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(
        form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->currentWidget()->objectName(),
        QStringLiteral("Auto"));

    QStringList errorsBeforeTheAnswer { QStringLiteral("<not answered>") };
    bool answered = false;
    QTimer::singleShot(
        std::chrono::milliseconds(std::max<qint64>(0, 3500 - clock.elapsed())), &form, [&] {
            errorsBeforeTheAnswer = dialogs.texts(RecordingDialogs::Kind::Error);
            answered = answerPrompt(prompt, choosePassword);
        });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 15'000);
    QCOMPARE(errorsBeforeTheAnswer, QStringList());

    // The store answers once the prompt is gone.
    QTRY_COMPARE_WITH_TIMEOUT(test::xwindows::findByClass(prompter), WId(0), 10'000);
    if (choosePassword) {
        // The read waits for the write before it.
        QCOMPARE(store.readPassword(test::SampleFleet::email()).value_or(QString()),
            QStringLiteral("secret"));
        QCOMPARE(dialogs.texts(RecordingDialogs::Kind::Error), QStringList());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(RecordingDialogs::Kind::Error).size(), 1, 10'000);
        const QString error = dialogs.texts(RecordingDialogs::Kind::Error).first();
        qInfo("cancelled: %s", qPrintable(error));
        QVERIFY2(error.startsWith(QStringLiteral("The password of me@fleet.example could not be "
                                                 "remembered in the desktop's secret store: ")),
            qPrintable(error));
        QVERIFY(!store.readPassword(test::SampleFleet::email()).has_value());
    }
}

QTEST_MAIN(TestKeyringPrompt)
#include "tst_keyringprompt.moc"
