#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "data/recordkinds.h"

#include <array>

#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;

namespace kavrel::data {
class DataModuleAuto;
class Dataset;
} // namespace kavrel::data

namespace kavrel::reports {
class QtReportPreviewer;
class ReportPreviewer;
} // namespace kavrel::reports

namespace kavrel::records {
class ImportWindows;
class QtImportWindows;
} // namespace kavrel::records

namespace kavrel::ui {
class ActionList;
class CommandRunner;
class DBDateTimePicker;
class DBEdit;
class DBGrid;
class Dialogs;
} // namespace kavrel::ui

namespace kavrel::app {

class DesktopServices;
class HtmlViewer;

// The main window: eight tabs over the vehicle grid. Every data field is a
// data-aware control bound to a data source of the data module; the window
// keeps no fleet data of its own. Controls carry their names as objectName.
class FormKavrel : public QWidget {
    Q_OBJECT

public:
    // All references must outlive the window.
    FormKavrel(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, DesktopServices& desktop,
        QWidget* parent = nullptr);
    ~FormKavrel() override;

    data::DataModuleAuto& dataModule() const { return m_dataModule; }
    ui::CommandRunner& runner() const { return *m_runner; }
    QAction* action(const QString& name) const;

    // Where reports are built and previewed: the progress and preview
    // windows by default. The previewer must outlive the window.
    void setReportPreviewer(reports::ReportPreviewer& previewer) { m_previewer = &previewer; }

    // Where a vehicle import asks for its file, shows its preview and its
    // progress: the desktop's windows by default. Must outlive the window.
    void setImportWindows(records::ImportWindows& windows) { m_importWindows = &windows; }

    // What a cancelled sign-in does: ends the application by default.
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

    // True from creation until the first activation starts the login.
    bool FirstLogin = true;
    // The address the running account command took from its window.
    QString EmailUser;

    // Window handlers.
    void FormCreate();
    void FormActivate();
    void PageControl1Change();
    void VehicleInspectionEnter();
    void VignetteEnter();
    void VehicleInsuranceEnter();
    void CascoInsuranceEnter();
    void AccessoryEnter();

    // Action handlers.
    void acAddAutoExecute();
    void acChangeAutoExecute();
    void acDeleteAutoExecute();
    void acReportExecute();
    void acAddInspectionExecute();
    void acModifyInspectionExecute();
    void acAddVignetteExecute();
    void acModifyVignetteExecute();
    void acAddInsuranceExecute();
    void acModifyInsuranceExecute();
    void acAddCascoExecute();
    void acModifyCascoExecute();
    void acAddAccessoryExecute();
    void acModifyAccessoryExecute();
    void acReportInspectionExecute();
    void acReportVignetteExecute();
    void acReportInsuranceExecute();
    void acReportCascoExecute();
    void acReportAccessoryExecute();
    void acAddUserExecute();
    void acDelUserExecute();
    void acReportUsersExecute();
    void acExportAutoExecute();
    void acImportAutoExecute();
    void acExportUsersExecute();

    // Vehicle fields and the vehicle grid change only for a superuser, and
    // the commands behind the superuser gate are enabled only for one; for
    // anyone else they say so in their tooltips.
    void updateSuperuserAccess();

protected:
    bool event(QEvent* event) override;

private:
    struct RecordTab;
    // The record tabs, one per kind in the kinds' order.
    static const std::array<RecordTab, data::recordKindCount>& recordTabs();

    void buildAutoTab(QWidget* page);
    void buildRecordTab(const RecordTab& tab);
    void buildUsersTab(QWidget* page);
    void buildAboutTab(QWidget* page);
    void createActions();
    // An entry of a grid's context menu, named name, running handler.
    QAction* addMenuAction(
        QWidget* grid, const char* name, const char* caption, void (FormKavrel::*handler)());
    enum class ButtonLook { Small, Large, Text };
    QWidget* addButton(QWidget* page, const QString& action, const QRect& geometry,
        ButtonLook look = ButtonLook::Small);
    void enterRecordTab(data::RecordKind kind);
    void focusChanged(QWidget* old, QWidget* now);
    void rememberCredentials();

    data::DataModuleAuto& m_dataModule;
    ui::Dialogs& m_dialogs;
    DesktopServices& m_desktop;
    std::unique_ptr<ui::CommandRunner> m_runner;
    std::function<void()> m_terminate;
    std::unique_ptr<reports::QtReportPreviewer> m_ownPreviewer;
    reports::ReportPreviewer* m_previewer;
    std::unique_ptr<records::QtImportWindows> m_ownImportWindows;
    records::ImportWindows* m_importWindows;

    QTabWidget* PageControl1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    ui::DBGrid* DBGridAuto = nullptr;
    ui::DBGrid* DBGridUsers = nullptr;
    HtmlViewer* HtmlViewer1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QList<QWidget*> m_vehicleControls;
    QList<QAction*> m_superuserActions;
    ui::ActionList* m_actionList = nullptr;
    // Per kind: the record tab's page and its first date picker.
    struct Entering {
        QWidget* page = nullptr;
        ui::DBDateTimePicker* firstDate = nullptr;
    };
    std::array<Entering, data::recordKindCount> m_recordTabs;
};

} // namespace kavrel::app
