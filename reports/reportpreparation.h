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

// Builds one of the client's layouts (fleetlayouts.h) from the data module
// as it stands now, with the report data source its layout names
// (frDBDataSetAuto, frDBDataSetInspection, ...), while the previewer shows
// the progress. Returns nothing when the person cancelled the build.
//
// The main report walks the vehicles and prints for each the newest row of
// every record table, read with one statement whatever the number of
// vehicles. No report moves a dataset: each stands afterwards on the row it
// stood on. Throws data::Error (a database error, an unknown data source).
std::optional<PreparedReport> prepareReport(const ReportLayout& layout, data::DataModuleAuto& dataModule,
    ReportPreviewer& previewer, const QDate& today = QDate::currentDate());

} // namespace kavrel::reports
