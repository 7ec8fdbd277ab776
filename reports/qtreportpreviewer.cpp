#include "qtreportpreviewer.h"

#include "reportpreviewwindow.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace kavrel::reports {

QtReportPreviewer::QtReportPreviewer(ui::Dialogs& dialogs, QWidget* parent)
    : m_dialogs(dialogs)
    , m_parent(parent)
{
}

QtReportPreviewer::~QtReportPreviewer() = default;

void QtReportPreviewer::buildStarted(const QString& title)
{
    // The dialog is a window of its own, owned here for the length of one
    // build; being application-modal, it keeps the main window still while
    // its Cancel button stays usable.
    m_progress = std::make_unique<QProgressDialog>();
    m_progress->setObjectName(QStringLiteral("ReportProgress"));
    m_progress->setWindowTitle(title);
    m_progress->setLabelText(QCoreApplication::translate(
        "kavrel::reports::QtReportPreviewer", "Building the pages ..."));
    m_progress->setWindowModality(Qt::ApplicationModal);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(400);
    m_progress->setRange(0, 1);
    // From here on the dialog measures the time: it shows itself once the
    // build has taken long enough.
    m_progress->setValue(0);
    if (m_parent)
        m_progress->move(m_parent->window()->geometry().center() - m_progress->rect().center());
}

bool QtReportPreviewer::buildProgressed(const ReportEngine::Progress& progress)
{
    if (!m_progress)
        return true;
    m_progress->setLabelText(
        QCoreApplication::translate("kavrel::reports::QtReportPreviewer", "Page %1 built")
            .arg(progress.pages));
    m_progress->setMaximum(qMax(1, progress.rowCount));
    // Setting the value shows the dialog when the build takes long. The
    // build runs in the background (ReportJob): the person's input waits
    // until the dialog shows, so no other command can start meanwhile, and
    // from then on the dialog, being modal, takes it alone.
    m_progress->setValue(qMin(progress.rows, m_progress->maximum()));
    return !m_progress->wasCanceled();
}

bool QtReportPreviewer::takesInput() const
{
    return m_progress && m_progress->isVisible();
}

void QtReportPreviewer::buildEnded()
{
    m_progress.reset();
}

void QtReportPreviewer::preview(const PreparedReport& report)
{
    ReportPreviewWindow window(report, m_dialogs, m_parent);
    window.setProgress(this);
    window.setWindowModality(Qt::ApplicationModal);
    window.exec();
}

} // namespace kavrel::reports
