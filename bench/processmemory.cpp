/*
 * Reads this process's memory figures from Linux's /proc text files and resets the peak there; a
 * figure that cannot be read stays at -1.
 */
#include "processmemory.h"

#include <QFile>

namespace kavrel::bench {

namespace {

qint64 kibibytes(const QByteArray& line)
{
    // "VmRSS:	   12345 kB"
    const QList<QByteArray> parts = line.simplified().split(' ');
    // The example splits into "VmRSS:", "12345" and "kB", so the number is part 1. simplified()
    // first turns the tab and the run of blanks into single spaces.
    return parts.size() >= 2 ? parts.at(1).toLongLong() : -1;
}

} // namespace

ProcessMemory ProcessMemory::current()
{
    ProcessMemory memory;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    // /proc files report no size: read to the end, not up to a size.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:"))
            memory.residentKiB = kibibytes(line);
        else if (line.startsWith("VmHWM:"))
            memory.peakKiB = kibibytes(line);
    }
    return memory;
}

bool ProcessMemory::resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace kavrel::bench
