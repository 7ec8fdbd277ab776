#pragma once

#include "support/samplefleet.h"
#include "support/testdatabase.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::test {

// The sample fleet with every stamp fixed (the moments rows were registered
// and changed), so that report lines can be compared as text; the data
// module started on it and signed in. Times are local, as the client shows
// them.
//
// The group's vehicles: CJ-01-ABC with every kind of record (two
// inspections: the older with no notice period, no user and a change at
// midnight) and B-22-XYZ with none.
struct ReportFleet {
    // extraVehicles: further vehicles "V-001", "V-002", ... of the group,
    // after the two above, each with its own inspection dated 2030-01-<n>.
    explicit ReportFleet(int extraVehicles = 0, bool signedIn = true);
    ~ReportFleet();

    // Makes the vehicle of that registration number the current one.
    void selectVehicle(const QString& registrationNumber) const;

    static QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
    }

    TestDatabase db;
    SampleFleet fleet;
    QTemporaryDir folder;
    std::unique_ptr<data::DataModuleAuto> module;

private:
    // On a copy of fleetTemplate, the fleet with its stamps (none: the rows
    // are made here).
    ReportFleet(int extraVehicles, bool signedIn, const QString& fleetTemplate);
};

} // namespace kavrel::test
