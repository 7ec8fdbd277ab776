// The installation settings file: what the installation writes is what the
// client reads, secrets included, and a bad file is refused by name; and
// where the client finds it, and its local store.

#include "base/usererror.h"
#include "data/connection.h"
#include "data/settings.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using kavrel::UserError;
using kavrel::data::ClientFiles;
using kavrel::data::InstallationSettings;

// Exercises loading, saving and locating the settings through real files, mostly under a fresh
// temporary folder for each data row. Qt Test calls every private slot, running a slot whose name
// ends in _data first to fill the table from which its partner fetches one row per run. Round
// trips go through save and then load, while the default and refusal cases write raw INI bytes, so
// that load is tested apart from save. Refusals are expected as a thrown UserError whose text is
// checked. The tests share no fields, but the last one changes the process environment and has to
// put it back.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with the next slot by name alone, so a test and its _data slot must be
    // renamed together.
    void savedSettingsReadBackExactly_data();
    void savedSettingsReadBackExactly();
    void portDefaultsTo49AndMustBeANumber_data();
    void portDefaultsTo49AndMustBeANumber();
    void sslModeDefaultsToVerifyFullAndMustBeLibpqs_data();
    void sslModeDefaultsToVerifyFullAndMustBeLibpqs();
    void savedFileIsReadableByItsOwnerOnly();
    void fileThatCannotBeOwnerOnlyGetsNothing();
    void clientFindsTheFirstSettingsFile_data();
    void clientFindsTheFirstSettingsFile();
};

void TestSettings::savedSettingsReadBackExactly_data()
{
    QTest::addColumn<QString>("secret");
    // INI syntax characters must not cut or change a password.
    QTest::newRow("plain") << QStringLiteral("s3cret");
    QTest::newRow("ini syntax") << QStringLiteral("a;b=c#d\"e\\f,g[h]");
    // The blanks at both ends and the doubled one must survive, and %20 must stay three characters
    // rather than be decoded to a blank.
    QTest::newRow("percent and blanks") << QStringLiteral(" %20 two  blanks ");
    // The three characters take two, three and four bytes in UTF-8, and the last one is a
    // surrogate pair in a QString.
    QTest::newRow("non-ascii") << QStringLiteral("p\u00e4ss\u20ac\U0001F511");
}

void TestSettings::savedSettingsReadBackExactly()
{
    QFETCH(QString, secret);
    // The folder is removed when this goes out of scope, which also happens when a failed check
    // returns early.
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("kavrel.ini"));
    InstallationSettings settings;
    // The values are given by position: host, port, database, user, password, SSL mode, root
    // certificate. The two paths contain blanks, so these are covered outside the password too.
    settings.database = { QStringLiteral("/run/fleet socket"), 6432, QStringLiteral("fleet"),
        QStringLiteral("kavrel"), secret, QStringLiteral("verify-ca"),
        QStringLiteral("/etc/fleet certs/root ca.crt") };
    // The secret is stored a second time as a mail value, so each row tests both parts of the
    // file.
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
    // Zero serves as the marker for a refusal, so no row can use it as a port expected to load.
    QTest::addColumn<int>("port"); // 0: refused
    QTest::newRow("absent") << QByteArray() << 49;
    QTest::newRow("given") << QByteArrayLiteral("Port=5433\n") << 5433;
    QTest::newRow("not a number") << QByteArrayLiteral("Port=fifty\n") << 0;
    // This parses as an integer but exceeds 65535, the highest TCP port, so it needs a range check
    // besides the number check.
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
    // The row's bytes come last so that they fall within [database]. The absent row appends
    // nothing, which leaves load to supply 49.
    file.write("[database]\nHostName=db.example.com\nDatabase=fleet\nUser=kavrel\n" + portLine);
    // Closing flushes the buffered bytes; load opens the file by its path and could otherwise find
    // it incomplete.
    file.close();
    if (port == 0) {
        try {
            InstallationSettings::load(path);
            // Reached only when load returns instead of throwing.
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
    // libpq takes a host that begins with a slash as the folder of a Unix socket.
    const QByteArray socket = "HostName=/run/postgresql\n";
    // Verification unless the installation chose otherwise.
    QTest::newRow("absent, a host name") << host << QStringLiteral("verify-full") << QString();
    QTest::newRow("absent, an address")
        << QByteArray("HostName=192.0.2.7\n") << QStringLiteral("verify-full") << QString();
    // libpq uses no TLS through a socket folder: nothing is asked.
    QTest::newRow("absent, a socket folder") << socket << QString() << QString();
    // A mode that is written down holds even where the default would ask for nothing.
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
    // A key without a value is not the same as an absent key: it is refused instead of falling
    // back to the default.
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
            // The error must open with the path in the platform's own separators, so that the user
            // can tell which file to correct.
            QVERIFY2(error.text().startsWith(QStringLiteral("The settings file %1 has ")
                                                 .arg(QDir::toNativeSeparators(path))),
                qPrintable(error.text()));
            QVERIFY2(error.text().contains(refusal), qPrintable(error.text()));
        }
        // Without this return a refused row would go on to load the file again, and the UserError
        // would escape the test.
        return;
    }
    const InstallationSettings settings = InstallationSettings::load(path);
    // The default shows in the effective mode. For the row with only a host name this is
    // verify-full, and the options below must then be sslmode='verify-full'.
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
    // Qt also reports the current user's own access as the User flags, which are masked out here.
    // Mode 0600 leaves just the two owner flags, whereas 0640 would leave ReadGroup as well and
    // fail.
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
    // Kept so that the end of the test can show that the content did not change.
    const QByteArray before = file.readAll();
    file.close();
    InstallationSettings settings;
    settings.database = { QStringLiteral("h"), 1, QStringLiteral("d"), QStringLiteral("u"),
        QStringLiteral("secret-password") };
    try {
        settings.save(path);
        QFAIL("the password went into a file others may read");
    } catch (const UserError& error) {
        // Only the start is compared, since what follows the colon is not fixed by this test.
        QVERIFY2(error.text().startsWith(
                     QStringLiteral("The settings file /proc/self/comm cannot be made readable "
                                    "by its owner only, so nothing was written to it: ")),
            qPrintable(error.text()));
        // An error text may be shown or logged, so it must not carry the password.
        QVERIFY(!error.text().contains(QStringLiteral("secret-password")));
    }
    // The error alone would not prove that nothing was written. A write to this file renames the
    // thread, so it would show up in this second reading.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
#else
    QSKIP("needs a file whose permissions the system refuses to change");
#endif
}

void TestSettings::clientFindsTheFirstSettingsFile_data()
{
    // The places that hold a kavrel.ini: "beside" (the executable's
    // folder), "user" (the user's configuration folder), "system".
    QTest::addColumn<QStringList>("present");
    // Whether XDG_CONFIG_HOME is set; when not, the user's folder is
    // ~/.config/kavrel.
    QTest::addColumn<bool>("configHomeSet");
    QTest::addColumn<QString>("found"); // the place found; empty: none
    QTest::addColumn<QString>("store"); // where the local store goes
    QTest::newRow("beside the executable before all") << QStringList {
        QStringLiteral("beside"), QStringLiteral("user"), QStringLiteral("system")
    } << true << QStringLiteral("beside") << QStringLiteral("beside");
    QTest::newRow("the user's folder before the system's")
        << QStringList { QStringLiteral("user"), QStringLiteral("system") } << true
        << QStringLiteral("user") << QStringLiteral("user");
    // With XDG_CONFIG_HOME unset, the file is placed in .config/kavrel under the temporary HOME.
    QTest::newRow("the user's folder defaults to ~/.config")
        << QStringList { QStringLiteral("user") } << false << QStringLiteral("user")
        << QStringLiteral("user");
    // Writable here; one that is not sends the store to the user's data
    // folder (tst_kavrelsetup, run as a user who cannot write it).
    QTest::newRow("the system's folder last")
        << QStringList { QStringLiteral("system") } << true << QStringLiteral("system")
        << QStringLiteral("system");
    QTest::newRow("nowhere") << QStringList() << true << QString() << QString();
}

void TestSettings::clientFindsTheFirstSettingsFile()
{
    QFETCH(QStringList, present);
    QFETCH(bool, configHomeSet);
    QFETCH(QString, found);
    QFETCH(QString, store);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir base(root.path());
    const QString home = base.filePath(QStringLiteral("home"));
    // Both variants of the user's folder end in kavrel, while XDG_CONFIG_HOME is set further down
    // to the parent, config: the client has to append the last part itself.
    const QMap<QString, QString> folders = {
        { QStringLiteral("beside"), base.filePath(QStringLiteral("bin")) },
        { QStringLiteral("user"),
            configHomeSet ? base.filePath(QStringLiteral("config/kavrel"))
                          : QDir(home).filePath(QStringLiteral(".config/kavrel")) },
        { QStringLiteral("system"), base.filePath(QStringLiteral("etc/kavrel")) },
    };
    // All three folders are created in every row, so the rows differ only in which folders hold a
    // file.
    for (const QString& place : folders.keys())
        QVERIFY(QDir().mkpath(folders.value(place)));
    // Opening for writing is enough to create the file, and it stays empty: locating goes by
    // presence, not content.
    for (const QString& place : present) {
        QFile file(QDir(folders.value(place)).filePath(QStringLiteral("kavrel.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    // A failed QCOMPARE returns from the function at once, so the environment is restored by a
    // guard rather than by closing statements. The saved values are declared before it and
    // therefore outlive it.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        // A null value means the variable was not set, as opposed to set but empty, so it is
        // removed again.
        if (oldConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfigHome);
    });
    // The environment must be in place before locate is called, because only the other two folders
    // are passed to it as arguments.
    qputenv("HOME", QFile::encodeName(home));
    if (configHomeSet)
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base.filePath(QStringLiteral("config"))));
    else
        qunsetenv("XDG_CONFIG_HOME");

    const ClientFiles files = ClientFiles::locate(
        folders.value(QStringLiteral("beside")), folders.value(QStringLiteral("system")));

    // The search order is spelt out because a QMap iterates by sorted key, which would put system
    // before user.
    const QStringList order
        = { QStringLiteral("beside"), QStringLiteral("user"), QStringLiteral("system") };
    QStringList searched;
    for (const QString& place : order)
        searched << QDir(folders.value(place)).filePath(QStringLiteral("kavrel.ini"));
    // The list holds all three paths in every row, even when the first one already has the file.
    QCOMPARE(files.searched, searched);
    QCOMPARE(files.settingsFile,
        found.isEmpty() ? QString()
                        : QDir(folders.value(found)).filePath(QStringLiteral("kavrel.ini")));
    // In these rows the store sits in the same folder as the settings file found, and there is no
    // store path when none was found.
    QCOMPARE(files.storeFile(),
        store.isEmpty() ? QString()
                        : QDir(folders.value(store)).filePath(QStringLiteral("kavrel.db")));
    if (found.isEmpty()) {
        // The start-up error names every place looked at.
        const QString text = files.missingSettingsText();
        QVERIFY2(text.contains(QStringLiteral("kavrel.ini is missing")), qPrintable(text));
        for (const QString& path : searched)
            QVERIFY2(text.contains(path), qPrintable(text));
    }
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
