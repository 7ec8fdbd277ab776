#include "formlogin.h"

#include "accountmail.h"
#include "mailmessage.h"
#include "mailsettings.h"
#include "messages.h"
#include "newaccount.h"
#include "passwordgenerator.h"
#include "passwordhash.h"
#include "smtpclient.h"
#include "validemail.h"

#include "data/datamoduleauto.h"
#include "data/field.h"
#include "data/transaction.h"
#include "ui/commandrunner.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QDateTime>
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
    , IdSMTP1(std::make_unique<SmtpClient>())
    , lMessage(std::make_unique<MailMessage>())
{
    setObjectName(QStringLiteral("FormLogin"));
    setWindowTitle(tr("Login or Register"));
    setModal(true);

    auto* list = new QObject(this);
    list->setObjectName(QStringLiteral("ActionList1"));
    for (QAction* action :
        { addAction(QStringLiteral("acLoginOk"), tr("OK"), &FormLogin::acLoginOkExecute),
            addAction(
                QStringLiteral("acLoginCancel"), tr("Cancel"), &FormLogin::acLoginCancelExecute),
            addAction(QStringLiteral("acRegisterOk"), tr("Ok"), &FormLogin::acRegisterOkExecute),
            addAction(QStringLiteral("acRegisterCancel"), tr("Cancel"),
                &FormLogin::acRegisterCancelExecute),
            addAction(QStringLiteral("acLoginRecovery"), tr("Recovery"),
                &FormLogin::acLoginRecoveryExecute) })
        action->setParent(list);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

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
    Button1
        = addButton(pLogin, QStringLiteral("Button1"), QStringLiteral("acLoginOk"), tr("Login"));
    loginButtons->addWidget(Button1);
    loginButtons->addWidget(addButton(pLogin, QStringLiteral("Button2"),
        QStringLiteral("acLoginCancel"), tr("Exit from Application")));
    loginButtons->addWidget(addButton(pLogin, QStringLiteral("Button5"),
        QStringLiteral("acLoginRecovery"), tr("Recovery Password")));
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
    Button3 = addButton(pRegister, QStringLiteral("Button3"), QStringLiteral("acRegisterOk"),
        tr("Register new user"));
    registerButtons->addWidget(Button3);
    registerButtons->addWidget(addButton(pRegister, QStringLiteral("Button4"),
        QStringLiteral("acRegisterCancel"), tr("Exit from Application")));
    auto* registerLayout = new QVBoxLayout(pRegister);
    registerLayout->addLayout(registerFields);
    registerLayout->addStretch();
    registerLayout->addLayout(registerButtons);
    PageControl1->addTab(pRegister, tr("Register"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(PageControl1);
    resize(320, 180);
    if (mainWindow)
        move(mainWindow->geometry().center() - rect().center());

    // Enter runs the OK of the page in view: on the register page that is its
    // own "Ok", so a newcomer's Enter registers instead of trying to sign in.
    connect(PageControl1, &QTabWidget::currentChanged, this, &FormLogin::pageChanged);
    FormCreate();
}

FormLogin::~FormLogin() = default;

QAction* FormLogin::addAction(
    const QString& name, const QString& caption, void (FormLogin::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, handler] {
        m_runner->run([this, handler] { (this->*handler)(); });
        // A sign-in stands even when confirming the account failed afterwards.
        if (m_signedIn)
            accept();
    });
    m_actions.insert(name, action);
    return action;
}

QPushButton* FormLogin::addButton(
    QWidget* page, const QString& name, const QString& actionName, const QString& hint)
{
    QAction* action = m_actions.value(actionName);
    auto* button = new QPushButton(action->text(), page);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

void FormLogin::pageChanged()
{
    Button1->setDefault(PageControl1->currentWidget() == pLogin);
    Button3->setDefault(PageControl1->currentWidget() == pRegister);
}

void FormLogin::FormCreate()
{
    PageControl1->setCurrentWidget(pLogin);
    pageChanged();
    Edit1->setFocus();
    Edit1->setText(m_dataModule.DefaultUser);
    Edit2->setText(m_dataModule.DefaultPassword);
    Edit3->setText(m_dataModule.DefaultUser);
}

void FormLogin::acLoginOkExecute()
{
    m_emailUser = Edit1->text();
    if (!ValidEmail(m_emailUser)) {
        m_dialogs.information(m_emailUser + u' ' + messages::notvalid());
        return;
    }
    data::Dataset& users = m_dataModule.zuser_table;
    if (!users.locate(QStringLiteral("email"), m_emailUser)) {
        m_dialogs.information(messages::notexist());
        Edit3->setText(m_emailUser);
        PageControl1->setCurrentWidget(pRegister);
        Edit3->setFocus();
        return;
    }
    // Compare with the password stored now, not the one read at the lookup.
    // A row deleted meanwhile has no password to match.
    users.refresh();
    const QString stored = users.field(QStringLiteral("password"))->asString();
    if (users.currentRow() < 0 || !passwordMatches(Edit2->text(), stored)) {
        m_dialogs.information(messages::passwordnotexist());
        return;
    }

    m_signedIn = true;
    if (m_mainWindow)
        m_mainWindow->setWindowTitle(m_mainWindow->windowTitle() + u' ' + m_emailUser);
    // A password still stored as typed is replaced by its hash, and the first
    // sign-in confirms the account: both in one write, none when neither.
    const bool plain = !isHashedForm(stored);
    const bool unconfirmed = !users.field(QStringLiteral("confirmed"))->asBoolean();
    if (plain || unconfirmed) {
        users.edit();
        if (plain)
            users.field(QStringLiteral("password"))
                ->setValue(hashPassword(Edit2->text(), m_dataModule.settings().bcryptCost));
        if (unconfirmed)
            users.field(QStringLiteral("confirmed"))->setValue(true);
        users.post();
    }
}

void FormLogin::acLoginCancelExecute()
{
    reject();
}

void FormLogin::acRegisterOkExecute()
{
    data::Dataset& groups = m_dataModule.zgroup_table;
    data::Dataset& users = m_dataModule.zuser_table;
    if (!groups.isOpen())
        groups.open();
    if (!users.isOpen())
        users.open();

    m_emailUser = Edit3->text();
    const std::optional<NewAccount> account = newAccountFor(m_emailUser, m_dataModule, m_dialogs);
    if (!account)
        return;

    // The group and its first user are stored together or not at all: a
    // refused user row leaves no group without users behind. The new group's
    // key comes back with the insert itself (RETURNING).
    data::Transaction transaction(groups.connection());
    groups.insert();
    try {
        groups.postOrCancel();
        postNewUser(users,
            { { QStringLiteral("email"), m_emailUser },
                { QStringLiteral("password"), account->hash },
                { QStringLiteral("id_group"), groups.field(QStringLiteral("id_group"))->value() },
                { QStringLiteral("data_register"), QDateTime::currentDateTime() },
                { QStringLiteral("superuser"), true } });
        transaction.commit();
    } catch (...) {
        transaction.rollback();
        // The group row went with the transaction: no group is current. The
        // refusal is what the user is told, whatever happens here.
        try {
            groups.clear();
        } catch (...) {
        }
        throw;
    }

    // When the e-mail cannot be delivered the new account stays, unconfirmed;
    // the error box says why, and the recovery command sends a password.
    AccountMail(account->mail).send(*IdSMTP1, *lMessage, m_emailUser, account->password);
    m_dialogs.information(messages::sentemail());
}

void FormLogin::acRegisterCancelExecute()
{
    reject();
}

void FormLogin::acLoginRecoveryExecute()
{
    data::Dataset& users = m_dataModule.zuser_table;
    if (!users.isOpen())
        users.open();

    m_emailUser = Edit1->text();
    if (!ValidEmail(m_emailUser) || !SmtpClient::canCarry(m_emailUser)) {
        m_dialogs.information(m_emailUser + u' ' + messages::notvalid());
        return;
    }
    if (!users.locate(QStringLiteral("email"), m_emailUser)) {
        m_dialogs.information(m_emailUser + u' ' + messages::notexist());
        return;
    }
    const MailSettings settings = MailSettings::fromInstallation(m_dataModule.settings().mail);
    const QString password = GetPassword();
    const QString hash = hashPassword(password, m_dataModule.settings().bcryptCost);

    data::Field* stored = users.field(QStringLiteral("password"));
    const QVariant previous = stored->value(); // as the lookup just read it
    const auto store = [&](const QVariant& value) {
        users.edit();
        users.postOrCancel([&] { stored->setValue(value); });
    };
    store(hash);

    try {
        AccountMail(settings).send(*IdSMTP1, *lMessage, m_emailUser, password);
    } catch (...) {
        // The new password exists only in the e-mail that did not go out:
        // the stored one goes back, so that a user who still knows it is not
        // locked out until the mail server answers again. Only while the row
        // still holds our hash: a password another client has sent since
        // stays. The delivery error is what the user sees, even if putting
        // the old password back failed too.
        try {
            users.refresh();
            if (stored->value() == QVariant(hash))
                store(previous);
        } catch (...) {
        }
        throw;
    }
    m_dialogs.information(messages::sentemail());
}

} // namespace kavrel::accounts
