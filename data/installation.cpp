#include "installation.h"

#include "error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace kavrel::data {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::data::Installation", text);
}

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

// The whole script or nothing of it.
void runInTransaction(QSqlDatabase& database, const QString& script)
{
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

QString schemaScript()
{
    // The parts run in the order of their names.
    const QStringList parts = QDir(schemaFolder()).entryList(QDir::Files, QDir::Name);
    if (parts.isEmpty())
        throw UserError(tr("The schema script is missing from this build."));
    QStringList script;
    for (const QString& part : parts)
        script << schemaPart(part);
    return script.join(u'\n');
}

bool schemaPresent(const QSqlDatabase& database)
{
    return database.tables().contains(QStringLiteral("user_table"));
}

void applySchema(QSqlDatabase& database)
{
    runInTransaction(database, schemaScript());
}

void updateSchema(QSqlDatabase& database)
{
    QStringList script;
    for (const QString& part : updatableParts())
        script << schemaPart(part);
    runInTransaction(database, script.join(u'\n'));
}

void admitClientAccount(QSqlDatabase& database, const QString& account, int bcryptCost)
{
    // A role name is an identifier, not a value: quoted by the driver.
    runScript(database,
        QStringLiteral("GRANT kavrel_client TO %1")
            .arg(database.driver()->escapeIdentifier(account, QSqlDriver::FieldName)));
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
