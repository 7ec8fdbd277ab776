#pragma once

#include "reportpreviewer.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QProgressDialog;

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::reports {

// The report engine's windows on the desktop: a progress dialog with Cancel
// while pages are built, and the modal preview window.
class QtReportPreviewer : public ReportPreviewer {
public:
    // The dialogs must outlive the previewer; the windows are shown over
    // parent.
    explicit QtReportPreviewer(ui::Dialogs& dialogs, QWidget* parent = nullptr);
    ~QtReportPreviewer() override;
    void setParent(QWidget* parent) { m_parent = parent; }

    void buildStarted(const QString& title) override;
    bool buildProgressed(const ReportEngine::Progress& progress) override;
    void buildEnded() override;
    bool takesInput() const override;
    void preview(const PreparedReport& report) override;

private:
    ui::Dialogs& m_dialogs;
    QPointer<QWidget> m_parent;
    std::unique_ptr<QProgressDialog> m_progress;
};

} // namespace kavrel::reports
