// The way to the fleet database, against the test command's TLS-only server
// (a certificate for localhost from its own throwaway authority, pg_hba.conf
// with hostssl lines only): the client connects only over TLS, to a server
// whose certificate the configured authority signed, under the name the
// certificate carries; what it refuses, it refuses with the driver's
// message, at start-up as everywhere.

#include "app/startup.h"
#include "data/connection.h"
#include "data/datamoduleauto.h"
#include "data/error.h"
#include "data/settings.h"
#include "support/recordingdialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kavrel;

class TestTransportSecurity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void connectsOnlyToTheVerifiedServer_data();
    void connectsOnlyToTheVerifiedServer();
    void refusedStartShowsTheDriversReason_data();
    void refusedStartShowsTheDriversReason();

private:
    // The TLS server's settings, with the host, mode and authority of a row:
    // host "" keeps localhost; authority "server" is the one that signed the
    // server's certificate, "copy" the same file under an awkward path,
    // "other" an authority that signed nothing of the server's.
    data::DatabaseSettings settingsFor(
        const QString& host, const QString& sslMode, const QString& authority) const;

    data::InstallationSettings m_server;
    QString m_otherAuthority;
    QTemporaryDir m_folder;
    QString m_authorityCopy;
};

void TestTransportSecurity::initTestCase()
{
    const QString settings = qEnvironmentVariable("KAVREL_TEST_TLS_SETTINGS");
    m_otherAuthority = qEnvironmentVariable("KAVREL_TEST_TLS_OTHER_CA");
    if (settings.isEmpty() || m_otherAuthority.isEmpty())
        QFAIL("no TLS test server (KAVREL_TEST_TLS_SETTINGS, KAVREL_TEST_TLS_OTHER_CA): run "
              "the tests through scripts/test.sh");
    m_server = data::InstallationSettings::load(settings);
    QCOMPARE(m_server.database.hostName, QStringLiteral("localhost"));
    QCOMPARE(m_server.database.sslMode, QStringLiteral("verify-full"));

    // Blanks, a quote and a backslash: libpq's connection string must get
    // the path whole.
    QVERIFY(m_folder.isValid());
    m_authorityCopy
        = QDir(m_folder.path()).filePath(QStringLiteral("fleet's root \\ authority.crt"));
    QVERIFY(QFile::copy(m_server.database.sslRootCert, m_authorityCopy));
}

data::DatabaseSettings TestTransportSecurity::settingsFor(
    const QString& host, const QString& sslMode, const QString& authority) const
{
    data::DatabaseSettings settings = m_server.database;
    if (!host.isEmpty())
        settings.hostName = host;
    settings.sslMode = sslMode;
    if (authority == QLatin1String("other"))
        settings.sslRootCert = m_otherAuthority;
    else if (authority == QLatin1String("copy"))
        settings.sslRootCert = m_authorityCopy;
    return settings;
}

void TestTransportSecurity::connectsOnlyToTheVerifiedServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sslMode"); // empty: not given, the default
    QTest::addColumn<QString>("authority");
    QTest::addColumn<QString>("refusal"); // part of the driver's message; empty: connects

    const QString untrusted = QStringLiteral("certificate verify failed");
    const QString otherName = QStringLiteral("does not match host name \"127.0.0.1\"");
    const QString address = QStringLiteral("127.0.0.1");

    QTest::newRow("verify-full, the server's authority")
        << QString() << QStringLiteral("verify-full") << QStringLiteral("server") << QString();
    QTest::newRow("verify-full, the authority under a path with blanks and quotes")
        << QString() << QStringLiteral("verify-full") << QStringLiteral("copy") << QString();
    QTest::newRow("verify-full, another authority")
        << QString() << QStringLiteral("verify-full") << QStringLiteral("other") << untrusted;
    QTest::newRow("verify-full, an address the certificate does not name")
        << address << QStringLiteral("verify-full") << QStringLiteral("server") << otherName;
    // verify-ca checks the authority but not the name: the refusal above is
    // the name check's.
    QTest::newRow("verify-ca, an address the certificate does not name")
        << address << QStringLiteral("verify-ca") << QStringLiteral("server") << QString();
    // No mode given to a host is verify-full: authority and name are checked.
    QTest::newRow("default, the server's authority")
        << QString() << QString() << QStringLiteral("server") << QString();
    QTest::newRow("default, another authority")
        << QString() << QString() << QStringLiteral("other") << untrusted;
    QTest::newRow("default, an address the certificate does not name")
        << address << QString() << QStringLiteral("server") << otherName;
    // The server has no entry for a connection without TLS.
    QTest::newRow("disable") << QString() << QStringLiteral("disable") << QStringLiteral("server")
                             << QStringLiteral("no encryption");
}

void TestTransportSecurity::connectsOnlyToTheVerifiedServer()
{
    QFETCH(QString, host);
    QFETCH(QString, sslMode);
    QFETCH(QString, authority);
    QFETCH(QString, refusal);

    data::Connection connection(QStringLiteral("tls"), data::Connection::Kind::PostgreSql);
    connection.setDatabaseSettings(settingsFor(host, sslMode, authority));
    try {
        connection.connect();
    } catch (const data::DatabaseError& error) {
        QVERIFY2(!refusal.isEmpty(), qPrintable(error.text()));
        QVERIFY2(error.text().contains(refusal), qPrintable(error.text()));
        QVERIFY(!error.text().contains(m_server.database.password));
        return;
    }
    QVERIFY2(refusal.isEmpty(), "connected where it must be refused");
    // The session the server sees is encrypted.
    bool encrypted = false;
    int rows = 0;
    connection.read(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), {},
        [&](const data::ResultRow& row) {
            encrypted = row.value(0).toBool();
            ++rows;
        });
    QCOMPARE(rows, 1);
    QVERIFY(encrypted);
}

void TestTransportSecurity::refusedStartShowsTheDriversReason_data()
{
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<QString>("authority");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another authority") << QStringLiteral("verify-full") << QStringLiteral("other")
                                       << QStringLiteral("certificate verify failed");
    QTest::newRow("no TLS") << QStringLiteral("disable") << QStringLiteral("server")
                            << QStringLiteral("no encryption");
}

void TestTransportSecurity::refusedStartShowsTheDriversReason()
{
    QFETCH(QString, sslMode);
    QFETCH(QString, authority);
    QFETCH(QString, reason);

    // The start of the client: kavrel.ini beside it, read as the client reads it.
    QTemporaryDir folder;
    data::InstallationSettings settings = m_server;
    settings.database = settingsFor(QString(), sslMode, authority);
    settings.save(QDir(folder.path()).filePath(data::InstallationSettings::fileName()));

    test::RecordingDialogs dialogs;
    QString errors;
    QTextStream errorStream(&errors);
    const auto module = app::startDataModule(folder.path(), dialogs, nullptr, errorStream);
    QVERIFY(!module);
    QCOMPARE(dialogs.texts(test::RecordingDialogs::Kind::Error).size(), 1);
    const QString message = dialogs.texts(test::RecordingDialogs::Kind::Error).first();
    QVERIFY2(message.startsWith(QStringLiteral("Cannot connect to the fleet database: ")),
        qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY(!message.contains(m_server.database.password));
}

QTEST_MAIN(TestTransportSecurity)
#include "tst_transportsecurity.moc"
