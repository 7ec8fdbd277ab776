/*
 * Samples time and resident memory as a report is built; buildStarted() must come first, since it
 * starts the clock and clears the samples.
 */
#include "progressrecorder.h"

#include "processmemory.h"

#include <QJsonObject>

namespace kavrel::bench {

void ProgressRecorder::buildStarted(const QString&)
{
    m_samples = {};
    m_nextTenth = 1;
    m_clock.start();
}

bool ProgressRecorder::buildProgressed(const reports::ReportEngine::Progress& progress)
{
    const bool done = progress.rowCount > 0 && progress.rows >= progress.rowCount;
    if (done || (progress.rowCount > 0 && progress.rows * 10 >= progress.rowCount * m_nextTenth)) {
        // Passes every tenth reached, so a jump makes one sample: 50 of 200 rows moves m_nextTenth
        // from 1 to 3.
        while (m_nextTenth <= 10 && progress.rows * 10 >= progress.rowCount * m_nextTenth)
            ++m_nextTenth;
        m_samples.append(QJsonObject { { QStringLiteral("pages"), progress.pages },
            { QStringLiteral("rows"), progress.rows },
            { QStringLiteral("ms"), m_clock.nsecsElapsed() / 1e6 },
            { QStringLiteral("residentKiB"), ProcessMemory::current().residentKiB } });
    }
    return true;
}

} // namespace kavrel::bench
