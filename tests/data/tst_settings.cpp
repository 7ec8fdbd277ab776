// The installation settings file: what the installation writes is what the
// client reads, secrets included, and a bad file is refused by name.

#include "base/usererror.h"
#include "data/connection.h"
#include "data/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using kavrel::UserError;
using kavrel::data::InstallationSettings;

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void savedSettingsReadBackExactly_data();
    void savedSettingsReadBackExactly();
    void portDefaultsTo49AndMustBeANumber_data();
    void portDefaultsTo49AndMustBeANumber();
    void sslModeDefaultsToVerifyFullAndMustBeLibpqs_data();
    void sslModeDefaultsToVerifyFullAndMustBeLibpqs();
    void savedFileIsReadableByItsOwnerOnly();
    void fileThatCannotBeOwnerOnlyGetsNothing();
};

void TestSettings::savedSettingsReadBackExactly_data()
{
    QTest::addColumn<QString>("secret");
    // INI syntax characters must not cut or change a password.
    QTest::newRow("plain") << QStringLiteral("s3cret");
    QTest::newRow("ini syntax") << QStringLiteral("a;b=c#d\"e\\f,g[h]");
    QTest::newRow("percent and blanks") << QStringLiteral(" %20 two  blanks ");
    QTest::newRow("non-ascii") << QStringLiteral("p\u00e4ss\u20ac\U0001F511");
}

void TestSettings::savedSettingsReadBackExactly()
{
    QFETCH(QString, secret);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("kavrel.ini"));
    InstallationSettings settings;
    settings.database = { QStringLiteral("/run/fleet socket"), 6432, QStringLiteral("fleet"),
        QStringLiteral("kavrel"), secret, QStringLiteral("verify-ca"),
        QStringLiteral("/etc/fleet certs/root ca.crt") };
    settings.mail = { { QStringLiteral("IdSMTP1Host"), QStringLiteral("mail.example.com") },
        { QStringLiteral("IdSMTP1Password"), secret } };
    settings.save(path);

    const InstallationSettings read = InstallationSettings::load(path);
    QCOMPARE(read.database.hostName, settings.database.hostName);
    QCOMPARE(read.database.port, 6432);
    QCOMPARE(read.database.database, settings.database.database);
    QCOMPARE(read.database.user, settings.database.user);
    QCOMPARE(read.database.password, secret);
    QCOMPARE(read.database.sslMode, settings.database.sslMode);
    QCOMPARE(read.database.sslRootCert, settings.database.sslRootCert);
    QCOMPARE(read.mail, settings.mail);
}

void TestSettings::portDefaultsTo49AndMustBeANumber_data()
{
    QTest::addColumn<QByteArray>("portLine");
    QTest::addColumn<int>("port"); // 0: refused
    QTest::newRow("absent") << QByteArray() << 49;
    QTest::newRow("given") << QByteArrayLiteral("Port=5433\n") << 5433;
    QTest::newRow("not a number") << QByteArrayLiteral("Port=fifty\n") << 0;
    QTest::newRow("out of range") << QByteArrayLiteral("Port=70000\n") << 0;
}

void TestSettings::portDefaultsTo49AndMustBeANumber()
{
    QFETCH(QByteArray, portLine);
    QFETCH(int, port);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("kavrel.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[database]\nHostName=db.example.com\nDatabase=fleet\nUser=kavrel\n" + portLine);
    file.close();
    if (port == 0) {
        try {
            InstallationSettings::load(path);
            QFAIL("an invalid port was accepted");
        } catch (const UserError& error) {
            QVERIFY2(
                error.text().contains(QStringLiteral("invalid Port")), qPrintable(error.text()));
        }
    } else {
        QCOMPARE(InstallationSettings::load(path).database.port, port);
    }
}

void TestSettings::sslModeDefaultsToVerifyFullAndMustBeLibpqs_data()
{
    QTest::addColumn<QByteArray>("lines"); // of the [database] section
    QTest::addColumn<QString>("sslMode"); // asked of libpq; empty: none
    QTest::addColumn<QString>("refusal"); // part of the load error; empty: loads

    const QByteArray host = "HostName=db.example.com\n";
    const QByteArray socket = "HostName=/run/postgresql\n";
    // Verification unless the installation chose otherwise.
    QTest::newRow("absent, a host name") << host << QStringLiteral("verify-full") << QString();
    QTest::newRow("absent, an address")
        << QByteArray("HostName=192.0.2.7\n") << QStringLiteral("verify-full") << QString();
    // libpq uses no TLS through a socket folder: nothing is asked.
    QTest::newRow("absent, a socket folder") << socket << QString() << QString();
    QTest::newRow("given, a socket folder") << socket + "SslMode=require\n"
                                            << QStringLiteral("require") << QString();
    QTest::newRow("given, weaker than the default") << host + "SslMode=disable\n"
                                                    << QStringLiteral("disable") << QString();
    // libpq's names only, spelt as libpq spells them; the error names the value.
    QTest::newRow("unknown") << host + "SslMode=on\n"
                             << QString()
                             << QStringLiteral("invalid SslMode \"on\" in its [database] section");
    QTest::newRow("wrong case") << host + "SslMode=Verify-Full\n"
                                << QString() << QStringLiteral("invalid SslMode \"Verify-Full\"");
    QTest::newRow("empty") << host + "SslMode=\n"
                           << QString() << QStringLiteral("invalid SslMode \"\"");
    // The database driver would turn the ';' into a blank.
    QTest::newRow("authority path with a semicolon")
        << host + "SslRootCert=\"/etc/a;b/ca.crt\"\n"
        << QString() << QStringLiteral("SslRootCert holding ';'");
}

void TestSettings::sslModeDefaultsToVerifyFullAndMustBeLibpqs()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, sslMode);
    QFETCH(QString, refusal);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("kavrel.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[database]\nDatabase=fleet\nUser=kavrel\n" + lines);
    file.close();
    if (!refusal.isEmpty()) {
        try {
            InstallationSettings::load(path);
            QFAIL("an invalid transport setting was accepted");
        } catch (const UserError& error) {
            QVERIFY2(error.text().startsWith(QStringLiteral("The settings file %1 has ")
                                                 .arg(QDir::toNativeSeparators(path))),
                qPrintable(error.text()));
            QVERIFY2(error.text().contains(refusal), qPrintable(error.text()));
        }
        return;
    }
    const InstallationSettings settings = InstallationSettings::load(path);
    QCOMPARE(settings.database.effectiveSslMode(), sslMode);
    // What is asked of libpq, quoted, and nothing when there is nothing to ask.
    QCOMPARE(kavrel::data::Connection::sslOptions(settings.database),
        sslMode.isEmpty() ? QString() : QStringLiteral("sslmode='%1'").arg(sslMode));
}

void TestSettings::savedFileIsReadableByItsOwnerOnly()
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("kavrel.ini"));
    InstallationSettings settings;
    settings.database
        = { QStringLiteral("h"), 1, QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("p") };
    settings.save(path);
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
        QFile::ReadOwner | QFile::WriteOwner);
}

void TestSettings::fileThatCannotBeOwnerOnlyGetsNothing()
{
#ifdef Q_OS_LINUX
    // The kernel refuses every change of a process file's permissions, to
    // its owner and to root alike, while letting its owner write it.
    const QString path = QStringLiteral("/proc/self/comm");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    InstallationSettings settings;
    settings.database = { QStringLiteral("h"), 1, QStringLiteral("d"), QStringLiteral("u"),
        QStringLiteral("secret-password") };
    try {
        settings.save(path);
        QFAIL("the password went into a file others may read");
    } catch (const UserError& error) {
        QVERIFY2(error.text().startsWith(
                     QStringLiteral("The settings file /proc/self/comm cannot be made readable "
                                    "by its owner only, so nothing was written to it: ")),
            qPrintable(error.text()));
        QVERIFY(!error.text().contains(QStringLiteral("secret-password")));
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
#else
    QSKIP("needs a file whose permissions the system refuses to change");
#endif
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
