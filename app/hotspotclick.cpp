#include "hotspotclick.h"

#include "desktopservices.h"
#include "htmlviewer.h"

#include "base/usererror.h"

#include <QCoreApplication>

namespace kavrel::app {

namespace {

// Parameters of a local target are a single argument of limited length.
constexpr qsizetype maxParameterLength = 255;

// The extension from the last dot of the file's own name, with its dot; a dot
// in a folder name does not count.
QString extensionOf(const QString& fileName)
{
    for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
        const QChar c = fileName.at(i);
        if (c == u'.')
            return fileName.mid(i);
        if (c == u'/' || c == u'\\' || c == u':')
            break;
    }
    return QString();
}

QString cannotStart(const QString& program)
{
    return QCoreApplication::translate(
        "kavrel::app::HotSpotClick", "The program %1 could not be started.")
        .arg(program);
}

} // namespace

bool HotSpotClick(const HtmlViewer& sender, const QString& SRC, DesktopServices& desktop)
{
    bool handled = false;
    const QString upper = SRC.toUpper();
    // Positions counted from 1, 0 when absent.
    const qsizetype colon = upper.indexOf(u':') + 1;
    const qsizetype file = upper.indexOf(u"FILE:") + 1;

    if (colon <= 2 || file > 0) {
        // A local file: no scheme, a drive letter, or a file address.
        qsizetype split = SRC.indexOf(u' ');
        if (split < 0)
            split = SRC.indexOf(u'?');
        QString name = SRC;
        QString parameters;
        if (split >= 0) {
            parameters = SRC.mid(split + 1, maxParameterLength);
            name = SRC.left(split);
        }
        const QString fullName = sender.expandFilename(name);
        const QString extension = extensionOf(fullName).toUpper();
        if (extension == u".WAV") {
            // Sounds are not played; the link is simply taken.
            handled = true;
        } else if (extension == u".EXE") {
            if (!desktop.startProcess(fullName, parameters))
                throw UserError(cannotStart(fullName));
            handled = true;
        } else if (extension == u".MID" || extension == u".AVI") {
            handled = desktop.openDocument(fullName);
        }
    } else if (upper.contains(u"MAILTO:") || upper.contains(u"HTTP://")
        || upper.contains(u"HTTPS://")) {
        handled = desktop.openUrl(SRC);
    }
    return handled;
}

} // namespace kavrel::app
