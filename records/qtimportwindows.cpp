#include "qtimportwindows.h"

#include "importpreviewwindow.h"

#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace kavrel::records {

QtImportWindows::QtImportWindows(ui::Dialogs& dialogs, QWidget* parent)
    : m_dialogs(dialogs)
    , m_parent(parent)
{
}

QtImportWindows::~QtImportWindows() = default;

QString QtImportWindows::openFileName(const QString& filter)
{
    return m_dialogs.openFileName(filter);
}

bool QtImportWindows::confirm(const data::VehicleImport& plan)
{
    ImportPreviewWindow window(plan, m_parent);
    return window.exec() == QDialog::Accepted;
}

void QtImportWindows::writingStarted(int total)
{
    m_progress = std::make_unique<QProgressDialog>(m_parent);
    m_progress->setObjectName(QStringLiteral("ImportProgress"));
    m_progress->setWindowTitle(
        QCoreApplication::translate("kavrel::records::QtImportWindows", "Import Vehicles"));
    m_progress->setLabelText(
        QCoreApplication::translate("kavrel::records::QtImportWindows", "Adding the vehicles ..."));
    m_progress->setWindowModality(Qt::ApplicationModal);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    // Shown at once: while the rows are written no other command may
    // start, and the modal dialog takes the person's input from the first
    // batch on (a click elsewhere would run its statement inside the
    // import's transaction).
    m_progress->setMinimumDuration(0);
    m_progress->setRange(0, std::max(1, total));
    m_progress->setValue(0);
}

bool QtImportWindows::writingProgressed(int written, int total)
{
    if (!m_progress)
        return true;
    m_progress->setMaximum(std::max(1, total));
    // A modal progress dialog handles the events, its Cancel included.
    m_progress->setValue(std::min(written, m_progress->maximum()));
    return !m_progress->wasCanceled();
}

void QtImportWindows::writingEnded()
{
    m_progress.reset();
}

} // namespace kavrel::records
