/*
 * Builds the add-user window and runs its one command. The Register button triggers an action that
 * passes the address, the superuser choice and the window's own mail client and message to the
 * free function acRegisterExecute. The window closes when that function reports success and
 * otherwise stays open with its input. Success and cancel both end in reject(), so the dialog's
 * result does not tell a caller which of them happened.
 */
#include "formregister.h"

#include "mail/mailmessage.h"
#include "mail/smtpclient.h"
#include "useradministration.h"

#include "data/datamoduleauto.h"
#include "ui/actionlist.h"
#include "ui/commandrunner.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QCheckBox>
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
    , IdSMTP1(std::make_unique<mail::SmtpClient>())
    , lMessage(std::make_unique<mail::MailMessage>())
{
    setObjectName(QStringLiteral("FormRegister"));
    setWindowTitle(tr("Register User"));
    setModal(true);

    // The names given here are the ones the two buttons below use to find their actions, so the
    // actions come first.
    m_actionList = new ui::ActionList(*m_runner, this);
    m_actionList->add(
        QStringLiteral("acRegister"), tr("Register"), [this] { acRegisterExecute(); });
    m_actionList->add(
        QStringLiteral("acRegisterCancel"), tr("Cancel"), [this] { acRegisterCancelExecute(); });

    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    CheckBox1 = new QCheckBox(tr("SuperUser"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(false);

    Button3
        = m_actionList->pushButton(QStringLiteral("Button3"), QStringLiteral("acRegister"), this);
    // Enter in the address edit runs the registration.
    Button3->setDefault(true);
    Button4 = m_actionList->pushButton(
        QStringLiteral("Button4"), QStringLiteral("acRegisterCancel"), this);

    auto* fields = new QFormLayout;
    fields->addRow(tr("Email:"), Edit3);
    // The empty label keeps the check box in the field column, below the address edit.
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

// Defined here because the three unique_ptr members hold types that the header only declares;
// deleting them needs the complete types.
FormRegister::~FormRegister() = default;

QAction* FormRegister::action(const QString& name) const
{
    return m_actionList->action(name);
}

void FormRegister::acRegisterExecute()
{
    // A false result leaves the address and the check box as they are for another try, and an
    // exception skips reject() in the same way. Each try uses the same mail client and message,
    // which live as long as the window.
    if (accounts::acRegisterExecute(m_dataModule, m_dialogs, Edit3->text(), CheckBox1->isChecked(),
            m_emailUser, *IdSMTP1, *lMessage))
        reject();
}

void FormRegister::acRegisterCancelExecute()
{
    reject();
}

} // namespace kavrel::accounts
