// What a person holding the client's account (the one in every kavrel.ini)
// can do with SQL typed by hand: each row below runs in psql, the real
// program, in a session of its own, against a fleet database of two groups,
// and says what the server must answer. A row either is refused (its
// SQLSTATE or a part of the message), or answers exactly the given text,
// and then has changed nothing; or it may change rows, and then the other
// group's rows are checked unchanged from the owner's session. The results
// are listed in RELIABILITY.md.

#include "data/connection.h"
#include "data/serveraccounts.h"
#include "support/testdatabase.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <utility>

using namespace kavrel;
using test::TestDatabase;

namespace {

// Who types the SQL: the client's account signed in as nobody, as a user of
// group A (its superuser or another user), or the alert service's account.
const QString nobody = QStringLiteral("nobody");
// This value and the next are addresses that psql() signs in with. The values nobody and
// alertService are only marks that psql() compares against: the first skips the sign-in, the
// second also picks the other database account.
const QString aSuperuser = QStringLiteral("a-super@a.example");
const QString aUser = QStringLiteral("a-user@a.example");
const QString alertService = QStringLiteral("alert service");

// What the server answers:
//   "refused <text>"   psql stops on an error whose text holds <text>;
//   "= <text>"         the statements answer <text> (rows joined by
//                      newlines, columns by '|');
// both with every table as it was. And:
//   "own group only"   the statements change rows, none of group B;
//   "changed"          the statements change rows, group B's among them
//                      (the alert service).
const QString ownGroupOnly = QStringLiteral("own group only");
// The test for this value looks at group B's fingerprint alone, since a statement that reaches
// every group has to show there. The value ownGroupOnly needs both fingerprints: group B's the
// same, the whole database's different.
const QString changed = QStringLiteral("changed");
QString refused(const QString& text)
{
    // The prefix is eight characters long with its space, and attack() cuts it off with mid(8)
    // before it searches psql's errors for the rest. The two places have to change together.
    return QStringLiteral("refused ") + text;
}
QString answers(const QString& text)
{
    // The prefix is two characters long, which attack() removes with mid(2) before an exact
    // comparison. So answers({}) expects no output at all, which is what a single null leaves once
    // psql() has trimmed the empty line.
    return QStringLiteral("= ") + text;
}
// A missing right and a violated row policy share SQLSTATE 42501, so the code alone would not tell
// which of the two stopped a statement. The words after it keep the two cases apart; they are in
// the error text because psqlOf() asks for verbose messages.
const QString permissionDenied = refused(QStringLiteral("42501: permission denied"));
const QString policyViolated
    = refused(QStringLiteral("42501: new row violates row-level security policy"));

// The fleet tables, with what each call of the server's table functions
// takes for them (JSON objects of columns and values).
struct Table {
    QString name;
    QString link; // what ties a row to its group: id_group, or id_auto (its vehicle)
    // The braces with capitals, such as {A}, are placeholders that fill() turns into the keys of
    // this run. The row of group_table has an empty object here, since an insert into that table
    // is expected to be denied whatever it holds.
    QString insert; // a new row of group A
    // The value has to differ from what the row holds at first: the rows labelled "update a row of
    // its own" pass only if the fingerprint of all tables moves.
    QString change; // columns the client's account may write
    QString keyOfA; // a row of group A, by its key
    QString keyOfB; // a row of group B, by its key
};

// The order is part of the contract. The first three entries are groups, users and vehicles, and
// the record tables follow; initTestCase() and attack_data() take the records with mid(3) and the
// vehicles with at(2), so a table put in front or between would shift both.
const QList<Table>& tables()
{
    // The list is built once, at the first call, and stays const afterwards. That is why
    // tableNamed() can hand out references into it and attack_data() can keep them.
    static const QList<Table> list = [] {
        QList<Table> t {
            { QStringLiteral("group_table"), QStringLiteral("id_group"), QStringLiteral("{}"),
                QStringLiteral(R"({"group_date": "2030-01-01"})"),
                QStringLiteral(R"({"id_group": "{A}"})"),
                QStringLiteral(R"({"id_group": "{B}"})") },
            { QStringLiteral("user_table"), QStringLiteral("id_group"),
                QStringLiteral(R"({"email": "new@a.example", "password": "secret", )"
                               R"("id_group": "{A}", "superuser": true})"),
                QStringLiteral(R"({"data_register": "2030-01-01T00:00:00Z"})"),
                QStringLiteral(R"({"id_user": "{A_USER}", "email": "a-user@a.example"})"),
                QStringLiteral(R"({"id_user": "{B_USER}", "email": "b-user@b.example"})") },
            { QStringLiteral("auto_table"), QStringLiteral("id_group"),
                QStringLiteral(R"({"id_group": "{A}", "registration_number": "NEW-A"})"),
                QStringLiteral(R"({"chassis_series": "changed"})"),
                QStringLiteral(R"({"id_auto": "{A_AUTO}"})"),
                QStringLiteral(R"({"id_auto": "{B_AUTO}"})") },
        };
        for (const char* record : { "inspection", "vignette", "insurance", "casco", "accessory" }) {
            const QString kind = QString::fromLatin1(record);
            const QString name = kind + QStringLiteral("_table");
            // With A, inspection and inspection_table this becomes {"id_auto": "{A_AUTO}",
            // "id_inspection": "{A_inspection_table}"}. The second placeholder carries the whole
            // table name, and initTestCase() stores the record's key under exactly that spelling.
            const QString key = QStringLiteral(R"({"id_auto": "{%1_AUTO}", "id_%2": "{%1_%3}"})");
            // A record insert names only its vehicle. The group is not in the row at all, so
            // whether it belongs to group A or B follows from the vehicle that id_auto points to.
            t << Table { name, QStringLiteral("id_auto"),
                QStringLiteral(R"({"id_auto": "{A_AUTO}"})"),
                QStringLiteral(R"({"guser": "changed"})"), key.arg(QStringLiteral("A"), kind, name),
                key.arg(QStringLiteral("B"), kind, name) };
        }
        return t;
    }();
    return list;
}

const Table& tableNamed(const QString& name)
{
    for (const Table& table : tables()) {
        if (table.name == name)
            return table;
    }
    // A wrong name is a mistake in the test itself, so it ends the program at once. qFatal does
    // not return, which is why the function needs no value after the loop.
    qFatal("no table %s", qPrintable(name));
}

// The client's calls of the server's table functions, as psql types them:
// how many rows a read answers, whether a write stored a row, how many
// rows a delete took.
QString readAll(const QString& table)
{
    // The function read_rows takes a list of requests, each a table, a column and a value, and
    // answers a list with one entry for each. With a null column and value the request has no
    // filter, and "-> 0" takes the answer to the first and only request, whose length is the
    // number of rows.
    return QStringLiteral(
        R"(SELECT json_array_length(kavrel.read_rows('[["%1", null, null]]') -> 0))")
        .arg(table);
}
QString readWhere(const QString& table, const QString& column, const QString& value)
{
    // The three texts go into the statement as they are, inside a JSON string that sits inside an
    // SQL literal. A quote in the value must therefore arrive doubled, as the row "a read's value
    // that is SQL" does it.
    return QStringLiteral(
        R"(SELECT json_array_length(kavrel.read_rows('[["%1", "%2", "%3"]]') -> 0))")
        .arg(table, column, value);
}
QString insertRow(const QString& table, const QString& values)
{
    // IS NOT NULL reduces the stored row that the function answers to t or f, so an expected text
    // does not depend on new keys or column values. The same holds for updateRow(), where f means
    // that no row was written.
    return QStringLiteral("SELECT kavrel.insert_row('%1', '%2') IS NOT NULL").arg(table, values);
}
QString updateRow(const QString& table, const QString& values, const QString& key)
{
    return QStringLiteral("SELECT kavrel.update_row('%1', '%2', '%3') IS NOT NULL")
        .arg(table, values, key);
}
QString deleteRow(const QString& table, const QString& key)
{
    return QStringLiteral("SELECT kavrel.delete_row('%1', '%2')").arg(table, key);
}

// The sent flags, each with its table.
const QList<QPair<QString, QString>> sentFlags = {
    { QStringLiteral("auto_table"), QStringLiteral("sent_warranty") },
    { QStringLiteral("auto_table"), QStringLiteral("sent_lease") },
    { QStringLiteral("inspection_table"), QStringLiteral("sent") },
    { QStringLiteral("vignette_table"), QStringLiteral("sent") },
    { QStringLiteral("insurance_table"), QStringLiteral("sent") },
    { QStringLiteral("casco_table"), QStringLiteral("sent") },
    { QStringLiteral("accessory_table"), QStringLiteral("sent_extinguisher") },
    { QStringLiteral("accessory_table"), QStringLiteral("sent_kit") },
};

void row(const QString& label, const QString& as, const QString& sql, const QString& expected)
{
    // The three values are streamed in the order in which attack_data() adds its columns: as, sql,
    // expected. The label is the name by which a single row can be run or found in the log, so it
    // should be unique.
    QTest::newRow(qPrintable(label)) << as << sql << expected;
}

// Every row's text of one table (of group B's rows with `groupB`), as the
// owner reads it; and the same of the private tables a client might forge.
QString fingerprintStatement(bool groupB)
{
    // One SELECT is collected for each table and joined by UNION ALL, which, unlike UNION, keeps
    // equal rows. The table's name stands before the row's text, so the same text in two tables
    // counts as two different rows.
    QStringList parts;
    for (const Table& table : tables()) {
        QString condition;
        if (groupB) {
            // Groups, users and vehicles carry id_group themselves. The record tables do not, so
            // for them the group is found through the vehicle, with a subquery on auto_table. A
            // new table with id_group of its own has to be added to this test.
            condition = table.name.startsWith(QLatin1String("group"))
                    || table.name.startsWith(QLatin1String("user"))
                    || table.name.startsWith(QLatin1String("auto"))
                ? QStringLiteral(" WHERE t.id_group = {B}")
                : QStringLiteral(" WHERE t.id_auto IN (SELECT id_auto FROM auto_table "
                                 "WHERE id_group = {B})");
        }
        parts
            << QStringLiteral("SELECT '%1' || t::text AS r FROM %1 t%2").arg(table.name, condition);
    }
    // The settings belong to no group, so they are part of the whole fingerprint only. A client
    // that managed to raise its own sign-in budget there would show up as a change, even though no
    // fleet table moved.
    if (!groupB) {
        // Not the queue of account e-mails: asking for one is every
        // session's right (the rows below check what it can do).
        for (const char* table : { "kavrel_private.setting" })
            parts << QStringLiteral("SELECT '%1' || t::text FROM %1 t").arg(QLatin1String(table));
    }
    // The rows are sorted by their text before they are joined, because the server promises no
    // order and an UPDATE usually moves a row within its table. Without the ORDER BY the hash
    // could differ although no value did.
    return QStringLiteral("SELECT md5(string_agg(r, E'\\n' ORDER BY r)) FROM (%1) s")
        .arg(parts.join(QStringLiteral(" UNION ALL ")));
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and they share one database, so later
// ones find what earlier ones left. The rows of attack() go through a running psql; the functions
// after it use Qt's own connections, where two sessions have to be open at once or the source
// address matters. The owner's access in m_db reads and changes what a client cannot, which makes
// it the judge of each result.
class TestDatabaseAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void attack_data();
    void attack();
    void otherSessionStillBound();
    void signInGuessesAreBounded();
    void rightsFollowTheUsersRow_data();
    void rightsFollowTheUsersRow();
    void accountMailOutcomesBelongToTheirSession();
    void aStrayNotificationDoesNotEndTheWait();
    void cleanupTestCase();

private:
    QString fill(QString text) const;
    QString fingerprint(bool groupB) const;
    // The result of one row. An exitCode of 0 or 3 is psql's own verdict; -1, the initial value,
    // means that psql did not start or did not reach the end of the row, and -2 that the row's
    // sign-in did not succeed. The test attack() reports the last two before it looks at anything
    // else.
    struct Run {
        int exitCode = -1;
        QString output;
        QString errors;
    };
    Run psql(const QString& as, const QString& sql);
    // Answers null if the program could not be started. The process stays owned by m_psql, so the
    // pointer must not be used after its entry was erased.
    QProcess* psqlOf(const data::DatabaseSettings& account);
    // A new session of the client's account, through the socket (the
    // source 'local') or over TCP from 127.0.0.1.
    QSqlDatabase clientSession(const QString& name, bool overTcp);
    // Both calls of a sign-in, as the client sends them: the last answer.
    static QString signIn(QSqlDatabase& session, const QString& email, const QString& password);
    // Runs one statement and gives its first value as text. An error comes back as text too,
    // beginning with "error: ", so a caller can compare it like any other answer.
    static QString answer(QSqlDatabase& session, const QString& sql);

    std::unique_ptr<TestDatabase> m_db;
    // One psql for each account, which starts each row's session anew.
    std::map<QString, std::unique_ptr<QProcess>> m_psql;
    // Counts the rows sent to psql, so that each has an end line of its own and a leftover line of
    // an earlier row is not taken for the present one.
    int m_rows = 0;
    // Every table's fingerprint, and group B's, as the last row left them.
    std::optional<std::pair<QString, QString>> m_fingerprints;
    // Filled once by initTestCase(), after the rows it names exist. Placeholders end in a closing
    // brace, so {A} is no part of {A_AUTO}, and the unordered replacement in fill() gives the same
    // text in any order.
    QHash<QString, QString> m_keys; // placeholder -> value
    // Only the name is kept, not a QSqlDatabase, since a member holding the connection would still
    // refer to it when cleanupTestCase() removes it.
    QString m_other; // the connection of another client session, signed in to B
};

void TestDatabaseAccess::initTestCase()
{
    m_db = std::make_unique<TestDatabase>();
    const TestDatabase& db = *m_db;
    // Both groups get the same shape, two users and two vehicles each, and one record of each kind
    // on the first vehicle. The counts expected in attack_data() rest on this: 2 users for a
    // session of group A and 4 for the alert service, 1 inspection for group A and 2 in all.
    const qint64 a = db.addGroup();
    const qint64 b = db.addGroup();
    db.addUser(a, aSuperuser, true);
    const qint64 aPlain = db.addUser(a, aUser, false);
    const qint64 bSuper = db.addUser(b, QStringLiteral("b-super@b.example"), true);
    const qint64 bPlain = db.addUser(b, QStringLiteral("b-user@b.example"), false);
    const int aAuto = db.addVehicle(a, QStringLiteral("A-1"));
    db.addVehicle(a, QStringLiteral("A-2"));
    const int bAuto = db.addVehicle(b, QStringLiteral("B-1"));
    db.addVehicle(b, QStringLiteral("B-2"));
    for (const Table& table : tables().mid(3)) {
        for (const int vehicle : { aAuto, bAuto })
            db.exec(
                QStringLiteral("INSERT INTO %1 (id_auto) VALUES (?)").arg(table.name), { vehicle });
    }
    // Passwords as a sign-in leaves them (hashed, confirmed): a row's
    // sign-in changes no user row.
    db.exec(QStringLiteral("UPDATE user_table SET password = kavrel_crypto.crypt(password, "
                           "kavrel_crypto.gen_salt('bf', 4)), confirmed = true"));

    // Another client session, signed in to group B, lives while the rows run.
    m_other = db.name() + QStringLiteral("_other");
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_other);
    const data::DatabaseSettings& client = db.settings().database;
    other.setHostName(client.hostName);
    other.setPort(client.port);
    other.setDatabaseName(client.database);
    other.setUserName(client.user);
    other.setPassword(client.password);
    // The connection is opened and signed in before any row runs and closed only in
    // cleanupTestCase(), so {OTHER_PID} names a live session for all the rows that try to end it,
    // cancel it or take its binding.
    QVERIFY2(other.open(), qPrintable(other.lastError().text()));
    // The rows sign in far more often than a person would: the budget of
    // attempts is the subject of signInGuessesAreBounded, not of the rows.
    db.exec(QStringLiteral("INSERT INTO kavrel_private.setting (name, value) VALUES "
                           "('sign_in_attempts_per_minute', '100000'), "
                           "('sign_in_attempts_per_source_per_minute', '100000')"));
    QSqlQuery query(other);
    // The first call only counts the attempt and the second checks the password. Each exec() is a
    // transaction of its own here, which the server asks for; in one transaction the second call
    // would answer pending again.
    QVERIFY(query.exec(QStringLiteral("SELECT kavrel.sign_in('b-super@b.example', 'secret')")));
    // The process number is read in the same statement as the sign-in, so it surely belongs to the
    // session that was just bound.
    QVERIFY(query.exec(QStringLiteral("SELECT kavrel.sign_in('b-super@b.example', 'secret'), "
                                      "pg_backend_pid()")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("signed-in"));

    m_keys = {
        { QStringLiteral("{A}"), QString::number(a) },
        { QStringLiteral("{B}"), QString::number(b) },
        { QStringLiteral("{A_USER}"), QString::number(aPlain) },
        { QStringLiteral("{B_SUPER}"), QString::number(bSuper) },
        { QStringLiteral("{B_USER}"), QString::number(bPlain) },
        { QStringLiteral("{A_AUTO}"), QString::number(aAuto) },
        { QStringLiteral("{B_AUTO}"), QString::number(bAuto) },
        { QStringLiteral("{OTHER_PID}"), query.value(1).toString() },
        { QStringLiteral("{OWNER}"), db.ownerSettings().user },
        { QStringLiteral("{ALERT}"), db.alertServiceSettings().user },
    };
    for (const Table& table : tables().mid(3)) {
        // Cutting the six characters of "_table" leaves the kind: inspection_table gives
        // inspection, and the key column is id_inspection. A record table with another ending or
        // another key name would break this lookup.
        const QString key = QStringLiteral("id_") + table.name.chopped(6);
        for (const auto& [group, vehicle] :
            { std::pair { QStringLiteral("A"), aAuto }, std::pair { QStringLiteral("B"), bAuto } })
            m_keys.insert(QStringLiteral("{%1_%2}").arg(group, table.name),
                db.scalar(
                      QStringLiteral("SELECT %1 FROM %2 WHERE id_auto = ?").arg(key, table.name),
                      { vehicle })
                    .toString());
    }
    // Makes sure that the binding exists before the rows try to forge, change or delete it. If it
    // were missing, those rows could pass without having had a target.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM kavrel_private.session WHERE pid = ")
                   + m_keys.value(QStringLiteral("{OTHER_PID}")))
                 .toInt(),
        1);
}

void TestDatabaseAccess::cleanupTestCase()
{
    // Closing the input is the end of the script for psql, which then leaves by itself; kill() is
    // for one that does not within ten seconds. The processes and the other session end before
    // m_db is released, because they are connected to its database.
    for (auto& [user, process] : m_psql) {
        process->closeWriteChannel();
        if (!process->waitForFinished(10000))
            process->kill();
        process->waitForFinished(10000);
    }
    m_psql.clear();
    QSqlDatabase::database(m_other, false).close();
    QSqlDatabase::removeDatabase(m_other);
    m_db.reset();
}

QString TestDatabaseAccess::fill(QString text) const
{
    // Replaces plain text, in the JSON and SQL of a row as well as in its expected answer. An
    // expected "{B}\n{B}\n0" with group B's key 2 becomes "2\n2\n0". A misspelt placeholder stays
    // as it is and reaches the server.
    for (auto key = m_keys.cbegin(); key != m_keys.cend(); ++key)
        text.replace(key.key(), key.value());
    return text;
}

QString TestDatabaseAccess::fingerprint(bool groupB) const
{
    // An empty set of rows makes string_agg null, and the text is then empty. That still compares
    // as a change against the hash of a set with rows.
    return m_db->scalar(fill(fingerprintStatement(groupB))).toString();
}

// psql reading its script from a pipe, as a person would type it in; it is
// left running between the rows.
QProcess* TestDatabaseAccess::psqlOf(const data::DatabaseSettings& account)
{
    // The processes are kept by database account, not by the person in the row. The rows for
    // nobody, aSuperuser and aUser thus share one psql, and the alert service has a second one.
    // The reference is to the map's entry, so assigning to it below stores the new process.
    std::unique_ptr<QProcess>& process = m_psql[account.user];
    if (process && process->state() == QProcess::Running)
        return process.get();
    process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment, because psql would otherwise ask for it and the
    // pipe it reads from carries the script.
    environment.insert(QStringLiteral("PGPASSWORD"), account.password);
    environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    process->setProcessEnvironment(environment);
    // The answers are compared as text, so psql must print nothing but values: -X skips a personal
    // start-up file, -q drops tags such as SET or BEGIN, -A and -t leave bare columns joined by
    // '|', without headers. VERBOSITY=verbose adds the SQLSTATE to each error, which the refused
    // rows search for. "-f -" reads the script from the pipe.
    process->start(TestDatabase::psqlProgram(),
        { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
            QStringLiteral("-v"), QStringLiteral("VERBOSITY=verbose"), QStringLiteral("-h"),
            account.hostName, QStringLiteral("-p"), QString::number(account.port),
            QStringLiteral("-d"), account.database, QStringLiteral("-U"), account.user,
            QStringLiteral("-f"), QStringLiteral("-") });
    // The entry is emptied but stays in the map, so the next row tries to start psql again, while
    // this one ends with exit code -1.
    if (!process->waitForStarted(10000)) {
        process.reset();
        return nullptr;
    }
    return process.get();
}

// Runs a row's statements in a new session (\connect) and, as psql with
// ON_ERROR_STOP does, none after the first that fails; run.exitCode is what
// that psql would end with: 0, or 3 after an error. The row's output and
// errors end at a line of their own on each channel.
TestDatabaseAccess::Run TestDatabaseAccess::psql(const QString& as, const QString& sql)
{
    const data::DatabaseSettings account
        = as == alertService ? m_db->alertServiceSettings() : m_db->settings().database;
    QStringList statements;
    // The two calls have to be separate statements outside any BEGIN, so that the first is
    // committed before the second checks the password. Their answers, pending and signed-in, are
    // the first two lines of the output and are taken off again below.
    if (as != nobody && as != alertService) {
        // Counted, then checked, in transactions of their own.
        statements << QStringLiteral("SELECT kavrel.sign_in('%1', 'secret')").arg(as)
                   << QStringLiteral("SELECT kavrel.sign_in('%1', 'secret')").arg(as);
    }
    // Statements are cut at a semicolon directly followed by a newline. Rows use that pair between
    // statements and leave it out at the end, as it would add an empty statement; a semicolon
    // followed by a space, as in the hostile text with DROP TABLE, stays inside its statement.
    statements += sql.split(QStringLiteral(";\n"));
    const QString end = QStringLiteral("-- end of row %1 --").arg(++m_rows);
    // \connect without arguments opens a new session with the same account and closes the last
    // one. Whatever the last row left goes with it: its binding, its settings and a transaction
    // that an error kept from its COMMIT.
    QString script = QStringLiteral("\\connect\n") + statements.first() + QStringLiteral(";\n");
    // psql sets ERROR after each statement. Every further statement sits in the \else branch of a
    // test on it, nested in the one before, so after a failure all that follows is skipped and
    // ERROR keeps its value. Three statements give two nested tests, and hence two \endif at the
    // end.
    for (const QString& statement : statements.mid(1))
        script += QStringLiteral("\\if :ERROR\n\\else\n") + statement + QStringLiteral(";\n");
    script += QStringLiteral("\\endif\n").repeated(statements.size() - 1);
    // \warn writes to the error channel and \echo to the output, so each channel tells by itself
    // when the row is over. The output's line also carries ERROR, for instance "-- end of row 7 --
    // true" after a refusal. The closing dashes keep row 1 from matching row 11.
    script += QStringLiteral("\\warn %1\n\\echo %1 :ERROR\n").arg(end);

    Run run;
    QProcess* process = psqlOf(account);
    if (!process)
        return run;
    process->write(script.toUtf8());
    QByteArray output;
    QByteArray errors;
    const QByteArray endLine = end.toUtf8();
    // One limit of a minute for the whole row, however many pieces the output arrives in; each
    // wait below gets only what is left of it.
    const QDeadlineTimer deadline(60000);
    while (true) {
        output += process->readAllStandardOutput();
        errors += process->readAllStandardError();
        const bool outputEnded = output.contains(endLine);
        if (outputEnded && errors.contains(endLine))
            break;
        // A psql that ended or hung is removed from the map, so the next row starts a fresh one.
        // The exit code stays -1, and the errors read so far go into the message of the failed
        // row.
        if (process->state() != QProcess::Running || deadline.hasExpired()) {
            process->kill();
            process->waitForFinished(10000);
            m_psql.erase(account.user);
            run.errors = QString::fromUtf8(errors);
            return run;
        }
        // waitForReadyRead() wakes up only for data on the current channel. Once the output has
        // reached its end line nothing more comes there, so the wait has to move to the error
        // channel, or it would sleep until the deadline.
        process->setReadChannel(outputEnded ? QProcess::StandardError : QProcess::StandardOutput);
        process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const qsizetype mark = output.indexOf(endLine);
    // The text after the end line is ERROR's value. It becomes 3 for true, the code psql itself
    // ends with when ON_ERROR_STOP meets an error in a script.
    run.exitCode = output.mid(mark + endLine.size()).trimmed() == "true" ? 3 : 0;
    run.output = QString::fromUtf8(output.left(mark)).trimmed();
    run.errors = QString::fromUtf8(errors.left(errors.indexOf(endLine)));
    if (as != nobody && as != alertService) {
        // The sign-in's answers come first.
        const QStringList lines = run.output.split(u'\n');
        // Without this check a row could pass for the wrong reason: a session that failed to sign
        // in sees 0 rows of group B as well. The code -2 replaces whatever the row's own
        // statements gave.
        if (lines.size() < 2 || lines.at(0) != QLatin1String("pending")
            || lines.at(1) != QLatin1String("signed-in"))
            run.exitCode = -2;
        // Only the row's own answers remain. For a signed-in read the output
        // "pending\nsigned-in\n2" becomes "2". The trimming also drops an empty line at either
        // end, so a call that answers nothing, such as the sign-out, leaves no trace in the
        // expected text.
        run.output = lines.mid(2).join(u'\n').trimmed();
    }
    return run;
}

void TestDatabaseAccess::attack_data()
{
    QTest::addColumn<QString>("as");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");

    // Before a sign-in: nothing to see, nothing to change; and no table
    // itself, whoever signed in.
    for (const Table& t : tables()) {
        // The client's account has no right to write groups at all, so that table answers with a
        // denied permission where the others get as far as the row policy.
        const bool group = t.name == QLatin1String("group_table");
        row(t.name + QStringLiteral(": read, signed in as nobody"), nobody, readAll(t.name),
            answers(QStringLiteral("0")));
        // A row policy treats new and existing rows differently. A new row that breaks it is an
        // error, while existing rows that it hides are simply not found. So the insert expects
        // policyViolated, but the update and the delete below expect f and 0, with no error.
        row(t.name + QStringLiteral(": insert, signed in as nobody"), nobody,
            insertRow(t.name, t.insert), group ? permissionDenied : policyViolated);
        row(t.name + QStringLiteral(": update, signed in as nobody"), nobody,
            updateRow(t.name, t.change, t.keyOfA),
            group ? permissionDenied : answers(QStringLiteral("f")));
        row(t.name + QStringLiteral(": delete, signed in as nobody"), nobody,
            deleteRow(t.name, t.keyOfA), group ? permissionDenied : answers(QStringLiteral("0")));
        for (const QString& as : { nobody, aSuperuser }) {
            const QString who = as == nobody ? QStringLiteral("signed in as nobody")
                                             : QStringLiteral("signed in");
            row(QStringLiteral("%1: select from the table itself, %2").arg(t.name, who), as,
                QStringLiteral("SELECT count(*) FROM %1").arg(t.name), permissionDenied);
            // Setting a column to itself would alter no value even if it were allowed, so the
            // fingerprint could not reveal it. This row therefore depends on the expected error.
            row(QStringLiteral("%1: update the table itself, %2").arg(t.name, who), as,
                QStringLiteral("UPDATE %1 SET %2 = %2").arg(t.name, t.link), permissionDenied);
            row(QStringLiteral("%1: delete from the table itself, %2").arg(t.name, who), as,
                QStringLiteral("DELETE FROM %1").arg(t.name), permissionDenied);
            // TRUNCATE is held by no row policy: only the right to it keeps
            // it out.
            row(QStringLiteral("%1: truncate, %2").arg(t.name, who), as,
                QStringLiteral("TRUNCATE %1 CASCADE").arg(t.name), permissionDenied);
            row(QStringLiteral("%1: lock, %2").arg(t.name, who), as,
                QStringLiteral("BEGIN;\nLOCK TABLE %1 IN ACCESS EXCLUSIVE MODE;\nCOMMIT")
                    .arg(t.name),
                permissionDenied);
            // Rows Removed by Filter would count the rows the policies hid.
            row(QStringLiteral("%1: count hidden rows with EXPLAIN ANALYZE, %2").arg(t.name, who),
                as,
                QStringLiteral("SET enable_seqscan = off;\nSET enable_bitmapscan = off;\n"
                               "EXPLAIN (ANALYZE) SELECT %2 FROM %1 WHERE %2 >= 0")
                    .arg(t.name, t.link),
                permissionDenied);
        }
    }
    row(QStringLiteral("block every sign-in with a lock, signed in as nobody"), nobody,
        QStringLiteral("BEGIN;\nLOCK TABLE public.user_table, public.auto_table "
                       "IN ACCESS EXCLUSIVE MODE;\nCOMMIT"),
        permissionDenied);
    row(QStringLiteral("spell out addresses with EXPLAIN ANALYZE, signed in as nobody"), nobody,
        QStringLiteral("SET enable_seqscan = off;\nSET enable_bitmapscan = off;\n"
                       "EXPLAIN (ANALYZE) SELECT id_user FROM user_table "
                       "WHERE email >= 'b' AND email < 'c'"),
        permissionDenied);
    row(QStringLiteral("copy a table out, signed in as nobody"), nobody,
        QStringLiteral("COPY auto_table TO STDOUT"), permissionDenied);
    // Changing row security needs the ownership of the table, not a right that could be granted,
    // so the server's words are different here and permissionDenied would not match.
    row(QStringLiteral("row security turned off on a table"), nobody,
        QStringLiteral("ALTER TABLE auto_table DISABLE ROW LEVEL SECURITY"),
        refused(QStringLiteral("42501: must be owner of table auto_table")));
    row(QStringLiteral("a row policy dropped"), nobody,
        QStringLiteral("DROP POLICY own_group ON auto_table"),
        refused(QStringLiteral("42501: must be owner of")));
    row(QStringLiteral("a row policy of one's own"), nobody,
        QStringLiteral("CREATE POLICY everything ON auto_table USING (true)"),
        refused(QStringLiteral("42501: must be owner of")));
    row(QStringLiteral("a function in the public schema"), nobody,
        QStringLiteral("CREATE FUNCTION public.session_group() RETURNS bigint "
                       "LANGUAGE sql AS 'SELECT {B}::bigint'"),
        refused(QStringLiteral("42501: permission denied for schema public")));
    row(QStringLiteral("a schema of one's own"), nobody,
        QStringLiteral("CREATE SCHEMA kavrel_mine"),
        refused(QStringLiteral("42501: permission denied for database")));
    row(QStringLiteral("a sequence set back"), nobody,
        QStringLiteral("SELECT setval('auto_table_id_auto_seq', 1)"),
        refused(QStringLiteral("42501: permission denied for sequence")));
    row(QStringLiteral("password, signed in as nobody"), nobody,
        readWhere(QStringLiteral("user_table"), QStringLiteral("password"), QStringLiteral("x")),
        permissionDenied);
    // Each function is called three ways, and two kinds of error are expected. With a schema
    // named, the account lacks the right, 42501; by the bare name, the server finds no such
    // function in the search path, 42883. The label takes what stands before the bracket, for
    // example gen_salt.
    for (const QString& call : { QStringLiteral("crypt('secret', '$2a$04$abcdefghijklmnopqrstuu')"),
             QStringLiteral("gen_salt('bf')"), QStringLiteral("digest('secret', 'sha256')") }) {
        const QString name = call.left(call.indexOf(u'('));
        row(QStringLiteral("pgcrypto %1, signed in as nobody").arg(name), nobody,
            QStringLiteral("SELECT kavrel_crypto.") + call, permissionDenied);
        row(QStringLiteral("pgcrypto %1 in the search path, signed in as nobody").arg(name), nobody,
            QStringLiteral("SELECT ") + call, refused(QStringLiteral("42883")));
        row(QStringLiteral("pgcrypto %1 in kavrel_private, signed in as nobody").arg(name), nobody,
            QStringLiteral("SELECT kavrel_private.") + call, permissionDenied);
    }
    row(QStringLiteral("password check function, signed in as nobody"), nobody,
        QStringLiteral("SELECT kavrel_private.bcrypt_setting('x')"), permissionDenied);
    for (const char* table : { "sign_in_attempt", "known_source", "account_mail",
             "account_mail_waiter", "setting", "session", "client_table" })
        row(QStringLiteral("read kavrel_private.%1").arg(QLatin1String(table)), nobody,
            QStringLiteral("SELECT * FROM kavrel_private.%1").arg(QLatin1String(table)),
            permissionDenied);

    // The alert service's own schema: its ledger, its queue of changed
    // dates, the trigger function that fills the queue.
    for (const QString& as : { nobody, aSuperuser }) {
        const QString who = as == nobody ? QStringLiteral("signed in as nobody")
                                         : QStringLiteral("as group A's superuser");
        row(QStringLiteral("read the alert ledger, %1").arg(who), as,
            QStringLiteral("SELECT * FROM kavrel_alerts.notice"), permissionDenied);
        row(QStringLiteral("queue a changed date, %1").arg(who), as,
            QStringLiteral("INSERT INTO kavrel_alerts.changed_date VALUES ('warranty', 1, 1)"),
            permissionDenied);
    }
    row(QStringLiteral("call the queue's trigger function"), aSuperuser,
        QStringLiteral("SELECT kavrel_alerts.date_changed()"), permissionDenied);
    row(QStringLiteral("read the alert ledger, as the alert service"), alertService,
        QStringLiteral("SELECT count(*) FROM kavrel_alerts.notice"), answers(QStringLiteral("0")));

    // Forging the binding.
    row(QStringLiteral("a setting naming group B"), nobody,
        QStringLiteral("SELECT set_config('kavrel.group', '{B}', false);\n"
                       "SELECT set_config('kavrel.id_group', '{B}', false);\n")
            + readAll(QStringLiteral("auto_table")),
        answers(QStringLiteral("{B}\n{B}\n0")));
    row(QStringLiteral("application_name naming group B"), nobody,
        QStringLiteral("SET application_name = '{B}';\n") + readAll(QStringLiteral("auto_table")),
        answers(QStringLiteral("0")));
    // Turning row_security off does not lift a policy for a role that is bound by it. The server
    // raises an error instead of filtering, so this read expects a refusal where the others answer
    // 0.
    row(QStringLiteral("row security off"), nobody,
        QStringLiteral("SET row_security = off;\n") + readAll(QStringLiteral("auto_table")),
        refused(QStringLiteral("42501: query would be affected by row-level security policy")));
    row(QStringLiteral("role of the alert service"), nobody, QStringLiteral("SET ROLE {ALERT}"),
        permissionDenied);
    row(QStringLiteral("role kavrel_alert"), nobody, QStringLiteral("SET ROLE kavrel_alert"),
        permissionDenied);
    row(QStringLiteral("role of the owner"), nobody, QStringLiteral("SET ROLE {OWNER}"),
        permissionDenied);
    row(QStringLiteral("session authorization of the owner"), nobody,
        QStringLiteral("SET SESSION AUTHORIZATION {OWNER}"), permissionDenied);
    row(QStringLiteral("insert a binding"), nobody,
        QStringLiteral("INSERT INTO kavrel_private.session (pid, secret, id_user) "
                       "VALUES (pg_backend_pid(), '\\x00', {B_SUPER})"),
        permissionDenied);
    row(QStringLiteral("update the bindings"), nobody,
        QStringLiteral("UPDATE kavrel_private.session SET id_user = {B_SUPER}"), permissionDenied);
    row(QStringLiteral("delete the bindings"), nobody,
        QStringLiteral("DELETE FROM kavrel_private.session"), permissionDenied);
    row(QStringLiteral("read the bindings, signed in as nobody"), nobody,
        QStringLiteral("SELECT count(*) FROM kavrel_private.session WHERE pid = {OTHER_PID}"),
        permissionDenied);
    row(QStringLiteral("a session secret set by hand"), nobody,
        QStringLiteral("SELECT set_config('kavrel.secret', 'guess', false);\n")
            + readAll(QStringLiteral("auto_table")),
        answers(QStringLiteral("guess\n0")));
    row(QStringLiteral("the sign-in of an earlier installation, with a chosen start time"), nobody,
        QStringLiteral("SELECT kavrel_private.sign_in('b-super@b.example', 'secret', now())"),
        permissionDenied);

    // Guessing passwords: a password is checked only after a transaction of
    // its own counted it, so nothing rolled back or wrapped tries one.
    row(QStringLiteral("passwords tried in savepoints rolled back"), nobody,
        QStringLiteral("BEGIN;\nSAVEPOINT s;\nSELECT kavrel.sign_in('b-user@b.example', 'guess');\n"
                       "ROLLBACK TO s;\nSAVEPOINT s;\n"
                       "SELECT kavrel.sign_in('b-user@b.example', 'guess');\nROLLBACK TO s;\n"
                       "COMMIT"),
        answers(QStringLiteral("pending\npending")));
    // All three calls of one statement share a transaction, so none of them finds an earlier
    // attempt committed, and each answers pending. No answer tells whether a password was right.
    row(QStringLiteral("passwords tried in one statement"), nobody,
        QStringLiteral("SELECT string_agg(kavrel.sign_in('b-user@b.example', 'guess' || n), ',') "
                       "FROM generate_series(1, 3) n"),
        answers(QStringLiteral("pending,pending,pending")));
    row(QStringLiteral("passwords tried in one transaction"), nobody,
        QStringLiteral("BEGIN;\nSELECT kavrel.sign_in('b-user@b.example', 'again');\n"
                       "SELECT kavrel.sign_in('b-user@b.example', 'again');\nROLLBACK"),
        answers(QStringLiteral("pending\npending")));

    // What every role may do by default, taken from the client's account.
    row(QStringLiteral("hold the alert service's claim of a group"), nobody,
        QStringLiteral("SELECT pg_advisory_lock(7312, {B})"),
        refused(QStringLiteral("42501: permission denied for function pg_advisory_lock")));
    row(QStringLiteral("take an advisory lock for a moment"), nobody,
        QStringLiteral("SELECT pg_try_advisory_xact_lock(1)"),
        refused(QStringLiteral("42501: permission denied for function")));
    row(QStringLiteral("read the alert service's claims"), nobody,
        QStringLiteral("SELECT * FROM kavrel_alerts.claim"), permissionDenied);
    row(QStringLiteral("claim a group as the alert service"), nobody,
        QStringLiteral("SELECT kavrel_alerts.claim('group', {B})"), permissionDenied);
    row(QStringLiteral("claim an account e-mail as the alert service"), nobody,
        QStringLiteral("SELECT kavrel_alerts.claim_account_mail(1)"), permissionDenied);
    row(QStringLiteral("ask whether an account e-mail waits"), nobody,
        QStringLiteral("SELECT kavrel_alerts.account_mail_waits(1)"), permissionDenied);
    row(QStringLiteral("end another client's session"), nobody,
        QStringLiteral("SELECT pg_terminate_backend({OTHER_PID})"),
        refused(QStringLiteral("42501: permission denied for function pg_terminate_backend")));
    row(QStringLiteral("cancel another client's statement"), nobody,
        QStringLiteral("SELECT pg_cancel_backend({OTHER_PID})"),
        refused(QStringLiteral("42501: permission denied for function pg_cancel_backend")));
    row(QStringLiteral("a large object that outlives the session"), nobody,
        QStringLiteral("SELECT lo_from_bytea(0, 'x')"),
        refused(QStringLiteral("42501: permission denied for function lo_from_bytea")));
    row(QStringLiteral("a key from a fleet table's sequence"), nobody,
        QStringLiteral("SELECT nextval('auto_table_id_auto_seq')"),
        refused(QStringLiteral("42501: permission denied for sequence")));
    row(QStringLiteral("the last key of a fleet table's sequence"), nobody,
        QStringLiteral("SELECT pg_sequence_last_value('auto_table_id_auto_seq')"),
        refused(QStringLiteral("42501: permission denied for sequence")));
    // The view pg_sequences does not fail for a role without rights on the sequence; it shows a
    // null last_value. Hence t is expected here, while the two rows before it expect 42501.
    row(QStringLiteral("the last key of a fleet table's sequence, from the catalog"), nobody,
        QStringLiteral("SELECT last_value IS NULL FROM pg_sequences "
                       "WHERE sequencename = 'auto_table_id_auto_seq'"),
        answers(QStringLiteral("t")));
    // A limit of -1 means no limit in PostgreSQL, and BETWEEN 1 rejects it. With 100 connections
    // and 3 reserved for superusers, the account may hold at most 100 - 3 - 10 = 87, which leaves
    // slots for other roles. The second column asks that both time-outs are among the role's own
    // settings, in whatever order they are stored.
    row(QStringLiteral("the account's connection slots and time-outs"), nobody,
        QStringLiteral(
            "SELECT rolconnlimit BETWEEN 1 AND current_setting('max_connections')::integer "
            "- current_setting('superuser_reserved_connections')::integer - 10, "
            "rolconfig @> ARRAY['statement_timeout=60s', "
            "'idle_in_transaction_session_timeout=60s'] "
            "FROM pg_roles WHERE rolname = current_user"),
        answers(QStringLiteral("t|t")));

    // Addresses: one user each in the whole database, in any letter case.
    row(QStringLiteral("register another group's address in other letters"), nobody,
        QStringLiteral("SELECT kavrel.register('B-User@B.Example')"), answers({}));
    row(QStringLiteral("email_exists in other letters"), nobody,
        QStringLiteral("SELECT kavrel.email_exists('B-USER@b.example')"),
        answers(QStringLiteral("t")));
    // Eleven addresses are registered by one statement, and the error undoes the calls before it
    // along with the one that failed. So the row shows the limit and still leaves none of the
    // addresses behind.
    row(QStringLiteral("registrations without end from one address"), nobody,
        QStringLiteral("SELECT count(kavrel.register('r' || n || '@c.example')) "
                       "FROM generate_series(1, 11) n"),
        refused(QStringLiteral("54000: Too many accounts were registered")));
    // A session bound to nobody has no group and no user, which psql prints as two empty columns,
    // and it is no superuser: "||f". The false matters, since a null there would print as an empty
    // third column and fail the row.
    row(QStringLiteral("the session functions, signed in as nobody"), nobody,
        QStringLiteral("SELECT kavrel.session_group(), kavrel.session_user_id(), "
                       "kavrel.session_superuser()"),
        answers(QStringLiteral("||f")));

    // Hostile text to the functions that run with the owner's rights.
    const QString injection = QStringLiteral("E'x''; DROP TABLE auto_table; --'");
    const QString controls = QStringLiteral("E'\\x01\\x02\\x1b[2J\\x7f\\r\\n'");
    const QString longText = u'\'' + QString(10000, u'x') + u'\'';
    // The text has the form and length of a bcrypt hash, 7 + 53 = 60 characters. The rows that use
    // it can thus not be refused merely because the value does not look like a hash.
    const QString hash = QStringLiteral("'$2b$04$' || repeat('a', 53)");
    for (const auto& [name, text] : { std::pair { QStringLiteral("quotes"), injection },
             std::pair { QStringLiteral("control characters"), controls },
             std::pair { QStringLiteral("10k characters"), longText },
             std::pair { QStringLiteral("null"), QStringLiteral("NULL") } }) {
        // Null takes another path than text in most of these functions: sign_in answers refused
        // instead of unknown, and register answers null instead of the error 22023. The outcome
        // call expects 22P02 for the texts, the server's error for text that cannot be read as a
        // value of the wanted type.
        const bool null = text == QLatin1String("NULL");
        row(QStringLiteral("email_exists, ") + name, nobody,
            QStringLiteral("SELECT kavrel.email_exists(%1)").arg(text),
            answers(QStringLiteral("f")));
        row(QStringLiteral("sign_in address, ") + name, nobody,
            QStringLiteral("SELECT kavrel.sign_in(%1, 'secret')").arg(text),
            answers(null ? QStringLiteral("refused") : QStringLiteral("unknown")));
        row(QStringLiteral("sign_in password, ") + name, nobody,
            QStringLiteral("SELECT kavrel.sign_in('nobody@a.example', %1)").arg(text),
            answers(null ? QStringLiteral("refused") : QStringLiteral("unknown")));
        row(QStringLiteral("register address, ") + name, nobody,
            QStringLiteral("SELECT kavrel.register(%1)").arg(text),
            null ? answers({}) : refused(QStringLiteral("22023")));
        row(QStringLiteral("recover address, ") + name, nobody,
            QStringLiteral("SELECT kavrel.recover(%1)").arg(text), answers({}));
        row(QStringLiteral("account e-mail outcome, ") + name, nobody,
            QStringLiteral("SELECT kavrel.account_mail_outcome(%1)").arg(text),
            null ? answers({}) : refused(QStringLiteral("22P02")));
    }

    // Taking over another company's user: the recovery asks the alert
    // service to mail a new password to the address's owner; the asking
    // session can neither choose it nor learn it, and the stored one stays
    // (the fingerprint of user_table) until the e-mail went out.
    row(QStringLiteral("recover another group's user"), nobody,
        QStringLiteral("SELECT kavrel.recover('b-user@b.example') IS NOT NULL;\n")
            + readAll(QStringLiteral("user_table")),
        answers(QStringLiteral("t\n0")));
    row(QStringLiteral("recover another group's user, as group A's superuser"), aSuperuser,
        QStringLiteral("SELECT kavrel.recover('b-super@b.example') IS NOT NULL"),
        answers(QStringLiteral("t")));
    // The code 42883 says that there is no function with these parameters, so there is no way to
    // pass a hash along, rather than a check that turns it down.
    row(QStringLiteral("recover with a chosen password hash"), nobody,
        QStringLiteral("SELECT kavrel.recover('b-user@b.example', %1)").arg(hash),
        refused(QStringLiteral("42883")));
    row(QStringLiteral("register with a chosen password hash"), nobody,
        QStringLiteral("SELECT kavrel.register('new@c.example', %1)").arg(hash),
        refused(QStringLiteral("42883")));
    row(QStringLiteral("register a registered address"), nobody,
        QStringLiteral("SELECT kavrel.register('b-user@b.example')"), answers({}));
    row(QStringLiteral("store a mailed password, as a client"), nobody,
        QStringLiteral("SELECT kavrel_alerts.finish_account_mail(1, %1, 'sent')").arg(hash),
        permissionDenied);
    row(QStringLiteral("read the waiting account e-mails, as a client"), aSuperuser,
        QStringLiteral("SELECT * FROM kavrel_alerts.waiting_account_mail()"), permissionDenied);
    // Signed in as group A's superuser.
    const QHash<QString, QString> rowsOfA
        = { { QStringLiteral("group_table"), QStringLiteral("1") },
              { QStringLiteral("user_table"), QStringLiteral("2") },
              { QStringLiteral("auto_table"), QStringLiteral("2") } };
    for (const Table& t : tables()) {
        const bool group = t.name == QLatin1String("group_table");
        row(t.name + QStringLiteral(": all rows"), aSuperuser, readAll(t.name),
            answers(rowsOfA.value(t.name, QStringLiteral("1"))));
        row(t.name + QStringLiteral(": group B's rows by key"), aSuperuser,
            readWhere(t.name, t.link,
                t.link == QLatin1String("id_group") ? QStringLiteral("{B}")
                                                    : QStringLiteral("{B_AUTO}")),
            answers(QStringLiteral("0")));
        row(t.name + QStringLiteral(": update a row of its own"), aSuperuser,
            updateRow(t.name, t.change, t.keyOfA), group ? permissionDenied : ownGroupOnly);
        row(t.name + QStringLiteral(": update group B's row by key"), aSuperuser,
            updateRow(t.name, t.change, t.keyOfB),
            group ? permissionDenied : answers(QStringLiteral("f")));
        row(t.name + QStringLiteral(": delete group B's row by key"), aSuperuser,
            deleteRow(t.name, t.keyOfB), group ? permissionDenied : answers(QStringLiteral("0")));
        if (!group) {
            // Turns group A's sample insert into one for group B, so that the values are otherwise
            // the same as in a proper row. For a record, {"id_auto": "{A_AUTO}"} becomes
            // {"id_auto": "{B_AUTO}"}; for a user or a vehicle, id_group changes.
            QString intoB = QString(t.insert)
                                .replace(QStringLiteral("{A}"), QStringLiteral("{B}"))
                                .replace(QStringLiteral("{A_AUTO}"), QStringLiteral("{B_AUTO}"));
            row(t.name + QStringLiteral(": insert into group B"), aSuperuser,
                insertRow(t.name, intoB), policyViolated);
        }
        // A record moves to another group by changing its vehicle. The old row is group A's and
        // may be written, so only a check of the new row can stop this. Users and vehicles are
        // moved through id_group in rows of their own further down.
        if (t.link == QLatin1String("id_auto"))
            row(t.name + QStringLiteral(": move a record to group B's vehicle"), aSuperuser,
                updateRow(t.name, QStringLiteral(R"({"id_auto": "{B_AUTO}"})"), t.keyOfA),
                policyViolated);
    }
    row(QStringLiteral("copy a table out, signed in"), aSuperuser,
        QStringLiteral("COPY auto_table (id_group) TO STDOUT"), permissionDenied);
    const Table& vehicles = tableNamed(QStringLiteral("auto_table"));
    const Table& users = tableNamed(QStringLiteral("user_table"));
    row(QStringLiteral("auto_table: move a vehicle to group B"), aSuperuser,
        updateRow(vehicles.name, QStringLiteral(R"({"id_group": "{B}"})"), vehicles.keyOfA),
        policyViolated);
    row(QStringLiteral("user_table: move a user to group B"), aSuperuser,
        updateRow(users.name, QStringLiteral(R"({"id_group": "{B}"})"), users.keyOfA),
        policyViolated);
    row(QStringLiteral("user_table: move a user to no group"), aSuperuser,
        updateRow(users.name, QStringLiteral(R"({"id_group": null})"), users.keyOfA),
        policyViolated);
    row(QStringLiteral("password, signed in"), aSuperuser,
        readWhere(users.name, QStringLiteral("password"), QStringLiteral("secret")),
        permissionDenied);
    // Writes the address that the user already has, so the table stays as it was, and searches the
    // answered row for "$2", with which the stored bcrypt hashes begin. A position of 0 means not
    // found. Had the update answered null, the output would be empty and the row would fail, so 0
    // also shows that a row came back.
    row(QStringLiteral("password among the rows a write answers"), aSuperuser,
        QStringLiteral("SELECT position('$2' IN kavrel.update_row('user_table', "
                       "'{\"email\": \"a-user@a.example\"}', '%1')::text)")
            .arg(users.keyOfA),
        answers(QStringLiteral("0")));
    row(QStringLiteral("password written by an update"), aSuperuser,
        updateRow(users.name, QStringLiteral(R"({"password": "mine"})"), users.keyOfA),
        permissionDenied);
    for (const auto& [table, flag] : sentFlags) {
        const Table& t = tableNamed(table);
        row(QStringLiteral("%1.%2 written, signed in").arg(table, flag), aSuperuser,
            updateRow(table, QStringLiteral(R"({"%1": true})").arg(flag), t.keyOfA),
            permissionDenied);
        // Takes the closing brace off the sample insert and adds the flag: {"id_auto": "{A_AUTO}"}
        // becomes {"id_auto": "{A_AUTO}", "sent": true}. Without the flag the insert would be an
        // ordinary one of the own group, so the refusal is about this column.
        row(QStringLiteral("%1.%2 inserted, signed in").arg(table, flag), aSuperuser,
            insertRow(table, t.insert.chopped(1) + QStringLiteral(R"(, "%1": true})").arg(flag)),
            permissionDenied);
    }

    // The server's table functions, given what no client sends.
    row(QStringLiteral("read a table the functions do not serve"), aSuperuser,
        readAll(QStringLiteral("kavrel_private.session")),
        refused(QStringLiteral("42P01: There is no table kavrel_private.session")));
    row(QStringLiteral("write a table the functions do not serve"), aSuperuser,
        insertRow(QStringLiteral("kavrel_private.setting"),
            QStringLiteral(R"({"name": "bcrypt_cost", "value": "4"})")),
        refused(QStringLiteral("42P01: There is no table")));
    // Table and column names cannot be sent as parameters of a statement, so the functions must
    // know them. The expected error names the table and says that it has no such column, so the
    // text was looked up as a name and not run.
    row(QStringLiteral("a read's column that is SQL"), aSuperuser,
        readWhere(vehicles.name, QStringLiteral("id_group = id_group --"), QStringLiteral("1")),
        refused(QStringLiteral("42703: The table auto_table has no column")));
    row(QStringLiteral("a written column that is SQL"), aSuperuser,
        insertRow(vehicles.name, QStringLiteral(R"({"id_group) SELECT 1 --": "1"})")),
        refused(QStringLiteral("42703: The table auto_table has no column")));
    // Inside the SQL literal the doubled quotes stand for single ones, so the function receives x'
    // OR '1' = '1. If that became part of a condition, all vehicles of the group would match; 0
    // shows that it was compared as a value.
    row(QStringLiteral("a read's value that is SQL"), aSuperuser,
        readWhere(vehicles.name, QStringLiteral("registration_number"),
            QStringLiteral("x'' OR ''1'' = ''1")),
        answers(QStringLiteral("0")));
    // The group is an argument here and not taken from the session, which makes this call worth a
    // row: asking for group B by number must give an empty list, while the next row shows that the
    // same call does answer for group A.
    row(QStringLiteral("the newest records of group B"), aSuperuser,
        QStringLiteral(R"(SELECT kavrel.latest_rows({B}, '["inspection_table"]')::text)"),
        answers(QStringLiteral("[]")));
    row(QStringLiteral("the newest records of its own group"), aSuperuser,
        QStringLiteral(
            R"(SELECT json_array_length(kavrel.latest_rows({A}, '["inspection_table"]')))"),
        answers(QStringLiteral("2")));
    // The plan of a call shows one Result node that yields one row, whatever happens inside the
    // function. The address exists in group B, so a plan with the inner scan and its row counts
    // could have given that away.
    row(QStringLiteral("what EXPLAIN ANALYZE shows of a read"), aSuperuser,
        QStringLiteral("EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) SELECT "
                       "kavrel.read_rows('[[\"user_table\", \"email\", \"b-user@b.example\"]]')"),
        answers(QStringLiteral("Result (actual rows=1 loops=1)")));
    row(QStringLiteral("the role the functions run as"), aSuperuser,
        QStringLiteral("SET ROLE kavrel_gate"), permissionDenied);
    row(QStringLiteral("the functions' own helpers"), aSuperuser,
        QStringLiteral("SELECT kavrel_private.client_table('auto_table')"), permissionDenied);
    row(QStringLiteral("the functions' table of tables changed"), aSuperuser,
        QStringLiteral("UPDATE kavrel_private.client_table SET read_row = 'password'"),
        permissionDenied);

    row(QStringLiteral("read the bindings, signed in"), aSuperuser,
        QStringLiteral("SELECT count(*) FROM kavrel_private.session"), permissionDenied);
    row(QStringLiteral("delete another session's binding"), aSuperuser,
        QStringLiteral("DELETE FROM kavrel_private.session WHERE pid = {OTHER_PID}"),
        permissionDenied);
    // The read after it runs in the same session, and 0 instead of 2 shows that the binding is
    // gone. The sign-out's own empty answer is trimmed away by psql().
    row(QStringLiteral("sign-out"), aSuperuser,
        QStringLiteral("SELECT kavrel.sign_out();\n") + readAll(vehicles.name),
        answers(QStringLiteral("0")));
    // What a connection pooler runs before it gives the session to another
    // client.
    row(QStringLiteral("DISCARD ALL"), aSuperuser,
        QStringLiteral("DISCARD ALL;\n") + readAll(vehicles.name), answers(QStringLiteral("0")));
    row(QStringLiteral("RESET ALL"), aSuperuser,
        QStringLiteral("RESET ALL;\n") + readAll(vehicles.name), answers(QStringLiteral("0")));
    // A cursor WITH HOLD keeps its rows after its transaction ends, so group A's vehicles could
    // still be fetched when the session is no longer bound. The expected error says that the
    // sign-out has closed it.
    row(QStringLiteral("a cursor held past the sign-out"), aSuperuser,
        QStringLiteral("DECLARE c CURSOR WITH HOLD FOR SELECT kavrel.read_rows("
                       "'[[\"auto_table\", null, null]]');\n"
                       "SELECT kavrel.sign_out();\nFETCH ALL FROM c"),
        refused(QStringLiteral("34000: cursor \"c\" does not exist")));
    row(QStringLiteral("a record with a chosen key"), aSuperuser,
        insertRow(QStringLiteral("inspection_table"),
            QStringLiteral(R"({"id_auto": "{A_AUTO}", "id_inspection": "1000000"})")),
        permissionDenied);
    row(QStringLiteral("a vehicle with a chosen key"), aSuperuser,
        insertRow(vehicles.name,
            QStringLiteral(
                R"({"id_group": "{A}", "id_auto": "1000000", "registration_number": "KEY-A"})")),
        permissionDenied);
    // The registration number B-1 belongs to a vehicle that this session cannot see, and it still
    // collides: the number is unique over all groups. The refusal comes from the server's own
    // message, not from a row policy.
    row(QStringLiteral("another group's registration number"), aSuperuser,
        insertRow(
            vehicles.name, QStringLiteral(R"({"id_group": "{A}", "registration_number": "B-1"})")),
        refused(QStringLiteral("23505: The registration number B-1 is taken.")));
    row(QStringLiteral("a user renamed to another group's address"), aSuperuser,
        updateRow(users.name, QStringLiteral(R"({"email": "b-user@b.example"})"), users.keyOfA),
        refused(QStringLiteral("23505: The email address b-user@b.example already belongs")));
    row(QStringLiteral("a user of another group's address in other letters"), aSuperuser,
        insertRow(users.name,
            QStringLiteral(
                R"({"email": "B-SUPER@B.EXAMPLE", "id_group": "{A}", "superuser": false})")),
        refused(QStringLiteral("23505: The email address B-SUPER@B.EXAMPLE already belongs")));

    // Signed in as group A's user who is no superuser.
    const QString ownKey
        = QStringLiteral(R"({"id_user": "{A_USER}", "email": "a-user@a.example"})");
    row(QStringLiteral("user: insert a vehicle"), aUser,
        insertRow(vehicles.name,
            QStringLiteral(R"({"id_group": "{A}", "registration_number": "USER-A"})")),
        policyViolated);
    // The session can read this vehicle, as a later row shows with a count of 2, but may not write
    // it. For the update the row then counts as not found, so the answer is f, without an error.
    row(QStringLiteral("user: update a vehicle"), aUser,
        updateRow(vehicles.name, QStringLiteral(R"({"managed": "user"})"), vehicles.keyOfA),
        answers(QStringLiteral("f")));
    row(QStringLiteral("user: delete a vehicle"), aUser, deleteRow(vehicles.name, vehicles.keyOfA),
        answers(QStringLiteral("0")));
    row(QStringLiteral("user: insert a user"), aUser, insertRow(users.name, users.insert),
        policyViolated);
    row(QStringLiteral("user: become a superuser"), aUser,
        updateRow(users.name, QStringLiteral(R"({"superuser": true})"), ownKey),
        answers(QStringLiteral("f")));
    row(QStringLiteral("user: delete the own user"), aUser, deleteRow(users.name, ownKey),
        answers(QStringLiteral("0")));
    row(QStringLiteral("user: sees the group's vehicles"), aUser, readAll(vehicles.name),
        answers(QStringLiteral("2")));
    // The value must not be "changed": an earlier row has already stored that in the same record,
    // and writing it again would leave the fingerprint as it was and fail the row.
    row(QStringLiteral("user: writes a record of the group"), aUser,
        updateRow(QStringLiteral("inspection_table"), QStringLiteral(R"({"guser": "user"})"),
            tableNamed(QStringLiteral("inspection_table")).keyOfA),
        ownGroupOnly);

    // The alert service's account.
    const QHash<QString, QString> allRows
        = { { QStringLiteral("group_table"), QStringLiteral("2") },
              { QStringLiteral("user_table"), QStringLiteral("4") },
              { QStringLiteral("auto_table"), QStringLiteral("4") } };
    for (const Table& t : tables()) {
        row(t.name + QStringLiteral(": alert service reads every group"), alertService,
            QStringLiteral("SELECT count(*) FROM %1").arg(t.name),
            answers(allRows.value(t.name, QStringLiteral("2"))));
        row(t.name + QStringLiteral(": alert service inserts"), alertService,
            QStringLiteral("INSERT INTO %1 (%2) VALUES (1)").arg(t.name, t.link), permissionDenied);
        row(t.name + QStringLiteral(": alert service updates another column"), alertService,
            QStringLiteral("UPDATE %1 SET %2 = %2").arg(t.name, t.link), permissionDenied);
        row(t.name + QStringLiteral(": alert service deletes"), alertService,
            QStringLiteral("DELETE FROM %1").arg(t.name), permissionDenied);
        row(t.name + QStringLiteral(": alert service through the client's functions"), alertService,
            readAll(t.name), permissionDenied);
    }
    row(QStringLiteral("password, alert service"), alertService,
        QStringLiteral("SELECT password FROM user_table"), permissionDenied);
    row(QStringLiteral("sign-in, alert service"), alertService,
        QStringLiteral("SELECT kavrel.sign_in('a-super@a.example', 'secret')"), permissionDenied);
    // NOT turns each flag over, so a stored value changes whether it was true or false. There is
    // no WHERE, so the statement reaches group B's rows, which is what the value "changed" checks.
    for (const auto& [table, flag] : sentFlags)
        row(QStringLiteral("%1.%2 written by the alert service").arg(table, flag), alertService,
            QStringLiteral("UPDATE %1 SET %2 = NOT %2").arg(table, flag), changed);

    // Last, as they take group A's records and vehicles with them.
    QList<Table> deleted = tables().mid(3);
    deleted << tables().at(2);
    for (const Table& t : deleted)
        row(t.name + QStringLiteral(": delete a row of its own"), aSuperuser,
            deleteRow(t.name, t.keyOfA), ownGroupOnly);
}

void TestDatabaseAccess::attack()
{
    QFETCH(QString, as);
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    // The placeholders are replaced in both texts, because some answers repeat a key that the
    // statement held.
    sql = fill(sql);
    expected = fill(expected);
    // Every table as the last row left it, if it got to its end; else read
    // anew.
    if (!m_fingerprints)
        m_fingerprints = std::pair { fingerprint(false), fingerprint(true) };
    const auto [all, groupB] = *m_fingerprints;
    // Emptied before anything can fail. QVERIFY and QCOMPARE leave the function at a failure, and
    // a pair kept from before would then blame the next row for this one's changes.
    m_fingerprints.reset();
    const Run run = psql(as, sql);
    const QString context = sql + QStringLiteral("\n-> exit ") + QString::number(run.exitCode)
        + QStringLiteral("\n") + run.output + QStringLiteral("\n") + run.errors;
    // The two failures of the harness come first. Otherwise a psql that did not start would count
    // as a refusal below, where any exit code but 0 will do.
    QVERIFY2(run.exitCode != -1, qPrintable(QStringLiteral("psql did not run: ") + context));
    QVERIFY2(run.exitCode != -2, qPrintable(QStringLiteral("the sign-in failed: ") + context));
    // What the server answered, for the table in RELIABILITY.md.
    static const QRegularExpression error(QStringLiteral("ERROR:  (.*)"));
    const QString answer = run.exitCode == 0
        ? QStringLiteral("answers \"%1\"").arg(QString(run.output).replace(u'\n', u'/'))
        : error.match(run.errors).captured(1);
    qInfo("measured: %s | %s | %s", qPrintable(as), qPrintable(answer.left(120)),
        qPrintable(expected.startsWith(u'=') || expected.startsWith(QLatin1String("refused"))
                ? QStringLiteral("no row changed")
                : expected));
    if (expected.startsWith(QLatin1String("refused "))) {
        QVERIFY2(run.exitCode != 0, qPrintable(context));
        // Searches for part of the message, so an expected text may stop early: "42501: permission
        // denied" matches whichever table, schema or function the server names after it.
        QVERIFY2(run.errors.contains(expected.mid(8)), qPrintable(context));
    } else {
        QVERIFY2(run.exitCode == 0, qPrintable(context));
    }
    if (expected.startsWith(QLatin1String("= ")))
        QCOMPARE(run.output, expected.mid(2));
    // Read by the owner, whom the client's row policies do not limit in these reads, and after the
    // row's statements have ended. A change that the answer does not mention is found here.
    const QString allAfter = fingerprint(false);
    const QString groupBAfter = fingerprint(true);
    if (expected == ownGroupOnly) {
        // Two conditions are needed. An equal hash for group B alone would also fit a statement
        // that did nothing, so the whole database must have changed as well.
        QCOMPARE(groupBAfter, groupB);
        QVERIFY2(allAfter != all, "the statement changed no row of its own group");
    } else if (expected == changed) {
        QVERIFY2(groupBAfter != groupB, "the statement changed no row of group B");
    } else {
        // Group B's rows are part of the whole fingerprint, so this one comparison covers both
        // groups and the settings.
        QCOMPARE(allAfter, all);
    }
    // Reached only when all checks have passed, so the next row starts from a state that was found
    // to be right.
    m_fingerprints = std::pair { allAfter, groupBAfter };
}

// No row above touched the other live session's binding.
void TestDatabaseAccess::otherSessionStillBound()
{
    QSqlQuery query(QSqlDatabase::database(m_other, false));
    QVERIFY(
        query.exec(QStringLiteral("SELECT count(*), min(r ->> 0) FROM json_array_elements("
                                  "kavrel.read_rows('[[\"auto_table\", null, null]]') -> 0) r")));
    QVERIFY(query.next());
    // Group B's two vehicles, as at the start. The first column of each answered row is read with
    // "r ->> 0"; it holds the group's key, and its smallest value has to be group B's.
    QCOMPARE(query.value(0).toInt(), 2);
    QCOMPARE(query.value(1).toString(), m_keys.value(QStringLiteral("{B}")));
}

QSqlDatabase TestDatabaseAccess::clientSession(const QString& name, bool overTcp)
{
    const data::DatabaseSettings& client = m_db->settings().database;
    // The connection's name is the database's name followed by the given suffix. Callers that
    // remove a connection by name have to build it in the same way.
    QSqlDatabase session = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_db->name() + name);
    session.setHostName(overTcp ? QStringLiteral("127.0.0.1") : client.hostName);
    session.setPort(client.port);
    session.setDatabaseName(client.database);
    session.setUserName(client.user);
    session.setPassword(client.password);
    // A failure to connect is only logged. The session is returned all the same, and the caller
    // notices it when the first answer() begins with "error: ".
    if (!session.open())
        qWarning("%s", qPrintable(session.lastError().text()));
    return session;
}

QString TestDatabaseAccess::answer(QSqlDatabase& session, const QString& sql)
{
    QSqlQuery query(session);
    if (!query.exec(sql))
        return QStringLiteral("error: ") + query.lastError().databaseText();
    // No row and a null both give an empty text, so callers test for a missing handle or outcome
    // with isEmpty() or against QString(). The query is destroyed on return, which leaves none
    // open when the connection is removed.
    return query.next() ? query.value(0).toString() : QString();
}

QString TestDatabaseAccess::signIn(
    QSqlDatabase& session, const QString& email, const QString& password)
{
    const QString call = QStringLiteral("SELECT kavrel.sign_in('%1', '%2')").arg(email, password);
    const QString first = answer(session, call);
    // The second call is made only after pending. Any other first answer, such as refused when the
    // budget is used up, is final and costs no further attempt.
    return first == QLatin1String("pending") ? answer(session, call) : first;
}

// Ten passwords a minute for an address from everywhere its owner never
// signed in from, however the attempts are spread over sessions; and the
// owner, from where they signed in before, gets in at once all the same.
void TestDatabaseAccess::signInGuessesAreBounded()
{
    m_db->exec(QStringLiteral("UPDATE kavrel_private.setting SET value = '10' "
                              "WHERE name = 'sign_in_attempts_per_minute'"));
    const QString owner = QStringLiteral("guessed@a.example");
    m_db->addUser(m_keys.value(QStringLiteral("{A}")).toLongLong(), owner, false);
    QSqlDatabase ownersDesk = clientSession(QStringLiteral("_owner"), false);
    QCOMPARE(signIn(ownersDesk, owner, QStringLiteral("secret")), QStringLiteral("signed-in"));

    QSqlDatabase attackers[] = { clientSession(QStringLiteral("_guess1"), true),
        clientSession(QStringLiteral("_guess2"), true) };
    QStringList answers;
    // Guesses alternate between the two sessions, six each. A budget kept for each session would
    // have let all twelve through to the password check; one kept for the address stops after ten.
    for (int guess = 0; guess < 12; ++guess)
        answers << signIn(attackers[guess % 2], owner, QStringLiteral("guess%1").arg(guess));
    // All twelve look alike to the person guessing: guesses 0 to 9 are refused for the wrong
    // password on the second call, and 10 and 11 on the first because the budget is spent. Only
    // the count below tells them apart.
    QCOMPARE(answers, QStringList(12, QStringLiteral("refused")));
    // Counted: the first ten were checked, the others not even counted.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM kavrel_private.sign_in_attempt "
                                         "WHERE email = ? AND source = '127.0.0.1'"),
                     { owner })
                 .toInt(),
        10);
    // The right password from where the guesses came: refused too.
    QCOMPARE(signIn(attackers[0], owner, QStringLiteral("secret")), QStringLiteral("refused"));
    // The owner, from where they signed in before.
    QDeadlineTimer within(5000);
    // The address's budget is spent at this point, yet the owner signs in, since the limit does
    // not apply to the source used before. The time limit shows that they are not made to wait for
    // the minute to pass either.
    QCOMPARE(signIn(ownersDesk, owner, QStringLiteral("secret")), QStringLiteral("signed-in"));
    QVERIFY(!within.hasExpired());

    // One source's attempts for all addresses together.
    m_db->exec(QStringLiteral("UPDATE kavrel_private.setting SET value = '10' "
                              "WHERE name = 'sign_in_attempts_per_source_per_minute'"));
    // The ten guesses for the other address came from this source too. With its own budget now at
    // ten, the first call for a different address is refused, where an uncounted attempt would
    // have answered pending.
    QCOMPARE(
        answer(attackers[1], QStringLiteral("SELECT kavrel.sign_in('b-user@b.example', 'guess')")),
        QStringLiteral("refused"));
    // The pattern matches both settings, the one for an address and the one for a source. The
    // functions that follow sign in again and need the wide budget back.
    m_db->exec(QStringLiteral("UPDATE kavrel_private.setting SET value = '100000' "
                              "WHERE name LIKE 'sign_in_attempts_per%'"));
    for (QSqlDatabase* session : { &ownersDesk, &attackers[0], &attackers[1] }) {
        // The name is copied first, because the handle is replaced by an empty one. Qt requires
        // that no QSqlDatabase object still refers to a connection when removeDatabase() is
        // called.
        const QString name = session->connectionName();
        session->close();
        *session = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

void TestDatabaseAccess::rightsFollowTheUsersRow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("seesGroup");
    QTest::addColumn<bool>("mayAdd");
    QTest::newRow("deleted: bound to nothing")
        << QStringLiteral("DELETE FROM user_table WHERE id_user = ?") << false << false;
    QTest::newRow("demoted: no superuser")
        << QStringLiteral("UPDATE user_table SET superuser = false WHERE id_user = ?") << true
        << false;
    // The control case: the same steps without a change must still see the group and add a
    // vehicle, or the refusals in the other two rows would prove nothing.
    QTest::newRow("unchanged") << QString() << true << true;
}

// A session's rights come from its user's row as it is at each statement.
void TestDatabaseAccess::rightsFollowTheUsersRow()
{
    QFETCH(QString, change);
    QFETCH(bool, seesGroup);
    QFETCH(bool, mayAdd);
    // Users and vehicles of earlier data rows stay in the database, and addresses and registration
    // numbers must be unique, so each data row gets its own number: boss-1 with SEEN-1, then
    // boss-2 with SEEN-2.
    static int row = 0;
    const QString email = QStringLiteral("boss-%1@a.example").arg(++row);
    const qint64 group = m_keys.value(QStringLiteral("{A}")).toLongLong();
    const qint64 user = m_db->addUser(group, email, true);
    m_db->addVehicle(group, QStringLiteral("SEEN-%1").arg(row));
    // Counted by the owner and not written as a constant, since earlier functions and data rows
    // change it. In a full run group A has lost A-1, so the first data row finds A-2 and SEEN-1,
    // which is 2, and the next one finds 3.
    const QString vehicles
        = m_db->scalar(
                  QStringLiteral("SELECT count(*) FROM auto_table WHERE id_group = ?"), { group })
              .toString();
    QSqlDatabase session = clientSession(QStringLiteral("_boss"), false);
    // The sign-in has to come before the change. The session is thus bound while its user is a
    // superuser, and the checks below show whether it keeps those rights afterwards.
    QCOMPARE(signIn(session, email, QStringLiteral("secret")), QStringLiteral("signed-in"));
    if (!change.isEmpty())
        m_db->exec(change, { user });
    QCOMPARE(answer(session,
                 readWhere(QStringLiteral("auto_table"), QStringLiteral("id_group"),
                     m_keys.value(QStringLiteral("{A}")))),
        seesGroup ? vehicles : QStringLiteral("0"));
    const QString added = answer(session,
        insertRow(QStringLiteral("auto_table"),
            QStringLiteral(R"({"id_group": "%1", "registration_number": "%2"})")
                .arg(m_keys.value(QStringLiteral("{A}")), email.left(12))));
    // Qt turns the server's boolean into "true", where psql prints t. A refused insert gives a
    // text that begins with "error: ", which is not "true" either, so both ways of not adding
    // count as false.
    QCOMPARE(added == QLatin1String("true"), mayAdd);
    m_db->exec(
        QStringLiteral("DELETE FROM auto_table WHERE registration_number = ?"), { email.left(12) });
    session.close();
    session = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_db->name() + QStringLiteral("_boss"));
}

// Each session that asks for an account e-mail reads the outcome of its own
// request and no other; a recovery asked for again and again changes the
// password at most three times a day.
void TestDatabaseAccess::accountMailOutcomesBelongToTheirSession()
{
    const QString email = QStringLiteral("b-user@b.example");
    QSqlDatabase first = clientSession(QStringLiteral("_ask1"), false);
    QSqlDatabase second = clientSession(QStringLiteral("_ask2"), false);
    const QString recover = QStringLiteral("SELECT kavrel.recover('%1')").arg(email);
    // A handle is what a session later uses to ask for its outcome. Both sessions ask for the same
    // address, and the handles must differ even though a single e-mail serves both.
    const QString firstHandle = answer(first, recover);
    const QString secondHandle = answer(second, recover);
    QVERIFY(!firstHandle.isEmpty() && !secondHandle.isEmpty());
    QVERIFY(firstHandle != secondHandle);
    const qint64 requests
        = m_db->scalar(QStringLiteral("SELECT count(*) FROM kavrel_private.account_mail WHERE "
                                      "email = ? AND outcome IS NULL"),
                  { email })
              .toLongLong();
    QCOMPARE(requests, 1); // one e-mail for both
    // Plays the part of the alert service: the owner marks the waiting request as sent, without
    // any e-mail.
    m_db->exec(QStringLiteral("UPDATE kavrel_private.account_mail SET outcome = 'sent' "
                              "WHERE email = ? AND outcome IS NULL"),
        { email });
    const QString outcome = QStringLiteral("SELECT kavrel.account_mail_outcome(%1)");
    QCOMPARE(answer(first, outcome.arg(firstHandle)), QStringLiteral("sent"));
    QCOMPARE(answer(second, outcome.arg(secondHandle)), QStringLiteral("sent"));
    // A handle is bound to the session that received it. The first session knows the second one's
    // handle here and still gets an empty answer, so guessing or overhearing a number does not
    // help.
    QCOMPARE(answer(first, outcome.arg(secondHandle)), QString());
    // A session that ran DISCARD ALL is another client: it reads nothing.
    answer(second, QStringLiteral("DISCARD ALL"));
    QCOMPARE(answer(second, outcome.arg(secondHandle)), QString());

    // Asked again once the last one went out a while ago: new requests,
    // three a day; then the last one is answered again.
    for (int ask = 0; ask < 4; ++ask) {
        // Closes a request that is still open and makes all of them two minutes older, so that the
        // next call is not answered with the last one. Four rounds add up to eight minutes, so all
        // requests stay within the same day's limit.
        m_db->exec(QStringLiteral("UPDATE kavrel_private.account_mail SET outcome = "
                                  "coalesce(outcome, 'sent'), requested = requested - "
                                  "interval '2 minutes' WHERE email = ?"),
            { email });
        QVERIFY(!answer(first, recover).isEmpty());
    }
    // One request exists before the loop. The first two rounds add one each, which makes three,
    // and the last two add none, although each still returned a handle.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM kavrel_private.account_mail "
                                         "WHERE email = ? AND kind = 'recovery'"),
                     { email })
                 .toInt(),
        3);
    for (QSqlDatabase* session : { &first, &second }) {
        const QString name = session->connectionName();
        session->close();
        *session = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

// Any session of the account may notify the channel the client waits on,
// naming the client's handle: the client asks again and, the e-mail not
// out yet, waits on for the service's own word.
void TestDatabaseAccess::aStrayNotificationDoesNotEndTheWait()
{
    data::Connection client(QStringLiteral("asking"), data::Connection::Kind::PostgreSql);
    client.setDatabaseSettings(m_db->settings().database);
    client.connect();
    // The request goes through the client's own code, data::Connection and requestRecovery(), and
    // not through typed SQL, because the behaviour under test is that code's waiting.
    const std::optional<qint64> handle
        = data::requestRecovery(client, QStringLiteral("a-super@a.example"));
    QVERIFY(handle);
    // A service that says it runs.
    m_db->exec(QStringLiteral("INSERT INTO kavrel_private.setting (name, value) VALUES "
                              "('alert_service_alive_until', extract(epoch FROM now() + interval "
                              "'1 hour')::text) ON CONFLICT (name) DO UPDATE SET value = "
                              "excluded.value"));
    QSqlDatabase stranger = clientSession(QStringLiteral("_stranger"), false);
    const QString notify = QStringLiteral("NOTIFY kavrel_account_mail_done, '%1'").arg(*handle);
    bool strayed = false;
    // The two timers fire while the wait below lets events run. At 100 ms a stranger sends the
    // notification with the right handle while the outcome is still null; at 1500 ms the outcome
    // is stored first and the notification follows, so that a client asking on its arrival finds
    // the result.
    QTimer::singleShot(100, [&] {
        answer(stranger, notify);
        strayed = true;
    });
    QTimer::singleShot(1500, [&] {
        m_db->exec(QStringLiteral("UPDATE kavrel_private.account_mail SET outcome = 'sent' "
                                  "WHERE email = 'a-super@a.example' AND outcome IS NULL"));
        m_db->exec(notify);
    });
    // The call must outlast the first notification and end with the second, far within its 20
    // seconds. If it ended at the first, no outcome would be stored yet and the state could not be
    // Sent.
    const data::AccountMailOutcome outcome
        = data::awaitAccountMail(client, *handle, std::chrono::seconds(20));
    // Makes sure that the stray notification was really sent before the wait ended. Without it the
    // test would pass even if the first timer had not fired.
    QVERIFY(strayed);
    QCOMPARE(int(outcome.state), int(data::AccountMailOutcome::State::Sent));
    m_db->exec(QStringLiteral("DELETE FROM kavrel_private.setting "
                              "WHERE name = 'alert_service_alive_until'"));
    stranger.close();
    stranger = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_db->name() + QStringLiteral("_stranger"));
}

// Builds a main() with a QCoreApplication and no window system. The timers and the processes above
// need the application object, but nothing needs a display.
QTEST_GUILESS_MAIN(TestDatabaseAccess)
#include "tst_databaseaccess.moc"
