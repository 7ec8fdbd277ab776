#include "reportpreparation.h"

#include "datasetreportsource.h"
#include "recordreports.h"
#include "reportengine.h"
#include "reportlayout.h"
#include "reportpreviewer.h"

#include "base/usererror.h"
#include "data/datamoduleauto.h"
#include "data/field.h"

#include <QCoreApplication>

namespace kavrel::reports {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::reports::prepareReport", text);
}

data::Dataset* walkedDataset(const QString& dataSource, data::DataModuleAuto& module)
{
    if (dataSource == QLatin1String("frDBDataSetAuto"))
        return &module.zauto_table;
    for (const data::RecordKind kind : data::recordKinds) {
        if (dataSource == QLatin1String(recordReport(kind).dataSource))
            return &module.records(kind);
    }
    if (dataSource == QLatin1String("frDBDataSetUsers"))
        return &module.zuser_table1;
    throw UserError(tr("There is no report data source %1.").arg(dataSource));
}

// Keeps the progress window up exactly as long as the build runs.
class Build {
public:
    Build(ReportPreviewer& previewer, const QString& title)
        : m_previewer(previewer)
    {
        m_previewer.buildStarted(title);
    }
    ~Build() { m_previewer.buildEnded(); }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

private:
    ReportPreviewer& m_previewer;
};

} // namespace

void settleReportData(const ReportLayout& layout, data::DataModuleAuto& dataModule)
{
    data::Dataset& walked = *walkedDataset(layout.dataSource, dataModule);
    if (!walked.isOpen())
        walked.open();
    data::Dataset& vehicles = dataModule.zauto_table;
    if ((&walked == &vehicles || walked.master() == &vehicles) && vehicles.isOpen())
        vehicles.checkBrowseMode();
    walked.checkBrowseMode();
}

std::optional<PreparedReport> prepareReport(const ReportLayout& layout,
    data::DataModuleAuto& dataModule, ReportPreviewer& previewer, const QDate& today)
{
    data::Dataset& walked = *walkedDataset(layout.dataSource, dataModule);
    settleReportData(layout, dataModule);
    const Build build(previewer, layout.title);
    DatasetReportSource source(layout.dataSource, dataModule, walked);
    if (&walked == &dataModule.zauto_table && !walked.isEmpty()) {
        QList<const data::Dataset*> records;
        for (const data::Dataset* dataset : dataModule.recordDatasets())
            records << dataset;
        source.setLatestRecords(data::LatestRecords::read(
            records, walked, dataModule.zgroup_table.field(QStringLiteral("id_group"))->value()));
    }
    return ReportEngine::prepare(
        layout, source, today, [&previewer](const ReportEngine::Progress& progress) {
            return previewer.buildProgressed(progress);
        });
}

} // namespace kavrel::reports
