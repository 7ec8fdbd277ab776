#include "useradministration.h"

#include "formregister.h"
#include "messages.h"
#include "superusergate.h"

#include "data/datamoduleauto.h"
#include "data/field.h"
#include "ui/dialogs.h"

#include <memory>

namespace kavrel::accounts {

void acAddUserExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QWidget* mainWindow, QString& emailUser)
{
    if (!dataModule.zuser_table1.isOpen())
        dataModule.zuser_table1.open();
    if (!superuserGate(dataModule, dialogs))
        return;
    const auto window = std::make_unique<FormRegister>(dataModule, dialogs, emailUser, mainWindow);
    window->exec();
}

void acDelUserExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs)
{
    data::Dataset& users = dataModule.zuser_table1;
    if (!users.isOpen())
        users.open();
    if (!superuserGate(dataModule, dialogs))
        return;
    if (users.currentRow() < 0)
        return; // nobody selected, nothing to delete
    if (users.field(QStringLiteral("email"))->asString() == dataModule.DefaultUser) {
        dialogs.message(messages::sdeluserdefault());
        return;
    }
    users.remove();
}

} // namespace kavrel::accounts
