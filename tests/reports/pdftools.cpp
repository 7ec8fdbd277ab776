#include "pdftools.h"

#include <QProcess>

#include <stdexcept>

namespace kavrel::test {

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        throw std::runtime_error(QString(program + QStringLiteral(" failed: ")
            + QString::fromLocal8Bit(process.readAllStandardError()))
                                     .toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

QStringList pdfPages(const QString& path, bool layout)
{
    QStringList arguments;
    if (layout)
        arguments << QStringLiteral("-layout");
    arguments << QStringLiteral("-enc") << QStringLiteral("UTF-8") << path << QStringLiteral("-");
    QStringList pages = run(QStringLiteral("pdftotext"), arguments).split(u'\f');
    // pdftotext ends every page with a form feed: the last piece is empty.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QString pdfFonts(const QString& path)
{
    return run(QStringLiteral("pdffonts"), { path });
}

QString pdfInfo(const QString& path)
{
    return run(QStringLiteral("pdfinfo"), { path });
}

QString simplified(const QString& text)
{
    return text.simplified();
}

} // namespace kavrel::test
