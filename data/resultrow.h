#pragma once

#include <QVariant>

class QSqlQuery;
struct pg_result;

namespace kavrel::data {

// One row of a statement's answer, as Connection hands it to the reader of
// the answer; valid only during that call.
//
// Values are typed as Qt's QPSQL driver types them, whichever way the row
// came: boolean bool; smallint and integer int; bigint qulonglong when not
// negative, else qlonglong (read it with toLongLong()); real, double
// precision and numeric double; date QDate; time QTime; timestamp and
// timestamptz QDateTime in local time (a timestamp as the wall-clock time it
// holds); bytea QByteArray; anything else QString. A NULL is a null QVariant
// of its column's type. The local store's rows are SQLite's own values.
class ResultRow {
public:
    // A row of an answer libpq read (PGresult).
    ResultRow(const pg_result* result, int row)
        : m_result(result)
        , m_row(row)
    {
    }
    // The current row of a query of another driver.
    explicit ResultRow(const QSqlQuery& query)
        : m_query(&query)
    {
    }

    int count() const;
    QVariant value(int column) const;
    bool isNull(int column) const;

private:
    const pg_result* m_result = nullptr;
    int m_row = 0;
    const QSqlQuery* m_query = nullptr;
};

} // namespace kavrel::data
