// The remembered password: the desktop's secret store when there is one (a
// gnome-keyring in the test command's private D-Bus session), and a start
// that goes on without one. Run three times by CTest: with the store, with
// no session bus at all, and on a session bus of its own where no secret
// service runs (both KAVREL_TEST_NO_SECRET_STORE): without a store,
// remembering the password fails, and the sign-in says so.

#include "accounts/formlogin.h"
#include "accounts/keychainsecretstore.h"
#include "app/formkavrel.h"
#include "base/usererror.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "support/recordingdesktop.h"
#include "support/recordingdialogs.h"
#include "support/samplefleet.h"
#include "support/testdatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

using kavrel::accounts::KeychainSecretStore;
using kavrel::data::DataModuleAuto;
using kavrel::test::RecordingDialogs;

namespace {

bool storeExpected()
{
    return qEnvironmentVariableIsEmpty("KAVREL_TEST_NO_SECRET_STORE");
}

// An address no other test run has used.
QString freshAccount()
{
    return QStringLiteral("user-%1@fleet.example").arg(QUuid::createUuid().toString(QUuid::Id128));
}

// Files the password and waits for the store's answer: its refusal, empty
// when the password is remembered.
QString remember(KeychainSecretStore& store, const QString& account, const QString& password)
{
    const QObject context;
    std::optional<QString> answer;
    store.writePassword(
        account, password, &context, [&answer](const std::optional<kavrel::UserError>& refusal) {
            answer = refusal ? refusal->text() : QString();
        });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 30'000))
        return QStringLiteral("no answer from the store within 30 s");
    return *answer;
}

} // namespace

class TestSecretStore : public QObject {
    Q_OBJECT

private slots:
    void storedPasswordReadsBack();
    void startTakesPasswordFromStoreUnlessConfigHasOne_data();
    void startTakesPasswordFromStoreUnlessConfigHasOne();
    void signInRemembersThePasswordOrSaysWhy();
};

void TestSecretStore::storedPasswordReadsBack()
{
    KeychainSecretStore store;
    const QString account = freshAccount();
    const QString password = QStringLiteral("Pa55_w\u00f6rd with blanks");
    QElapsedTimer clock;
    clock.start();
    const QString refusal = remember(store, account, password);
    const std::optional<QString> read = store.readPassword(account);
    const std::optional<QString> unknown = store.readPassword(freshAccount());
    // A missing store never holds the start up for long.
    QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!unknown.has_value() || unknown->isEmpty());
    if (storeExpected()) {
        QCOMPARE(refusal, QString());
        QCOMPARE(read.value_or(QStringLiteral("<nothing>")), password);
    } else {
        // The refusal names the account and the store, never the secret.
        qInfo("without a store: %s", qPrintable(refusal));
        QVERIFY2(refusal.startsWith(QStringLiteral("The password of ") + account
                     + QStringLiteral(" could not be remembered in the desktop's secret store: ")),
            qPrintable(refusal));
        QVERIFY(refusal.size() > 90); // the store's own reason follows
        QVERIFY(!refusal.contains(password));
        QVERIFY(!read.has_value());
    }
}

void TestSecretStore::startTakesPasswordFromStoreUnlessConfigHasOne_data()
{
    QTest::addColumn<QString>("configPassword");
    QTest::addColumn<bool>("fromStore");
    QTest::newRow("empty config password: the store") << QString() << true;
    QTest::newRow("config password wins") << QStringLiteral("left by an older client") << false;
}

void TestSecretStore::startTakesPasswordFromStoreUnlessConfigHasOne()
{
    QFETCH(QString, configPassword);
    QFETCH(bool, fromStore);
    kavrel::test::TestDatabase db;
    QTemporaryDir folder;
    const QString account = freshAccount();
    kavrel::test::makeLocalStore(folder.path(), { { account, configPassword } });
    KeychainSecretStore store;
    QCOMPARE(remember(store, account, QStringLiteral("from the store")).isEmpty(), storeExpected());

    DataModuleAuto module(db.settings(), folder.path(), &store);
    module.start();
    QCOMPARE(module.DefaultUser, account);
    if (!fromStore)
        QCOMPARE(module.DefaultPassword, configPassword);
    else if (storeExpected())
        QCOMPARE(module.DefaultPassword, QStringLiteral("from the store"));
    else
        QCOMPARE(module.DefaultPassword, QString());
}

// The login sequence's last step files the password in the store. When the
// store refuses it, the person is signed in all the same and the error box
// says why; the address is remembered in the local store either way.
void TestSecretStore::signInRemembersThePasswordOrSaysWhy()
{
    kavrel::test::TestDatabase db;
    const kavrel::test::SampleFleet fleet(db);
    QTemporaryDir folder;
    kavrel::test::makeLocalStore(folder.path(), {});
    KeychainSecretStore store;
    DataModuleAuto module(db.settings(), folder.path(), &store);
    module.start();
    RecordingDialogs dialogs;
    kavrel::test::RecordingDesktop desktop;
    kavrel::app::FormKavrel form(module, dialogs, desktop);
    bool terminated = false;
    form.setTerminate([&] { terminated = true; });
    QTimer::singleShot(0, &form, [] {
        auto* login = qobject_cast<kavrel::accounts::FormLogin*>(QApplication::activeModalWidget());
        QVERIFY(login);
        login->loginEmail()->setText(kavrel::test::SampleFleet::email());
        login->loginPassword()->setText(QStringLiteral("secret"));
        login->loginButton()->click();
    });
    form.FormActivate();

    QVERIFY(!terminated);
    QCOMPARE(module.DefaultUser, kavrel::test::SampleFleet::email());
    QVERIFY(dialogs.texts(RecordingDialogs::Kind::Information).isEmpty());
    if (storeExpected()) {
        // The read waits for the write before it.
        QCOMPARE(store.readPassword(kavrel::test::SampleFleet::email()).value_or(QString()),
            QStringLiteral("secret"));
        QCOMPARE(dialogs.texts(RecordingDialogs::Kind::Error), QStringList());
    } else {
        // The refusal comes when the store answers, after the sign-in.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(RecordingDialogs::Kind::Error).size(), 1, 30'000);
        const QStringList errors = dialogs.texts(RecordingDialogs::Kind::Error);
        QVERIFY2(errors.first().startsWith(QStringLiteral("The password of me@fleet.example could "
                                                          "not be remembered")),
            qPrintable(errors.first()));
    }
    module.ZTableConfig.refresh();
    QCOMPARE(module.ZTableConfig.field(QStringLiteral("user"))->asString(),
        kavrel::test::SampleFleet::email());
    QCOMPARE(module.ZTableConfig.field(QStringLiteral("password"))->asString(), QString());
}

QTEST_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
