/*
 * Ties a database transaction to an object's lifetime: construction begins it, commit() stores it,
 * and destruction rolls back whatever is still open. The m_open flag links the three, since
 * commit() and rollback() both return at once when it is false.
 */
#include "transaction.h"

#include "connection.h"
#include "error.h"

#include <QCoreApplication>
#include <QSqlError>

namespace kavrel::data {

namespace {

DatabaseError failure(Connection& connection, const QSqlError& error, const char* fallback)
{
    connection.checkAfterFailure();
    return error.isValid()
        ? databaseError(error)
        : DatabaseError(QCoreApplication::translate("kavrel::data::Transaction", fallback));
}

} // namespace

Transaction::Transaction(Connection& connection)
    : m_connection(connection)
{
    m_connection.ensureOpen();
    QSqlDatabase db = m_connection.database();
    if (!db.transaction())
        throw failure(m_connection, db.lastError(),
            QT_TRANSLATE_NOOP(
                "kavrel::data::Transaction", "The database did not begin a transaction."));
    m_open = true;
}

Transaction::~Transaction()
{
    rollback();
}

void Transaction::commit()
{
    if (!m_open)
        return;
    // Cleared before the commit is tried, so the destructor does not roll back a second time when
    // this throws.
    m_open = false;
    QSqlDatabase db = m_connection.database();
    if (!db.commit()) {
        // Copied before the rollback, which may replace the driver's last error.
        const QSqlError error = db.lastError();
        db.rollback();
        throw failure(m_connection, error,
            QT_TRANSLATE_NOOP(
                "kavrel::data::Transaction", "The database did not store the transaction."));
    }
}

void Transaction::rollback() noexcept
{
    if (!m_open)
        return;
    m_open = false;
    // The destructor may run during unwinding, where an escaping exception would end the program.
    try {
        QSqlDatabase db = m_connection.database();
        if (!db.rollback())
            m_connection.checkAfterFailure();
    } catch (...) {
    }
}

} // namespace kavrel::data
