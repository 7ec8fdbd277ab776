#include "useremailexists.h"

#include "dataset.h"

namespace kavrel::data {

bool userEmailExists(Dataset& users, const QString& email)
{
    bool exists = false;
    users.read(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 = ?)")
                   .arg(users.quoted(users.table().name), users.quoted(QStringLiteral("email"))),
        { email }, [&exists](const QSqlQuery& query) { exists = query.value(0).toBool(); });
    return exists;
}

} // namespace kavrel::data
