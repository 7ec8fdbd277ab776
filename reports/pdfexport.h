#pragma once

#include "preparedreport.h"
#include "textshaper.h"

#include <QString>

#include <functional>
#include <memory>

namespace kavrel::reports {

// Writes prepared reports as PDF documents: the report's paper size (A4
// portrait), fonts embedded, every page painted by ReportRenderer.
class PdfExport {
public:
    // Called after every page written with the number of pages written so
    // far; returning false stops the writing.
    using ProgressHandler = std::function<bool(int pages)>;

    // The resolution the pages are painted at, in dots per inch: the text
    // of a page shaped for it (TextShaper) is painted from its glyphs.
    static constexpr int resolution = 1200;

    // Writes every page of the report to path, creating the file or
    // replacing it without a question. The document goes to a temporary
    // file in the target folder first and replaces path only once it is
    // complete, so a failure never leaves a half-written file behind. Throws
    // UserError naming the file and the cause. Returns false, with path as
    // it was, when progress stopped the writing.
    bool exportTo(const PreparedReport& report, const QString& path,
        const ProgressHandler& progress = {}) const;

    // A document written one page at a time, on one thread, while the pages
    // are still being laid out: the temporary file is made when the document
    // starts and takes the place of path only on commit(). A document
    // destroyed before its commit removes its temporary file and leaves
    // path untouched. Every function throws UserError naming the file.
    class Document {
    public:
        // The title, paper size and text styles come from report, whose
        // pages are not written.
        Document(const PreparedReport& report, const QString& path);
        ~Document();
        Document(const Document&) = delete;
        Document& operator=(const Document&) = delete;

        // With the page's text shaped for the resolution, its glyphs are
        // painted as they are.
        void addPage(const PreparedReport::Page& page, const ShapedPage* shaped = nullptr);
        int pageCount() const;
        void commit();

    private:
        struct Private;
        std::unique_ptr<Private> d;
    };
};

} // namespace kavrel::reports
