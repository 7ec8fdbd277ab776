#pragma once

#include <QString>

namespace kavrel::reports {

class PreparedReport;

// Writes prepared reports as PDF documents: the report's paper size (A4
// portrait), fonts embedded, every page painted by ReportRenderer.
class PdfExport {
public:
    // Writes every page of the report to path, creating the file or
    // replacing it without a question. The document goes to a temporary
    // file in the target folder first and replaces path only once it is
    // complete, so a failure never leaves a half-written file behind. Throws
    // UserError naming the file and the cause.
    void exportTo(const PreparedReport& report, const QString& path) const;
};

} // namespace kavrel::reports
