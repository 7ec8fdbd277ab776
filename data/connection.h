#pragma once

#include "settings.h"

#include <QSqlDatabase>
#include <QString>

namespace kavrel::data {

// One database connection of the client: the fleet database over QPSQL or the
// local store over QSQLITE. Owns its QSqlDatabase registration; datasets keep
// a reference and must not outlive it.
class Connection {
public:
    enum class Kind { PostgreSql, Sqlite };

    Connection(QString name, Kind kind);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QString& name() const { return m_name; }
    Kind kind() const { return m_kind; }

    // PostgreSQL: server, port, database, user and password.
    void setDatabaseSettings(const DatabaseSettings& settings);
    // SQLite: the path of the database file.
    void setDatabasePath(const QString& path);
    QString databasePath() const;

    // Opens the connection; throws DatabaseError with the driver's message.
    void connect();
    bool isConnected() const;
    void disconnect();

    QSqlDatabase database() const;
    // Grows each time the connection is opened, so that statements prepared
    // on an earlier session are not reused.
    int generation() const { return m_generation; }

    // Called before every statement: a connection found lost is opened
    // anew first, so that a row kept in edit state can still be saved once
    // the server is back. Throws DatabaseError while it cannot be reached.
    void ensureOpen();
    // Called after a statement failed: tells a refusal from a lost
    // connection, which the next statement then reopens.
    void checkAfterFailure();
    bool isLost() const { return m_lost; }

private:
    QString m_name;
    QString m_connectionName;
    Kind m_kind;
    int m_generation = 0;
    bool m_lost = false;
};

} // namespace kavrel::data
