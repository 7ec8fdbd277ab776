// The remembered password: the desktop's secret store when there is one (a
// gnome-keyring in the test command's private D-Bus session), and a start
// that goes on without one. Run twice by CTest, the second time with no
// session bus at all (KAVREL_TEST_NO_SECRET_STORE).

#include "accounts/keychainsecretstore.h"
#include "data/datamoduleauto.h"
#include "support/testdatabase.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using kavrel::accounts::KeychainSecretStore;
using kavrel::data::DataModuleAuto;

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

} // namespace

class TestSecretStore : public QObject {
    Q_OBJECT

private slots:
    void storedPasswordReadsBack();
    void startTakesPasswordFromStoreUnlessConfigHasOne_data();
    void startTakesPasswordFromStoreUnlessConfigHasOne();
};

void TestSecretStore::storedPasswordReadsBack()
{
    KeychainSecretStore store;
    const QString account = freshAccount();
    const QString password = QStringLiteral("Pa55_w\u00f6rd with blanks");
    QElapsedTimer clock;
    clock.start();
    store.writePassword(account, password);
    const std::optional<QString> read = store.readPassword(account);
    const std::optional<QString> unknown = store.readPassword(freshAccount());
    // A missing store never holds the start up for long.
    QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!unknown.has_value() || unknown->isEmpty());
    if (storeExpected())
        QCOMPARE(read.value_or(QStringLiteral("<nothing>")), password);
    else
        QVERIFY(!read.has_value());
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
    store.writePassword(account, QStringLiteral("from the store"));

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

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
