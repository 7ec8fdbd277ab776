#pragma once

#include "data/expirystatus.h"

#include <QLabel>

#include <optional>

namespace kavrel::data {
class DataSource;
class Dataset;
} // namespace kavrel::data

namespace kavrel::ui {

class CommandRunner;
class DataLink;
class DBGrid;

// The status the server computed for the vehicle in a row of the vehicles
// dataset (tables::vehicle()); none while it is unknown (a new row).
std::optional<data::VehicleExpiry> vehicleExpiry(const data::Dataset& vehicles, int row);

// Marks each row of a vehicle grid by the worst status of the vehicle's
// items: a tint of the palette's base colour, a status icon in the first
// cell, and a tooltip listing the overdue and due items with their dates.
// Fine rows stay as they are. The grid's columns do not change.
void showExpiryStatus(DBGrid& grid);

// Beside an expiry date: how far it is, in words ("expires in 3 days",
// "expired 2 days ago"), counted from the server's date that came with the
// current vehicle's status. Follows the date as it is edited, and the
// vehicle's status as it is read again; empty without a date.
class DBExpiryText : public QLabel {
    Q_OBJECT

public:
    DBExpiryText(data::DataSource& source, const QString& dateColumn, data::Dataset& vehicles,
        CommandRunner& runner, QWidget* parent = nullptr);

private:
    void showValue();

    DataLink* m_link;
    data::Dataset& m_vehicles;
};

} // namespace kavrel::ui
