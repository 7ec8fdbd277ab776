#include "desktopservices.h"

#include <QDesktopServices>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

namespace kavrel::app {

bool QtDesktopServices::openUrl(const QString& address)
{
    // The address goes on as the page wrote it; the tolerant parser only
    // encodes what a URL cannot carry (blanks, for instance).
    return QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

bool QtDesktopServices::openDocument(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool QtDesktopServices::startProcess(const QString& program, const QString& argument)
{
    // A detached process shows its own window, gets a copy of our environment
    // and outlives us: we never wait for it. Its standard channels stay
    // unredirected, because redirecting them is what would make it inherit
    // handles of ours.
    QProcess process;
    process.setProgram(program);
    process.setArguments(argument.isEmpty() ? QStringList() : QStringList { argument });
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    return process.startDetached();
}

} // namespace kavrel::app
