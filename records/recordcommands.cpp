#include "recordcommands.h"

#include "accounts/messages.h"
#include "base/usererror.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "ui/dialogs.h"

namespace kavrel::records {

void addRecord(data::DataModuleAuto& dataModule, data::RecordKind kind)
{
    data::Dataset& records = dataModule.records(kind);
    try {
        records.open();
        records.insert();
        // The vehicle's key, 0 when there is none: such a row is refused on save.
        records.field(QStringLiteral("id_auto"))
            ->setValue(
                qint64(dataModule.zauto_table.field(QStringLiteral("id_auto"))->asInteger()));
        dataModule.stamp(records);
    } catch (const UserError&) {
        // A refusal ends the command silently, the row as the failing step
        // left it; any other failure reaches the error box.
    }
}

void saveRecord(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, data::RecordKind kind)
{
    // A refused row reaches the error box with the database's reason; the
    // row keeps its state, values and stamps.
    data::Dataset& records = dataModule.records(kind);
    records.open();
    if (!records.isEditing())
        records.edit();
    // Refused before anything is written; the row stays as it is.
    dataModule.checkRecordToSave(records);
    dataModule.stamp(records);
    records.post();
    records.refresh();
    dialogs.message(accounts::messages::sdatasave());
}

} // namespace kavrel::records
