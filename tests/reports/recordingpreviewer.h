#pragma once

#include "reports/preparedreport.h"
#include "reports/reportpreviewer.h"

#include <QList>
#include <QStringList>

namespace kavrel::test {

// The report engine's windows, in tests: records the builds (title and every
// progress step) and keeps the reports that would have been previewed. The
// person can cancel a build once a number of pages is built.
class RecordingPreviewer : public reports::ReportPreviewer {
public:
    void buildStarted(const QString& title) override
    {
        builds << title;
        ++running;
    }
    bool buildProgressed(const reports::ReportEngine::Progress& progress) override
    {
        steps << progress;
        return cancelAfterPages < 0 || progress.pages < cancelAfterPages;
    }
    void buildEnded() override { --running; }
    void preview(const reports::PreparedReport& report) override { previewed << report; }

    QStringList builds;
    int running = 0;
    QList<reports::ReportEngine::Progress> steps;
    QList<reports::PreparedReport> previewed;
    int cancelAfterPages = -1; // -1: never
};

} // namespace kavrel::test
