#include "fleettables.h"

namespace kavrel::data::tables {

namespace {

ColumnDefinition text(const char* name, int characters)
{
    return { QString::fromLatin1(name), FieldType::Text, characters };
}

ColumnDefinition column(const char* name, FieldType type)
{
    return { QString::fromLatin1(name), type };
}

// The record tables share one shape: the vehicle, an own key, the items,
// the moment of the last change, the item's extra columns, the sent flags
// and the stamp.
TableDefinition recordTable(const char* table, const char* key, QList<ColumnDefinition> items,
    QList<ColumnDefinition> extras, QStringList sentFlags)
{
    TableDefinition definition;
    definition.name = QString::fromLatin1(table);
    definition.columns << column("id_auto", FieldType::Int64) << column(key, FieldType::Int64)
                       << items << column("date_change", FieldType::DateTime) << extras;
    for (const QString& flag : sentFlags)
        definition.columns << ColumnDefinition { flag, FieldType::Bool };
    definition.columns << text("guser", 80);
    definition.primaryKey = { QStringLiteral("id_auto"), QString::fromLatin1(key) };
    definition.orderBy = QString::fromLatin1(key);
    return definition;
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
        { column("id_user", FieldType::Int64), text("email", 80), text("password", 80),
            column("data_register", FieldType::DateTime), column("confirmed", FieldType::Bool),
            column("id_group", FieldType::Int64), column("superuser", FieldType::Bool) },
        { QStringLiteral("id_user"), QStringLiteral("email") }, QStringLiteral("id_user") };
}

TableDefinition vehicle()
{
    return { QStringLiteral("auto_table"),
        { column("id_group", FieldType::Int64), column("id_auto", FieldType::Int32),
            text("registration_number", 12), text("chassis_series", 120),
            column("date_register", FieldType::DateTime), text("managed", 120),
            column("warranty_expiration_date", FieldType::Date),
            column("days_before_warranty_expiration_date", FieldType::Int32),
            column("lease_expiration_date", FieldType::Date),
            column("days_before_lease_expiration_date", FieldType::Int32),
            column("sent_warranty", FieldType::Bool), column("sent_lease", FieldType::Bool),
            text("guser", 80) },
        { QStringLiteral("id_auto") }, QStringLiteral("id_auto") };
}

TableDefinition inspection()
{
    return recordTable("inspection_table", "id_inspection",
        { column("date_inspection", FieldType::Date),
            column("days_before_inspection_expiration_date", FieldType::Int32) },
        {}, { QStringLiteral("sent") });
}

TableDefinition vignette()
{
    return recordTable("vignette_table", "id_vignette",
        { column("date_vignette", FieldType::Date),
            column("days_before_vignette_expiration_date", FieldType::Int32) },
        {}, { QStringLiteral("sent") });
}

TableDefinition insurance()
{
    return recordTable("insurance_table", "id_insurance",
        { column("date_insurance", FieldType::Date),
            column("days_before_insurance_expiration_date", FieldType::Int32) },
        { text("broker", 80), text("phone", 20), text("insurer", 80) }, { QStringLiteral("sent") });
}

TableDefinition casco()
{
    return recordTable("casco_table", "id_casco",
        { column("date_casco", FieldType::Date),
            column("days_before_casco_expiration_date", FieldType::Int32) },
        { text("broker", 80), text("phone", 20), text("insurer", 80) }, { QStringLiteral("sent") });
}

TableDefinition accessory()
{
    return recordTable("accessory_table", "id_accessory",
        { column("date_extinguisher", FieldType::Date),
            column("days_before_expiration_extinguisher", FieldType::Int32),
            column("date_kit", FieldType::Date),
            column("days_before_expiration_kit", FieldType::Int32) },
        {}, { QStringLiteral("sent_extinguisher"), QStringLiteral("sent_kit") });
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
