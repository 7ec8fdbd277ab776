/*
 * Resolves template fields to handles once, then reads values through them for the row being
 * printed. fieldHandle decides where a field's value comes from, and value follows that decision
 * for the row last given to setRow. The decision is stored in the handle, so setLatestRecords has
 * to come before the fields of the record datasets are resolved.
 */
#include "datasetreportsource.h"

#include "base/usererror.h"
#include "data/datamoduleauto.h"
#include "data/dataset.h"

#include <QCoreApplication>

namespace kavrel::reports {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::reports::DatasetReportSource", text);
}

} // namespace

DatasetReportSource::DatasetReportSource(
    QString name, data::DataModuleAuto& module, data::Dataset& walked)
    : m_name(std::move(name))
    , m_module(module)
    , m_walked(walked)
{
}

DatasetReportSource::~DatasetReportSource() = default;

void DatasetReportSource::setLatestRecords(data::LatestRecords records)
{
    m_latest = std::move(records);
    // Stays negative when the walked dataset has no id_auto column; fieldHandle then leaves the
    // record datasets on their current row.
    m_vehicleColumn = m_walked.table().columnIndex(QStringLiteral("id_auto"));
}

data::Dataset* DatasetReportSource::datasetNamed(const QString& name) const
{
    for (data::Dataset* dataset : m_module.fleetDatasets()) {
        if (dataset->name() == name)
            return dataset;
    }
    return nullptr;
}

int DatasetReportSource::fieldHandle(const QString& datasetName, const QString& field)
{
    const data::Dataset* dataset = datasetNamed(datasetName);
    const int column = dataset ? dataset->table().columnIndex(field) : -1;
    if (column < 0)
        throw UserError(
            tr("The report data source %1 has no field %2.%3.").arg(m_name, datasetName, field));
    // The current row is the default; only the walked dataset and, with latest records set, the
    // record datasets get another origin.
    Handle handle { Handle::From::CurrentRow, dataset, column,
        dataset->table().columns.at(column).type };
    if (dataset == &m_walked)
        handle.from = Handle::From::WalkedRow;
    else if (m_latest && m_vehicleColumn >= 0) {
        for (const data::Dataset* records : m_module.recordDatasets()) {
            if (records == dataset)
                handle.from = Handle::From::LatestRecord;
        }
    }
    // A handle is a position in m_handles: the first field resolved gets 0, the next 1. Nothing is
    // removed, so handles stay valid as long as the source.
    m_handles.push_back(handle);
    return int(m_handles.size()) - 1;
}

int DatasetReportSource::rowCount() const
{
    return m_walked.recordCount();
}

void DatasetReportSource::setRow(int row)
{
    m_row = row;
}

ReportValue DatasetReportSource::value(int index) const
{
    const Handle& handle = m_handles.at(index);
    switch (handle.from) {
    case Handle::From::WalkedRow:
        // Before the first row (the report title band) the walked dataset
        // shows its current row, like every other dataset.
        if (m_row >= 0)
            return { m_walked.value(m_row, handle.column), handle.type };
        break;
    case Handle::From::LatestRecord: {
        const QVariant vehicle = m_row >= 0 ? m_walked.value(m_row, m_vehicleColumn)
                                            : m_walked.currentValue(m_vehicleColumn);
        // Without a vehicle, or without a record for it, the result is an empty value that still
        // carries the column's type.
        const QList<QVariant>* row
            = vehicle.isNull() ? nullptr : m_latest->row(*handle.dataset, vehicle.toLongLong());
        return { row ? row->at(handle.column) : QVariant(), handle.type };
    }
    case Handle::From::CurrentRow:
        break;
    }
    return { handle.dataset->currentValue(handle.column), handle.type };
}

} // namespace kavrel::reports
