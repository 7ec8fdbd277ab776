#pragma once

#include <QDialog>

#include <memory>

class QAction;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::ui {
class ActionList;
class CommandRunner;
class Dialogs;
} // namespace kavrel::ui

namespace kavrel::accounts {

// The login window: a login page and a register page. It ends with
// QDialog::Accepted once a user has signed in, and with QDialog::Rejected
// when the user cancels or closes it, which ends the application.
// Controls carry their names as objectName; the window only wires them to
// the login commands (logincommands.h).
class FormLogin : public QDialog {
    Q_OBJECT

public:
    // emailUser: the address the running account command took from its
    // window, shared with the main window. mainWindow: centred on, and its
    // caption gets the signed-in address.
    FormLogin(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QString& emailUser,
        QWidget* mainWindow);
    ~FormLogin() override;

    QAction* action(const QString& name) const;

    // The controls, by what they are (their object names in brackets).
    QTabWidget* pages() const { return PageControl1; } // PageControl1
    QWidget* loginPage() const { return pLogin; } // pLogin
    QWidget* registerPage() const { return pRegister; } // pRegister
    QLineEdit* loginEmail() const { return Edit1; } // Edit1
    QLineEdit* loginPassword() const { return Edit2; } // Edit2
    QLineEdit* registerEmail() const { return Edit3; } // Edit3
    QPushButton* loginButton() const { return Button1; } // Button1, "OK"
    QPushButton* loginExitButton() const { return Button2; } // Button2, "Cancel"
    QPushButton* recoveryButton() const { return Button5; } // Button5, "Recovery"
    QPushButton* registerButton() const { return Button3; } // Button3, "Ok"
    QPushButton* registerExitButton() const { return Button4; } // Button4, "Cancel"

    void FormCreate();
    void acLoginOkExecute();
    void acLoginCancelExecute();
    void acRegisterOkExecute();
    void acRegisterCancelExecute();
    void acLoginRecoveryExecute();

private:
    void pageChanged();

    data::DataModuleAuto& m_dataModule;
    ui::Dialogs& m_dialogs;
    QString& m_emailUser;
    QWidget* m_mainWindow;
    std::unique_ptr<ui::CommandRunner> m_runner;
    ui::ActionList* m_actionList = nullptr;
    bool m_signedIn = false;

    QTabWidget* PageControl1 = nullptr;
    QWidget* pLogin = nullptr;
    QWidget* pRegister = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
};

} // namespace kavrel::accounts
