#pragma once

#include "importwindows.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QProgressDialog;

namespace kavrel::records {

// The import's windows on the desktop: the open-file dialog, the preview
// (ImportPreviewWindow) and a progress dialog with Cancel, each modal over
// parent.
class QtImportWindows : public ImportWindows {
public:
    explicit QtImportWindows(QWidget* parent = nullptr);
    ~QtImportWindows() override;

    QString openFileName(const QString& filter) override;
    bool confirm(const data::VehicleImport& plan) override;
    void writingStarted(int total) override;
    bool writingProgressed(int written, int total) override;
    void writingEnded() override;

private:
    QPointer<QWidget> m_parent;
    std::unique_ptr<QProgressDialog> m_progress;
};

} // namespace kavrel::records
