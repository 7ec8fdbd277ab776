#pragma once

#include "reportengine.h"

#include <QString>

namespace kavrel::reports {

class PreparedReport;

// What the person sees of the report engine: the progress window while
// pages are built, with its Cancel button, and the preview window. Report
// commands receive it; the desktop uses QtReportPreviewer, tests a recording
// one.
class ReportPreviewer {
public:
    virtual ~ReportPreviewer() = default;

    // A build of the report of that title begins; the progress window may
    // show.
    virtual void buildStarted(const QString& title) = 0;
    // Called after every finished page; false when the person cancelled.
    virtual bool buildProgressed(const ReportEngine::Progress& progress) = 0;
    // The build ended (finished, cancelled or failed); the progress window
    // goes.
    virtual void buildEnded() = 0;
    // Whether the person can act on the progress window now (it shows);
    // until then a build running in the background takes no input.
    virtual bool takesInput() const { return false; }

    // Shows the pages in the preview window, modally; returns once the person
    // closed it.
    virtual void preview(const PreparedReport& report) = 0;
};

} // namespace kavrel::reports
