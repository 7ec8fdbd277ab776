#pragma once

#include "testdatabase.h"

#include <QDate>

namespace kavrel::data {
class DataModuleAuto;
}

namespace kavrel::test {

// A small company's fleet: one group with a signed-in user, a vehicle with
// every kind of record (two inspections) and a vehicle without records; and
// another company that must never show.
struct SampleFleet {
    explicit SampleFleet(const TestDatabase& db, bool superuser = true);

    // A database on the server that holds the fleet, for test databases to
    // be copies of (TestDatabase::prepareTemplate), one for each kind of
    // user and offset of the local time from UTC; empty without the
    // schema's template.
    static QString templateName(TestDatabase::Server server, bool superuser);
    // The fleet in a copy of templateName(): the keys its rows have there.
    static SampleFleet copied();

    // What a successful sign-in leaves behind: the user's row current in
    // zuser_table and the group current in zgroup_table.
    void signIn(data::DataModuleAuto& module) const;

    static QString email() { return QStringLiteral("me@fleet.example"); }

    qint64 group = 0;
    qint64 otherGroup = 0;
    int firstVehicle = 0;
    int secondVehicle = 0;
    qint64 olderInspection = 0;
    qint64 newerInspection = 0;
    QDate newerInspectionDate { 2027, 9, 30 };

    bool operator==(const SampleFleet&) const = default;

private:
    SampleFleet() = default;
};

} // namespace kavrel::test
