/*
 * Gives one interface to rows from two sources: an answer read by libpq, or the current row of a
 * QSqlQuery. Whichever constructor ran decides the path, and each method tests m_result for it. On
 * the libpq path, value picks a Qt type from the column's OID, deals with NULL, and has decode
 * parse the text; on the other path the query answers directly.
 */
#include "resultrow.h"

#include "pgtypes.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

#include <libpq-fe.h>

#include <limits>

namespace kavrel::data {

namespace {

// The type QPSQL gives a column of this PostgreSQL type.
QMetaType::Type typeOf(Oid type)
{
    switch (type) {
    case pgtype::boolean:
        return QMetaType::Bool;
    case pgtype::int8:
        return QMetaType::LongLong;
    case pgtype::int2:
    case pgtype::int4:
    case pgtype::regproc:
    case pgtype::oid:
    case pgtype::xid:
    case pgtype::cid:
        return QMetaType::Int;
    case pgtype::float4:
    case pgtype::float8:
    case pgtype::numeric:
        return QMetaType::Double;
    case pgtype::date:
        return QMetaType::QDate;
    case pgtype::time:
    case pgtype::timetz:
        return QMetaType::QTime;
    case pgtype::timestamp:
    case pgtype::timestamptz:
        return QMetaType::QDateTime;
    case pgtype::bytea:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

// A value in PostgreSQL's text format (dates in the ISO style the driver
// sets for the session), as QPSQL reads it.
QVariant decode(const char* text, int length, QMetaType::Type type)
{
    // Wraps the text without copying it, so bytes must not leave this function; each branch
    // returns a value with its own data.
    const QByteArray bytes = QByteArray::fromRawData(text, length);
    switch (type) {
    case QMetaType::Bool:
        return bytes.startsWith('t');
    case QMetaType::LongLong:
        // The sign decides the type: "-5" becomes a qlonglong, "5" a qulonglong.
        if (bytes.startsWith('-'))
            return bytes.toLongLong();
        return bytes.toULongLong();
    case QMetaType::Int:
        return int(bytes.toLongLong());
    case QMetaType::Double: {
        // PostgreSQL's spellings of the special values are matched before the general parse, whose
        // failure gives an invalid QVariant.
        if (bytes == "NaN")
            return std::numeric_limits<double>::quiet_NaN();
        if (bytes == "Infinity")
            return std::numeric_limits<double>::infinity();
        if (bytes == "-Infinity")
            return -std::numeric_limits<double>::infinity();
        bool ok = false;
        const double number = bytes.toDouble(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    case QMetaType::QDate:
        return QDate::fromString(QString::fromLatin1(bytes), Qt::ISODate);
    case QMetaType::QTime:
        return QTime::fromString(QString::fromLatin1(bytes), Qt::ISODate);
    case QMetaType::QDateTime:
        // With the offset the server wrote, a timestamptz is the instant it
        // holds; a timestamp has none and is the wall-clock time here.
        return QDateTime::fromString(QString::fromLatin1(bytes), Qt::ISODate).toLocalTime();
    case QMetaType::QByteArray: {
        size_t size = 0;
        // libpq allocates the decoded bytes, so they are copied into value before PQfreemem
        // releases them. The size is passed along because the data may contain zero bytes.
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        if (!raw)
            return QByteArray();
        const QByteArray value(reinterpret_cast<const char*>(raw), qsizetype(size));
        PQfreemem(raw);
        return value;
    }
    default:
        return QString::fromUtf8(bytes);
    }
}

} // namespace

int ResultRow::count() const
{
    if (m_result)
        return PQnfields(m_result);
    return m_query->record().count();
}

QVariant ResultRow::value(int column) const
{
    if (!m_result)
        return m_query->value(column);
    // The type is found before the NULL test so that a NULL still carries its column's type.
    const QMetaType::Type type = typeOf(PQftype(m_result, column));
    // libpq gives an empty string for a NULL, which decode would turn into false or 0 for a
    // boolean or integer column.
    if (PQgetisnull(m_result, m_row, column) != 0)
        return QVariant(QMetaType(type));
    return decode(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column), type);
}

bool ResultRow::isNull(int column) const
{
    if (!m_result)
        return m_query->isNull(column);
    return PQgetisnull(m_result, m_row, column) != 0;
}

} // namespace kavrel::data
