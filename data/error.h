#pragma once

#include "base/usererror.h"

#include <QString>

class QSqlError;

namespace kavrel::data {

// A refusal by a database: text() is the database's own message,
// nativeCode() its code (SQLSTATE for PostgreSQL), when it gave one.
class DatabaseError : public UserError {
public:
    DatabaseError(QString text, QString nativeCode = {})
        : UserError(std::move(text))
        , m_nativeCode(std::move(nativeCode))
    {
    }
    const QString& nativeCode() const noexcept { return m_nativeCode; }

private:
    QString m_nativeCode;
};

// The refusal a failed statement reports: the server's message, or the
// driver's when the server said nothing (a lost connection).
DatabaseError databaseError(const QSqlError& error);

} // namespace kavrel::data
