#pragma once

#include <QDialog>

#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class ActionList;
class CommandRunner;
class Dialogs;
} // namespace kavrel::ui

namespace kavrel::mail {
class MailMessage;
class SmtpClient;
} // namespace kavrel::mail

namespace kavrel::accounts {

// The add-user window: a superuser adds a user to the current group, who is
// sent a generated password by e-mail. It ends with QDialog::Rejected in
// every case; the new row is in zuser_table1 once it closes after a
// successful "Register". Controls carry their names as objectName; the
// window only wires them to acRegisterExecute (useradministration.h).
class FormRegister : public QDialog {
    Q_OBJECT

public:
    // emailUser: the address the running account command took from its
    // window, shared with the main window. mainWindow: centred on.
    FormRegister(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QString& emailUser,
        QWidget* mainWindow);
    ~FormRegister() override;

    QAction* action(const QString& name) const;

    void acRegisterExecute();
    void acRegisterCancelExecute();

private:
    data::DataModuleAuto& m_dataModule;
    ui::Dialogs& m_dialogs;
    QString& m_emailUser;
    std::unique_ptr<ui::CommandRunner> m_runner;
    ui::ActionList* m_actionList = nullptr;

    // The window's own mail client and message.
    std::unique_ptr<mail::SmtpClient> IdSMTP1;
    std::unique_ptr<mail::MailMessage> lMessage;

    QLineEdit* Edit3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
};

} // namespace kavrel::accounts
