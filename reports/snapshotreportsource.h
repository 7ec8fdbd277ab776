#pragma once

#include "reportsource.h"

#include <QList>
#include <QString>

#include <utility>
#include <vector>

namespace kavrel::reports {

struct ReportLayout;

// The values a layout prints, copied from another source before the layout
// is filled: every field its templates name, for every row and for the
// report title band (row -1). Filling a layout from the copy gives the same
// pages as filling it from the source, and needs nothing the source holds:
// the copy can be filled on another thread while the source (the data
// module and its connection) stays on its own.
class SnapshotReportSource : public ReportSource {
public:
    // Reads the source through once; throws what the source throws (a field
    // it does not have).
    SnapshotReportSource(const ReportLayout& layout, ReportSource& source);

    int fieldHandle(const QString& dataset, const QString& field) override;
    int rowCount() const override { return m_rowCount; }
    void setRow(int row) override { m_row = row; }
    ReportValue value(int handle) const override;

private:
    std::vector<std::pair<QString, QString>> m_fields; // dataset, field
    int m_rowCount = 0;
    std::vector<ReportValue> m_values; // row by row from row -1, a value per field
    int m_row = -1;
};

} // namespace kavrel::reports
