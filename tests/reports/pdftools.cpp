/*
 * Reads PDF documents back by running poppler's command-line tools and turning what they print
 * into Qt values. Every reader goes through run(), which blocks until the tool ends and throws
 * std::runtime_error on failure, so a reader only ever parses the output of a run that succeeded.
 */
#include "pdftools.h"

#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>

namespace kavrel::test {

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started; the message then has
    // nothing after "failed: ", as there is no error output to quote.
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
    // The final "-" sends the text to standard output, where run() collects it; UTF-8 is asked for
    // because run() decodes it so.
    arguments << QStringLiteral("-enc") << QStringLiteral("UTF-8") << path << QStringLiteral("-");
    // Only one trailing piece goes: "a\f\f", a page of text and a blank one, splits into "a", ""
    // and "" and still counts two pages.
    QStringList pages = run(QStringLiteral("pdftotext"), arguments).split(u'\f');
    // pdftotext ends every page with a form feed: the last piece is empty.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QList<PdfWord> pdfWords(const QString& path)
{
    const QString page = run(QStringLiteral("pdftotext"),
        { QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
            QStringLiteral("-") });
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re"));
    QList<PdfWord> words;
    for (const QRegularExpressionMatch& match : word.globalMatch(page)) {
        QString text = match.captured(5);
        // The ampersand comes last: "&amp;lt;" must end as the text "&lt;", and replaced first it
        // would go on to become "<".
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        words << PdfWord { text, QRectF(topLeft, bottomRight) };
    }
    return words;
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
