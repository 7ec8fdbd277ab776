#include "fleettables.h"

#include "expirystatus.h"

namespace kavrel::data::tables {

namespace {

// How many days before its date an item's notice goes out: up to ten years.
ColumnDefinition noticeDays(const QString& name)
{
    ColumnDefinition column { name, FieldType::Int32 };
    column.rule.minimum = 0;
    column.rule.maximum = 3650;
    return column;
}

ColumnDefinition column(const char* name, FieldType type)
{
    return { QString::fromLatin1(name), type };
}

// The status of a vehicle's expiry items as the server computes it for the
// windows (expirystatus.h).
ColumnDefinition expiryStatus(QString expression, bool toMaster)
{
    ColumnDefinition column { expiryStatusColumn(), FieldType::Text };
    column.hidden = true;
    column.expression = std::move(expression);
    if (toMaster)
        column.toMaster = expiryStatusColumn();
    return column;
}

// A vehicle's registration number: one line, never blank, and one vehicle's
// only among the group's, in any letter case and spacing.
ColumnDefinition registrationNumber()
{
    ColumnDefinition column = textColumn("registration_number", 12);
    column.rule.required = true;
    column.rule.uniqueFolded = true;
    return column;
}

ColumnDefinition writeOnly(ColumnDefinition column)
{
    column.writeOnly = true;
    return column;
}

} // namespace

TableDefinition group()
{
    return { QStringLiteral("group_table"),
        { column("id_group", FieldType::Int64), column("group_date", FieldType::Date) },
        { QStringLiteral("id_group") }, QStringLiteral("id_group") };
}

TableDefinition user()
{
    return { QStringLiteral("user_table"),
        { column("id_user", FieldType::Int64), textColumn("email", 80),
            writeOnly(textColumn("password", 80)), column("data_register", FieldType::DateTime),
            column("confirmed", FieldType::Bool), column("id_group", FieldType::Int64),
            column("superuser", FieldType::Bool) },
        { QStringLiteral("id_user"), QStringLiteral("email") }, QStringLiteral("id_user") };
}

TableDefinition vehicle()
{
    TableDefinition definition { QStringLiteral("auto_table"),
        {
            column("id_group", FieldType::Int64),
            column("id_auto", FieldType::Int32),
            registrationNumber(),
            textColumn("chassis_series", 120),
            column("date_register", FieldType::DateTime),
            textColumn("managed", 120),
        },
        { QStringLiteral("id_auto") }, QStringLiteral("id_auto") };
    for (const ExpiryItem& item : vehicleItems())
        definition.columns << ColumnDefinition { item.date, FieldType::Date }
                           << noticeDays(item.noticeDays);
    for (const ExpiryItem& item : vehicleItems())
        definition.columns << ColumnDefinition { item.sentFlag, FieldType::Bool };
    definition.columns << textColumn("guser", 80)
                       << expiryStatus(vehicleExpirySql(definition.name), false);
    return definition;
}

QList<ExpiryItem> vehicleItems()
{
    return { { QStringLiteral("warranty_expiration_date"),
                 QStringLiteral("days_before_warranty_expiration_date"),
                 QStringLiteral("sent_warranty") },
        { QStringLiteral("lease_expiration_date"),
            QStringLiteral("days_before_lease_expiration_date"), QStringLiteral("sent_lease") } };
}

// The record tables share one shape: the vehicle, an own key, the items,
// the moment of the last change, the further columns, the sent flags and
// the stamp.
TableDefinition records(RecordKind kind)
{
    const RecordKindDefinition& records = recordKindDefinition(kind);
    TableDefinition definition;
    definition.name = records.table;
    definition.columns << column("id_auto", FieldType::Int64)
                       << ColumnDefinition { records.key, FieldType::Int64 };
    for (const ExpiryItem& item : records.items)
        definition.columns << ColumnDefinition { item.date, FieldType::Date }
                           << noticeDays(item.noticeDays);
    definition.columns << column("date_change", FieldType::DateTime) << records.others;
    for (const ExpiryItem& item : records.items)
        definition.columns << ColumnDefinition { item.sentFlag, FieldType::Bool };
    // A saved record brings its vehicle's status along.
    definition.columns << textColumn("guser", 80)
                       << expiryStatus(recordVehicleExpirySql(kind), true);
    definition.primaryKey = { QStringLiteral("id_auto"), records.key };
    definition.orderBy = records.key;
    return definition;
}

QList<TableDefinition> fleetTables()
{
    QList<TableDefinition> all { group(), user(), vehicle() };
    for (const RecordKind kind : recordKinds)
        all << records(kind);
    return all;
}

TableDefinition config()
{
    return { QStringLiteral("config"),
        { ColumnDefinition { QStringLiteral("user"), FieldType::Text },
            ColumnDefinition { QStringLiteral("password"), FieldType::Text },
            ColumnDefinition { QStringLiteral("rowid"), FieldType::Int64, 0, true } },
        { QStringLiteral("rowid") }, QStringLiteral("rowid") };
}

} // namespace kavrel::data::tables
