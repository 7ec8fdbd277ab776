/*
 * Holds the fixed table that gives each record kind its database table, key column, expiry items
 * and further columns. recordKindDefinition hands out its entries by reference, and the methods of
 * an entry split the items into parallel lists of column names.
 */
#include "recordkinds.h"

namespace kavrel::data {

namespace {

ExpiryItem item(const char* date, const char* noticeDays, const char* sentFlag)
{
    return { QString::fromLatin1(date), QString::fromLatin1(noticeDays),
        QString::fromLatin1(sentFlag) };
}

RecordKindDefinition kind(RecordKind kind, const char* table, const char* key,
    QList<ExpiryItem> items, QList<ColumnDefinition> others = {})
{
    return { kind, QString::fromLatin1(table), QString::fromLatin1(key), std::move(items),
        std::move(others) };
}

// Insurance and Casco share these columns, so a change here alters both.
QList<ColumnDefinition> policyColumns()
{
    return { textColumn("broker", 80), textColumn("phone", 20), textColumn("insurer", 80) };
}

} // namespace

// This list and the two below keep the order of items, so one index means the same item in each:
// for Accessory, index 1 gives date_kit, days_before_expiration_kit and sent_kit.
QStringList RecordKindDefinition::dates() const
{
    QStringList result;
    for (const ExpiryItem& item : items)
        result << item.date;
    return result;
}

QStringList RecordKindDefinition::noticeDays() const
{
    QStringList result;
    for (const ExpiryItem& item : items)
        result << item.noticeDays;
    return result;
}

QStringList RecordKindDefinition::sentFlags() const
{
    QStringList result;
    for (const ExpiryItem& item : items)
        result << item.sentFlag;
    return result;
}

const RecordKindDefinition& recordKindDefinition(RecordKind recordKind)
{
    // Built once, on the first call, so the returned references stay valid afterwards. A new kind
    // needs its entry at its place in recordKinds: a missing entry fails to compile, a misplaced
    // one ends the program on that first call.
    static const auto definitions = perRecordKind<RecordKindDefinition>({
        kind(RecordKind::Inspection, "inspection_table", "id_inspection",
            { item("date_inspection", "days_before_inspection_expiration_date", "sent") }),
        kind(RecordKind::Vignette, "vignette_table", "id_vignette",
            { item("date_vignette", "days_before_vignette_expiration_date", "sent") }),
        kind(RecordKind::Insurance, "insurance_table", "id_insurance",
            { item("date_insurance", "days_before_insurance_expiration_date", "sent") },
            policyColumns()),
        kind(RecordKind::Casco, "casco_table", "id_casco",
            { item("date_casco", "days_before_casco_expiration_date", "sent") }, policyColumns()),
        kind(RecordKind::Accessory, "accessory_table", "id_accessory",
            { item("date_extinguisher", "days_before_expiration_extinguisher", "sent_extinguisher"),
                item("date_kit", "days_before_expiration_kit", "sent_kit") }),
    });
    return definitions[indexOf(recordKind)];
}

} // namespace kavrel::data
