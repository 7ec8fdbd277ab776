#pragma once

#include "preparedreport.h"

#include <QDialog>
#include <QList>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;

namespace kavrel::ui {
class Dialogs;
}

namespace kavrel::reports {

class PreviewPageView;
class ReportPreviewer;

// The preview window of a prepared report: zoom, open a saved prepared
// report, save (as a prepared report or as PDF), print, find text (every hit
// highlighted, stepping from one to the next), help and close. Shown
// modally by QtReportPreviewer. The save dialog, messages and errors go
// through the dialog interface; a failed action shows its error and the
// window stays open.
class ReportPreviewWindow : public QDialog {
    Q_OBJECT

public:
    // The dialogs must outlive the window.
    ReportPreviewWindow(PreparedReport report, ui::Dialogs& dialogs, QWidget* parent = nullptr);
    ~ReportPreviewWindow() override;

    const PreparedReport& report() const { return m_report; }
    // Where a PDF being written shows its progress, with Cancel; without
    // one the PDF is written while the window waits.
    void setProgress(ReportPreviewer* previewer) { m_progress = previewer; }
    PreviewPageView* pageView() const { return m_view; }
    QAction* action(const QString& name) const;

    // What the actions do once the person has chosen; each shows its own
    // error and returns false when it failed.
    // Shows the prepared report saved in the file instead of the current one.
    bool openFile(const QString& path);
    enum class SaveFormat { Prepared, Pdf };
    // Saves as PDF when the name ends in ".pdf", as a prepared report when
    // it ends in ".kvrp", otherwise in the format chosen in the dialog
    // (its extension added when the name has none). False when the write
    // failed (the error box shown) or the person cancelled the PDF's
    // progress; either way the file is as it was before.
    bool saveFile(const QString& path, SaveFormat chosen = SaveFormat::Prepared);
    // Prints the pages the printer's range asks for (all by default).
    bool print(QPrinter& printer);

    // Finds every occurrence of text, case-insensitively, and shows the
    // first; returns the number of hits.
    int find(const QString& text);
    void findNext();
    void findPrevious();
    const QList<PreparedReport::Hit>& hits() const { return m_hits; }
    int currentHit() const { return m_currentHit; }

    // The actions as the toolbar runs them: with the person's answers.
    void acOpenExecute();
    void acSaveExecute();
    void acPrintExecute();
    void acHelpExecute();

    static QString preparedReportExtension() { return QStringLiteral(".kvrp"); }

private:
    QAction* addAction(const QString& name, const QString& text, const QKeySequence& shortcut);
    void showReport();
    void showHit();
    void updatePageLabel();
    void zoomChosen(int index);
    void showZoom(qreal zoom);

    PreparedReport m_report;
    ui::Dialogs& m_dialogs;
    ReportPreviewer* m_progress = nullptr;
    PreviewPageView* m_view = nullptr;
    QComboBox* m_zoom = nullptr;
    QLineEdit* m_findText = nullptr;
    QLabel* m_findLabel = nullptr;
    QLabel* m_pageLabel = nullptr;
    QList<QAction*> m_actions;
    QList<PreparedReport::Hit> m_hits;
    int m_currentHit = -1;
    QString m_searched;
};

} // namespace kavrel::reports
