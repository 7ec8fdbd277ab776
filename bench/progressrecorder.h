#pragma once

#include "reports/reportpreviewer.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace kavrel::bench {

// The report engine's windows in a measured session: no window at all, but
// a note of the time and the resident memory each tenth of the rows in.
class ProgressRecorder : public reports::ReportPreviewer {
public:
    void buildStarted(const QString& title) override;
    bool buildProgressed(const reports::ReportEngine::Progress& progress) override;
    void buildEnded() override { }
    void preview(const reports::PreparedReport&) override { }

    // [{ "pages", "rows", "ms", "residentKiB" }, ...]
    const QJsonArray& samples() const { return m_samples; }

private:
    QElapsedTimer m_clock;
    QJsonArray m_samples;
    int m_nextTenth = 1;
};

} // namespace kavrel::bench
