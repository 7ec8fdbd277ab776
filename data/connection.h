#pragma once

#include "settings.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <unordered_map>

class QSqlError;

namespace kavrel::data {

class DatabaseError;

// One database connection of the client: the fleet database over QPSQL or the
// local store over QSQLITE. Owns its QSqlDatabase registration and the
// statements it runs; datasets keep a reference and must not outlive it.
//
// Every statement of the client goes through execute() or read(): one round
// trip each, the connection reopened first if it was lost, every value given
// apart from the SQL text and quoted by the driver.
class Connection {
public:
    enum class Kind { PostgreSql, Sqlite };

    Connection(QString name, Kind kind);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QString& name() const { return m_name; }
    Kind kind() const { return m_kind; }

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

    // Runs sql with values bound to its placeholders (?), in one round
    // trip. The local store keeps a prepared statement per text; on the
    // fleet database each value goes into the text as the driver quotes it,
    // which is what QPSQL's own EXECUTE of a prepared statement sends, so a
    // first run costs no PREPARE of its own. Returns the active query before
    // its first row: the caller reads it and calls finish() before the next
    // statement. Throws DatabaseError with the server's message, the session
    // checked for loss.
    QSqlQuery& execute(const QString& sql, const QVariantList& values);
    // execute(), then eachRow for every row of the result, in order. Moves no
    // dataset and changes no row.
    void read(const QString& sql, const QVariantList& values,
        const std::function<void(const QSqlQuery&)>& eachRow);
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
    // Reopens a lost connection; throws DatabaseError while it is not open.
    void requireConnected();

    QString m_name;
    QString m_connectionName;
    Kind m_kind;
    bool m_lost = false;
    // Opened by connect() and not closed by disconnect() since.
    bool m_open = false;
    std::function<void()> m_sessionSetup;
    // The local store's statements of the current session, by their text;
    // dropped whenever the session ends.
    std::unordered_map<QString, QSqlQuery> m_statements;
    // The fleet database's statement being read.
    QSqlQuery m_query;
};

} // namespace kavrel::data
