#pragma once

#include "preparedreport.h"

#include <QDate>

#include <optional>

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::reports {

class ReportPreviewer;
struct ReportLayout;

// Readies the rows a report is built from, as every cursor move does: a
// pending row of the dataset the layout walks, and for the vehicle reports
// of the vehicles (whose current row heads them and names their files), is
// posted when changed and discarded when not; rows that could not follow
// their master are read again. A report so never shows a row that is not
// stored. Throws UserError (a refused post: the command stops there).
void settleReportData(const ReportLayout& layout, data::DataModuleAuto& dataModule);

// Builds one of the client's layouts (fleetlayouts.h) from the data module
// as it stands now, with the report data source its layout names
// (frDBDataSetAuto, frDBDataSetInspection, ...), while the previewer shows
// the progress. Returns nothing when the person cancelled the build.
//
// The rows are readied first (settleReportData). The main report walks the
// vehicles and prints for each the newest row of every record table, read
// with one statement whatever the number of vehicles. No report moves a
// dataset: each stands afterwards on the row it stood on. Throws UserError
// (a database error, an unknown data source).
std::optional<PreparedReport> prepareReport(const ReportLayout& layout,
    data::DataModuleAuto& dataModule, ReportPreviewer& previewer,
    const QDate& today = QDate::currentDate());

} // namespace kavrel::reports
