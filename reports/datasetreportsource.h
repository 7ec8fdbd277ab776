#pragma once

#include "reportsource.h"

#include "data/latestrecords.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace kavrel::data {
class DataModuleAuto;
class Dataset;
} // namespace kavrel::data

namespace kavrel::reports {

// A report data source over the datasets of the data module
// (frDBDataSetAuto, frDBDataSetInspection, ...): it walks the rows of one
// dataset in the dataset's order, and a template field of any other dataset
// of the module gives that dataset's current row.
//
// The walk reads the rows by index and never moves a cursor: after a report
// every dataset stands on the row it stood on, and no linked dataset re-reads
// its rows. With latest records set (the main report walking the vehicles),
// the fields of the expiry record datasets give the newest record of the
// vehicle being printed instead of their current row.
class DatasetReportSource : public ReportSource {
public:
    // The module and the dataset must outlive the source.
    DatasetReportSource(QString name, data::DataModuleAuto& module, data::Dataset& walked);
    ~DatasetReportSource() override;

    const QString& name() const { return m_name; }
    data::Dataset& dataset() const { return m_walked; }

    // The newest record of every vehicle, read with one statement for all
    // the record tables (data::LatestRecords); for a source walking the vehicles.
    void setLatestRecords(data::LatestRecords records);

    int fieldHandle(const QString& dataset, const QString& field) override;
    int rowCount() const override;
    void setRow(int row) override;
    ReportValue value(int handle) const override;

private:
    struct Handle {
        enum class From { WalkedRow, CurrentRow, LatestRecord };
        From from;
        const data::Dataset* dataset;
        int column;
        data::FieldType type;
    };

    data::Dataset* datasetNamed(const QString& name) const;

    QString m_name;
    data::DataModuleAuto& m_module;
    data::Dataset& m_walked;
    std::optional<data::LatestRecords> m_latest;
    int m_vehicleColumn = -1;
    std::vector<Handle> m_handles;
    int m_row = -1;
};

} // namespace kavrel::reports
