/*
 * Builds the login window with its two pages and passes what is typed there to the login commands.
 * A button triggers a named action of the action list, the action calls the method of the same
 * name here, and that method hands the text of the edits to the free function in the accounts
 * namespace. A successful sign-in only sets m_signedIn; the list's follow-up step then closes the
 * window as accepted. The cancel actions close it as rejected, while registration and recovery
 * leave it open.
 */
#include "formlogin.h"

#include "logincommands.h"

#include "data/datamoduleauto.h"
#include "ui/actionlist.h"
#include "ui/commandrunner.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kavrel::accounts {

// A dialog of the main window: above the application's own windows, not above
// other programs (the mail program that brings the password).
FormLogin::FormLogin(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QString& emailUser, QWidget* mainWindow)
    : QDialog(mainWindow)
    , m_dataModule(dataModule)
    , m_dialogs(dialogs)
    , m_emailUser(emailUser)
    , m_mainWindow(mainWindow)
    , m_runner(std::make_unique<ui::CommandRunner>(dialogs))
{
    setObjectName(QStringLiteral("FormLogin"));
    setWindowTitle(tr("Login or Register"));
    setModal(true);

    // The actions are added before any button is made, because the buttons below refer to them by
    // these names.
    m_actionList = new ui::ActionList(*m_runner, this);
    m_actionList->add(QStringLiteral("acLoginOk"), tr("OK"), [this] { acLoginOkExecute(); });
    m_actionList->add(
        QStringLiteral("acLoginCancel"), tr("Cancel"), [this] { acLoginCancelExecute(); });
    m_actionList->add(QStringLiteral("acRegisterOk"), tr("Ok"), [this] { acRegisterOkExecute(); });
    m_actionList->add(
        QStringLiteral("acRegisterCancel"), tr("Cancel"), [this] { acRegisterCancelExecute(); });
    m_actionList->add(
        QStringLiteral("acLoginRecovery"), tr("Recovery"), [this] { acLoginRecoveryExecute(); });
    // A sign-in stands even when confirming the account failed afterwards.
    m_actionList->setFollowUp([this] {
        // The only place that accepts the dialog. After a refused sign-in, a registration or a
        // recovery the flag is still false and the window stays.
        if (m_signedIn)
            accept();
    });

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // Pages and edits are created without a parent. The edits get theirs when their form layout
    // joins the page's layout, and the page gets its own from addTab; from then on Qt deletes them
    // with the window.
    pLogin = new QWidget;
    pLogin->setObjectName(QStringLiteral("pLogin"));
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit;
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setEchoMode(QLineEdit::Password);
    auto* loginFields = new QFormLayout;
    loginFields->addRow(tr("Email:"), Edit1);
    loginFields->addRow(tr("Password:"), Edit2);
    auto* loginButtons = new QHBoxLayout;
    Button1 = m_actionList->pushButton(
        QStringLiteral("Button1"), QStringLiteral("acLoginOk"), pLogin, tr("Login"));
    Button2 = m_actionList->pushButton(QStringLiteral("Button2"), QStringLiteral("acLoginCancel"),
        pLogin, tr("Exit from Application"));
    Button5 = m_actionList->pushButton(QStringLiteral("Button5"), QStringLiteral("acLoginRecovery"),
        pLogin, tr("Recovery Password"));
    loginButtons->addWidget(Button1);
    loginButtons->addWidget(Button2);
    loginButtons->addWidget(Button5);
    auto* loginLayout = new QVBoxLayout(pLogin);
    loginLayout->addLayout(loginFields);
    loginLayout->addStretch();
    loginLayout->addLayout(loginButtons);
    PageControl1->addTab(pLogin, tr("Login"));

    pRegister = new QWidget;
    pRegister->setObjectName(QStringLiteral("pRegister"));
    Edit3 = new QLineEdit;
    Edit3->setObjectName(QStringLiteral("Edit3"));
    auto* registerFields = new QFormLayout;
    registerFields->addRow(tr("Email:"), Edit3);
    auto* registerButtons = new QHBoxLayout;
    Button3 = m_actionList->pushButton(QStringLiteral("Button3"), QStringLiteral("acRegisterOk"),
        pRegister, tr("Register new user"));
    Button4 = m_actionList->pushButton(QStringLiteral("Button4"),
        QStringLiteral("acRegisterCancel"), pRegister, tr("Exit from Application"));
    registerButtons->addWidget(Button3);
    registerButtons->addWidget(Button4);
    auto* registerLayout = new QVBoxLayout(pRegister);
    registerLayout->addLayout(registerFields);
    registerLayout->addStretch();
    registerLayout->addLayout(registerButtons);
    PageControl1->addTab(pRegister, tr("Register"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(PageControl1);
    resize(320, 180);
    // Needs the size set just above, as rect() gives the window's own middle. With a main window
    // at 100, 100 of 1000 by 700, the centres are 599, 449 and 159, 89, so the window moves to
    // 440, 360. Without a main window the position is left to Qt.
    if (mainWindow)
        move(mainWindow->geometry().center() - rect().center());

    // Enter runs the OK of the page in view: on the register page that is its
    // own "Ok", so a newcomer's Enter registers instead of trying to sign in.
    connect(PageControl1, &QTabWidget::currentChanged, this, &FormLogin::pageChanged);
    // Comes last because it uses the pages, the edits and, through pageChanged, both default
    // buttons. The signal is connected just as late: the first addTab already emits
    // currentChanged, at a time when Button3 is still null.
    FormCreate();
}

// Defined here, where CommandRunner is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
FormLogin::~FormLogin() = default;

QAction* FormLogin::action(const QString& name) const
{
    return m_actionList->action(name);
}

// Clears the default on one button as it sets it on the other, so the two are not default
// together.
void FormLogin::pageChanged()
{
    Button1->setDefault(PageControl1->currentWidget() == pLogin);
    Button3->setDefault(PageControl1->currentWidget() == pRegister);
}

void FormLogin::FormCreate()
{
    PageControl1->setCurrentWidget(pLogin);
    // Called directly, since setCurrentWidget emits no signal when the login page is already the
    // current one, as it is after construction.
    pageChanged();
    Edit1->setFocus();
    Edit1->setText(m_dataModule.DefaultUser);
    Edit2->setText(m_dataModule.DefaultPassword);
    Edit3->setText(m_dataModule.DefaultUser);
}

void FormLogin::acLoginOkExecute()
{
    // The accounts:: prefix is required: inside the class, the plain name finds this method and
    // not the free function.
    const LoginOutcome outcome = accounts::acLoginOkExecute(
        m_dataModule, m_dialogs, Edit1->text(), Edit2->text(), m_emailUser, [this] {
            // The command has stored the typed address in m_emailUser before it calls this, so the
            // caption gets the address that has just signed in.
            m_signedIn = true;
            if (m_mainWindow)
                m_mainWindow->setWindowTitle(m_mainWindow->windowTitle() + u' ' + m_emailUser);
        });
    if (outcome == LoginOutcome::Unregistered) {
        // Carries the refused address over, so that it need not be typed again. The page changes
        // before the focus moves, because Edit3 cannot take the focus while its page is hidden;
        // the change also makes Button3 the default.
        Edit3->setText(m_emailUser);
        PageControl1->setCurrentWidget(pRegister);
        Edit3->setFocus();
    }
}

void FormLogin::acLoginCancelExecute()
{
    reject();
}

void FormLogin::acRegisterOkExecute()
{
    // Nothing is signed in here, so the window stays open and the user can go on to the login page
    // with the mailed password.
    accounts::acRegisterOkExecute(m_dataModule, m_dialogs, Edit3->text(), m_emailUser);
}

void FormLogin::acRegisterCancelExecute()
{
    reject();
}

void FormLogin::acLoginRecoveryExecute()
{
    // Takes the address from the login page, not from Edit3, and does not read the password edit.
    accounts::acLoginRecoveryExecute(m_dataModule, m_dialogs, Edit1->text(), m_emailUser);
}

} // namespace kavrel::accounts
