#include "reportcommands.h"

#include "fleetlayouts.h"
#include "recordreports.h"
#include "reportpreparation.h"
#include "reportpreviewer.h"
#include "savedialog.h"

#include "data/datamoduleauto.h"
#include "data/field.h"

namespace kavrel::reports {

namespace {

// A registration number is the user's text: characters that would make the
// suggested name a path into another folder, or that file names cannot
// hold, are replaced so that the suggestion stays one file name.
QString fileNamePart(const QString& text)
{
    QString part = text;
    for (QChar& c : part) {
        if (c < u' ' || QStringView(u"\\/:*?\"<>|").contains(c))
            c = u'_';
    }
    return part;
}

struct PdfReport {
    const char* prefix; // followed by the registration number; none: a fixed name
    const char* fixedName;
    ReportLayout layout;
};

void writePdfReport(const PdfReport& report, data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    ReportPreviewer& previewer)
{
    if (!dataModule.zauto_table.isOpen())
        dataModule.zauto_table.open();
    // The suggested name is the vehicle's as shown; nothing is written
    // until the person chose the file, and only then what the report reads.
    const ReportLayout& layout = report.layout;
    dropUnchangedReportRows(layout, dataModule);
    const QString suggested = report.prefix ? QString::fromLatin1(report.prefix)
            + fileNamePart(
                dataModule.zauto_table.field(QStringLiteral("registration_number"))->asString())
            + QStringLiteral(".pdf")
                                            : QString::fromLatin1(report.fixedName);

    SaveDialog SaveDialog1(dialogs);
    SaveDialog1.setFileName(suggested);
    if (!SaveDialog1.execute())
        return;

    // The pages are built now, after the dialog closed, from the data as it
    // stands at this moment (settled by writeReportPdf), and each is
    // written while the next ones are laid out.
    writeReportPdf(layout, dataModule, previewer, SaveDialog1.fileName());
}

} // namespace

void acReportExecute(data::DataModuleAuto& dataModule, ReportPreviewer& previewer)
{
    const std::optional<PreparedReport> prepared
        = prepareReport(layouts::frReport1(), dataModule, previewer);
    if (prepared)
        previewer.preview(*prepared);
}

void acReportRecordExecute(data::RecordKind kind, data::DataModuleAuto& dataModule,
    ui::Dialogs& dialogs, ReportPreviewer& previewer)
{
    writePdfReport({ recordReport(kind).filePrefix, nullptr, layouts::recordReport(kind) },
        dataModule, dialogs, previewer);
}

void acReportInspectionExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer)
{
    acReportRecordExecute(data::RecordKind::Inspection, dataModule, dialogs, previewer);
}

void acReportVignetteExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer)
{
    acReportRecordExecute(data::RecordKind::Vignette, dataModule, dialogs, previewer);
}

void acReportInsuranceExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer)
{
    acReportRecordExecute(data::RecordKind::Insurance, dataModule, dialogs, previewer);
}

void acReportCascoExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer)
{
    acReportRecordExecute(data::RecordKind::Casco, dataModule, dialogs, previewer);
}

void acReportAccessoryExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer)
{
    acReportRecordExecute(data::RecordKind::Accessory, dataModule, dialogs, previewer);
}

void acReportUsersExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, ReportPreviewer& previewer)
{
    writePdfReport(
        { nullptr, "Users.pdf", layouts::frReportUsers() }, dataModule, dialogs, previewer);
}

} // namespace kavrel::reports
