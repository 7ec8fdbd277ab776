#include "useremailexists.h"

#include "connection.h"
#include "error.h"
#include "fleettables.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace kavrel::data {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("kavrel::data::UserEmailExists", text); }

} // namespace

bool userEmailExists(Connection& connection, const QString& email)
{
    if (!connection.isConnected())
        throw DatabaseError(tr("The connection %1 is not open.").arg(connection.name()));
    connection.ensureOpen();
    QSqlDatabase db = connection.database();
    const auto quoted
        = [&](const QString& identifier) { return db.driver()->escapeIdentifier(identifier, QSqlDriver::FieldName); };
    const TableDefinition users = tables::user();
    const QString sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 = ?)")
                            .arg(quoted(users.name), quoted(QStringLiteral("email")));
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        const QSqlError error = query.lastError();
        connection.checkAfterFailure();
        throw databaseError(error);
    }
    query.bindValue(0, email);
    if (!query.exec() || !query.next()) {
        const QSqlError error = query.lastError();
        if (error.isValid())
            connection.checkAfterFailure();
        throw error.isValid() ? databaseError(error) : DatabaseError(tr("The lookup of an address gave no answer."));
    }
    return query.value(0).toBool();
}

} // namespace kavrel::data
