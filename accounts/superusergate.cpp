/*
 * Answers from zuser_table, the signed-in user's row, not from zuser_table1, whose current row is
 * the grid's selection.
 */
#include "superusergate.h"

#include "messages.h"

#include "data/datamoduleauto.h"
#include "data/field.h"
#include "ui/dialogs.h"

namespace kavrel::accounts {

bool superuserGate(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs)
{
    if (dataModule.zuser_table.field(QStringLiteral("superuser"))->asBoolean())
        return true;
    dialogs.message(messages::snotsuperuser());
    return false;
}

} // namespace kavrel::accounts
