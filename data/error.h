#pragma once

#include <QString>

#include <exception>

class QSqlError;

namespace kavrel::data {

// An error whose text is meant for the user: commands let it travel up to the
// application's error box, which shows text() as it stands.
class Error : public std::exception {
public:
    explicit Error(QString text)
        : m_text(std::move(text))
        , m_utf8(m_text.toUtf8())
    {
    }
    const QString& text() const noexcept { return m_text; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// A refusal by a database: text() is the database's own message,
// nativeCode() its code (SQLSTATE for PostgreSQL), when it gave one.
class DatabaseError : public Error {
public:
    DatabaseError(QString text, QString nativeCode = {})
        : Error(std::move(text))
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
