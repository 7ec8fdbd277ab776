#pragma once

#include "reportlayout.h"

#include <QList>

namespace kavrel::reports::layouts {

// The seven report layouts of the client, built in: users cannot change
// them and they are never read from or written to files. Each is named after
// its report and walks the report data source named in dataSource.
ReportLayout frReport1(); // main report: every vehicle of the group
ReportLayout frReportInspection(); // the current vehicle's inspections
ReportLayout frReportVignette();
ReportLayout frReportInsurance();
ReportLayout frReportCasco();
ReportLayout frReportAccessory();
ReportLayout frReportUsers(); // the users of the group

QList<ReportLayout> all();

} // namespace kavrel::reports::layouts
