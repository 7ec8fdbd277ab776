/*
 * The constructor copies the source into one flat table, and fieldHandle and value then answer
 * from that copy alone, a handle being the field's index in m_fields.
 */
#include "snapshotreportsource.h"

#include "reportlayout.h"

#include "base/usererror.h"

#include <QCoreApplication>

namespace kavrel::reports {

SnapshotReportSource::SnapshotReportSource(const ReportLayout& layout, ReportSource& source)
{
    std::vector<int> handles;
    for (const Band& band : layout.bands) {
        for (const ReportObject& object : band.objects) {
            for (const TemplatePart& part : object.parts) {
                if (part.kind != TemplatePart::Kind::Field)
                    continue;
                const std::pair<QString, QString> field(part.dataset, part.field);
                if (std::find(m_fields.begin(), m_fields.end(), field) != m_fields.end())
                    continue;
                // handles and m_fields grow together, so one index means the same field in both.
                handles.push_back(source.fieldHandle(part.dataset, part.field));
                m_fields.push_back(field);
            }
        }
    }
    m_rowCount = source.rowCount();
    // One row more than the source has, for the title band: 3 rows of 2 fields make 8 values.
    m_values.reserve(size_t(m_rowCount + 1) * handles.size());
    for (int row = -1; row < m_rowCount; ++row) {
        source.setRow(row);
        for (const int handle : handles)
            m_values.push_back(source.value(handle));
    }
    // Leaves the source at the title band, not on its last row.
    source.setRow(-1);
}

int SnapshotReportSource::fieldHandle(const QString& dataset, const QString& field)
{
    const auto found
        = std::find(m_fields.begin(), m_fields.end(), std::pair<QString, QString>(dataset, field));
    if (found == m_fields.end())
        throw UserError(QCoreApplication::translate(
            "kavrel::reports::SnapshotReportSource", "The report has no copy of the field %1.%2.")
                            .arg(dataset, field));
    return int(found - m_fields.begin());
}

ReportValue SnapshotReportSource::value(int handle) const
{
    // Row -1 starts at index 0; with 2 fields, row 1 and handle 1 give (1 + 1) * 2 + 1 = 5.
    return m_values.at(size_t(m_row + 1) * m_fields.size() + size_t(handle));
}

} // namespace kavrel::reports
