/*
 * Describes the kinds of expiry record in one table and runs the add and save commands from it. A
 * command gets a RecordKind, asks its function for the matching dataset of the data module, and
 * then works on that dataset without knowing the kind. Adding leaves an inserted row that is not
 * posted; saving stamps the row again and posts it.
 */
#include "recordkind.h"

#include "accounts/messages.h"
#include "data/datamoduleauto.h"
#include "data/error.h"
#include "data/field.h"
#include "ui/dialogs.h"

#include <QDateTime>

namespace kavrel::records {

namespace {

// Keeps the order of the names, which matters because the dates, noticeDays and sentFlags lists
// are matched by position.
QStringList list(std::initializer_list<const char*> names)
{
    QStringList result;
    for (const char* name : names)
        result << QString::fromLatin1(name);
    return result;
}

// Needs a row already being inserted or edited, which both callers see to first. Each kind's
// dataset must have these two fields.
void stamp(data::DataModuleAuto& dataModule, data::Dataset& records)
{
    records.field(QStringLiteral("guser"))->setValue(dataModule.DefaultUser);
    records.field(QStringLiteral("date_change"))->setValue(QDateTime::currentDateTime());
}

} // namespace

// Built on the first call and kept until the program ends, so references to its entries stay
// valid.
const QList<RecordKind>& recordKinds()
{
    // Values follow the member order of RecordKind: name, dataset, key, dates, noticeDays,
    // sentFlags, others. The lambdas capture nothing, so they convert to plain function pointers,
    // and their written return type makes them return the module's own dataset by reference.
    // Accessory has two items: position 1 in its lists is date_kit, days_before_expiration_kit and
    // sent_kit.
    static const QList<RecordKind> kinds = {
        { QStringLiteral("inspection"),
            [](data::DataModuleAuto& m) -> data::Dataset& { return m.inspection_table; },
            QStringLiteral("id_inspection"), list({ "date_inspection" }),
            list({ "days_before_inspection_expiration_date" }), list({ "sent" }), {} },
        { QStringLiteral("vignette"),
            [](data::DataModuleAuto& m) -> data::Dataset& { return m.vignette_table; },
            QStringLiteral("id_vignette"), list({ "date_vignette" }),
            list({ "days_before_vignette_expiration_date" }), list({ "sent" }), {} },
        { QStringLiteral("insurance"),
            [](data::DataModuleAuto& m) -> data::Dataset& { return m.insurance_table; },
            QStringLiteral("id_insurance"), list({ "date_insurance" }),
            list({ "days_before_insurance_expiration_date" }), list({ "sent" }),
            list({ "insurer", "broker", "phone" }) },
        { QStringLiteral("casco"),
            [](data::DataModuleAuto& m) -> data::Dataset& { return m.casco_table; },
            QStringLiteral("id_casco"), list({ "date_casco" }),
            list({ "days_before_casco_expiration_date" }), list({ "sent" }),
            list({ "insurer", "broker", "phone" }) },
        { QStringLiteral("accessory"),
            [](data::DataModuleAuto& m) -> data::Dataset& { return m.accessory_table; },
            QStringLiteral("id_accessory"), list({ "date_extinguisher", "date_kit" }),
            list({ "days_before_expiration_extinguisher", "days_before_expiration_kit" }),
            list({ "sent_extinguisher", "sent_kit" }), {} },
    };
    return kinds;
}

// The match is exact and case-sensitive: "casco" is found, "Casco" is not. Callers must pass a
// name from the table.
const RecordKind& recordKind(const QString& name)
{
    for (const RecordKind& kind : recordKinds()) {
        if (kind.name == name)
            return kind;
    }
    // With asserts on, an unknown name stops here; with them off, the first kind, inspection, is
    // returned.
    Q_ASSERT_X(false, "recordKind", "unknown kind");
    return recordKinds().first();
}

void addRecord(data::DataModuleAuto& dataModule, const RecordKind& kind)
{
    data::Dataset& records = kind.dataset(dataModule);
    try {
        records.open();
        records.insert();
        // The vehicle's key, 0 when there is none: such a row is refused on save.
        records.field(QStringLiteral("id_auto"))
            ->setValue(
                qint64(dataModule.zauto_table.field(QStringLiteral("id_auto"))->asInteger()));
        // Comes last, so a failure in an earlier step leaves the new row without a stamp.
        stamp(dataModule, records);
    } catch (const data::Error&) {
        // A refusal ends the command silently, the row as the failing step
        // left it; any other failure reaches the error box.
    }
}

void saveRecord(data::DataModuleAuto& dataModule, ui::Dialogs& dialogs, const RecordKind& kind)
{
    // A refused row reaches the error box with the database's reason; the
    // row keeps its state, values and stamps.
    data::Dataset& records = kind.dataset(dataModule);
    records.open();
    if (!records.isEditing())
        records.edit();
    // Must come before post(), so that the user and time are saved together with the person's
    // values.
    stamp(dataModule, records);
    records.post();
    // Reached only when post() did not throw, so the message below never follows a refused save.
    records.refresh();
    dialogs.message(accounts::messages::sdatasave());
}

} // namespace kavrel::records
