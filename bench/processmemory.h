#pragma once

#include <QtGlobal>

namespace kavrel::bench {

// The memory this process holds, as Linux reports it in /proc/self/status.
// The benchmark runs on Linux only; elsewhere every figure is -1.
struct ProcessMemory {
    qint64 residentKiB = -1; // VmRSS: resident now
    qint64 peakKiB = -1; // VmHWM: the most resident since start or the last resetPeak()

    static ProcessMemory current();
    // Starts a new peak at the present resident size (clear_refs 5), so
    // that one phase's peak can be told from the phases before it. False
    // when the system cannot.
    static bool resetPeak();
};

} // namespace kavrel::bench
