#pragma once

#include "importwindows.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QProgressDialog;

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::records {

// The import's windows on the desktop: the open-file dialog (the dialogs'
// own), the preview (ImportPreviewWindow) and a progress dialog with Cancel,
// each modal over parent.
class QtImportWindows : public ImportWindows {
public:
    // The dialogs must outlive the windows.
    explicit QtImportWindows(ui::Dialogs& dialogs, QWidget* parent = nullptr);
    ~QtImportWindows() override;

    QString openFileName(const QString& filter) override;
    bool confirm(const data::VehicleImport& plan) override;
    void writingStarted(int total) override;
    bool writingProgressed(int written, int total) override;
    void writingEnded() override;

private:
    ui::Dialogs& m_dialogs;
    QPointer<QWidget> m_parent;
    std::unique_ptr<QProgressDialog> m_progress;
};

} // namespace kavrel::records
