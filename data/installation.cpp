#include "installation.h"

#include "error.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace kavrel::data {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::data::Installation", text);
}

} // namespace

QString schemaScript()
{
    QFile file(QStringLiteral(":/kavrel/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(tr("The schema script is missing from this build."));
    return QString::fromUtf8(file.readAll());
}

bool schemaPresent(const QSqlDatabase& database)
{
    return database.tables().contains(QStringLiteral("user_table"));
}

void applySchema(QSqlDatabase& database)
{
    if (!database.transaction())
        throw databaseError(database.lastError());
    QSqlQuery query(database);
    // The script has no parameters: the driver sends it whole, so one round
    // trip runs every statement.
    if (!query.exec(schemaScript())) {
        const QSqlError error = query.lastError();
        query.finish();
        database.rollback();
        throw databaseError(error);
    }
    query.finish();
    if (!database.commit())
        throw databaseError(database.lastError());
}

void updateSchema(QSqlDatabase& database)
{
    // The script's statements without its comments (which may hold a ';').
    QStringList lines = schemaScript().split(u'\n');
    lines.removeIf(
        [](const QString& line) { return line.trimmed().startsWith(QLatin1String("--")); });
    QStringList statements;
    for (const QString& statement : lines.join(u'\n').split(u';')) {
        if (statement.trimmed().startsWith(QLatin1String("CREATE INDEX IF NOT EXISTS ")))
            statements << statement.trimmed();
    }
    QSqlQuery query(database);
    if (!query.exec(statements.join(QStringLiteral(";\n")))) {
        const QSqlError error = query.lastError();
        query.finish();
        throw databaseError(error);
    }
    query.finish();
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
        throw Error(tr("Cannot create the local store %1: %2").arg(path, failure));
}

} // namespace kavrel::data
