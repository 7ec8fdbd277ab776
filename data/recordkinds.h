#pragma once

#include "tabledefinition.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kavrel::data {

// The kinds of expiry record a vehicle has, in the order the client shows
// and treats them: the record tabs, the main report's lines. Every layer
// addresses a kind by this value, never by a name.
enum class RecordKind { Inspection, Vignette, Insurance, Casco, Accessory };

inline constexpr std::size_t recordKindCount = 5;
inline constexpr std::array<RecordKind, recordKindCount> recordKinds { RecordKind::Inspection,
    RecordKind::Vignette, RecordKind::Insurance, RecordKind::Casco, RecordKind::Accessory };

// One thing a record tells the alert service about: the day it expires, how
// many days before it the notice goes out, and the flag the service sets
// once it has sent the notice.
struct ExpiryItem {
    QString date;
    QString noticeDays;
    QString sentFlag;
};

// What the data layer knows of a kind: its table (whose rows share one
// shape, see tables::records) and the columns of its items. The facts of
// the other layers (tabs, reports) are tables of their own indexed by the
// kind (perRecordKind).
struct RecordKindDefinition {
    RecordKind kind;
    QString table; // also the name of the kind's dataset in the data module
    QString key; // the record's own key: the newest record has the highest
    QList<ExpiryItem> items;
    QList<ColumnDefinition> others; // further columns the user enters, in table order

    QString sourceName() const { return u'd' + table; } // the windows' data source
    QStringList dates() const;
    QStringList noticeDays() const;
    QStringList sentFlags() const;
};

const RecordKindDefinition& recordKindDefinition(RecordKind kind);

constexpr std::size_t indexOf(RecordKind kind)
{
    return std::size_t(kind);
}

// A table of facts per value of an enumeration: exactly one entry per value
// of order (checked when it is compiled), in that order, each naming its
// value in `kind` or `item` (checked when it is built: at compile time for a
// constexpr table).
template <typename Entry, std::size_t N, typename Value, std::size_t M>
constexpr std::array<std::remove_cv_t<Entry>, M> tableInOrder(
    Entry (&&entries)[N], const std::array<Value, M>& order)
{
    static_assert(N == M, "one entry per value");
    std::array<std::remove_cv_t<Entry>, M> table = [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<std::remove_cv_t<Entry>, M> { std::move(entries[I])... };
    }
    (std::make_index_sequence<N>());
    for (std::size_t i = 0; i < N; ++i) {
        const Value named = [&] {
            if constexpr (requires { table[i].kind; })
                return table[i].kind;
            else
                return table[i].item;
        }();
        if (named != order[i])
            qFatal("A table of facts per value is not in the values' order.");
    }
    return table;
}

// A layer's table of facts per kind: exactly one entry per kind, in the
// kinds' order, each naming its kind. Index it with indexOf(kind).
template <typename Entry, std::size_t N>
constexpr std::array<std::remove_cv_t<Entry>, recordKindCount> perRecordKind(Entry (&&entries)[N])
{
    return tableInOrder(std::move(entries), recordKinds);
}

} // namespace kavrel::data
