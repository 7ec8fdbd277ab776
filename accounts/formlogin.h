#pragma once

#include <QDialog>
#include <QHash>

#include <memory>

class QAction;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class CommandRunner;
class Dialogs;
} // namespace kavrel::ui

namespace kavrel::accounts {

class MailMessage;
class SmtpClient;

// The login window: a login page and a register page. It ends with
// QDialog::Accepted once a user has signed in, and with QDialog::Rejected
// when the user cancels or closes it, which ends the application.
// Controls carry their names as objectName.
class FormLogin : public QDialog {
    Q_OBJECT

public:
    // emailUser: the address the running account command took from its
    // window, shared with the main window. mainWindow: centred on, and its
    // caption gets the signed-in address.
    FormLogin(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QString& emailUser,
        QWidget* mainWindow);
    ~FormLogin() override;

    QAction* action(const QString& name) const { return m_actions.value(name); }

    void FormCreate();
    void acLoginOkExecute();
    void acLoginCancelExecute();
    void acRegisterOkExecute();
    void acRegisterCancelExecute();
    void acLoginRecoveryExecute();

private:
    void pageChanged();
    QAction* addAction(const QString& name, const QString& caption, void (FormLogin::*handler)());
    QPushButton* addButton(
        QWidget* page, const QString& name, const QString& action, const QString& hint);

    data::DataModuleAuto& m_dataModule;
    ui::Dialogs& m_dialogs;
    QString& m_emailUser;
    QWidget* m_mainWindow;
    std::unique_ptr<ui::CommandRunner> m_runner;
    QHash<QString, QAction*> m_actions;
    bool m_signedIn = false;

    // The window's own mail client and message, for registration and recovery.
    std::unique_ptr<SmtpClient> IdSMTP1;
    std::unique_ptr<MailMessage> lMessage;

    QTabWidget* PageControl1 = nullptr;
    QWidget* pLogin = nullptr;
    QWidget* pRegister = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;
};

} // namespace kavrel::accounts
