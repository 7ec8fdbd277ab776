#include "pdfexport.h"

#include "preparedreport.h"
#include "reportrenderer.h"

#include "base/usererror.h"

#include <QCoreApplication>
#include <QDir>
#include <QPdfWriter>
#include <QSaveFile>

namespace kavrel::reports {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::reports::PdfExport", text);
}

} // namespace

void PdfExport::exportTo(const PreparedReport& report, const QString& path) const
{
    const QString shown = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw UserError(tr("Cannot create the file %1: %2").arg(shown, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setCreator(
            QCoreApplication::translate("kavrel::reports::PdfExport", "Kavrel Alerts"));
        writer.setTitle(report.title());
        try {
            ReportRenderer(report).print(writer);
        } catch (const UserError& error) {
            file.cancelWriting();
            throw UserError(tr("Cannot write the file %1: %2").arg(shown, error.text()));
        }
    }
    if (file.error() != QFileDevice::NoError || !file.commit())
        throw UserError(tr("Cannot write the file %1: %2").arg(shown, file.errorString()));
}

} // namespace kavrel::reports
