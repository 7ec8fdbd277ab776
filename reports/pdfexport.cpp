/*
 * Writes a PDF through a chain of objects: the renderer paints with the painter on the PDF writer,
 * which writes into a save file. Document sets the chain up, begins painting at the first page, or
 * in commit when there was none, and takes it down before the file replaces the target. exportTo
 * runs a finished report through it. The renderer's errors are thrown again with the file's name.
 */
#include "pdfexport.h"

#include "reportrenderer.h"
#include "writerheap.h"

#include "base/usererror.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <optional>

namespace kavrel::reports {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::reports::PdfExport", text);
}

} // namespace

struct PdfExport::Document::Private {
    // header is a report without pages. Adding the styles in their order gives distinct styles the
    // indexes they have in report, which the text items refer to.
    Private(const PreparedReport& report, const QString& path)
        : header(report.title(), report.paperSize())
        , shown(QDir::toNativeSeparators(path))
        , file(path)
    {
        // The renderer needs the styles only; the pages come one by one.
        for (const ReportFont& style : report.styles())
            header.styleIndex(style);
    }

    UserError writeError(const QString& cause) const
    {
        return UserError(tr("Cannot write the file %1: %2").arg(shown, cause));
    }

    PreparedReport header;
    QString shown;
    // Members are destroyed in reverse order, so the painter goes before the writer and the writer
    // before the file it writes to.
    QSaveFile file;
    std::optional<QPdfWriter> writer;
    std::optional<ReportRenderer> renderer;
    QPainter painter;
    int pages = 0;
};

PdfExport::Document::Document(const PreparedReport& report, const QString& path)
    : d(std::make_unique<Private>(report, path))
{
    keepWriterBuffers();
    if (!d->file.open(QIODevice::WriteOnly))
        throw UserError(tr("Cannot create the file %1: %2").arg(d->shown, d->file.errorString()));
    d->writer.emplace(&d->file);
    d->writer->setResolution(resolution);
    d->writer->setCreator(
        QCoreApplication::translate("kavrel::reports::PdfExport", "Kavrel Alerts"));
    d->writer->setTitle(report.title());
    d->renderer.emplace(d->header);
}

PdfExport::Document::~Document()
{
    // Not committed: the painter lets go of the writer, and the temporary
    // file is removed when the save file goes.
    if (d->painter.isActive())
        d->painter.end();
    // After a successful commit the file is closed already and this does nothing.
    d->file.cancelWriting();
}

void PdfExport::Document::addPage(const PreparedReport::Page& page, const ShapedPage* shaped)
{
    try {
        if (d->pages == 0)
            d->renderer->begin(*d->writer, d->painter);
        d->renderer->printPage(page, *d->writer, d->painter, d->pages == 0, shaped);
    } catch (const UserError& error) {
        throw d->writeError(error.text());
    }
    // Counted only after the page was painted; a page that throws is not included.
    ++d->pages;
}

int PdfExport::Document::pageCount() const
{
    return d->pages;
}

void PdfExport::Document::commit()
{
    try {
        // Without any page the painting has not begun yet, and end needs it begun.
        if (d->pages == 0)
            d->renderer->begin(*d->writer, d->painter);
        d->renderer->end(d->painter);
    } catch (const UserError& error) {
        throw d->writeError(error.text());
    }
    // The writer still points to the file, so it goes before commit closes and renames it.
    d->writer.reset();
    if (d->file.error() != QFileDevice::NoError || !d->file.commit())
        throw d->writeError(d->file.errorString());
}

bool PdfExport::exportTo(
    const PreparedReport& report, const QString& path, const ProgressHandler& progress) const
{
    Document document(report, path);
    for (const PreparedReport::Page& page : report.pages()) {
        document.addPage(page);
        // Returning leaves the document uncommitted, and its destructor drops the temporary file.
        // This holds after the last page too: stopping at page 3 of 3 writes nothing to path.
        if (progress && !progress(document.pageCount()))
            return false;
    }
    document.commit();
    return true;
}

} // namespace kavrel::reports
