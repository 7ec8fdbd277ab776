// The connection to the fleet database against a real PostgreSQL server:
// values bound apart from the text keep the meaning they had written into
// it, answers are typed as Qt's own driver types them, refusals carry the
// server's words, notifications read with an answer still reach the
// driver, and statements sent together each run in a transaction of their
// own.

#include "data/connection.h"
#include "data/error.h"
#include "support/testdatabase.h"

#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>

#include <cmath>

using namespace kavrel::data;
using kavrel::test::TestDatabase;

namespace {

// A session on a fresh test database as the owner of its tables, with a
// table of its own.
struct Session {
    Session()
        : connection(QStringLiteral("session"), Connection::Kind::PostgreSql)
    {
        db.exec(QStringLiteral("CREATE TABLE probe (k text PRIMARY KEY)"));
        connection.setDatabaseSettings(db.ownerSettings());
        connection.connect();
    }
    // The one value the statement answers.
    QVariant value(const QString& sql, const QVariantList& values = {})
    {
        QVariant answer;
        connection.read(sql, values, [&answer](const ResultRow& row) { answer = row.value(0); });
        return answer;
    }
    QStringList keys()
    {
        QStringList stored;
        connection.read(QStringLiteral("SELECT k FROM probe ORDER BY k"), {},
            [&stored](const ResultRow& row) { stored << row.value(0).toString(); });
        return stored;
    }

    TestDatabase db;
    Connection connection;
};

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType() || a.isNull() != b.isNull())
        return false;
    if (a.metaType().id() == QMetaType::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    return a == b;
}

QString shown(const QVariant& value)
{
    return QStringLiteral("%1(%2%3)")
        .arg(QString::fromLatin1(value.typeName()),
            value.isNull() ? QStringLiteral("null") : value.toString(),
            value.metaType().id() == QMetaType::QDateTime
                ? QStringLiteral(" ") + value.toDateTime().toString(Qt::ISODateWithMs)
                : QString());
}

} // namespace

class TestConnection : public QObject {
    Q_OBJECT

private slots:
    void boundValuesKeepTheirTypes_data();
    void boundValuesKeepTheirTypes();
    void answersAreTypedAsTheDriverTypesThem_data();
    void answersAreTypedAsTheDriverTypesThem();
    void refusalsCarryTheServersWords_data();
    void refusalsCarryTheServersWords();
    void notificationsReadWithAnAnswerReachTheDriver();
    void statementsTogetherRunEachInItsOwnTransaction();
};

void TestConnection::boundValuesKeepTheirTypes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("type"); // as the server takes it; empty: unknown, as a literal
    QTest::addColumn<QVariant>("back"); // read back through SELECT ?
    const QString text = QStringLiteral("it's \\ \"q\" $1 ? -- /* \u00fc \U0001F697\n");
    QTest::newRow("text") << QVariant(text) << QString() << QVariant(text);
    QTest::newRow("empty text") << QVariant(QString()) << QString() << QVariant(QStringLiteral(""));
    QTest::newRow("int") << QVariant(7) << QStringLiteral("integer") << QVariant(7);
    QTest::newRow("bigint that fits an int")
        << QVariant(qint64(-7)) << QStringLiteral("integer") << QVariant(-7);
    QTest::newRow("bigint") << QVariant(qint64(5'000'000'000)) << QStringLiteral("bigint")
                            << QVariant(qulonglong(5'000'000'000));
    QTest::newRow("negative bigint") << QVariant(qint64(-5'000'000'000)) << QStringLiteral("bigint")
                                     << QVariant(qlonglong(-5'000'000'000));
    QTest::newRow("bool") << QVariant(true) << QStringLiteral("boolean") << QVariant(true);
    QTest::newRow("date") << QVariant(QDate(2031, 7, 19)) << QStringLiteral("date")
                          << QVariant(QDate(2031, 7, 19));
    const QDateTime moment(QDate(2031, 7, 19), QTime(10, 11, 12, 345), QTimeZone(-9 * 3600));
    QTest::newRow("moment") << QVariant(moment) << QStringLiteral("timestamp with time zone")
                            << QVariant(moment.toLocalTime());
    QTest::newRow("double") << QVariant(0.1) << QStringLiteral("double precision") << QVariant(0.1);
    const QByteArray bytes("a\0\xff'\\x", 6);
    QTest::newRow("bytes") << QVariant(bytes) << QStringLiteral("bytea") << QVariant(bytes);
    QTest::newRow("null int") << QVariant(QMetaType(QMetaType::Int)) << QStringLiteral("integer")
                              << QVariant(QMetaType(QMetaType::Int));
    QTest::newRow("null bigint") << QVariant(QMetaType(QMetaType::LongLong))
                                 << QStringLiteral("bigint")
                                 << QVariant(QMetaType(QMetaType::LongLong));
    QTest::newRow("null date") << QVariant(QMetaType(QMetaType::QDate)) << QStringLiteral("date")
                               << QVariant(QMetaType(QMetaType::QDate));
    // An invalid date or moment is NULL, as the driver writes it.
    QTest::newRow("invalid date") << QVariant(QDate()) << QStringLiteral("date")
                                  << QVariant(QMetaType(QMetaType::QDate));
    QTest::newRow("invalid moment")
        << QVariant(QDateTime()) << QStringLiteral("timestamp with time zone")
        << QVariant(QMetaType(QMetaType::QDateTime));
    QTest::newRow("null text") << QVariant(QMetaType(QMetaType::QString)) << QString()
                               << QVariant(QMetaType(QMetaType::QString));
}

void TestConnection::boundValuesKeepTheirTypes()
{
    QFETCH(QVariant, value);
    QFETCH(QString, type);
    QFETCH(QVariant, back);
    Session s;
    const QVariant read = s.value(QStringLiteral("SELECT ?"), { value });
    QVERIFY2(sameValue(read, back), qPrintable(shown(read) + QStringLiteral(" != ") + shown(back)));
    if (!type.isEmpty())
        QCOMPARE(s.value(QStringLiteral("SELECT pg_typeof(?)::text"), { value }).toString(), type);
}

void TestConnection::answersAreTypedAsTheDriverTypesThem_data()
{
    QTest::addColumn<QString>("expression");
    for (const char* expression :
        { "42", "CAST(-3 AS smallint)", "CAST(5000000000 AS bigint)", "CAST(-5000000000 AS bigint)",
            "CAST(12.25 AS numeric)", "CAST(1.5 AS real)", "CAST(0.1 AS double precision)",
            "CAST('NaN' AS double precision)", "true", "CAST('2031-07-19' AS date)",
            "CAST('10:11:12.5' AS time)", "CAST('2031-07-19 10:11:12.345' AS timestamp)",
            "CAST('2031-07-19 10:11:12.345678+05:30' AS timestamptz)",
            "CAST('1900-01-01 00:00:00+00' AS timestamptz)", "CAST('infinity' AS timestamptz)",
            "CAST('\\x00ff27' AS bytea)", "'text \u00fc \U0001F697'", "CAST('{1,2}' AS integer[])",
            "CAST('[1]' AS json)", "CAST(NULL AS date)", "CAST(NULL AS bigint)",
            "CAST(NULL AS integer)", "CAST(NULL AS timestamptz)", "CAST(NULL AS text)", "NULL" })
        QTest::newRow(expression) << QString::fromUtf8(expression);
}

// Read through the connection and through QPSQL on the same session (whose
// time zone is far from the client's), each answer has the same type and
// value.
void TestConnection::answersAreTypedAsTheDriverTypesThem()
{
    QFETCH(QString, expression);
    Session s;
    s.connection.execute(QStringLiteral("SET TimeZone = 'Asia/Kathmandu'"), {});
    const QString sql = QStringLiteral("SELECT ") + expression;
    bool null = false;
    QVariant read;
    s.connection.read(sql, {}, [&](const ResultRow& row) {
        read = row.value(0);
        null = row.isNull(0);
    });
    QSqlQuery query(s.connection.database());
    QVERIFY2(query.exec(sql) && query.next(), qPrintable(query.lastError().text()));
    const QVariant driver = query.value(0);
    QVERIFY2(
        sameValue(read, driver), qPrintable(shown(read) + QStringLiteral(" != ") + shown(driver)));
    QCOMPARE(null, query.isNull(0));
}

void TestConnection::refusalsCarryTheServersWords_data()
{
    QTest::addColumn<QString>("bound"); // the statement with its values bound
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("written"); // the same with the values in its text
    QTest::newRow("unique") << QStringLiteral("INSERT INTO probe VALUES (?)")
                            << QVariantList { QStringLiteral("taken") }
                            << QStringLiteral("INSERT INTO probe VALUES ('taken')");
    QTest::newRow("not null") << QStringLiteral("INSERT INTO probe VALUES (?)")
                              << QVariantList { QVariant(QMetaType(QMetaType::QString)) }
                              << QStringLiteral("INSERT INTO probe VALUES (NULL)");
    QTest::newRow("division") << QStringLiteral("SELECT 1 / ?") << QVariantList { 0 }
                              << QStringLiteral("SELECT 1 / 0");
}

// The refusal as the user reads it: the text and code of a statement that
// QPSQL ran with the values written into it (databaseError()). The session
// stands afterwards, and stays in a transaction that the refusal aborted.
void TestConnection::refusalsCarryTheServersWords()
{
    QFETCH(QString, bound);
    QFETCH(QVariantList, values);
    QFETCH(QString, written);
    Session s;
    s.connection.execute(
        QStringLiteral("INSERT INTO probe VALUES (?)"), { QStringLiteral("taken") });
    QSqlQuery query(s.connection.database());
    QVERIFY(!query.exec(written));
    const DatabaseError expected = databaseError(query.lastError());
    QVERIFY(!expected.nativeCode().isEmpty());
    for (const bool inTransaction : { false, true }) {
        if (inTransaction)
            QVERIFY(s.connection.database().transaction());
        try {
            s.connection.execute(bound, values);
            QFAIL("the server accepted the statement");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.text(), expected.text());
            QCOMPARE(error.nativeCode(), expected.nativeCode());
        }
        QVERIFY(!s.connection.isLost());
        if (inTransaction)
            QVERIFY(s.connection.database().rollback());
    }
    QCOMPARE(s.keys(), QStringList { QStringLiteral("taken") });
}

// A notification that arrives with an answer is read by libpq while the
// connection waits for the answer: the driver's socket has nothing left to
// say, yet the driver's signal still tells of it; whether the session
// notified itself during a statement or another session did while a sent
// statement waited.
void TestConnection::notificationsReadWithAnAnswerReachTheDriver()
{
    Session s;
    QSqlDriver* driver = s.connection.database().driver();
    QVERIFY(driver->subscribeToNotification(QStringLiteral("probe_channel")));
    QSignalSpy heard(driver,
        qOverload<const QString&, QSqlDriver::NotificationSource, const QVariant&>(
            &QSqlDriver::notification));
    // Whatever the driver meant to look at after its own LISTEN, it has
    // looked.
    QCoreApplication::processEvents();

    s.connection.execute(
        QStringLiteral("SELECT pg_notify('probe_channel', ?)"), { QStringLiteral("from itself") });
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 1, 5000);
    QCOMPARE(heard.at(0).at(0).toString(), QStringLiteral("probe_channel"));
    QCOMPARE(heard.at(0).at(1).value<QSqlDriver::NotificationSource>(), QSqlDriver::SelfSource);
    QCOMPARE(heard.at(0).at(2).toString(), QStringLiteral("from itself"));

    // The sent statement waits for a lock; the session that holds it
    // notifies as it ends, so that the notice arrives with the answer.
    s.db.exec(QStringLiteral("BEGIN"));
    s.db.exec(QStringLiteral("LOCK TABLE probe IN ACCESS EXCLUSIVE MODE"));
    s.db.exec(QStringLiteral("NOTIFY probe_channel, 'from another'"));
    SentStatement sent(s.connection, QStringLiteral("SELECT count(*) FROM probe WHERE k <> ?"),
        { QStringLiteral("x") });
    QTRY_VERIFY_WITH_TIMEOUT(
        s.db.scalar(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted")).toInt() > 0,
        5000);
    s.db.exec(QStringLiteral("COMMIT"));
    QTRY_VERIFY_WITH_TIMEOUT(sent.isFinished(), 5000);
    QCOMPARE(sent.answer(), QStringList { QStringLiteral("0") });
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, 5000);
    QCOMPARE(heard.at(1).at(1).value<QSqlDriver::NotificationSource>(), QSqlDriver::OtherSource);
    QCOMPARE(heard.at(1).at(2).toString(), QStringLiteral("from another"));
}

// Each statement sees what those before it committed and runs whether they
// failed or not; the first refusal is thrown as execute() throws it, and
// the session goes on.
void TestConnection::statementsTogetherRunEachInItsOwnTransaction()
{
    Session s;
    const Statement insert { QStringLiteral("INSERT INTO probe VALUES (?) RETURNING k"),
        { QStringLiteral("a") } };
    const Statement count { QStringLiteral("SELECT count(*) FROM probe WHERE k = ?"),
        { QStringLiteral("a") } };
    const Statement transaction { QStringLiteral("SELECT CAST(pg_current_xact_id() AS text)"), {} };
    const QList<QList<QVariantList>> answers
        = s.connection.executeTogether({ insert, count, transaction, transaction });
    QCOMPARE(answers.size(), 4);
    QCOMPARE(answers.at(0), QList<QVariantList> { { QStringLiteral("a") } });
    QCOMPARE(answers.at(1).value(0).value(0).toLongLong(), 1);
    QVERIFY(answers.at(2).value(0).value(0) != answers.at(3).value(0).value(0));

    const auto add = [](const char* key) {
        return Statement { QStringLiteral("INSERT INTO probe VALUES (?)"),
            { QString::fromLatin1(key) } };
    };
    QSqlQuery query(s.connection.database());
    QVERIFY(!query.exec(QStringLiteral("INSERT INTO probe VALUES ('a')")));
    const DatabaseError expected = databaseError(query.lastError());
    try {
        s.connection.executeTogether({ add("b"), add("a"), add("c"), add("b") });
        QFAIL("the server accepted every statement");
    } catch (const DatabaseError& error) {
        QCOMPARE(error.text(), expected.text());
        QCOMPARE(error.nativeCode(), QStringLiteral("23505"));
    }
    QVERIFY(!s.connection.isLost());
    QCOMPARE(
        s.keys(), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
}

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
