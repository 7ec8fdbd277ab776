// kavrel-setup as an installation runs it: each command line, its exit
// status and message, and the files it leaves behind.

#include "data/settings.h"
#include "support/testdatabase.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using kavrel::data::InstallationSettings;
using kavrel::test::TestDatabase;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QString builtSetup()
{
    // Built into the folder of the test executables.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kavrel-setup");
}

// program: the installation tool, unless another copy of it is given (a
// command line that starts with another program, such as setpriv).
Run runSetup(const QStringList& arguments, const QString& workingDirectory = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    const QString& program = builtSetup())
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("kavrel-setup did not finish within 60 s");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList fileNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

const QString password = QStringLiteral("password");

// The schema command for the settings file at path, as the test databases'
// owner.
QStringList schemaArguments(const QString& path)
{
    return { QStringLiteral("schema"), QStringLiteral("--settings"), path,
        QStringLiteral("--owner"), qEnvironmentVariable("KAVREL_TEST_OWNER"),
        QStringLiteral("--owner-password-file"),
        qEnvironmentVariable("KAVREL_TEST_OWNER_PASSWORD_FILE") };
}

} // namespace

class TestKavrelSetup : public QObject {
    Q_OBJECT

private slots:
    void commandLines_data();
    void commandLines();
    void transportSecurityIsWrittenAsGiven_data();
    void transportSecurityIsWrittenAsGiven();
    void schemaCommandAppliesThenOnlyUpdates();
    void schemaCommandUpgradesADatabaseWithRows();
    void schemaCommandShowsNoticesOnlyWhenVerbose_data();
    void schemaCommandShowsNoticesOnlyWhenVerbose();
    void storeGoesWhereTheClientLooks_data();
    void storeGoesWhereTheClientLooks();
};

void TestKavrelSetup::commandLines_data()
{
    // In the arguments, @dir is the output folder and @secret a file of the
    // given content. On success, `message` is in the standard output and the
    // folder holds the `written` files; on failure it is in the error output
    // and the folder stays empty. `dbPassword` and `mailPassword` are what
    // the written settings hold.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("dbPassword");
    QTest::addColumn<QString>("mailPassword");

    const QStringList database = { QStringLiteral("settings"), QStringLiteral("--dir"),
        QStringLiteral("@dir"), QStringLiteral("--host"), QStringLiteral("/run/pg"),
        QStringLiteral("--port"), QStringLiteral("5433"), QStringLiteral("--database"),
        QStringLiteral("fleet"), QStringLiteral("--user"), QStringLiteral("kavrel") };
    const QStringList withPassword
        = database + QStringList { QStringLiteral("--password-file"), QStringLiteral("@secret") };
    const QStringList ini = { QStringLiteral("kavrel.ini") };
    const QString wrote = QStringLiteral("wrote ");

    // A secret file loses the one line end an editor or `echo` leaves, and
    // nothing else: blanks at either end belong to the password.
    QTest::newRow("password file ending in a newline")
        << withPassword << QByteArray("s3cret\n") << 0 << wrote << ini << QStringLiteral("s3cret")
        << QString();
    QTest::newRow("password file ending in CR LF")
        << withPassword << QByteArray("s3cret\r\n") << 0 << wrote << ini << QStringLiteral("s3cret")
        << QString();
    QTest::newRow("password file without a line end")
        << withPassword << QByteArray("s3cret") << 0 << wrote << ini << QStringLiteral("s3cret")
        << QString();
    QTest::newRow("blanks around the password are kept")
        << withPassword << QByteArray(" s3 cret\t\n") << 0 << wrote << ini
        << QStringLiteral(" s3 cret\t") << QString();
    QTest::newRow("only the last line end goes")
        << withPassword << QByteArray("s3cret\n\n") << 0 << wrote << ini
        << QStringLiteral("s3cret\n") << QString();
    QTest::newRow("no password file: no password")
        << database << QByteArray() << 0 << wrote << ini << QString() << QString();
    QTest::newRow("another file name")
        << database + QStringList { QStringLiteral("--file-name"), QStringLiteral("other.ini") }
        << QByteArray() << 0 << wrote << QStringList { QStringLiteral("other.ini") } << QString()
        << QString();
    QTest::newRow("mail password from a file") << database
            + QStringList { QStringLiteral("--mail"), QStringLiteral("IdSMTP1Host=mail.example"),
                  QStringLiteral("--mail-secret-file"), QStringLiteral("IdSMTP1Password=@secret") }
                                               << QByteArray(" m@il pass \r\n") << 0 << wrote << ini
                                               << QString() << QStringLiteral(" m@il pass ");

    // Refused: a message naming the fault, and no file written.
    QTest::newRow("mail password on the command line")
        << database
            + QStringList { QStringLiteral("--mail"), QStringLiteral("IdSMTP1Password=hunter2") }
        << QByteArray() << 1 << QStringLiteral("--mail-secret-file IdSMTP1Password=FILE")
        << QStringList() << QString() << QString();
    QTest::newRow("mail setting without a value")
        << database + QStringList { QStringLiteral("--mail"), QStringLiteral("IdSMTP1Host") }
        << QByteArray() << 1 << QStringLiteral("--mail takes NAME=VALUE.") << QStringList()
        << QString() << QString();
    QTest::newRow("mail secret without a file")
        << database
            + QStringList { QStringLiteral("--mail-secret-file"), QStringLiteral("=@secret") }
        << QByteArray("x") << 1 << QStringLiteral("--mail-secret-file takes NAME=FILE.")
        << QStringList() << QString() << QString();
    QTest::newRow("missing host") << QStringList { QStringLiteral("settings"),
        QStringLiteral("--dir"), QStringLiteral("@dir"), QStringLiteral("--port"),
        QStringLiteral("5433") } << QByteArray()
                                  << 1 << QStringLiteral("The option --host is required.")
                                  << QStringList() << QString() << QString();
    QStringList badPort = database;
    badPort[badPort.indexOf(QStringLiteral("5433"))] = QStringLiteral("54x");
    QTest::newRow("port not a number")
        << badPort << QByteArray() << 1 << QStringLiteral("The option --port needs a number.")
        << QStringList() << QString() << QString();
    QTest::newRow("unreadable password file")
        << database + QStringList { QStringLiteral("--password-file"), QStringLiteral("@dir/none") }
        << QByteArray() << 1 << QStringLiteral("Cannot read ") << QStringList() << QString()
        << QString();
    QTest::newRow("unknown TLS mode")
        << database + QStringList { QStringLiteral("--ssl-mode"), QStringLiteral("on") }
        << QByteArray() << 1
        << QStringLiteral("The option --ssl-mode takes one of disable, allow, prefer, require, "
                          "verify-ca, verify-full.")
        << QStringList() << QString() << QString();
    QTest::newRow("missing authority file")
        << database + QStringList { QStringLiteral("--ssl-root-cert"), QStringLiteral("@dir/none") }
        << QByteArray() << 1 << QStringLiteral("Cannot read ") << QStringList() << QString()
        << QString();
    QTest::newRow("unknown command")
        << QStringList { QStringLiteral("install") } << QByteArray() << 2
        << QStringLiteral("unknown command; use settings, schema, store or client-tables")
        << QStringList() << QString() << QString();
    QTest::newRow("no command") << QStringList() << QByteArray() << 2
                                << QStringLiteral("unknown command") << QStringList() << QString()
                                << QString();

    QTest::newRow("local store") << QStringList { QStringLiteral("store"), QStringLiteral("--dir"),
        QStringLiteral("@dir") } << QByteArray()
                                 << 0 << QStringLiteral("local store ready: ")
                                 << QStringList { QStringLiteral("kavrel.db") } << QString()
                                 << QString();
}

void TestKavrelSetup::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, secret);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QStringList, written);
    QFETCH(QString, dbPassword);
    QFETCH(QString, mailPassword);

    QTemporaryDir dir;
    QTemporaryDir secrets;
    const QString secretPath = QDir(secrets.path()).filePath(QStringLiteral("secret"));
    QFile file(secretPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(secret);
    file.close();
    for (QString& argument : arguments) {
        argument.replace(QStringLiteral("@dir"), dir.path());
        argument.replace(QStringLiteral("@secret"), secretPath);
    }

    const Run run = runSetup(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((exitCode == 0 ? run.out : run.err).contains(message), qPrintable(run.err + run.out));
    QCOMPARE(fileNames(dir.path()), written);
    // No secret reaches the output.
    for (const QString& text : { run.out, run.err }) {
        QVERIFY(!text.contains(QStringLiteral("s3cret")));
        QVERIFY(!text.contains(QStringLiteral("hunter2")));
        QVERIFY(!text.contains(QStringLiteral("m@il")));
    }
    if (written.value(0).endsWith(QLatin1String(".ini"))) {
        const InstallationSettings settings
            = InstallationSettings::load(QDir(dir.path()).filePath(written.first()));
        QCOMPARE(settings.database.hostName, QStringLiteral("/run/pg"));
        QCOMPARE(settings.database.port, 5433);
        QCOMPARE(settings.database.password, dbPassword);
        QCOMPARE(settings.mail.value(QStringLiteral("IdSMTP1Password")), mailPassword);
    }
}

void TestKavrelSetup::transportSecurityIsWrittenAsGiven_data()
{
    // In the arguments, @ca is a file of that name in a folder of its own,
    // which is also kavrel-setup's working folder; in rootCert, @folder is
    // that folder.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("authorityFile");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("sslMode"); // written; empty: none
    QTest::addColumn<QString>("rootCert"); // written; on failure, part of the message

    const QString ca = QStringLiteral("root ca.crt");
    const QStringList mode = { QStringLiteral("--ssl-mode"), QStringLiteral("verify-full") };
    // Nothing written: the client takes the default for the host.
    QTest::newRow("not given") << QStringList() << ca << 0 << QString() << QString();
    QTest::newRow("mode and authority")
        << mode + QStringList { QStringLiteral("--ssl-root-cert"), QStringLiteral("@ca") } << ca
        << 0 << QStringLiteral("verify-full") << QStringLiteral("@folder/root ca.crt");
    // Kept by its full path: the client runs from another working folder.
    QTest::newRow("authority by a relative path")
        << QStringList { QStringLiteral("--ssl-root-cert"), ca } << ca << 0 << QString()
        << QStringLiteral("@folder/root ca.crt");
    // The database driver would turn the ';' into a blank.
    QTest::newRow("authority path with a semicolon")
        << QStringList { QStringLiteral("--ssl-root-cert"), QStringLiteral("@ca") }
        << QStringLiteral("a;b.crt") << 1 << QString()
        << QStringLiteral("The option --ssl-root-cert cannot name a path holding ';'");
}

void TestKavrelSetup::transportSecurityIsWrittenAsGiven()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, authorityFile);
    QFETCH(int, exitCode);
    QFETCH(QString, sslMode);
    QFETCH(QString, rootCert);

    QTemporaryDir dir;
    QTemporaryDir authorities;
    const QString authority = QDir(authorities.path()).filePath(authorityFile);
    QFile file(authority);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("@ca"), authority);
    rootCert.replace(QStringLiteral("@folder"), authorities.path());

    const Run run = runSetup(
        QStringList { QStringLiteral("settings"), QStringLiteral("--dir"), dir.path(),
            QStringLiteral("--host"), QStringLiteral("db.example.com"), QStringLiteral("--port"),
            QStringLiteral("5432"), QStringLiteral("--database"), QStringLiteral("fleet"),
            QStringLiteral("--user"), QStringLiteral("kavrel") }
            + arguments,
        authorities.path());
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode != 0) {
        QVERIFY2(run.err.contains(rootCert), qPrintable(run.err));
        QCOMPARE(fileNames(dir.path()), QStringList());
        return;
    }
    const InstallationSettings settings
        = InstallationSettings::load(QDir(dir.path()).filePath(InstallationSettings::fileName()));
    QCOMPARE(settings.database.sslMode, sslMode);
    QCOMPARE(settings.database.sslRootCert, rootCert);
}

// The schema command as an installation's owner runs it: on a new database,
// again on the same one, and refused without an owner or with the client's
// own account as the owner.
void TestKavrelSetup::schemaCommandAppliesThenOnlyUpdates()
{
    TestDatabase db(false);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("kavrel.ini"));
    db.settings().save(path);
    const QString client = db.settings().database.user;
    const QStringList arguments = schemaArguments(path);

    Run run = runSetup(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
        QStringLiteral("applied the fleet schema to database %1; account %2 is its client\n")
            .arg(db.name(), client));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM user_table")).toInt(), 0);

    // Once more on the same database: the schema stays, rows and all.
    db.addGroup();
    run = runSetup(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
        QStringLiteral("brought the fleet schema of database %1 up to date; account %2 is its "
                       "client\n")
            .arg(db.name(), client));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM group_table")).toInt(), 1);

    run = runSetup({ QStringLiteral("schema") });
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(QStringLiteral("The option --settings is required.")));
    run = runSetup({ QStringLiteral("schema"), QStringLiteral("--settings"), path });
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(QStringLiteral("The option --owner is required.")));
    run = runSetup({ QStringLiteral("schema"), QStringLiteral("--settings"), path,
        QStringLiteral("--owner"), client });
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("the client needs an account of its own")),
        qPrintable(run.err));
}

// A database made by the schema of before the accounts' rights (the tables,
// keys and indexes only, owned by the installation's account), with rows:
// the schema command adds the rights and changes no row, and the client's
// account then signs in and sees its group.
void TestKavrelSetup::schemaCommandUpgradesADatabaseWithRows()
{
    TestDatabase db(false);
    for (const char* part : { "1-tables.sql", "2-keys.sql", "3-indexes.sql" }) {
        QFile file(QStringLiteral(":/kavrel/schema/") + QLatin1String(part));
        QVERIFY(file.open(QIODevice::ReadOnly));
        db.exec(QString::fromUtf8(file.readAll()));
    }
    const qint64 group = db.addGroup();
    db.addUser(group, QStringLiteral("boss@fleet.example"));
    const int vehicle = db.addVehicle(group, QStringLiteral("OLD-1"));
    db.addInspection(vehicle, QDate(2027, 5, 1));
    db.exec(QStringLiteral("UPDATE auto_table SET sent_warranty = true"));
    const QString rows = QStringLiteral(
        "SELECT string_agg(t::text, '|' ORDER BY t::text) FROM (SELECT row_to_json(g)::text AS t "
        "FROM group_table g UNION ALL SELECT row_to_json(u)::text FROM user_table u UNION ALL "
        "SELECT row_to_json(a)::text FROM auto_table a UNION ALL SELECT row_to_json(i)::text "
        "FROM inspection_table i) r");
    const QString before = db.scalar(rows).toString();

    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("kavrel.ini"));
    db.settings().save(path);
    for (int pass = 0; pass < 2; ++pass) {
        const Run run = runSetup(schemaArguments(path));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(
            run.out.startsWith(QStringLiteral("brought the fleet schema")), qPrintable(run.out));
        QCOMPARE(db.scalar(rows).toString(), before);
    }

    // The client's account: nothing before a sign-in, its group after.
    QSqlDatabase client = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("c"));
    {
        const kavrel::data::DatabaseSettings settings = db.settings().database;
        client.setHostName(settings.hostName);
        client.setPort(settings.port);
        client.setDatabaseName(settings.database);
        client.setUserName(settings.user);
        client.setPassword(settings.password);
        QVERIFY2(client.open(), qPrintable(client.lastError().text()));
        QSqlQuery query(client);
        const QString vehicles
            = QStringLiteral("SELECT kavrel.read_rows('[[\"auto_table\", null, null]]')::text");
        QVERIFY(query.exec(vehicles) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("[[]]"));
        // Counted, then checked.
        const QString signIn = QStringLiteral("SELECT kavrel.sign_in('boss@fleet.example', '%1')")
                                   .arg(TestDatabase::userPassword());
        QVERIFY(query.exec(signIn) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("pending"));
        QVERIFY(query.exec(signIn) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("signed-in"));
        QVERIFY(query.exec(vehicles) && query.next());
        QVERIFY2(query.value(0).toString().contains(QStringLiteral("\"OLD-1\"")),
            qPrintable(query.value(0).toString()));
        client.close();
    }
    client = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("c"));
}

void TestKavrelSetup::schemaCommandShowsNoticesOnlyWhenVerbose_data()
{
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<bool>("sharedAddresses"); // which the update warns of
    QTest::newRow("quiet") << false << false;
    QTest::newRow("verbose") << true << false;
    QTest::newRow("quiet, with a warning") << false << true;
    QTest::newRow("verbose, with a warning") << true << true;
}

// On a database that has the schema, every statement of the update finds
// its object in place, and the server says so in a NOTICE each ("... does
// not exist, skipping"): those stay out of the output unless --verbose is
// given; a warning shows either way.
void TestKavrelSetup::schemaCommandShowsNoticesOnlyWhenVerbose()
{
    QFETCH(bool, verbose);
    QFETCH(bool, sharedAddresses);
    TestDatabase db;
    if (sharedAddresses) {
        // As a database of before the addresses were kept apart holds them.
        db.exec(QStringLiteral("DROP TRIGGER kavrel_address_is_free ON user_table"));
        db.exec(QStringLiteral("DROP INDEX user_table_email_lower_key"));
        db.addUser(db.addGroup(), QStringLiteral("shared@example.com"));
        db.addUser(db.addGroup(), QStringLiteral("Shared@example.com"));
    }
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("kavrel.ini"));
    db.settings().save(path);
    QStringList arguments = schemaArguments(path);
    if (verbose)
        arguments << QStringLiteral("--verbose");

    const Run run = runSetup(arguments);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("brought the fleet schema")), qPrintable(run.out));
    const QStringList lines = QString(run.out + run.err).split(u'\n');
    // libpq's lines: "SEVERITY:  text".
    const auto count = [&lines](const char* severity, const QString& text = {}) {
        return std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.startsWith(QLatin1String(severity) + QLatin1Char(':'))
                && line.contains(text);
        });
    };
    if (verbose)
        QVERIFY2(count("NOTICE") > 10, qPrintable(run.err));
    else
        QVERIFY2(count("NOTICE") == 0, qPrintable(run.err));
    QCOMPARE(count("WARNING", QStringLiteral("shared@example.com")), sharedAddresses ? 1 : 0);
}

void TestKavrelSetup::storeGoesWhereTheClientLooks_data()
{
    // Where the settings file is: "beside" a copy of the tool, in a folder
    // its user cannot write; "user", the user's configuration folder; none.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("exitCode");
    // The store made, below the test's folder; or the message.
    QTest::addColumn<QString>("result");
    QTest::newRow("beside the settings file in the user's folder")
        << QStringLiteral("user") << 0 << QStringLiteral("config/kavrel/kavrel.db");
    // The settings of a folder the user cannot write: the store goes to the
    // user's data folder, ~/.local/share when XDG_DATA_HOME is not set.
    QTest::newRow("a folder the user cannot write")
        << QStringLiteral("beside") << 0 << QStringLiteral("home/.local/share/kavrel/kavrel.db");
    QTest::newRow("no settings file") << QString() << 1 << QStringLiteral("kavrel.ini is missing");
}

void TestKavrelSetup::storeGoesWhereTheClientLooks()
{
    QFETCH(QString, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, result);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir base(root.path());
    const QString bin = base.filePath(QStringLiteral("bin"));
    const QString config = base.filePath(QStringLiteral("config"));
    const QString home = base.filePath(QStringLiteral("home"));
    for (const QString& dir : { bin, config, home })
        QVERIFY(QDir().mkpath(dir));
    // A copy of the tool, whose own folder is the first place it looks.
    const QString setup = QDir(bin).filePath(QStringLiteral("kavrel-setup"));
    QVERIFY(QFile::copy(builtSetup(), setup));
    const QString settingsDir
        = settings == QLatin1String("user") ? QDir(config).filePath(QStringLiteral("kavrel")) : bin;
    if (!settings.isEmpty()) {
        QVERIFY(QDir().mkpath(settingsDir));
        QFile file(QDir(settingsDir).filePath(QStringLiteral("kavrel.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    QString program = setup;
    QStringList arguments = { QStringLiteral("store") };
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(bin, readOnly));
    if (QFileInfo(bin).isWritable()) {
        // An administrator writes any folder: the tool then runs as nobody,
        // who reaches the test's folders and writes only the home folder.
        for (const QString& dir : { root.path(), config, settingsDir })
            QVERIFY(QFile::setPermissions(dir, readOnly));
        QVERIFY(QFile::setPermissions(
            home, readOnly | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
        if (settings == QLatin1String("user")) {
            // Writable for its user, as the user's own folder is.
            QVERIFY(QFile::setPermissions(settingsDir, readOnly | QFile::WriteOther));
        }
        arguments
            = QStringList { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                  QStringLiteral("--clear-groups"), QStringLiteral("--"), setup }
            + arguments;
        program = QStringLiteral("setpriv");
    }

    const Run run = runSetup(arguments, {}, environment, program);
    QFile::setPermissions(bin, readOnly | QFile::WriteOwner);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY2(run.out.contains(base.filePath(result)), qPrintable(run.err + run.out));
        QVERIFY(QFileInfo::exists(base.filePath(result)));
        QVERIFY(!QFileInfo::exists(QDir(bin).filePath(QStringLiteral("kavrel.db"))));
    } else {
        QVERIFY2(run.err.contains(result), qPrintable(run.err));
        // Every place it looked at is named.
        for (const QString& place : { bin, QDir(config).filePath(QStringLiteral("kavrel")),
                 kavrel::data::ClientFiles::systemSettingsDir() })
            QVERIFY2(run.err.contains(QDir(place).filePath(QStringLiteral("kavrel.ini"))),
                qPrintable(run.err));
    }
}

QTEST_GUILESS_MAIN(TestKavrelSetup)
#include "tst_kavrelsetup.moc"
