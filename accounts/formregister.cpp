#include "formregister.h"

#include "accountmail.h"
#include "mailmessage.h"
#include "messages.h"
#include "newaccount.h"
#include "smtpclient.h"

#include "data/datamoduleauto.h"
#include "data/field.h"
#include "ui/commandrunner.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrel::accounts {

// A dialog of the main window: above the application's own windows, not above
// other programs (the mail program that brings the password).
FormRegister::FormRegister(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QString& emailUser, QWidget* mainWindow)
    : QDialog(mainWindow)
    , m_dataModule(dataModule)
    , m_dialogs(dialogs)
    , m_emailUser(emailUser)
    , m_runner(std::make_unique<ui::CommandRunner>(dialogs))
    , IdSMTP1(std::make_unique<SmtpClient>())
    , lMessage(std::make_unique<MailMessage>())
{
    setObjectName(QStringLiteral("FormRegister"));
    setWindowTitle(tr("Register User"));
    setModal(true);

    auto* list = new QObject(this);
    list->setObjectName(QStringLiteral("ActionList1"));
    for (QAction* action :
        { addAction(QStringLiteral("acRegister"), tr("Register"), &FormRegister::acRegisterExecute),
            addAction(QStringLiteral("acRegisterCancel"), tr("Cancel"),
                &FormRegister::acRegisterCancelExecute) })
        action->setParent(list);

    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    CheckBox1 = new QCheckBox(tr("SuperUser"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(false);

    const auto button = [this](const QString& name, const QString& actionName) {
        QAction* action = m_actions.value(actionName);
        auto* pushButton = new QPushButton(action->text(), this);
        pushButton->setObjectName(name);
        pushButton->setAutoDefault(false);
        connect(pushButton, &QPushButton::clicked, action, &QAction::trigger);
        return pushButton;
    };
    Button3 = button(QStringLiteral("Button3"), QStringLiteral("acRegister"));
    Button3->setDefault(true);
    Button4 = button(QStringLiteral("Button4"), QStringLiteral("acRegisterCancel"));

    auto* fields = new QFormLayout;
    fields->addRow(tr("Email:"), Edit3);
    fields->addRow(QString(), CheckBox1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);

    resize(298, 147);
    // Shown, a dialog centres itself on its parent window, frames included.
    Edit3->setFocus();
}

FormRegister::~FormRegister() = default;

QAction* FormRegister::addAction(
    const QString& name, const QString& caption, void (FormRegister::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this,
        [this, handler] { m_runner->run([this, handler] { (this->*handler)(); }); });
    m_actions.insert(name, action);
    return action;
}

void FormRegister::acRegisterExecute()
{
    data::Dataset& users = m_dataModule.zuser_table1;
    if (!users.isOpen())
        users.open();

    m_emailUser = Edit3->text();
    const std::optional<NewAccount> account = newAccountFor(m_emailUser, m_dataModule, m_dialogs);
    if (!account)
        return;
    postNewUser(users,
        { { QStringLiteral("email"), m_emailUser }, { QStringLiteral("password"), account->hash },
            { QStringLiteral("id_group"),
                m_dataModule.zgroup_table.field(QStringLiteral("id_group"))->value() },
            { QStringLiteral("data_register"), QDateTime::currentDateTime() },
            { QStringLiteral("superuser"), CheckBox1->isChecked() } });

    // The user stays when the e-mail cannot be delivered; the error box says
    // why, and the password can be sent again with the recovery command.
    AccountMail(account->mail).send(*IdSMTP1, *lMessage, m_emailUser, account->password);
    m_dialogs.information(messages::sentemail());
    reject();
}

void FormRegister::acRegisterCancelExecute()
{
    reject();
}

} // namespace kavrel::accounts
