#pragma once

#include <QString>
#include <QStringList>

namespace kavrel::bench {

// The statements the server received, read from its log: the benchmark's
// cluster logs every statement of the client's role (log_statement = all)
// with the session's application name in each line's prefix
// ("%m [%p] %a: "). Marks are offsets in the log file; statementsSince()
// gives the statements of the client's sessions ("kavrel") logged after a
// mark, one entry per statement the server received, which for the QPSQL
// driver is one round trip each.
class ServerLog {
public:
    explicit ServerLog(QString path, QString applicationName = QStringLiteral("kavrel"));

    const QString& path() const { return m_path; }
    qint64 mark() const;
    QStringList statementsSince(qint64 mark) const;

    // What kind of statement a logged text is: PREPARE, EXECUTE, DEALLOCATE
    // or the first word of any other statement, upper case.
    static QString kind(const QString& statement);

private:
    QString m_path;
    QString m_applicationName;
};

} // namespace kavrel::bench
