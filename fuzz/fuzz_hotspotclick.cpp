// libFuzzer target: the About page's link handler, on any link target.
//
// The input bytes are read as UTF-8 (malformed sequences become U+FFFD, as
// they would in a page Qt has read) and handed to HotSpotClick as the target,
// with a desktop that records its calls instead of launching anything. Each
// target is clicked twice: once with a desktop that accepts everything, and
// once with one that refuses everything, where starting a program must fail
// with UserError. After each click:
//
//   - the desktop got at most one call;
//   - an address went to the browser only when the upper-cased target holds
//     MAILTO:, HTTP:// or HTTPS://, and it went unchanged;
//   - a program was started only for an ".exe" name, with an argument of at
//     most 255 characters taken from the target just after its first blank
//     (or, when it has none, its first "?"); a refused start ends in
//     UserError naming the program;
//   - a document was opened only for a ".mid" or ".avi" name;
//   - the handler reported the link as handled exactly when the desktop
//     accepted the call, or, with no call, when the name is a ".wav" file;
//   - a local target (at most one character before its first colon, or a
//     "file:" address) never reaches the browser, and any other target never
//     starts a program or opens a document; an ".exe", ".mid" or ".avi" name
//     always gets its call.

#include "app/hotspotclick.h"
#include "app/htmlviewer.h"
#include "base/usererror.h"
#include "support/recordingdesktop.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using kavrel::app::HtmlViewer;
using kavrel::test::RecordingDesktop;

namespace {

constexpr qsizetype maxArgument = 255;

QApplication* application = nullptr;
HtmlViewer* viewer = nullptr;

[[noreturn]] void fail(const char* what, const QString& target)
{
    std::fprintf(
        stderr, "HotSpotClick: %s, for the target \"%s\"\n", what, target.toUtf8().constData());
    std::abort();
}

void require(bool condition, const char* what, const QString& target)
{
    if (!condition)
        fail(what, target);
}

// The extension of the file's own name, upper-cased: from the last dot after
// the last separator of any of the users' systems.
QString upperExtension(const QString& fullName)
{
    const qsizetype nameStart = std::max({ fullName.lastIndexOf(u'/'), fullName.lastIndexOf(u'\\'),
                                    fullName.lastIndexOf(u':') })
        + 1;
    const qsizetype dot = fullName.lastIndexOf(u'.');
    return dot >= nameStart ? fullName.mid(dot).toUpper() : QString();
}

// The name part of a local target: up to its first blank, or its first "?".
// Sets rest to what follows the separator.
QString namePart(const QString& target, QString& rest)
{
    qsizetype split = target.indexOf(u' ');
    if (split < 0)
        split = target.indexOf(u'?');
    if (split < 0) {
        rest.clear();
        return target;
    }
    rest = target.mid(split + 1);
    return target.left(split);
}

void click(const QString& target, bool accepting)
{
    RecordingDesktop desktop;
    desktop.result = accepting;
    bool handled = false;
    bool threw = false;
    QString errorText;
    try {
        handled = kavrel::app::HotSpotClick(*viewer, target, desktop);
    } catch (const kavrel::UserError& error) {
        threw = true;
        errorText = error.text();
    }

    const qsizetype calls
        = desktop.opened.size() + desktop.documents.size() + desktop.started.size();
    require(calls <= 1, "more than one desktop call", target);

    // A local target has at most one character before its first colon, or is
    // a file address anywhere in it.
    const QString upper = target.toUpper();
    const bool local = upper.indexOf(u':') < 2 || upper.contains(u"FILE:");
    const bool webOrMail
        = upper.contains(u"MAILTO:") || upper.contains(u"HTTP://") || upper.contains(u"HTTPS://");

    if (!local) {
        require(desktop.documents.isEmpty() && desktop.started.isEmpty(),
            "an address was opened as a local file", target);
        require(desktop.opened.size() == (webOrMail ? 1 : 0),
            webOrMail ? "a web or mail address was not opened"
                      : "an address without a web or mail scheme was opened",
            target);
        if (webOrMail)
            require(desktop.opened.first() == target, "the address was changed", target);
        require(!threw, "an error for an address", target);
        require(handled == (webOrMail && accepting), "wrong handled result for an address", target);
        return;
    }

    require(desktop.opened.isEmpty(), "a local file was opened as an address", target);
    QString rest;
    const QString fullName = viewer->expandFilename(namePart(target, rest));
    const QString extension = upperExtension(fullName);

    if (extension == u".EXE") {
        require(desktop.started.size() == 1, "an .exe file was not started", target);
        const QString expectedPrefix = fullName + QStringLiteral(" | ");
        const QString call = desktop.started.first();
        require(call.startsWith(expectedPrefix), "another program was started", target);
        const QString argument = call.mid(expectedPrefix.size());
        require(
            argument.size() <= maxArgument, "the argument is longer than 255 characters", target);
        require(argument == rest.left(maxArgument), "the argument is not the parameters", target);
        require(threw == !accepting, "a refused start did not end in an error", target);
        require(
            !threw || errorText.contains(fullName), "the error does not name the program", target);
        require(threw || handled, "a started program was not handled", target);
        return;
    }
    require(desktop.started.isEmpty(), "a program without the .exe extension was started", target);
    require(!threw, "an error without a program start", target);

    if (extension == u".MID" || extension == u".AVI") {
        require(desktop.documents.size() == 1, "a .mid or .avi file was not opened", target);
        require(desktop.documents.first() == fullName, "another document was opened", target);
        require(handled == accepting, "wrong handled result for a document", target);
        return;
    }
    require(desktop.documents.isEmpty(), "a document without a .mid or .avi extension was opened",
        target);
    require(handled == (extension == u".WAV"), "wrong handled result for a local file", target);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Qt's warnings about odd file names (a NUL inside, say) are expected
    // here and would only flood the fuzzer's output; fatal messages still abort.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", message.toUtf8().constData());
            std::abort();
        }
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to its argument count for its lifetime.
    static int argc = 1;
    static char name[] = "fuzz_hotspotclick";
    static char* argv[] = { name, nullptr };
    // Both live until the process ends: Qt must not be torn down by static
    // destructors after the fuzzer's exit.
    application = new QApplication(argc, argv);
    viewer = new HtmlViewer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString target
        = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    click(target, true);
    click(target, false);
    return 0;
}
