#pragma once

#include "preparedreport.h"

#include <QDate>

#include <optional>

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::reports {

class ReportPreviewer;
class ReportSource;
struct ReportLayout;

// Readies the rows a report is built from, and no others: a pending row of
// the dataset the layout walks, and for the vehicle reports of the vehicles
// (whose current row heads them and names their files), is stored as its
// save command stores it (its stamps, its rules) when changed and
// discarded when not; the other datasets' pending rows stay pending; rows
// that could not follow their master are read again. A report so never
// shows a row that is not stored. Called only once the person asked for
// the report and chose where it goes. Throws UserError (a refused row: the
// command stops there).
void settleReportData(const ReportLayout& layout, data::DataModuleAuto& dataModule);
// Of those rows, drops only the pending ones nothing was typed into, and
// writes nothing: what a report's save dialog may do before the person
// chose the file.
void dropUnchangedReportRows(const ReportLayout& layout, data::DataModuleAuto& dataModule);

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
//
// The rows are read on the calling thread, the one of the data module's
// connection, and copied; the pages are laid out on a thread of their own
// while the calling thread keeps handling its windows' events (ReportJob).
std::optional<PreparedReport> prepareReport(const ReportLayout& layout,
    data::DataModuleAuto& dataModule, ReportPreviewer& previewer,
    const QDate& today = QDate::currentDate());

// Builds the layout as prepareReport does and writes it as PDF to path
// (PdfExport): each page is written while the next ones are laid out, on
// threads of their own, the progress window showing the pages written.
// Returns false when the person cancelled; path then stays as it was, as it
// does when an error is thrown (UserError).
bool writeReportPdf(const ReportLayout& layout, data::DataModuleAuto& dataModule,
    ReportPreviewer& previewer, const QString& path, const QDate& today = QDate::currentDate());

// The same from a source that may be read on another thread (values copied
// before, as SnapshotReportSource holds them); the previewer shows the
// progress, its build already started.
bool writeReportPdf(const ReportLayout& layout, ReportSource& source, ReportPreviewer& previewer,
    const QString& path, const QDate& today);

// Writes a prepared report as PDF to path on a thread of its own while the
// previewer shows the pages written; false when the person cancelled, path
// then as it was. Throws UserError.
bool writePdf(const PreparedReport& report, const QString& path, ReportPreviewer& previewer);

} // namespace kavrel::reports
