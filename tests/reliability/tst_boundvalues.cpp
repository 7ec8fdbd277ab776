// What another session of the client's account reads of the client's
// statements. pg_stat_activity shows every session of an account the text of
// the statements its other sessions run, and keeps the last one of an idle
// session: anyone holding kavrel.ini's account sees it with one SELECT. The
// client therefore sends every value apart from the text, as a bound
// parameter: the texts show $1, $2, never a password, an address or a value
// written into the fleet.
//
// The watching session is the client's account in the same database. It
// looks at the client's session right after the call in question, whose
// statement is then the last one shown; the report's statement, which does
// not hold the caller, is looked at while a lock makes the server hold it.

#include "data/connection.h"
#include "data/dataset.h"
#include "data/error.h"
#include "data/field.h"
#include "data/fleettables.h"
#include "data/fleettransfer.h"
#include "data/latestrecords.h"
#include "data/serveraccounts.h"
#include "support/testdatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace kavrel;
using data::Connection;
using data::Dataset;
using test::TestDatabase;

namespace {

// A group key no statement would show by chance.
constexpr qint64 group = 740019;
const QString userEmail = QStringLiteral("boss.7731@bound.example");
const QString userPassword = QStringLiteral("Pw-7f3Kq9-bound");

// A test database with a group and its superuser, the client's session on
// it, and a second session of the client's account that watches it.
struct Client {
    Client()
        : connection(QStringLiteral("bound"), Connection::Kind::PostgreSql)
        , watch(QStringLiteral("watch"), Connection::Kind::PostgreSql)
    {
        db.exec(QStringLiteral("INSERT INTO group_table (id_group) VALUES (?)"), { group });
        db.addUser(group, userEmail);
        db.exec(QStringLiteral("UPDATE user_table SET password = ? WHERE email = ?"),
            { userPassword, userEmail });
        connection.setDatabaseSettings(db.settings().database);
        connection.setTableAccess(Connection::TableAccess::ServerFunctions);
        connection.connect();
        watch.setDatabaseSettings(db.settings().database);
        watch.connect();
    }

    void signIn()
    {
        if (data::signIn(connection, userEmail, userPassword) != data::SignInResult::SignedIn)
            qFatal("the group's user cannot sign in");
    }

    // The statement texts the watching session reads of the client's
    // sessions in this database, with their states.
    QStringList seen(const QString& condition = QStringLiteral("true")) const
    {
        QSqlQuery query(watch.database());
        if (!query.exec(QStringLiteral("SELECT state || ': ' || query FROM pg_stat_activity "
                                       "WHERE datname = current_database() "
                                       "AND usename = current_user AND pid <> pg_backend_pid() "
                                       "AND backend_type = 'client backend' AND ")
                + condition))
            qFatal("cannot watch: %s", qPrintable(query.lastError().text()));
        QStringList texts;
        while (query.next())
            texts << query.value(0).toString();
        return texts;
    }

    TestDatabase db;
    Connection connection;
    Connection watch;
};

// Why texts expose the statement looked at (one of them contains
// statement) or one of values; empty when they show placeholders only.
QString exposure(const QStringList& texts, const QString& statement, const QStringList& values)
{
    const QString all = texts.join(QStringLiteral("\n"));
    if (!all.contains(statement))
        return QStringLiteral("the statement \"%1\" is not among:\n%2").arg(statement, all);
    for (const QString& value : values) {
        if (all.contains(value))
            return QStringLiteral("\"%1\" can be read in:\n%2").arg(value, all);
    }
    if (!all.contains(QLatin1String("$1")))
        return QStringLiteral("no placeholder in:\n%1").arg(all);
    return {};
}

} // namespace

class TestBoundValues : public QObject {
    Q_OBJECT

private slots:
    void accountCallsShowNoAddressOrPassword_data();
    void accountCallsShowNoAddressOrPassword();
    void datasetStatementsShowNoValue_data();
    void datasetStatementsShowNoValue();
    void waitingStatementShowsNoValue();
    void importShowsNoValueOfTheFile_data();
    void importShowsNoValueOfTheFile();
};

void TestBoundValues::accountCallsShowNoAddressOrPassword_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("statement"); // what the server runs
    QTest::addColumn<QStringList>("values"); // what it must not show
    QTest::newRow("sign-in") << QStringLiteral("sign-in") << QStringLiteral("kavrel.sign_in(")
                             << QStringList { userEmail, userPassword };
    QTest::newRow("wrong password")
        << QStringLiteral("wrong password") << QStringLiteral("kavrel.sign_in(")
        << QStringList { userEmail, QStringLiteral("Almost-7f3Kq9") };
    QTest::newRow("address check")
        << QStringLiteral("address check") << QStringLiteral("kavrel.email_exists(")
        << QStringList { userEmail };
    QTest::newRow("registration") << QStringLiteral("registration")
                                  << QStringLiteral("kavrel.register(")
                                  << QStringList { QStringLiteral("new.owner.4417@bound.example") };
    QTest::newRow("recovery") << QStringLiteral("recovery") << QStringLiteral("kavrel.recover(")
                              << QStringList { userEmail };
}

// Each call is the last statement of the client's session, which the
// watching session reads while the session is idle.
void TestBoundValues::accountCallsShowNoAddressOrPassword()
{
    QFETCH(QString, call);
    QFETCH(QString, statement);
    QFETCH(QStringList, values);
    Client client;
    if (call == QLatin1String("sign-in")) {
        QCOMPARE(data::signIn(client.connection, values.at(0), values.at(1)),
            data::SignInResult::SignedIn);
    } else if (call == QLatin1String("wrong password")) {
        QCOMPARE(data::signIn(client.connection, values.at(0), values.at(1)),
            data::SignInResult::WrongPassword);
    } else if (call == QLatin1String("address check")) {
        QVERIFY(data::userEmailExists(client.connection, values.at(0)));
    } else if (call == QLatin1String("registration")) {
        QVERIFY(data::requestRegistration(client.connection, values.at(0)));
    } else {
        QVERIFY(data::requestRecovery(client.connection, values.at(0)));
    }
    const QString exposed = exposure(client.seen(), statement, values);
    QVERIFY2(exposed.isEmpty(), qPrintable(exposed));
}

void TestBoundValues::datasetStatementsShowNoValue_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("insert") << QStringLiteral("kavrel.insert_row(")
                            << QStringList { QStringLiteral("KV-93-BND"),
                                   QStringLiteral("2031-07-19"), QString::number(group),
                                   QStringLiteral("41") };
    QTest::newRow("update") << QStringLiteral("kavrel.update_row(")
                            << QStringList { QStringLiteral("Ioana Boundescu"),
                                   QStringLiteral("2032-11-23") };
    QTest::newRow("lookup") << QStringLiteral("kavrel.read_rows(") << QStringList { userEmail };
}

// A vehicle written, and a user looked up, through datasets as the windows
// do. Without details, the dataset's own statement is the session's last.
void TestBoundValues::datasetStatementsShowNoValue()
{
    QFETCH(QString, statement);
    QFETCH(QStringList, values);
    Client client;
    client.signIn();
    if (statement != QLatin1String("kavrel.insert_row("))
        client.db.addVehicle(group, QStringLiteral("KV-93-BND"));
    Dataset vehicles(client.connection, QStringLiteral("zauto_table"), data::tables::vehicle());
    Dataset users(client.connection, QStringLiteral("zuser_table"), data::tables::user(),
        Dataset::Mode::Lookup);
    const auto set = [&vehicles](const char* column, const QVariant& value) {
        vehicles.field(QString::fromLatin1(column))->setValue(value);
    };
    if (statement == QLatin1String("kavrel.insert_row(")) {
        vehicles.open();
        vehicles.insert();
        set("id_group", group);
        set("registration_number", QStringLiteral("KV-93-BND"));
        set("warranty_expiration_date", QDate(2031, 7, 19));
        set("days_before_warranty_expiration_date", 41);
        vehicles.post();
    } else if (statement == QLatin1String("kavrel.update_row(")) {
        vehicles.open();
        QCOMPARE(vehicles.recordCount(), 1);
        vehicles.edit();
        set("managed", QStringLiteral("Ioana Boundescu"));
        set("lease_expiration_date", QDate(2032, 11, 23));
        vehicles.post();
    } else {
        users.open();
        QVERIFY(users.locate(QStringLiteral("email"), userEmail));
    }
    const QString exposed = exposure(client.seen(), statement, values);
    QVERIFY2(exposed.isEmpty(), qPrintable(exposed));
    // What was written is stored.
    QCOMPARE(client.db
                 .scalar(QStringLiteral("SELECT count(*) FROM auto_table "
                                        "WHERE registration_number = 'KV-93-BND' AND id_group = ?"),
                     { group })
                 .toInt(),
        1);
}

// A statement sent without waiting (SentStatement, as the main report sends
// its own), while the server holds it on a record table that another
// session locked: a vehicle's read, whose status reads the records.
void TestBoundValues::waitingStatementShowsNoValue()
{
    Client client;
    client.signIn();
    client.db.addVehicle(group, QStringLiteral("RP-55-BND"));
    client.db.exec(QStringLiteral("BEGIN"));
    // Should the test fail before it ends the lock, the lock ends with it.
    client.db.exec(QStringLiteral("SET LOCAL idle_in_transaction_session_timeout = '20s'"));
    client.db.exec(QStringLiteral("LOCK TABLE casco_table IN ACCESS EXCLUSIVE MODE"));
    const data::TableDefinition vehicles = data::tables::vehicle();
    const data::Statement read = data::readRowsCall(
        { { &vehicles, QStringLiteral("registration_number"), QStringLiteral("RP-55-BND") } });
    data::SentStatement sent(client.connection, read.sql, read.values);
    QStringList waiting;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(waiting = client.seen(QStringLiteral("wait_event_type = 'Lock'"))).isEmpty(), 10000);
    client.db.exec(QStringLiteral("ROLLBACK"));
    QTRY_VERIFY_WITH_TIMEOUT(sent.isFinished(), 10000);
    QVERIFY2(sent.answer().value(0).contains(QStringLiteral("\"RP-55-BND\"")),
        qPrintable(sent.answer().value(0)));

    const QString exposed
        = exposure(waiting, QStringLiteral("kavrel.read_rows("), { QStringLiteral("RP-55-BND") });
    QVERIFY2(exposed.isEmpty(), qPrintable(exposed));
}

void TestBoundValues::importShowsNoValueOfTheFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("values"); // the file's, none to be shown
    QTest::addColumn<QString>("statement"); // the statement looked at
    const QByteArray vehicles
        = QByteArrayLiteral("registration_number,chassis_series\r\nIM-61-BND,CHASSIS-BOUND-61\r\n");
    const QStringList vehicleValues { QStringLiteral("IM-61-BND"),
        QStringLiteral("CHASSIS-BOUND-61") };
    // The preview's check of the numbers the group has.
    QTest::newRow("preview") << vehicles << vehicleValues << QStringLiteral("kavrel.read_rows(");
    // The writing, seen between batches while its transaction stays open:
    // the statement of the last batch, the vehicles' or their records'.
    QTest::newRow("vehicles") << vehicles << vehicleValues << QStringLiteral("kavrel.insert_rows(");
    QTest::newRow("records") << QByteArrayLiteral("registration_number,inspection_table.date_"
                                                  "inspection\r\nIM-62-BND,2033-04-27\r\n")
                             << QStringList { QStringLiteral("IM-62-BND"),
                                    QStringLiteral("2033-04-27") }
                             << QStringLiteral("kavrel.insert_rows(");
}

void TestBoundValues::importShowsNoValueOfTheFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, values);
    QFETCH(QString, statement);
    values << userEmail; // the rows' stamp
    Client client;
    client.signIn();
    const data::VehicleImport plan = data::planVehicleImport(file, client.connection);
    QCOMPARE(plan.rows.size(), 1);
    QStringList seen = client.seen();
    int batches = 0;
    QVERIFY(data::writeVehicleImport(plan, client.connection, group, userEmail, [&](int, int) {
        ++batches;
        if (!statement.contains(QLatin1String("read_rows")))
            seen = client.seen(QStringLiteral("state = 'idle in transaction'"));
        return true;
    }));
    QCOMPARE(batches, 1);
    const QString exposed = exposure(seen, statement, values);
    QVERIFY2(exposed.isEmpty(), qPrintable(exposed));
    QCOMPARE(
        client.db
            .scalar(QStringLiteral("SELECT count(*) FROM auto_table WHERE id_group = ?"), { group })
            .toInt(),
        1);
}

QTEST_GUILESS_MAIN(TestBoundValues)
#include "tst_boundvalues.moc"
