/*
 * Looks an address up with one EXISTS query, quoting the table and column names into the text and
 * binding the address.
 */
#include "useremailexists.h"

#include "connection.h"
#include "dataset.h"

#include <QSqlQuery>

namespace kavrel::data {

bool userEmailExists(Dataset& users, const QString& email)
{
    // Stays false unless the callback below runs.
    bool exists = false;
    users.connection().read(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 = ?)")
            .arg(quotedIdentifier(users.table().name), quotedIdentifier(QStringLiteral("email"))),
        { email }, [&exists](const QSqlQuery& query) { exists = query.value(0).toBool(); });
    return exists;
}

} // namespace kavrel::data
