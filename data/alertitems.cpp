/*
 * Holds the fixed facts of each alert item and turns items, record kinds and day counts into texts
 * for people. The definitions are assembled once from the column tables of the vehicle and the
 * record kinds, and the lookups return references into that one table. Definitions and labels are
 * both indexed by the enum value, so their entries must follow the order of AlertItem.
 */
#include "alertitems.h"

#include <QStringList>

#include "fleettables.h"

#include <QCoreApplication>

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
    // The insurer column alone decides, yet the due statements then read broker as well, so a kind
    // with one needs both.
    const bool hasPolicy = std::any_of(records.others.cbegin(), records.others.cend(),
        [](const ColumnDefinition& column) { return column.name == QLatin1String("insurer"); });
    return { item, QString::fromLatin1(name), records.table, records.key, records.items.at(index),
        true, hasPolicy };
}

const std::array<AlertItemDefinition, alertItemCount>& definitions()
{
    // Built on the first call, so the column tables it copies from need not be ready during static
    // initialisation. The entries stay in place afterwards, which lets flagUpdates() keep pointers
    // to them.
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

QString tr(const char* text)
{
    // The context must equal the one in the QT_TRANSLATE_NOOP marks below, or the labels would
    // stay untranslated.
    return QCoreApplication::translate("kavrel::data::AlertItems", text);
}

struct ItemLabel {
    AlertItem item;
    const char* label;
};

constexpr auto itemLabels = perAlertItem<const ItemLabel>({
    { AlertItem::Warranty, QT_TRANSLATE_NOOP("kavrel::data::AlertItems", "Warranty") },
    { AlertItem::Lease, QT_TRANSLATE_NOOP("kavrel::data::AlertItems", "Lease") },
    { AlertItem::Inspection, QT_TRANSLATE_NOOP("kavrel::data::AlertItems", "Inspection") },
    { AlertItem::Vignette, QT_TRANSLATE_NOOP("kavrel::data::AlertItems", "Vignette") },
    { AlertItem::Insurance, QT_TRANSLATE_NOOP("kavrel::data::AlertItems", "Insurance") },
    { AlertItem::Casco, QT_TRANSLATE_NOOP("kavrel::data::AlertItems", "Casco") },
    { AlertItem::Extinguisher, QT_TRANSLATE_NOOP("kavrel::data::AlertItems", "Fire extinguisher") },
    { AlertItem::Kit, QT_TRANSLATE_NOOP("kavrel::data::AlertItems", "First-aid kit") },
});

} // namespace

QString alertItemLabel(AlertItem item)
{
    return tr(itemLabels[indexOf(item)].label);
}

QString recordWithoutDateText(RecordKind kind)
{
    QStringList labels;
    for (const AlertItem item : alertItems) {
        const AlertItemDefinition& definition = alertItemDefinition(item);
        // A definition does not hold its kind, so the table is compared. The accessory kind gives
        // two labels, in English "fire extinguisher or first-aid kit".
        if (definition.isRecord && definition.table == recordKindDefinition(kind).table)
            labels << alertItemLabel(item);
    }
    return labels.size() == 1
        ? tr("Enter the %1 expiry date before saving: a record without it would take the place "
             "of the record before it, and no alert would be sent for it.")
              .arg(labels.first().toLower())
        : tr("Enter an expiry date (%1) before saving: a record without one would take the "
             "place of the record before it, and no alert would be sent for it.")
              .arg(labels.join(tr(" or ")).toLower());
}

QString expiryDaysText(const QDate& expiry, const QDate& today)
{
    // Negative once the date has passed: -3 gives "expired 3 days ago". Both dates must be valid,
    // since daysTo() returns 0 for an invalid one, which would read "expires today".
    const qint64 days = today.daysTo(expiry);
    if (days == 0)
        return tr("expires today");
    if (days == 1)
        return tr("expires tomorrow");
    if (days == -1)
        return tr("expired yesterday");
    if (days > 1)
        return tr("expires in %1 days").arg(days);
    return tr("expired %1 days ago").arg(-days);
}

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
