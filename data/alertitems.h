#pragma once

#include "recordkinds.h"

#include <QDate>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace kavrel::data {

// Every item the alert service sends notices for: the vehicle's own two,
// then the items of the record kinds in the kinds' order (the accessory
// record holds two).
enum class AlertItem { Warranty, Lease, Inspection, Vignette, Insurance, Casco, Extinguisher, Kit };

inline constexpr std::size_t alertItemCount = 8;
inline constexpr std::array<AlertItem, alertItemCount> alertItems { AlertItem::Warranty,
    AlertItem::Lease, AlertItem::Inspection, AlertItem::Vignette, AlertItem::Insurance,
    AlertItem::Casco, AlertItem::Extinguisher, AlertItem::Kit };

// Where an item lives: the row of its table (its key column), and the
// columns of its date, notice days and sent flag. A vehicle's items are
// rows of auto_table; a record kind's items count only in the newest row of
// each vehicle (the highest key), older rows being history.
struct AlertItemDefinition {
    AlertItem item;
    QString name; // the item's name in the alert service's ledger
    QString table;
    QString key;
    ExpiryItem columns;
    bool isRecord; // of a record kind, linked to its vehicle by id_auto
    bool hasPolicy; // the row also names an insurer and a broker
};

const AlertItemDefinition& alertItemDefinition(AlertItem item);

// The item's name as the windows and the alert e-mail show it ("Fire
// extinguisher").
QString alertItemLabel(AlertItem item);

// Why a record of the kind cannot be stored when none of its expiry dates
// is given (hasExpiryDate): the newest record of a kind is the one the
// alerts and the status read, so an empty one would hide the record before
// it.
QString recordWithoutDateText(RecordKind kind);
// Whether a record of the kind has at least one expiry date, its columns'
// values read through valueOf.
template <typename ValueOf> bool hasExpiryDate(RecordKind kind, ValueOf valueOf)
{
    for (const QString& date : recordKindDefinition(kind).dates()) {
        if (!valueOf(date).isNull())
            return true;
    }
    return false;
}

// The days from today to an expiry date, in words: "expires in 3 days",
// "expires tomorrow", "expires today", "expired yesterday", "expired 3 days
// ago".
QString expiryDaysText(const QDate& expiry, const QDate& today);

// The item of the given ledger name; none for a name that no item has.
std::optional<AlertItem> alertItemNamed(const QString& name);

constexpr std::size_t indexOf(AlertItem item)
{
    return std::size_t(item);
}

// A layer's table of facts per alert item: exactly one entry per item, in
// the items' order, each naming its item in `item`. Index it with
// indexOf(item).
template <typename Entry, std::size_t N>
constexpr std::array<std::remove_cv_t<Entry>, alertItemCount> perAlertItem(Entry (&&entries)[N])
{
    return tableInOrder(std::move(entries), alertItems);
}

} // namespace kavrel::data
