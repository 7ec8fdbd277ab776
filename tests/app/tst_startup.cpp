// A start that cannot reach its data ends before any window, naming the
// cause in the error box and on standard error.

#include "app/startup.h"
#include "data/datamoduleauto.h"
#include "support/recordingdialogs.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using kavrel::test::RecordingDialogs;
using kavrel::test::TestDatabase;

// Runs the real start function against a temporary folder and a test database, and checks what it
// returns, shows and prints. The table-driven test breaks one thing per row, in the server, the
// settings file or the local store, and expects no data module. The other test breaks nothing and
// expects an open module and silence. Both hand the start only the folder path, so a settings
// change counts only once it is saved there as kavrel.ini.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void startFailureNamesItsCause_data();
    void startFailureNamesItsCause();
    void startWithEverythingInPlaceShowsNothing();
};

void TestStartup::startFailureNamesItsCause_data()
{
    QTest::addColumn<QString>("fault");
    // Every part must occur somewhere in the one message, so a row can demand both the general
    // failure and its detail.
    QTest::addColumn<QStringList>("messageParts");
    QTest::newRow("settings file missing")
        << QStringLiteral("no settings") << QStringList { QStringLiteral("kavrel.ini is missing") };
    QTest::newRow("settings file unreadable") << QStringLiteral(
        "settings unreadable") << QStringList { QStringLiteral("kavrel.ini cannot be read") };
    QTest::newRow("settings without a host")
        << QStringLiteral("no host") << QStringList { QStringLiteral("no value for HostName") };
    QTest::newRow("server unreachable") << QStringLiteral(
        "unreachable") << QStringList { QStringLiteral("Cannot connect to the fleet database") };
    QTest::newRow("password refused")
        << QStringLiteral("wrong password")
        << QStringList { QStringLiteral("Cannot connect to the fleet database"),
               QStringLiteral("password authentication failed") };
    QTest::newRow("column missing")
        << QStringLiteral("no superuser")
        << QStringList { QStringLiteral("user_table"), QStringLiteral("superuser") };
    // The third part tells this row from the dropped column above, whose message must also name
    // the table and the column.
    QTest::newRow("column not readable")
        << QStringLiteral("superuser not readable")
        << QStringList { QStringLiteral("user_table"), QStringLiteral("superuser"),
               QStringLiteral("may not be read") };
    QTest::newRow("table missing")
        << QStringLiteral("no vignette_table")
        << QStringList { QStringLiteral("vignette_table"), QStringLiteral("does not exist") };
    QTest::newRow("local store missing") << QStringLiteral(
        "no store") << QStringList { QStringLiteral("local store"), QStringLiteral("config") };
    QTest::newRow("config table missing")
        << QStringLiteral("no config table")
        << QStringList { QStringLiteral("local store"), QStringLiteral("config") };
}

// The fault string passes through three separate chains: server and settings values, then the
// settings file, then the local store. A fault that a chain does not name gets that chain's normal
// setup, so each row differs from a working installation in one place.
void TestStartup::startFailureNamesItsCause()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, messageParts);
    TestDatabase db;
    QTemporaryDir folder;
    const QString ini = QDir(folder.path()).filePath(QStringLiteral("kavrel.ini"));
    // A local copy to spoil; this must happen before the save below, which carries the changed
    // values to the start.
    kavrel::data::InstallationSettings settings = db.settings();

    if (fault == QLatin1String("unreachable")) {
        settings.database.hostName = QStringLiteral("127.0.0.1");
        settings.database.port = 1; // nothing listens there
    } else if (fault == QLatin1String("wrong password")) {
        settings.database.password = QStringLiteral("not-the-password");
    } else if (fault == QLatin1String("no superuser")) {
        db.exec(QStringLiteral("ALTER TABLE user_table DROP COLUMN superuser"));
    } else if (fault == QLatin1String("superuser not readable")) {
        // The column stays in place and only the right to read it goes. In PostgreSQL a
        // column-level revoke has no effect while the role holds SELECT on the whole table.
        db.exec(QStringLiteral("REVOKE SELECT (superuser) ON user_table FROM kavrel_gate"));
    } else if (fault == QLatin1String("no vignette_table")) {
        db.exec(QStringLiteral("DROP TABLE vignette_table"));
    }
    // A directory named kavrel.ini exists but cannot be read as a file, which separates this case
    // from a missing one without relying on permission bits.
    if (fault == QLatin1String("settings unreadable"))
        QVERIFY(QDir().mkpath(ini));
    else if (fault == QLatin1String("no host")) {
        // Written by hand to leave HostName out. The file object closes at the end of this block,
        // so the text is on disk before the start reads it.
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[database]\nDatabase=kavrel\nUser=kavrel\n");
    } else if (fault != QLatin1String("no settings"))
        settings.save(ini);

    if (fault == QLatin1String("no config table")) {
        const QString path = kavrel::test::makeLocalStore(folder.path(), {});
        QSqlDatabase store
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("drop-config"));
        store.setDatabaseName(path);
        QVERIFY(store.open());
        QVERIFY(QSqlQuery(store).exec(QStringLiteral("DROP TABLE config")));
        store.close();
        // Dropping this handle before removeDatabase matters: Qt warns that a connection is still
        // in use while any QSqlDatabase object refers to it.
        store = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("drop-config"));
    } else if (fault != QLatin1String("no store")) {
        kavrel::test::makeLocalStore(folder.path(), {});
    }

    RecordingDialogs dialogs;
    QString errors;
    QTextStream errorStream(&errors);
    const auto module = kavrel::app::startDataModule(folder.path(), dialogs, nullptr, errorStream);

    QVERIFY(!module);
    // The exact count also guards the calls to first() below, which need a non-empty list.
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.first().kind, RecordingDialogs::Kind::Error);
    const QString message = dialogs.shown.first().text;
    for (const QString& part : messageParts)
        QVERIFY2(message.contains(part), qPrintable(message));
    // Box and terminal must carry the same text; trimming ignores only whitespace at the ends,
    // such as a closing newline.
    QCOMPARE(errors.trimmed(), message.trimmed());
    // The database password never appears in what the user or the terminal sees.
    QVERIFY(!message.contains(db.settings().database.password));
}

void TestStartup::startWithEverythingInPlaceShowsNothing()
{
    TestDatabase db;
    QTemporaryDir folder;
    db.settings().save(QDir(folder.path()).filePath(QStringLiteral("kavrel.ini")));
    // The address stored here must come back as the module's DefaultUser, which proves that the
    // local store was read.
    kavrel::test::makeLocalStore(
        folder.path(), { { QStringLiteral("me@example.com"), QString() } });
    RecordingDialogs dialogs;
    QString errors;
    QTextStream errorStream(&errors);
    const auto module = kavrel::app::startDataModule(folder.path(), dialogs, nullptr, errorStream);
    QVERIFY(module);
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(errors.isEmpty());
    QCOMPARE(module->DefaultUser, QStringLiteral("me@example.com"));
    QVERIFY(module->zauto_table.isOpen());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
