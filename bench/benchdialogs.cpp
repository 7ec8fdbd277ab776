/*
 * Sends every dialog request through one helper that prints the box's kind and text and ends the
 * process; only an information text that is expected is stored and lets the client go on.
 */
#include "benchdialogs.h"

#include <cstdio>
#include <cstdlib>

namespace kavrel::bench {

namespace {

// Being noreturn, it explains why the file name methods have no return statement.
[[noreturn]] void fail(const char* box, const QString& text)
{
    std::fprintf(stderr, "kavrel-bench: the client showed %s: %s\n", box, qPrintable(text));
    std::fflush(stderr);
    std::exit(3);
}

} // namespace

void BenchDialogs::message(const QString& text)
{
    fail("a message", text);
}
void BenchDialogs::information(const QString& text)
{
    if (expectInformation) {
        lastInformation = text;
        return;
    }
    fail("an information box", text);
}
void BenchDialogs::error(const QString& text)
{
    fail("an error box", text);
}
QString BenchDialogs::saveFileName(const QString& suggestedPath, const QString&)
{
    fail("a save dialog", suggestedPath);
}
QString BenchDialogs::openFileName(const QString& filter)
{
    fail("an open dialog", filter);
}

} // namespace kavrel::bench
