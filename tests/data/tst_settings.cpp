// The installation settings file: what the installation writes is what the
// client reads, secrets included, and a bad file is refused by name.

#include "base/usererror.h"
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
        QStringLiteral("kavrel"), secret };
    settings.mail = { { QStringLiteral("IdSMTP1Host"), QStringLiteral("mail.example.com") },
        { QStringLiteral("IdSMTP1Password"), secret } };
    settings.save(path);

    const InstallationSettings read = InstallationSettings::load(path);
    QCOMPARE(read.database.hostName, settings.database.hostName);
    QCOMPARE(read.database.port, 6432);
    QCOMPARE(read.database.database, settings.database.database);
    QCOMPARE(read.database.user, settings.database.user);
    QCOMPARE(read.database.password, secret);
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
