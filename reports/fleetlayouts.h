#pragma once

#include "reportlayout.h"

#include "data/recordkinds.h"

#include <QList>

namespace kavrel::reports::layouts {

// The report layouts of the client, built in: users cannot change them and
// they are never read from or written to files. Each is named after its
// report and walks the report data source named in dataSource.
ReportLayout frReport1(); // main report: every vehicle of the group
// The current vehicle's records of one kind (frReportInspection, ...;
// recordreports.h).
ReportLayout recordReport(data::RecordKind kind);
ReportLayout frReportUsers(); // the users of the group

// The main report, the record reports in the kinds' order, the users report.
QList<ReportLayout> all();

} // namespace kavrel::reports::layouts
