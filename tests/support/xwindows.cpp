/*
 * Reads window properties by starting xprop and parsing what it prints, and sends input through
 * xdotool. Each query starts a new process and blocks until it ends; nothing is cached, so two
 * calls can see different states. A missing property and a program that does not answer both come
 * back as an empty or zero result.
 */
#include "xwindows.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace kavrel::test::xwindows {

namespace {

// Waits at most ten seconds, then kills the process and returns an empty string, which callers
// treat like a missing property.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The output is decoded as UTF-8 below, so the program has to run in a UTF-8 locale whatever
    // the test's own environment sets.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        qWarning("xwindows: %s did not answer", qPrintable(program));
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString property(WId window, const char* name)
{
    return run(QStringLiteral("xprop"),
        { QStringLiteral("-notype"), QStringLiteral("-id"), QString::number(window),
            QString::fromLatin1(name) });
}

QString text(const QString& line)
{
    // NAME = "text", with xprop's escapes for quotes and backslashes.
    const qsizetype first = line.indexOf(u'"');
    // The last quote closes the text, so escaped quotes inside are kept: "a \"b\"" gives a "b".
    const qsizetype last = line.lastIndexOf(u'"');
    if (first < 0 || last <= first)
        return {};
    QString value = line.mid(first + 1, last - first - 1);
    value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return value;
}

} // namespace

QString title(WId window)
{
    return text(property(window, "_NET_WM_NAME"));
}

QStringList state(WId window)
{
    const QString line = property(window, "_NET_WM_STATE");
    const qsizetype equals = line.indexOf(u'=');
    // xprop prints no equals sign for a property the window lacks.
    if (equals < 0)
        return {};
    QStringList atoms;
    for (const QString& atom : line.mid(equals + 1).split(u',', Qt::SkipEmptyParts))
        atoms << atom.trimmed();
    return atoms;
}

QList<WId> stacking()
{
    const QString line = run(QStringLiteral("xprop"),
        { QStringLiteral("-notype"), QStringLiteral("-root"),
            QStringLiteral("_NET_CLIENT_LIST_STACKING") });
    QList<WId> windows;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto match = id.globalMatch(line); match.hasNext();)
        windows << WId(match.next().captured().toULongLong(nullptr, 16));
    return windows;
}

WId findByName(const QString& name)
{
    // The search starts at the bottom of the stack, so the lowest of several matches wins.
    for (WId window : stacking()) {
        if (text(property(window, "WM_NAME")) == name)
            return window;
    }
    return 0;
}

WId findByClass(const QString& name)
{
    for (WId window : stacking()) {
        // WM_CLASS(STRING) = "instance", "Class"
        const QString line = property(window, "WM_CLASS");
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        for (const QString& part : line.mid(equals + 1).split(u',')) {
            if (text(part) == name)
                return window;
        }
    }
    return 0;
}

bool activate(WId window)
{
    return xdotool({ QStringLiteral("windowactivate"), QString::number(window) });
}

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // The exit code means something only after a normal exit; a timeout or a failed start already
    // gives false.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace kavrel::test::xwindows
