#pragma once

#include "alertitems.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace kavrel::data {

// How an alert item stands today, in the order of their weight.
enum class ExpiryState { Fine, Due, Overdue };

// One item of a vehicle that is due or overdue, with its expiry date.
struct ExpiryNotice {
    AlertItem item = AlertItem::Warranty;
    QDate expiry {};
    ExpiryState state = ExpiryState::Fine;
};

// The state of a vehicle's alert items as the server computed it, with the
// server's date it was computed for. An item is overdue once its expiry
// date has passed, due from its notice day (the date less the notice days,
// both set: the alert service's rule) up to and including the date, and
// fine otherwise or without a date. A record kind's items count only in the
// newest row of each vehicle (the highest key). The sent flags play no
// part: an item notified stays due until its date changes.
struct VehicleExpiry {
    QDate today {}; // the server's current_date
    ExpiryState worst = ExpiryState::Fine;
    QList<ExpiryNotice> notices {}; // by expiry date, then the items' order

    // The status as the column expiryStatusColumn carries it; none for a
    // null or unreadable value.
    static std::optional<VehicleExpiry> fromText(const QString& text);
};

// The computed column of the vehicles' table (tables::vehicle()) that holds
// each vehicle's status, and the column of the record tables that holds the
// status of the record's vehicle with that record saved (a detail's post
// passes it to the vehicle's row: ColumnDefinition::toMaster).
QString expiryStatusColumn();

// The SQL expression of the status of the row of vehicleTable (auto_table)
// the statement reads, writes or returns.
QString vehicleExpirySql(const QString& vehicleTable);
// The SQL expression of the status of the vehicle of the row of a record
// kind's table the statement reads, writes or returns: that row counts for
// its kind's items where no newer row of the vehicle exists, also in the
// RETURNING of its own insert or update (which the statement's other reads
// do not see yet).
QString recordVehicleExpirySql(RecordKind kind);

} // namespace kavrel::data
