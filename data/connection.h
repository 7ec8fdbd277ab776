#pragma once

#include "resultrow.h"
#include "settings.h"
#include "tablestatements.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <unordered_map>

class QSocketNotifier;
class QSqlError;
struct pg_conn;
struct pg_result;

namespace kavrel::data {

class DatabaseError;

// One database connection of the client: the fleet database over QPSQL or the
// local store over QSQLITE. Owns its QSqlDatabase registration and the
// statements it runs; datasets keep a reference and must not outlive it.
//
// Every statement of the client goes through execute() or read(): one round
// trip each, the connection reopened first if it was lost, every value given
// apart from the SQL text. On the fleet database the values travel as bound
// parameters of PostgreSQL's extended protocol, through libpq on QPSQL's
// session: the statement's text, which pg_stat_activity shows every session
// of the same account, holds $1, $2 ... and never a value.
class Connection {
public:
    enum class Kind { PostgreSql, Sqlite };
    // How datasets reach their tables: by statements on the tables (the
    // local store; the fleet database as its owner), or by the fleet
    // database's functions for clients (kavrel.read_rows and the others),
    // the only way a client's account has to them.
    enum class TableAccess { Statements, ServerFunctions };
    using RowReader = std::function<void(const ResultRow&)>;

    Connection(QString name, Kind kind);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QString& name() const { return m_name; }
    Kind kind() const { return m_kind; }
    TableAccess tableAccess() const { return m_tableAccess; }
    void setTableAccess(TableAccess access) { m_tableAccess = access; }

    // PostgreSQL: server, port, database, user, password and transport
    // security.
    void setDatabaseSettings(const DatabaseSettings& settings);
    // The QPSQL connect options that give libpq the transport security of
    // settings (sslmode, sslrootcert), for every session opened on them.
    static QString sslOptions(const DatabaseSettings& settings);
    // SQLite: the path of the database file.
    void setDatabasePath(const QString& path);
    QString databasePath() const;

    // Opens the connection; throws DatabaseError with the driver's message.
    void connect();
    bool isConnected() const;
    void disconnect();

    QSqlDatabase database() const;

    // Runs sql with values bound to its placeholders (?, outside quotes and
    // comments), in one round trip, and hands every row of its answer to
    // eachRow, in order. Returns how many rows an INSERT, UPDATE or DELETE
    // wrote (on the fleet database also how many a SELECT answered).
    //
    // On the fleet database the statement goes as PostgreSQL's extended
    // protocol runs it without a PREPARE of its own (libpq's PQexecParams):
    // the placeholders become $1..$n, every value goes apart in text format,
    // typed so that the statement means what it meant with the value written
    // into it: a string as unknown (as a quoted literal, the server gives it
    // the type its place asks for), a whole number as integer when it fits,
    // else bigint, then bool, date, timestamptz (to the millisecond, with
    // its offset), double precision and bytea; a null keeps its QVariant's
    // type. The local store keeps a prepared statement per text.
    //
    // Throws DatabaseError with the server's message (as QPSQL words it:
    // the error and detail lines, then the SQLSTATE in parentheses) and the
    // SQLSTATE, the session checked for loss.
    qint64 execute(const QString& sql, const QVariantList& values, const RowReader& eachRow = {});
    // execute(), for the rows. Moves no dataset and changes no row.
    void read(const QString& sql, const QVariantList& values, const RowReader& eachRow)
    {
        execute(sql, values, eachRow);
    }
    // Runs the statements in order in one round trip, each in a transaction
    // of its own (libpq's pipeline mode: a statement sees what the ones
    // before it committed), and answers each one's rows, a list of values
    // per row. Each statement runs whether those before it failed or not;
    // then the first refusal is thrown, as execute() throws it. Only on the
    // fleet database, and outside a transaction.
    QList<QList<QVariantList>> executeTogether(const QList<Statement>& statements);
    // The refusal of a failed statement, after checkAfterFailure.
    DatabaseError failure(const QSqlError& error);

    // Called before every statement: a connection found lost is opened
    // anew first, so that a row kept in edit state can still be saved once
    // the server is back. Throws DatabaseError while it cannot be reached.
    void ensureOpen();
    // Called after a statement failed: tells a refusal from a lost
    // connection, which the next statement then reopens.
    void checkAfterFailure();
    bool isLost() const { return m_lost; }

    // Run on the session that ensureOpen() opens anew, before any other
    // statement: what the lost session had set up, such as its sign-in.
    // While it throws, the connection stays lost and the next statement
    // tries again. None: an empty function.
    void setSessionSetup(std::function<void()> setup) { m_sessionSetup = std::move(setup); }

private:
    friend class SentStatement;
    // Reopens a lost connection; throws DatabaseError while it is not open.
    void requireConnected();
    // The libpq session under QPSQL's connection, with nothing left to
    // read on it; throws DatabaseError when there is none.
    pg_conn* idleSession();
    // The refusal of a failed statement of the fleet database: libpq's
    // message, and the server's answer (null: none came), after
    // checkAfterFailure.
    DatabaseError failure(const QString& message, const pg_result* result);
    // Hands the notifications that libpq read with an answer to the
    // driver's notification signal, from the event loop.
    void passNotifications(pg_conn* session);

    QString m_name;
    QString m_connectionName;
    Kind m_kind;
    TableAccess m_tableAccess = TableAccess::Statements;
    bool m_lost = false;
    // Opened by connect() and not closed by disconnect() since.
    bool m_open = false;
    std::function<void()> m_sessionSetup;
    // The local store's statements of the current session, by their text;
    // dropped whenever the session ends.
    std::unordered_map<QString, QSqlQuery> m_statements;
};

// The libpq session under a QPSQL connection (its driver's handle); null for
// another driver. Owned by the connection.
pg_conn* libpqSession(const QSqlDatabase& db);

// A statement sent to the fleet database whose answer the calling thread
// does not wait for: its event loop keeps running (the windows repaint, a
// Cancel button works) while the server works and the answer arrives. One
// round trip, as Connection::read. Until the statement has ended (answered,
// failed or cancelled), nothing else may run on the connection.
//
// On the local store the statement runs at once, in the constructor.
class SentStatement : public QObject {
    Q_OBJECT

public:
    // Sends sql with values, bound as Connection::execute binds them.
    // Throws DatabaseError when it cannot be sent.
    SentStatement(Connection& connection, const QString& sql, const QVariantList& values);
    // Cancels the statement if it still runs.
    ~SentStatement() override;
    SentStatement(const SentStatement&) = delete;
    SentStatement& operator=(const SentStatement&) = delete;

    bool isFinished() const { return m_finished; }
    // Once finished: the first column of each row, as text. Throws
    // DatabaseError with the server's message, the session checked for loss.
    QStringList answer();
    // Asks the server to stop the statement and returns once the session is
    // free again (a session that does not answer within seconds is lost).
    void cancel();

signals:
    void finished();

private:
    // Reads what arrived; finishes once the whole answer is in.
    void readAnswer();
    void finish();
    // Reads until the answer ended, for at most timeoutMs; false if not.
    bool drain(int timeoutMs);

    Connection& m_connection;
    pg_conn* m_session = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    // The driver reads the same socket for its notifications and may take
    // what arrived before this object hears of it: looked at now and then.
    QTimer m_check;
    bool m_finished = false;
    QStringList m_rows;
    QString m_error;
    QString m_errorCode;
};

} // namespace kavrel::data
