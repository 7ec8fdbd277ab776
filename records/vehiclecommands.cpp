/*
 * Adds, saves and deletes vehicles through the data module's zauto_table. Each command passes the
 * superuser gate before it touches the dataset, and a refusal there ends it with the data
 * unchanged. Adding only prepares a row; the save command posts it.
 */
#include "vehiclecommands.h"

#include "accounts/messages.h"
#include "accounts/superusergate.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "ui/dialogs.h"

#include <QDateTime>
#include <QWidget>

namespace kavrel::records {

void acAddAutoExecute(
    data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, QWidget* registrationNumber)
{
    // Done before the gate, so the focus moves even when the gate then refuses. A null widget just
    // skips this step.
    if (registrationNumber)
        registrationNumber->setFocus();
    if (!accounts::superuserGate(dataModule, dialogs))
        return;
    data::Dataset& vehicles = dataModule.zauto_table;
    vehicles.open();
    vehicles.insert();
    // The new vehicle joins the group that is current in zgroup_table at this moment.
    vehicles.field(QStringLiteral("id_group"))
        ->setValue(dataModule.zgroup_table.field(QStringLiteral("id_group"))->asLargeInt());
    vehicles.field(QStringLiteral("guser"))->setValue(dataModule.DefaultUser);
    vehicles.field(QStringLiteral("date_register"))->setValue(QDateTime::currentDateTime());
}

void acChangeAutoExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs)
{
    if (!accounts::superuserGate(dataModule, dialogs))
        return;
    // A refused row reaches the error box with the database's reason; the
    // row keeps its state and values, so the person can mend it and save again.
    data::Dataset& vehicles = dataModule.zauto_table;
    vehicles.open();
    if (!vehicles.isEditing())
        vehicles.edit();
    // Stamped before post(), so the stamp is stored in the same save.
    dataModule.stamp(vehicles);
    vehicles.post();
    vehicles.refresh();
    dialogs.message(accounts::messages::sdatasave());
}

void acDeleteAutoExecute(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs)
{
    if (!accounts::superuserGate(dataModule, dialogs))
        return;
    data::Dataset& vehicles = dataModule.zauto_table;
    vehicles.open();
    // With no vehicles the command ends quietly, without calling remove().
    if (vehicles.recordCount() > 0)
        vehicles.remove();
}

} // namespace kavrel::records
