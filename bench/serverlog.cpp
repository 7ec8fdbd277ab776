/*
 * Takes the log's size in bytes as a mark, later reads on from that offset, and keeps the
 * statement text of lines whose prefix names the wanted application; kind() reduces such a text to
 * its first word.
 */
#include "serverlog.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kavrel::bench {

ServerLog::ServerLog(QString path, QString applicationName)
    : m_path(std::move(path))
    , m_applicationName(std::move(applicationName))
{
}

qint64 ServerLog::mark() const
{
    return QFileInfo(m_path).size();
}

QStringList ServerLog::statementsSince(qint64 mark) const
{
    QStringList statements;
    QFile file(m_path);
    // An unreadable log gives an empty list, just as no statements do.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(mark))
        return statements;
    // "2025-01-01 10:00:00.123 UTC [4242] kavrel: LOG:  statement: EXECUTE qpsqlpstmt_1 (5)"; the
    // extended protocol's "execute <name>:" lines count as well.
    static const QRegularExpression line(
        QStringLiteral(R"(^\S+ \S+ \S+ \[\d+\] (.*?): LOG:  (?:statement|execute [^:]*): (.*)$)"));
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        // Later lines of a multi-line statement lack the prefix, so it still counts once.
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch() && match.captured(1) == m_applicationName)
            statements << match.captured(2);
    }
    return statements;
}

QString ServerLog::kind(const QString& statement)
{
    const QString word = statement.section(u' ', 0, 0, QString::SectionSkipEmpty).toUpper();
    return word;
}

} // namespace kavrel::bench
