#pragma once

#include "accountwindows.h"

class QWidget;

namespace kavrel::accounts {

// The account windows as the desktop shows them: dialogs of the main window,
// each made anew for its command and gone when it closes.
class QtAccountWindows : public AccountWindows {
public:
    // mainWindow: the windows' parent, centred on; may be null.
    explicit QtAccountWindows(QWidget* mainWindow)
        : m_mainWindow(mainWindow)
    {
    }

    void addUser(
        data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QString& emailUser) override;

private:
    QWidget* m_mainWindow;
};

} // namespace kavrel::accounts
