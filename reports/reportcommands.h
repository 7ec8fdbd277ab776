#pragma once

#include "data/recordkinds.h"

namespace kavrel::data {
class DataModuleAuto;
}
namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::reports {

class ReportPreviewer;

// The report commands of the main window. None changes data or moves a
// dataset, except that a pending row they would read is first posted when
// changed and discarded when not, as every cursor move does. Errors (a
// database error, a file that cannot be written) are not caught: they travel
// as UserError to the standard error box.

// "Report": builds the main report (frReport1) from the data as it stands and
// shows it in the preview window; returns once the window is closed. A build
// cancelled in the progress window shows nothing.
void acReportExecute(data::DataModuleAuto& dataModule, ReportPreviewer& previewer);

// The PDF reports: suggest "<Kind> <registration number>.pdf" ("Users.pdf"
// for the users), ask for the file in the save dialog (".pdf" added to a
// name without extension), build the pages after the dialog closed, and
// write them, replacing an existing file. A cancelled dialog or build writes
// nothing; no message follows the writing.
void acReportRecordExecute(data::RecordKind kind, data::DataModuleAuto& dataModule,
    ui::Dialogs& dialogs, ReportPreviewer& previewer);
// The same for each kind, under the main window's names.
void acReportInspectionExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer);
void acReportVignetteExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer);
void acReportInsuranceExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer);
void acReportCascoExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer);
void acReportAccessoryExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer);
void acReportUsersExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer);

} // namespace kavrel::reports
