#include "installation.h"

#include "connection.h"
#include "error.h"
#include "fleettables.h"
#include "tablestatements.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <algorithm>

namespace kavrel::data {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::data::Installation", text);
}

// Connection slots that the clients' account leaves to the owner and the
// alert service (each of its instances holds two), beyond the superuser's.
constexpr int reservedSlots = 10;
// The longest a client's statement, or a transaction it leaves idle, may
// take: the longest a client asks for (a report or an import of a large
// fleet) takes seconds.
constexpr int clientStatementSeconds = 60;

QString schemaFolder()
{
    return QStringLiteral(":/kavrel/schema");
}

// The parts that run again on a database that has the tables: the indexes,
// the accounts' rights and the alert service's objects, each statement of
// which does nothing when its object is in place.
QStringList updatableParts()
{
    return { QStringLiteral("3-indexes.sql"), QStringLiteral("4-access.sql"),
        QStringLiteral("5-alerts.sql") };
}

// A text as an SQL literal, dollar-quoted so that it means the same
// whatever the session's standard_conforming_strings.
QString literal(const QString& text)
{
    const QString tag = QStringLiteral("$kavrel$");
    Q_ASSERT(!text.contains(tag));
    return tag + text + tag;
}

QString schemaPart(const QString& name)
{
    QFile file(QDir(schemaFolder()).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(tr("The schema script is missing from this build."));
    return QString::fromUtf8(file.readAll());
}

// Runs a script with no parameters: the driver sends it whole, so one round
// trip runs every statement.
void runScript(QSqlDatabase& database, const QString& script)
{
    QSqlQuery query(database);
    if (!query.exec(script)) {
        const QSqlError error = query.lastError();
        query.finish();
        throw databaseError(error);
    }
    query.finish();
}

// The server's warnings (RAISE WARNING: what the script could not do, or
// found) into warnings while it lives, instead of libpq's standard error.
class WarningCollector {
public:
    WarningCollector(QSqlDatabase& database, QStringList* warnings)
        : m_warnings(warnings)
    {
        m_session = warnings ? libpqSession(database) : nullptr;
        if (!m_session)
            return;
        m_previous = PQsetNoticeReceiver(m_session, &WarningCollector::received, this);
    }
    ~WarningCollector()
    {
        if (m_session)
            // The receiver libpq had: its own, which reads no argument.
            PQsetNoticeReceiver(m_session, m_previous, nullptr);
    }
    WarningCollector(const WarningCollector&) = delete;
    WarningCollector& operator=(const WarningCollector&) = delete;

private:
    static void received(void* self, const PGresult* result)
    {
        if (qstrcmp(PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED), "WARNING") == 0)
            static_cast<WarningCollector*>(self)->m_warnings->append(
                QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)));
    }

    QStringList* m_warnings;
    PGconn* m_session = nullptr;
    PQnoticeReceiver m_previous = nullptr;
};

// The whole script or nothing of it.
void runInTransaction(
    QSqlDatabase& database, const QString& script, QStringList* warnings = nullptr)
{
    const WarningCollector collector(database, warnings);
    if (!database.transaction())
        throw databaseError(database.lastError());
    try {
        runScript(database, script);
    } catch (...) {
        database.rollback();
        throw;
    }
    if (!database.commit())
        throw databaseError(database.lastError());
}

} // namespace

QString clientTablesScript()
{
    QStringList rows;
    for (const TableDefinition& table : tables::fleetTables()) {
        QStringList keys;
        for (const QString& key : table.primaryKey)
            keys << literal(key);
        rows << QStringLiteral("(%1, %2, %3, %4, ARRAY[%5]::text[])")
                    .arg(literal(table.name), literal(jsonRowSql(table, RowUse::Read)),
                        literal(jsonRowSql(table, RowUse::Stored)), literal(table.orderBy),
                        keys.join(QStringLiteral(", ")));
    }
    return QStringLiteral("DELETE FROM kavrel_private.client_table;\n"
                          "INSERT INTO kavrel_private.client_table "
                          "(name, read_row, stored_row, order_by, key_columns) VALUES\n")
        + rows.join(QStringLiteral(",\n")) + QStringLiteral(";\n");
}

QString schemaScript()
{
    // The parts run in the order of their names.
    const QStringList parts = QDir(schemaFolder()).entryList(QDir::Files, QDir::Name);
    if (parts.isEmpty())
        throw UserError(tr("The schema script is missing from this build."));
    QStringList script;
    for (const QString& part : parts)
        script << schemaPart(part);
    script << clientTablesScript();
    return script.join(u'\n');
}

void hideServerNotices(QSqlDatabase& database)
{
    runScript(database, QStringLiteral("SET client_min_messages = warning"));
}

bool schemaPresent(const QSqlDatabase& database)
{
    return database.tables().contains(QStringLiteral("user_table"));
}

void applySchema(QSqlDatabase& database)
{
    runInTransaction(database, schemaScript());
}

void updateSchema(QSqlDatabase& database, QStringList* warnings)
{
    QStringList script;
    for (const QString& part : updatableParts())
        script << schemaPart(part);
    script << clientTablesScript();
    runInTransaction(database, script.join(u'\n'), warnings);
}

void admitClientAccount(QSqlDatabase& database, const QString& account, int bcryptCost)
{
    // A role name is an identifier, not a value: quoted by the driver.
    const QString role = database.driver()->escapeIdentifier(account, QSqlDriver::FieldName);
    runScript(database, QStringLiteral("GRANT kavrel_client TO %1").arg(role));
    // What every client together may hold of the server: all connection
    // slots but those kept for the owner and the alert service, and no
    // statement or idle transaction for longer than a minute. These are the
    // role's defaults; a session may still change its own time-outs.
    QSqlQuery maxConnections(database);
    if (!maxConnections.exec(
            QStringLiteral("SELECT current_setting('max_connections')::integer "
                           "- current_setting('superuser_reserved_connections')::integer")))
        throw databaseError(maxConnections.lastError());
    const int clientSlots
        = maxConnections.next() ? std::max(1, maxConnections.value(0).toInt() - reservedSlots) : 1;
    maxConnections.finish();
    runScript(database,
        QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT %2; "
                       "ALTER ROLE %1 SET statement_timeout = '%3s'; "
                       "ALTER ROLE %1 SET idle_in_transaction_session_timeout = '%3s'")
            .arg(role)
            .arg(clientSlots)
            .arg(clientStatementSeconds));
    QSqlQuery query(database);
    if (!query.prepare(QStringLiteral(
            "INSERT INTO kavrel_private.setting (name, value) VALUES ('bcrypt_cost', ?) "
            "ON CONFLICT (name) DO UPDATE SET value = excluded.value")))
        throw databaseError(query.lastError());
    query.bindValue(0, QString::number(bcryptCost));
    if (!query.exec())
        throw databaseError(query.lastError());
}

void admitAlertAccount(QSqlDatabase& database, const QString& account)
{
    runScript(database,
        QStringLiteral("GRANT kavrel_alert TO %1")
            .arg(database.driver()->escapeIdentifier(account, QSqlDriver::FieldName)));
}

void createLocalStore(const QString& path)
{
    const QString connection = QStringLiteral("kavrel-local-store-setup");
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            failure = databaseError(db.lastError()).text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral(
                    "CREATE TABLE IF NOT EXISTS config (\"user\" text, \"password\" text)")))
                failure = databaseError(query.lastError()).text();
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!failure.isEmpty())
        throw UserError(tr("Cannot create the local store %1: %2").arg(path, failure));
}

} // namespace kavrel::data
