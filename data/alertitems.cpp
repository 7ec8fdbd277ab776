#include "alertitems.h"

#include "fleettables.h"

#include <algorithm>

namespace kavrel::data {

namespace {

AlertItemDefinition vehicleItem(AlertItem item, const char* name, qsizetype index)
{
    return { item, QString::fromLatin1(name), QStringLiteral("auto_table"),
        QStringLiteral("id_auto"), tables::vehicleItems().at(index), false, false };
}

AlertItemDefinition recordItem(AlertItem item, const char* name, RecordKind kind, qsizetype index)
{
    const RecordKindDefinition& records = recordKindDefinition(kind);
    const bool hasPolicy = std::any_of(records.others.cbegin(), records.others.cend(),
        [](const ColumnDefinition& column) { return column.name == QLatin1String("insurer"); });
    return { item, QString::fromLatin1(name), records.table, records.key, records.items.at(index),
        true, hasPolicy };
}

const std::array<AlertItemDefinition, alertItemCount>& definitions()
{
    static const auto table = perAlertItem<AlertItemDefinition>({
        vehicleItem(AlertItem::Warranty, "warranty", 0),
        vehicleItem(AlertItem::Lease, "lease", 1),
        recordItem(AlertItem::Inspection, "inspection", RecordKind::Inspection, 0),
        recordItem(AlertItem::Vignette, "vignette", RecordKind::Vignette, 0),
        recordItem(AlertItem::Insurance, "insurance", RecordKind::Insurance, 0),
        recordItem(AlertItem::Casco, "casco", RecordKind::Casco, 0),
        recordItem(AlertItem::Extinguisher, "extinguisher", RecordKind::Accessory, 0),
        recordItem(AlertItem::Kit, "kit", RecordKind::Accessory, 1),
    });
    return table;
}

} // namespace

const AlertItemDefinition& alertItemDefinition(AlertItem item)
{
    return definitions()[indexOf(item)];
}

std::optional<AlertItem> alertItemNamed(const QString& name)
{
    for (const AlertItemDefinition& definition : definitions()) {
        if (definition.name == name)
            return definition.item;
    }
    return std::nullopt;
}

} // namespace kavrel::data
