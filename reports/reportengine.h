#pragma once

#include "preparedreport.h"

#include <QDate>

#include <functional>
#include <optional>

namespace kavrel::reports {

class ReportSource;
struct ReportLayout;

// Fills a layout with data and gives the pages: the layout pass, separate
// from any output.
//
// The report title band prints once, at the top of the first page below the
// top margin; a master data band prints for every row of the source, in its
// order; a band that does not fit above the page footer starts the next page
// (later pages start directly with master data bands); the page footer
// prints at the bottom of every page with the page's number. Bands keep
// their heights: a text box wraps its text at its width, and lines that do
// not fit in its height are left out.
class ReportEngine {
public:
    struct Progress {
        int pages = 0; // pages finished so far
        int rows = 0; // rows printed so far
        int rowCount = 0; // rows of the data source
    };
    // Called after every finished page; returning false cancels the build.
    using ProgressHandler = std::function<bool(const Progress&)>;
    // Called with the report as filled so far and the index of the page
    // just finished, before the progress handler; the page no longer
    // changes, so a copy of it can be written while the next pages are
    // laid out. Its styles are complete from the first call on.
    using PageHandler = std::function<void(const PreparedReport& report, int page)>;

    // Fills the layout from the source; today is the current date the
    // templates print. Returns nothing when progress cancelled the build.
    // Throws UserError when a template names a field the source does not
    // have, and lets the source's errors through.
    static std::optional<PreparedReport> prepare(const ReportLayout& layout, ReportSource& source,
        const QDate& today, const ProgressHandler& progress = {},
        const PageHandler& pageFinished = {});
};

} // namespace kavrel::reports
