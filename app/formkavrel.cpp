/*
 * Builds the main window, a tab control above the vehicle grid, and connects it to the data
 * module. Static tables describe fields, buttons and handlers, and the build methods turn them
 * into widgets. A command runs through the command runner into a small member handler, which
 * passes the data module on to the vehicle, record, user or report code. The first activation
 * opens the sign-in, and changes of the user's row then decide what stays editable. Construction
 * order matters: actions come before the buttons that look them up, and pages before FormCreate(),
 * which fills and selects About.
 */
#include "formkavrel.h"

#include "aboutpage.h"
#include "desktopservices.h"
#include "hotspotclick.h"
#include "htmlviewer.h"

#include "accounts/formlogin.h"
#include "accounts/qtaccountwindows.h"
#include "accounts/useradministration.h"
#include "base/usererror.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "data/secretstore.h"
#include "records/qtimportwindows.h"
#include "records/recordcommands.h"
#include "records/vehiclecommands.h"
#include "records/vehicletransfer.h"
#include "reports/qtreportpreviewer.h"
#include "reports/reportcommands.h"
#include "ui/actionlist.h"
#include "ui/commandrunner.h"
#include "ui/compacttabstyle.h"
#include "ui/dbdatetimepicker.h"
#include "ui/dbedit.h"
#include "ui/dbexpirytext.h"
#include "ui/dbgrid.h"
#include "ui/dbtext.h"
#include "ui/dialogs.h"
#include "ui/qtdialogs.h"
#include "ui/svgpicture.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavrel::app {

// One record tab: its kind, page, picture, fields, buttons and handlers.
struct FormKavrel::RecordTab {
    // Describes one field: date chooses a date picker over a text edit, field is the column it is
    // bound to, and name becomes the widget's object name. The label is only marked for
    // translation here and goes through tr() when the page is built.
    struct Control {
        const char* label;
        bool date;
        const char* name;
        const char* field;
        QRect geometry;
        // The rows of recordTabs() leave this out, so their labels start 16 pixels from the page's
        // left edge.
        int labelLeft = 16;
    };
    // One command of the tab. Its name is the key under which createActions() files the action and
    // by which buildRecordTab() asks for the button, so both read it from here.
    struct Action {
        const char* name;
        const char* caption;
        void (FormKavrel::*handler)();
    };
    // Selects the data source and, through data::indexOf(), the slot in m_recordTabs. That slot
    // does not depend on the tab's position in PageControl1.
    data::RecordKind kind;
    // Object name of the page and prefix for the names of its picture and its two text displays,
    // which keeps those names distinct between the tabs. Unlike the caption it is not translated.
    const char* page;
    const char* caption;
    void (FormKavrel::*enter)(); // runs when the focus enters the tab
    const char* picture;
    int pictureWidth;
    QList<Control> controls;
    Action addAction;
    // Only the top left corner: buildRecordTab() gives Add and Save a common size of 75 by 30,
    // while the report button brings its whole rectangle.
    QPoint addAt;
    Action saveAction;
    QPoint saveAt;
    Action reportAction;
    QRect reportGeometry;
};

namespace {

// File names are appended directly, so the prefix has to end with a slash.
const QString pictures = QStringLiteral(":/kavrel/pictures/");

QString text(const char* latin1)
{
    // Meant for the tables' object names, column names and file names. Captions go through tr()
    // instead.
    return QString::fromLatin1(latin1);
}

// Labels stand left of their field, level with it, wrapping within the room
// the field leaves them.
QLabel* fieldLabel(QWidget* page, const QString& caption, int left, const QRect& field)
{
    auto* label = new QLabel(caption, page);
    label->setWordWrap(true);
    // The label gets the room up to 8 pixels before the field, but at most 168. From 16, a field
    // at 120 leaves 120 - 16 - 8 = 96; a field at 208 would leave 184 and is cut to 168.
    const int width = std::min(field.left() - left - 8, 168);
    // The height follows from the wrapped text at this width, so word wrap and width have to be
    // settled first.
    const int height = label->heightForWidth(width);
    // Centres the label on the field's middle. For a field at 96 that is 23 high, a label 30 high
    // starts at 96 + 11 - 15 = 92.
    label->setGeometry(left, field.top() + field.height() / 2 - height / 2, width, height);
    return label;
}

// A date picker grows past its place when its date would not fit.
QRect fitted(QWidget* control, QRect geometry)
{
    // Only ever widens: a picker planned at 79 with a size hint of 95 becomes 95, and one with a
    // hint of 70 stays at 79. Other controls keep the table's geometry.
    if (qobject_cast<ui::DBDateTimePicker*>(control))
        geometry.setWidth(std::max(geometry.width(), control->sizeHint().width()));
    return geometry;
}

// Beside an expiry date's picker: how far the date is, in the room
// geometry leaves free of the controls around it, in a small face.
void addExpiryText(QWidget* picker, const QRect& geometry, int pixelSize, data::DataSource& source,
    const QString& field, data::Dataset& vehicles, ui::CommandRunner& runner)
{
    // The text becomes a sibling of the picker and takes its name from it, for example
    // DBDateTimePicker3Expiry. The picker must therefore already have its parent and its object
    // name.
    auto* label = new ui::DBExpiryText(source, field, vehicles, runner, picker->parentWidget());
    label->setObjectName(picker->objectName() + QStringLiteral("Expiry"));
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace

// The single description of the record tabs, read by createActions(), by the constructor when it
// builds the pages and by focusChanged(). The table is built at the first call and shared
// afterwards, so references to its entries stay valid.
const std::array<FormKavrel::RecordTab, data::recordKindCount>& FormKavrel::recordTabs()
{
    using data::RecordKind;
    // Each kind needs at least one date control, because entering its tab puts the focus on the
    // first one. Captions are stored untranslated, so creating the table does not tie them to a
    // language.
    static const auto tabs = data::perRecordKind<RecordTab>({
        { RecordKind::Inspection, "VehicleInspection", QT_TR_NOOP("Vehicle Inspection"),
            &FormKavrel::VehicleInspectionEnter, "inspection.svg", 266,
            { { QT_TR_NOOP("Vehicle inspection end date:"), true, "DBDateTimePicker3",
                  "date_inspection", { 208, 96, 79, 23 } },
                { QT_TR_NOOP("How many days before the due date to send notifications:"), false,
                    "DBEdit6", "days_before_inspection_expiration_date", { 208, 144, 80, 23 } } },
            { "acAddInspection", QT_TR_NOOP("Add"), &FormKavrel::acAddInspectionExecute },
            { 212, 40 },
            { "acModifyInspection", QT_TR_NOOP("Save"), &FormKavrel::acModifyInspectionExecute },
            { 212, 192 },
            { "acReportInspection", QT_TR_NOOP("Inspection Report"),
                &FormKavrel::acReportInspectionExecute },
            { 180, 256, 107, 25 } },
        { RecordKind::Vignette, "Vignette", QT_TR_NOOP("Vignette"), &FormKavrel::VignetteEnter,
            "vignette.svg", 304,
            { { QT_TR_NOOP("Vignette Expiration Date"), true, "DBDateTimePicker4", "date_vignette",
                  { 192, 96, 79, 23 } },
                { QT_TR_NOOP("How many days before the due date to send notifications:"), false,
                    "DBEdit7", "days_before_vignette_expiration_date", { 192, 144, 75, 23 } } },
            { "acAddVignette", QT_TR_NOOP("Add"), &FormKavrel::acAddVignetteExecute }, { 192, 40 },
            { "acModifyVignette", QT_TR_NOOP("Save"), &FormKavrel::acModifyVignetteExecute },
            { 192, 200 },
            { "acReportVignette", QT_TR_NOOP("Vignette Report"),
                &FormKavrel::acReportVignetteExecute },
            { 160, 264, 107, 25 } },
        { RecordKind::Insurance, "VehicleInsurance", QT_TR_NOOP("Vehicle Insurance"),
            &FormKavrel::VehicleInsuranceEnter, "insurance.svg", 245,
            { { QT_TR_NOOP("Vehicle insurance end date"), true, "DBDateTimePicker5",
                  "date_insurance", { 224, 56, 79, 23 } },
                { QT_TR_NOOP("How many days before the due date to send notifications:"), false,
                    "DBEdit8", "days_before_insurance_expiration_date", { 224, 96, 80, 23 } },
                { QT_TR_NOOP("Insurer name:"), false, "DBEdit9", "insurer", { 120, 137, 184, 23 } },
                { QT_TR_NOOP("Broker name:"), false, "DBEdit10", "broker", { 120, 174, 184, 23 } },
                { QT_TR_NOOP("Broker phone:"), false, "DBEdit11", "phone",
                    { 120, 216, 160, 23 } } },
            { "acAddInsurance", QT_TR_NOOP("Add"), &FormKavrel::acAddInsuranceExecute }, { 229, 8 },
            { "acModifyInsurance", QT_TR_NOOP("Save"), &FormKavrel::acModifyInsuranceExecute },
            { 229, 259 },
            { "acReportInsurance", QT_TR_NOOP("Insurance Report"),
                &FormKavrel::acReportInsuranceExecute },
            { 24, 264, 115, 25 } },
        { RecordKind::Casco, "CascoInsurance", QT_TR_NOOP("Casco Insurance"),
            &FormKavrel::CascoInsuranceEnter, "casco.svg", 296,
            { { QT_TR_NOOP("Vehicle casco end date"), true, "DBDateTimePicker6", "date_casco",
                  { 160, 56, 79, 23 } },
                { QT_TR_NOOP("How many days before the due date to send notifications:"), false,
                    "DBEdit12", "days_before_casco_expiration_date", { 200, 96, 80, 23 } },
                { QT_TR_NOOP("Insurer name:"), false, "DBEdit13", "insurer",
                    { 112, 135, 184, 23 } },
                { QT_TR_NOOP("Broker name:"), false, "DBEdit14", "broker", { 112, 174, 184, 23 } },
                { QT_TR_NOOP("Broker phone:"), false, "DBEdit15", "phone",
                    { 112, 216, 136, 23 } } },
            { "acAddCasco", QT_TR_NOOP("Add"), &FormKavrel::acAddCascoExecute }, { 221, 11 },
            { "acModifyCasco", QT_TR_NOOP("Save"), &FormKavrel::acModifyCascoExecute },
            { 221, 256 },
            { "acReportCasco", QT_TR_NOOP("Casco Report"), &FormKavrel::acReportCascoExecute },
            { 24, 256, 123, 25 } },
        { RecordKind::Accessory, "Accessory", QT_TR_NOOP("Accessory"), &FormKavrel::AccessoryEnter,
            "accessory.svg", 266,
            { { QT_TR_NOOP("Extinguisher Expiration Date"), true, "DBDateTimePicker7",
                  "date_extinguisher", { 192, 64, 79, 23 } },
                { QT_TR_NOOP("How many days before the due date to send notifications:"), false,
                    "DBEdit16", "days_before_expiration_extinguisher", { 192, 104, 80, 23 } },
                { QT_TR_NOOP("Kit Expiration Date"), true, "DBDateTimePicker8", "date_kit",
                    { 192, 160, 79, 23 } },
                { QT_TR_NOOP("How many days before the due date to send notifications:"), false,
                    "DBEdit17", "days_before_expiration_kit", { 192, 216, 80, 23 } } },
            { "acAddAccessory", QT_TR_NOOP("Add"), &FormKavrel::acAddAccessoryExecute },
            { 197, 16 },
            { "acModifyAccessory", QT_TR_NOOP("Save"), &FormKavrel::acModifyAccessoryExecute },
            { 196, 256 },
            { "acReportAccessory", QT_TR_NOOP("Accessory Report"),
                &FormKavrel::acReportAccessoryExecute },
            { 12, 261, 123, 25 } },
    });
    return tabs;
}

// The previewer and the import windows are created here and owned by the window. The command
// handlers use the plain pointers beside them, which start out pointing at these owned objects.
FormKavrel::FormKavrel(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs,
    DesktopServices& desktop, QWidget* parent)
    : QWidget(parent)
    , m_dataModule(dataModule)
    , m_dialogs(dialogs)
    , m_desktop(desktop)
    , m_runner(std::make_unique<ui::CommandRunner>(dialogs))
    , m_terminate([] { QCoreApplication::quit(); })
    , m_ownPreviewer(std::make_unique<reports::QtReportPreviewer>(dialogs, this))
    , m_previewer(m_ownPreviewer.get())
    , m_ownImportWindows(std::make_unique<records::QtImportWindows>(dialogs, this))
    , m_importWindows(m_ownImportWindows.get())
{
    setObjectName(QStringLiteral("FormKavrel"));
    setWindowTitle(ui::applicationTitle());
    resize(614, 545);
    // The window's pixel layout is made for a small dialog font; Arial, or
    // its metric twin Liberation Sans, keeps the texts in their places.
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    setFont(font);

    // Must precede the build methods: addButton() asks the action list for its actions by name.
    createActions();

    // Created without a parent; the splitter adopts it below, and with it the pages.
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The eight captions, in the window's font, all in sight at its width.
    PageControl1->tabBar()->setStyle(new ui::CompactTabStyle(PageControl1->tabBar()));
    auto* autoPage = new QWidget;
    autoPage->setObjectName(QStringLiteral("Auto"));
    PageControl1->addTab(autoPage, tr("Auto"));
    buildAutoTab(autoPage);

    // Places the record tabs between Auto and Users, in the order of the array.
    for (const RecordTab& tab : recordTabs())
        buildRecordTab(tab);

    auto* usersPage = new QWidget;
    usersPage->setObjectName(QStringLiteral("Users"));
    PageControl1->addTab(usersPage, tr("Users"));
    buildUsersTab(usersPage);

    auto* aboutPage = new QWidget;
    aboutPage->setObjectName(QStringLiteral("About"));
    PageControl1->addTab(aboutPage, tr("About"));
    buildAboutTab(aboutPage);

    // Also created without a parent and adopted by the splitter. It shows the same vehicle source
    // that the fields of the Auto tab edit.
    DBGridAuto = new ui::DBGrid(m_dataModule.dauto_table,
        { { QStringLiteral("registration_number"), tr("Registration Number"), 150 },
            { QStringLiteral("chassis_series"), tr("Chassis Series"), 200 },
            { QStringLiteral("date_register"), tr("Date Register"), 100 },
            { QStringLiteral("managed"), tr("Managed"), 400 } },
        *m_runner);
    DBGridAuto->setObjectName(QStringLiteral("DBGridAuto"));
    ui::showExpiryStatus(*DBGridAuto);
    // Listed with the Auto tab's fields so that updateSuperuserAccess() locks and unlocks all of
    // them together.
    m_vehicleControls << DBGridAuto;
    // The action is not collected in m_superuserActions, so exporting stays enabled whoever is
    // signed in, unlike the import below.
    addMenuAction(DBGridAuto, "acExportAuto", QT_TR_NOOP("Export Vehicles to CSV..."),
        &FormKavrel::acExportAutoExecute);
    m_superuserActions << addMenuAction(DBGridAuto, "acImportAuto",
        QT_TR_NOOP("Import Vehicles from CSV..."), &FormKavrel::acImportAutoExecute);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(4);
    // Neither the tabs nor the grid can be dragged down to nothing.
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(PageControl1);
    Splitter1->addWidget(DBGridAuto);
    // With stretch 0 for the tabs and 1 for the grid, extra height goes to the grid when the
    // window grows. The pages place their fields at fixed positions and gain nothing from more
    // room.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // 332 for the tabs, 209 for the grid and 4 for the handle add up to the window's initial
    // height of 545.
    Splitter1->setSizes({ 332, 209 });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);

    // Connected only after the pages are added, so adding them does not move the datasets. The
    // switch to About in FormCreate() comes later and does run the handler.
    connect(PageControl1, &QTabWidget::currentChanged, this,
        [this] { m_runner->run([this] { PageControl1Change(); }); });
    // This signal reports focus changes of the whole application, so the slot has to sort out
    // those of other windows itself.
    connect(qApp, &QApplication::focusChanged, this, &FormKavrel::focusChanged);
    // From the sign-in on, and whenever the user's row changes.
    for (const auto signal : { &data::Dataset::currentChanged, &data::Dataset::reset })
        connect(&m_dataModule.zuser_table, signal, this, &FormKavrel::updateSuperuserAccess);
    connect(&m_dataModule.zuser_table, &data::Dataset::rowChanged, this,
        &FormKavrel::updateSuperuserAccess);

    // Needs HtmlViewer1, Memo1 and the page named About, so it comes after all pages are built.
    FormCreate();
    // Sets the starting state by hand; from here on the signals connected above keep it current.
    updateSuperuserAccess();
}

FormKavrel::~FormKavrel()
{
    // QWidget's destructor closes the window, which moves the focus and emits
    // focusChanged after this class's members are gone: stop listening first.
    disconnect(qApp, &QApplication::focusChanged, this, &FormKavrel::focusChanged);
}

// Finds what createActions() filed in the list. The actions in the grids' context menus are not
// among them, since addMenuAction() makes those as plain children of their grid.
QAction* FormKavrel::action(const QString& name) const
{
    return m_actionList->action(name);
}

// Fills the action list from a local table, with the record tabs' actions inserted at the row
// without a name. Seven named rows and three actions for each of five kinds make 22 actions.
void FormKavrel::createActions()
{
    m_actionList = new ui::ActionList(*m_runner, this);
    // Superuser only: the commands that pass the superuser gate first.
    const struct {
        const char* name;
        const char* caption;
        const char* icon;
        void (FormKavrel::*handler)();
        // Decides whether the action is collected for updateSuperuserAccess(), which enables or
        // disables it. It does not replace the check inside the command.
        bool superuserOnly;
    } actions[] = {
        { "acAddAuto", QT_TR_NOOP("Add Auto"), "add-auto.svg", &FormKavrel::acAddAutoExecute,
            true },
        { "acChangeAuto", QT_TR_NOOP("Modify Auto"), "modify-auto.svg",
            &FormKavrel::acChangeAutoExecute, true },
        { "acDeleteAuto", QT_TR_NOOP("Delete Auto"), "delete-auto.svg",
            &FormKavrel::acDeleteAutoExecute, true },
        { "acReport", QT_TR_NOOP("Report"), "report.svg", &FormKavrel::acReportExecute, false },
        { nullptr, nullptr, nullptr, nullptr, false }, // the record tabs' actions
        { "acAddUser", QT_TR_NOOP("Add User"), "add-user.svg", &FormKavrel::acAddUserExecute,
            true },
        { "acDelUser", QT_TR_NOOP("Delete User"), "delete-user.svg", &FormKavrel::acDelUserExecute,
            true },
        { "acReportUsers", QT_TR_NOOP("Users Report"), "report.svg",
            &FormKavrel::acReportUsersExecute, false },
    };
    // Turns a table row into an action. The member pointer is captured by value, because the local
    // table is gone by the time the action is triggered.
    const auto add = [this](const char* name, const char* caption, const char* icon,
                         void (FormKavrel::*handler)()) {
        return m_actionList->add(
            text(name), tr(caption), [this, handler] { (this->*handler)(); },
            pictures + text(icon));
    };
    for (const auto& entry : actions) {
        // A row without a name is the placeholder; it falls through to the loops below instead of
        // creating an action.
        if (entry.name) {
            QAction* action = add(entry.name, entry.caption, entry.icon, entry.handler);
            if (entry.superuserOnly)
                m_superuserActions << action;
            continue;
        }
        // Add and Save of every kind, then the kinds' reports.
        for (const RecordTab& tab : recordTabs()) {
            // The returned actions are not collected, so Add and Save of the record tabs stay
            // enabled whatever the superuser flag says.
            add(tab.addAction.name, tab.addAction.caption, "add.svg", tab.addAction.handler);
            add(tab.saveAction.name, tab.saveAction.caption, "save.svg", tab.saveAction.handler);
        }
        for (const RecordTab& tab : recordTabs()) {
            add(tab.reportAction.name, tab.reportAction.caption, "report.svg",
                tab.reportAction.handler);
        }
    }
}

// Creates an action owned by the grid and returns it, so the caller can also add it to
// m_superuserActions.
QAction* FormKavrel::addMenuAction(
    QWidget* grid, const char* name, const char* caption, void (FormKavrel::*handler)())
{
    // A grid's context menu holds its own actions, run as the buttons' are.
    auto* menuAction = new QAction(tr(caption), grid);
    menuAction->setObjectName(text(name));
    connect(menuAction, &QAction::triggered, this,
        [this, handler] { m_runner->run([this, handler] { (this->*handler)(); }); });
    // With this policy the grid builds its context menu from the actions added to it. Setting it
    // again for a second action, as happens for DBGridAuto, changes nothing.
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid->addAction(menuAction);
    return menuAction;
}

// Makes the button for an existing action and names it after it, for example ButtonacAddAuto. Text
// shows the caption alone, Large a flat button with a 32 pixel icon, and otherwise a 16 pixel icon
// stands beside the caption.
QWidget* FormKavrel::addButton(
    QWidget* page, const QString& actionName, const QRect& geometry, ButtonLook look)
{
    QToolButton* button
        = m_actionList->toolButton(QStringLiteral("Button") + actionName, actionName, page);
    button->setToolButtonStyle(
        look == ButtonLook::Text ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    button->setIconSize(look == ButtonLook::Large ? QSize(32, 32) : QSize(16, 16));
    button->setAutoRaise(look == ButtonLook::Large);
    // Holds only where no layout manages the button. The command bar passes an empty rectangle,
    // because its layout sets the place.
    button->setGeometry(geometry);
    return button;
}

// Places the vehicle fields at fixed positions and the command bar through a layout. The layout
// knows only the bar, so resizing the tab moves the bar and leaves the fields where they are.
void FormKavrel::buildAutoTab(QWidget* page)
{
    data::DataSource& source = m_dataModule.dauto_table;
    const struct {
        const char* label;
        bool date;
        const char* name;
        const char* field;
        QRect geometry;
        // Given in every row here, as the tab has two label columns: 35 for most fields and 288
        // for Managed.
        int labelLeft;
    } fields[] = {
        { QT_TR_NOOP("Registration Number:"), false, "DBEdit1", "registration_number",
            { 160, 16, 160, 23 }, 35 },
        { QT_TR_NOOP("Chassis Series:"), false, "DBEdit2", "chassis_series", { 128, 48, 192, 23 },
            35 },
        { QT_TR_NOOP("Warranty Expiration Date:"), true, "DBDateTimePicker1",
            "warranty_expiration_date", { 186, 78, 79, 23 }, 35 },
        { QT_TR_NOOP("Days Before Expiration Date:"), false, "DBEdit3",
            "days_before_warranty_expiration_date", { 192, 111, 72, 23 }, 35 },
        { QT_TR_NOOP("Lease Expiration Date:"), true, "DBDateTimePicker2", "lease_expiration_date",
            { 186, 150, 79, 23 }, 35 },
        { QT_TR_NOOP("Days Before Lease Expiration Date:"), false, "DBEdit4",
            "days_before_lease_expiration_date", { 224, 216, 41, 23 }, 35 },
        { QT_TR_NOOP("Managed:"), false, "DBEdit5", "managed", { 352, 216, 152, 23 }, 288 },
    };
    // Keeps the controls by object name for the keyboard order below, which differs from the order
    // of the table.
    QHash<QString, QWidget*> controls;
    for (const auto& entry : fields) {
        QWidget* control;
        if (entry.date) {
            control = new ui::DBDateTimePicker(source, text(entry.field), *m_runner, page);
        } else {
            control = new ui::DBEdit(source, text(entry.field), *m_runner, page);
        }
        control->setObjectName(text(entry.name));
        // The control may become wider than planned, while its label is still aligned with the
        // planned rectangle.
        control->setGeometry(fitted(control, entry.geometry));
        fieldLabel(page, tr(entry.label), entry.labelLeft, entry.geometry);
        // Right of the picker, up to the text at the tab's right, in up to
        // three lines: the field below leaves no room under it.
        if (entry.date) {
            const QRect at = control->geometry();
            const int left = at.right() + 6;
            // A picker at 186 that is 79 wide ends at 264, so the text starts at 270 and gets 324
            // - 270 = 54. A wider picker leaves less, but never under 40. For a picker at 78, 23
            // high, the middle is 89, so the text covers 71 to 106 and ends before the next field
            // at 111.
            addExpiryText(control, { left, at.center().y() - 18, std::max(324 - left, 40), 36 }, 10,
                source, text(entry.field), source.dataset(), *m_runner);
        }
        controls.insert(text(entry.name), control);
        // Puts the field under the superuser check: updateSuperuserAccess() makes it read-only for
        // everybody else.
        m_vehicleControls << control;
    }

    auto* info = new QLabel(page);
    info->setObjectName(QStringLiteral("Label8"));
    // Starts at 328, just right of the limit of 324 used for the expiry texts.
    info->setGeometry(328, 8, 271, 198);
    info->setWordWrap(true);
    info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    info->setFont(font);
    info->setText(
        tr("This program generates email alerts when it expires: vignette, vehicle inspection, "
           "vehicle "
           "insurance, casco insurance, medical kit, extinguisher, car warranty, leasing contract.")
        + QStringLiteral("\n\n")
        + tr("The data is recorded in the cloud on a PostgreSql server and it generates alerts to "
             "meet the "
             "conditions without the need to start the application. With an email address and a "
             "password, you "
             "can manage data anywhere and add users with specific rights."));

    // Stays a direct child of the page at a fixed place and does not take part in the command
    // bar's layout.
    QWidget* report
        = addButton(page, QStringLiteral("acReport"), { 520, 216, 75, 25 }, ButtonLook::Text);

    auto* panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("Panel2"));
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    QWidget* add = addButton(panel, QStringLiteral("acAddAuto"), {}, ButtonLook::Large);
    QWidget* remove = addButton(panel, QStringLiteral("acDeleteAuto"), {}, ButtonLook::Large);
    QWidget* change = addButton(panel, QStringLiteral("acChangeAuto"), {}, ButtonLook::Large);
    // 207, 207 and 215 wide where the tab has the room; narrower, they share it.
    add->setMaximumWidth(207);
    remove->setMaximumWidth(207);
    change->setMaximumWidth(215);
    for (QWidget* button : { add, remove, change }) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFixedHeight(50);
    }
    panelLayout->addWidget(add);
    panelLayout->addWidget(remove);
    // The stretch separates Modify from the other two and keeps it at the right end of the bar.
    panelLayout->addStretch(1);
    panelLayout->addWidget(change);
    // The command bar fills the bottom of the tab, 50 high.
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // The space above the bar belongs to the fields placed by hand; the stretch pushes the bar
    // below it.
    pageLayout->addStretch();
    pageLayout->addWidget(panel);
    panel->setFixedHeight(50);

    // Keyboard order: the fields, the command bar, the report button.
    const QList<QWidget*> order
        = { controls.value(QStringLiteral("DBEdit1")), controls.value(QStringLiteral("DBEdit2")),
              controls.value(QStringLiteral("DBDateTimePicker1")),
              controls.value(QStringLiteral("DBDateTimePicker2")),
              controls.value(QStringLiteral("DBEdit3")), controls.value(QStringLiteral("DBEdit4")),
              controls.value(QStringLiteral("DBEdit5")), add, remove, change, report };
    // Lets the buttons take the focus by click as well as by the Tab key.
    for (QWidget* button : { add, remove, change, report })
        button->setFocusPolicy(Qt::StrongFocus);
    // setTabOrder() links one pair at a time, so eleven widgets need ten calls, each starting
    // where the previous one ended. The names looked up above must match the table, or the pair
    // would contain a null pointer.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

// Builds one page from its table entry and files it in m_recordTabs, which focusChanged() and
// enterRecordTab() read later. Fields, labels and buttons have fixed positions; only the picture
// is held by a layout.
void FormKavrel::buildRecordTab(const RecordTab& tab)
{
    auto* page = new QWidget;
    page->setObjectName(text(tab.page));
    PageControl1->addTab(page, tr(tab.caption));
    data::DataSource& source = m_dataModule.recordSource(tab.kind);

    auto* picture = new ui::SvgPicture(pictures + text(tab.picture), page);
    picture->setObjectName(text(tab.page) + QStringLiteral("Picture"));
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch keeps the picture at the right edge whatever the width of the page.
    pageLayout->addStretch();
    pageLayout->addWidget(picture);
    picture->setFixedWidth(tab.pictureWidth);
    // Puts the picture behind its siblings, so that in a narrow window it cannot cover the fields.
    picture->lower();

    auto* modifiedBy = new QLabel(tr("Modified by:"), page);
    modifiedBy->move(16, 16);
    modifiedBy->adjustSize();
    // This text and the one after on: are bound to the record source like the fields, so they
    // follow the record shown.
    auto* user = new ui::DBText(source, QStringLiteral("guser"), *m_runner, page);
    user->setObjectName(text(tab.page) + QStringLiteral("guser"));
    user->move(88, 16);
    auto* on = new QLabel(tr("on:"), page);
    on->move(16, 40);
    on->adjustSize();
    auto* changed = new ui::DBText(source, QStringLiteral("date_change"), *m_runner, page);
    changed->setObjectName(text(tab.page) + QStringLiteral("date_change"));
    changed->move(48, 40);

    ui::DBDateTimePicker* firstDate = nullptr;
    for (const RecordTab::Control& entry : tab.controls) {
        QWidget* control;
        if (entry.date) {
            auto* picker = new ui::DBDateTimePicker(source, text(entry.field), *m_runner, page);
            // Remembers the first picker in table order as the tab's focus target. Accessory has
            // two dates, and DBDateTimePicker7 is the one kept.
            if (!firstDate)
                firstDate = picker;
            control = picker;
        } else {
            control = new ui::DBEdit(source, text(entry.field), *m_runner, page);
        }
        control->setObjectName(text(entry.name));
        control->setGeometry(fitted(control, entry.geometry));
        fieldLabel(page, tr(entry.label), entry.labelLeft, entry.geometry);
        // Under the picker, in the room before the next field.
        if (entry.date) {
            const QRect at = control->geometry();
            // A picker at 56 that is 23 high ends at 78, so the text takes 79 to 93 and clears the
            // next field at 96. The vehicles come from zauto_table here, because this tab's source
            // holds records and not vehicles.
            addExpiryText(control, { at.left(), at.bottom() + 1, 150, 15 }, 11, source,
                text(entry.field), m_dataModule.zauto_table, *m_runner);
        }
    }
    addButton(page, text(tab.addAction.name), { tab.addAt, QSize(75, 30) });
    addButton(page, text(tab.saveAction.name), { tab.saveAt, QSize(75, 30) });
    addButton(page, text(tab.reportAction.name), tab.reportGeometry, ButtonLook::Text);
    // Filed by kind, not by tab position, so readers must use data::indexOf() as well.
    m_recordTabs[data::indexOf(tab.kind)] = { page, firstDate };
}

// Shows the users in a grid with the commands beside it. The grid is 496 wide and the buttons
// start at 504, which leaves a gap of 8.
void FormKavrel::buildUsersTab(QWidget* page)
{
    DBGridUsers = new ui::DBGrid(m_dataModule.duser_table1,
        { { QStringLiteral("email"), tr("Email"), 200 },
            { QStringLiteral("data_register"), tr("Data Register"), 100 },
            { QStringLiteral("confirmed"), tr("Confirmed"), 0 },
            { QStringLiteral("superuser"), tr("Superuser"), 0 } },
        *m_runner, page);
    DBGridUsers->setObjectName(QStringLiteral("DBGridUsers"));
    // Read-only for everyone and not in m_vehicleControls, so updateSuperuserAccess() never
    // unlocks it. Users are added and deleted through the commands at its side.
    DBGridUsers->setGridReadOnly(true);
    addMenuAction(DBGridUsers, "acExportUsers", QT_TR_NOOP("Export Users to CSV..."),
        &FormKavrel::acExportUsersExecute);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DBGridUsers);
    layout->addStretch();
    DBGridUsers->setFixedWidth(496);
    addButton(page, QStringLiteral("acAddUser"), { 504, 48, 96, 30 });
    addButton(page, QStringLiteral("acDelUser"), { 504, 120, 96, 30 });
    addButton(page, QStringLiteral("acReportUsers"), { 504, 192, 96, 25 }, ButtonLook::Text);
}

void FormKavrel::buildAboutTab(QWidget* page)
{
    HtmlViewer1 = new HtmlViewer(page);
    HtmlViewer1->setObjectName(QStringLiteral("HtmlViewer1"));
    // A program that cannot be started is reported; the link then counts as handled.
    HtmlViewer1->setLinkHandler([this](const QString& source) {
        bool handled = true;
        // handled and source are captured by reference, so the command has to finish before this
        // function returns the result.
        m_runner->run([&] { handled = HotSpotClick(*HtmlViewer1, source, m_desktop); });
        return handled;
    });
    // Serves as storage only: FormCreate() reads the page source back from it. As a child of the
    // viewer it is deleted together with it.
    Memo1 = new QPlainTextEdit(HtmlViewer1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVisible(false);
    Memo1->setPlainText(aboutPageSource().join(u'\n'));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HtmlViewer1);
}

// Sets the state before sign-in: the page source is loaded, the login is marked as due and About
// is in front. The login itself waits for the window's first activation.
void FormKavrel::FormCreate()
{
    HtmlViewer1->loadDocument(Memo1->toPlainText());
    FirstLogin = true;
    EmailUser.clear();
    // Pages are found by object name, so the names set in the constructor must stay the same. The
    // switch also runs PageControl1Change() through the connected signal.
    PageControl1->setCurrentWidget(PageControl1->findChild<QWidget*>(QStringLiteral("About")));
}

// Lets QWidget handle the event first and then reacts to activation. The base class's answer is
// returned unchanged, whatever FormActivate() does.
bool FormKavrel::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate)
        m_runner->run([this] { FormActivate(); });
    return result;
}

// Runs the sign-in once. On success it stores the credentials in the data module, shows the
// vehicles, locates the user's group and finally remembers the login; on rejection it ends the
// application.
void FormKavrel::FormActivate()
{
    if (!FirstLogin)
        return;
    // Cleared before the dialog opens: closing the dialog activates this window again, and a flag
    // still set would open a second login.
    FirstLogin = false;

    // Lives until the function returns, because the address and password are read from its fields
    // after it has closed.
    auto login = std::make_unique<accounts::FormLogin>(m_dataModule, m_dialogs, EmailUser, this);
    if (ui::execModal(*login) == QDialog::Rejected) {
        m_terminate();
        return;
    }
    // The signed-in person's address stamps every row from now on, even when
    // locating the group below fails.
    m_dataModule.DefaultUser = login->loginEmail()->text();
    m_dataModule.DefaultPassword = login->loginPassword()->text();
    PageControl1->setCurrentWidget(PageControl1->findChild<QWidget*>(QStringLiteral("Auto")));
    // Takes the group from the current user row, so the sign-in must have positioned that table.
    // An exception here skips the step below, and nothing is remembered.
    m_dataModule.locateGroup(m_dataModule.zuser_table.field(QStringLiteral("id_group"))->value());
    // Has a run of its own and comes last, when the data module already holds all the sign-in
    // values.
    m_runner->run([this] { rememberCredentials(); });
}

void FormKavrel::rememberCredentials()
{
    // The local store keeps the address only; the password goes to the
    // desktop's secret store, filed under the address.
    data::Dataset& config = m_dataModule.ZTableConfig;
    // The login is kept in the table's first row, which is overwritten each time. The row must be
    // in edit mode before the fields are set, and post() completes the change.
    config.first();
    config.edit();
    config.field(QStringLiteral("user"))->setValue(m_dataModule.DefaultUser);
    config.field(QStringLiteral("password"))->setValue(QStringLiteral(""));
    config.post();
    // The store may first ask the person through a prompt of its own (a new
    // keyring's password): the window goes on meanwhile, and the standard
    // error box shows a refusal whenever the store answers with one.
    if (data::SecretStore* store = m_dataModule.secretStore()) {
        // The answer can arrive after this function has returned, so the callback captures only
        // the window. An empty refusal means the password was stored and nothing is shown.
        store->writePassword(m_dataModule.DefaultUser, m_dataModule.DefaultPassword, this,
            [this](const std::optional<UserError>& refusal) {
                if (refusal)
                    m_dialogs.error(refusal->text());
            });
    }
}

void FormKavrel::PageControl1Change()
{
    // Every kind's dataset goes to its newest record, in this order: a
    // pending row that cannot be posted stops the ones after it.
    using data::RecordKind;
    static constexpr RecordKind order[] = { RecordKind::Accessory, RecordKind::Casco,
        RecordKind::Insurance, RecordKind::Inspection, RecordKind::Vignette };
    // Stops the build when a kind is added without extending the list. It compares only the
    // number, so a kind listed twice in place of another would pass.
    static_assert(std::size(order) == data::recordKindCount, "every record kind");
    for (const RecordKind kind : order)
        m_dataModule.records(kind).last();
}

// Common part of the five Enter handlers. Setting the focus triggers focusChanged() again, but
// then the old and the new control lie in the same page, so the handler does not start a second
// time.
void FormKavrel::enterRecordTab(data::RecordKind kind)
{
    const Entering& tab = m_recordTabs[data::indexOf(kind)];
    tab.firstDate->setFocus(Qt::OtherFocusReason);
    m_dataModule.records(kind).last();
}

// The Enter handlers are reached through the enter pointers in recordTabs(); focusChanged() runs
// them inside the command runner. They differ only in the kind they pass on.
void FormKavrel::VehicleInspectionEnter()
{
    enterRecordTab(data::RecordKind::Inspection);
}
void FormKavrel::VignetteEnter()
{
    enterRecordTab(data::RecordKind::Vignette);
}
void FormKavrel::VehicleInsuranceEnter()
{
    enterRecordTab(data::RecordKind::Insurance);
}
void FormKavrel::CascoInsuranceEnter()
{
    enterRecordTab(data::RecordKind::Casco);
}
void FormKavrel::AccessoryEnter()
{
    enterRecordTab(data::RecordKind::Accessory);
}

// Runs a record tab's Enter handler when the focus crosses into its page. Going from DBGridAuto to
// DBEdit9 runs VehicleInsuranceEnter(); going from DBEdit9 to DBEdit10 stays inside the page and
// runs nothing.
void FormKavrel::focusChanged(QWidget* old, QWidget* now)
{
    // The new control is null when the application loses the focus, and it belongs to another
    // window when a dialog opens.
    if (!now || now->window() != this)
        return;
    // Entering: the focus moves into the tab from another control of this
    // window. Focus that comes back with the window's activation (after a
    // message box, a preview, the save dialog, another application) or from
    // a pop-up (the date picker's calendar) has no old control here: running
    // the handler then would post a pending row behind the user's back, and
    // a refused row would bring its error box back on every close.
    if (!old || old->window() != this)
        return;
    for (const RecordTab& tab : recordTabs()) {
        QWidget* page = m_recordTabs[data::indexOf(tab.kind)].page;
        if (page->isAncestorOf(now) && !page->isAncestorOf(old)) {
            const auto handler = tab.enter;
            m_runner->run([this, handler] { (this->*handler)(); });
        }
    }
}

// Applies the superuser flag of the current user row in both directions, so it can run again at
// any time. Vehicle controls become read-only and keep showing their values; the collected actions
// are disabled.
void FormKavrel::updateSuperuserAccess()
{
    const bool superuser = m_dataModule.zuser_table.field(QStringLiteral("superuser"))->asBoolean();
    // What is not for this user says so where the person looks: on the
    // field typed into, on the button pressed (a disabled one still shows
    // its tooltip). Anyone who reaches a command still meets its gate.
    const QString notForThisUser = superuser ? QString() : tr("For the group's superuser only");
    for (QWidget* control : std::as_const(m_vehicleControls)) {
        // The three kinds of control have different setters for read-only, hence the casts. A new
        // kind of control added to m_vehicleControls needs its own branch, or it would only get
        // the tooltip.
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setReadOnly(!superuser);
        else if (auto* picker = qobject_cast<QDateEdit*>(control))
            picker->setReadOnly(!superuser);
        else if (auto* grid = qobject_cast<ui::DBGrid*>(control))
            grid->setGridReadOnly(!superuser);
        if (control != DBGridAuto) // the grid's rows carry their own tooltips
            control->setToolTip(notForThisUser);
    }
    for (QAction* action : std::as_const(m_superuserActions)) {
        action->setEnabled(superuser);
        // With an empty tooltip a QAction falls back to its own text, so a superuser sees the
        // caption again.
        action->setToolTip(notForThisUser);
    }
}

// Commands of the vehicle, record, user and report modules.
void FormKavrel::acAddAutoExecute()
{
    // Hands over the registration number field, found by the object name it gets in
    // buildAutoTab(). Renaming it there would pass a null pointer here.
    records::acAddAutoExecute(
        m_dataModule, m_dialogs, findChild<QWidget*>(QStringLiteral("DBEdit1")));
}
void FormKavrel::acChangeAutoExecute()
{
    records::acChangeAutoExecute(m_dataModule, m_dialogs);
}
void FormKavrel::acDeleteAutoExecute()
{
    records::acDeleteAutoExecute(m_dataModule, m_dialogs);
}

// The Add and Save handlers of the record tabs differ only in the kind. They exist as separate
// members because recordTabs() stores plain member pointers, which cannot carry an argument.
void FormKavrel::acAddInspectionExecute()
{
    records::addRecord(m_dataModule, data::RecordKind::Inspection);
}
void FormKavrel::acModifyInspectionExecute()
{
    records::saveRecord(m_dataModule, m_dialogs, data::RecordKind::Inspection);
}
void FormKavrel::acAddVignetteExecute()
{
    records::addRecord(m_dataModule, data::RecordKind::Vignette);
}
void FormKavrel::acModifyVignetteExecute()
{
    records::saveRecord(m_dataModule, m_dialogs, data::RecordKind::Vignette);
}
void FormKavrel::acAddInsuranceExecute()
{
    records::addRecord(m_dataModule, data::RecordKind::Insurance);
}
void FormKavrel::acModifyInsuranceExecute()
{
    records::saveRecord(m_dataModule, m_dialogs, data::RecordKind::Insurance);
}
void FormKavrel::acAddCascoExecute()
{
    records::addRecord(m_dataModule, data::RecordKind::Casco);
}
void FormKavrel::acModifyCascoExecute()
{
    records::saveRecord(m_dataModule, m_dialogs, data::RecordKind::Casco);
}
void FormKavrel::acAddAccessoryExecute()
{
    records::addRecord(m_dataModule, data::RecordKind::Accessory);
}
void FormKavrel::acModifyAccessoryExecute()
{
    records::saveRecord(m_dataModule, m_dialogs, data::RecordKind::Accessory);
}
// The report handlers print through m_previewer and not through the owned object directly. This
// one needs no dialogs, unlike the reports of the record tabs and the users.
void FormKavrel::acReportExecute()
{
    reports::acReportExecute(m_dataModule, *m_previewer);
}
void FormKavrel::acReportInspectionExecute()
{
    reports::acReportInspectionExecute(m_dataModule, m_dialogs, *m_previewer);
}
void FormKavrel::acReportVignetteExecute()
{
    reports::acReportVignetteExecute(m_dataModule, m_dialogs, *m_previewer);
}
void FormKavrel::acReportInsuranceExecute()
{
    reports::acReportInsuranceExecute(m_dataModule, m_dialogs, *m_previewer);
}
void FormKavrel::acReportCascoExecute()
{
    reports::acReportCascoExecute(m_dataModule, m_dialogs, *m_previewer);
}
void FormKavrel::acReportAccessoryExecute()
{
    reports::acReportAccessoryExecute(m_dataModule, m_dialogs, *m_previewer);
}
void FormKavrel::acReportUsersExecute()
{
    reports::acReportUsersExecute(m_dataModule, m_dialogs, *m_previewer);
}

void FormKavrel::acAddUserExecute()
{
    // Exists only for this one command, with this window as its parent.
    accounts::QtAccountWindows windows(this);
    // EmailUser is the same member that FormActivate() gives to the login window.
    accounts::acAddUserExecute(m_dataModule, m_dialogs, windows, EmailUser);
}
void FormKavrel::acDelUserExecute()
{
    accounts::acDelUserExecute(m_dataModule, m_dialogs);
}

void FormKavrel::acExportAutoExecute()
{
    records::acExportAutoExecute(m_dataModule, m_dialogs);
}
void FormKavrel::acImportAutoExecute()
{
    // Uses m_importWindows, which the constructor points at the owned import windows.
    records::acImportAutoExecute(m_dataModule, m_dialogs, *m_importWindows);
}
// Started from the context menu of DBGridUsers, which has no import beside it.
void FormKavrel::acExportUsersExecute()
{
    accounts::acExportUsersExecute(m_dataModule, m_dialogs);
}

} // namespace kavrel::app
