/*
 * Shows the add-user window modally over the main window; the unique_ptr destroys it once
 * execModal returns, or throws.
 */
#include "qtaccountwindows.h"

#include "formregister.h"
#include "ui/qtdialogs.h"

#include <memory>

namespace kavrel::accounts {

void QtAccountWindows::addUser(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QString& emailUser)
{
    const auto window
        = std::make_unique<FormRegister>(dataModule, dialogs, emailUser, m_mainWindow);
    ui::execModal(*window);
}

} // namespace kavrel::accounts
