/*
 * Builds the exception for a failed statement, using the driver's text only when the server's is
 * blank.
 */
#include "error.h"

#include <QSqlError>

namespace kavrel::data {

DatabaseError databaseError(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return DatabaseError(text, error.nativeErrorCode());
}

} // namespace kavrel::data
