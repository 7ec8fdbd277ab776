#pragma once

#include "reportvalue.h"

#include <QString>

namespace kavrel::reports {

// What the engine asks of the data while it fills a layout: the rows of the
// report's data source, walked in order, and the values of the fields that
// the templates name, as they stand while a row prints.
class ReportSource {
public:
    virtual ~ReportSource() = default;

    // A handle for a field of a named dataset, asked once per template
    // part before filling starts; throws UserError for a field that does
    // not exist.
    virtual int fieldHandle(const QString& dataset, const QString& field) = 0;
    // The number of rows of the data source.
    virtual int rowCount() const = 0;
    // Makes row (0 .. rowCount() - 1) the one that prints; -1 before the
    // first row, while the report title band prints.
    virtual void setRow(int row) = 0;
    // The value of a field while the current row prints.
    virtual ReportValue value(int handle) const = 0;
};

} // namespace kavrel::reports
