/*
 * Builds the fleet the report tests print from: a database copied from a template whose stamps are
 * already fixed, or filled row by row when there is no template. Extra vehicles and the local
 * store are put in place before the data module starts on them, and signing in comes last.
 */
#include "reportfleet.h"

#include "data/datamoduleauto.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <stdexcept>

namespace kavrel::test {

namespace {

// Fixes the stamps of the sample fleet's rows.
void fixStamps(const TestDatabase& db, const SampleFleet& fleet)
{
    db.exec(QStringLiteral("UPDATE auto_table SET date_register = ? WHERE id_auto = ?"),
        { ReportFleet::at(2025, 3, 10, 8, 15, 30), fleet.firstVehicle });
    db.exec(QStringLiteral("UPDATE auto_table SET date_register = ? WHERE id_auto = ?"),
        { ReportFleet::at(2025, 4, 1), fleet.secondVehicle });
    // No WHERE here or in the updates of the vignette, insurance, casco and accessory tables:
    // every row gets the same stamp.
    db.exec(QStringLiteral("UPDATE user_table SET data_register = ?"),
        { ReportFleet::at(2025, 1, 5, 10, 0) });
    db.exec(QStringLiteral("UPDATE inspection_table SET date_change = ? WHERE id_inspection = ?"),
        { ReportFleet::at(2026, 10, 1), fleet.olderInspection });
    db.exec(QStringLiteral("UPDATE vignette_table SET date_change = ?"),
        { ReportFleet::at(2026, 11, 2, 14, 5, 9) });
    db.exec(QStringLiteral("UPDATE insurance_table SET date_change = ?"),
        { ReportFleet::at(2026, 11, 3, 15, 0) });
    db.exec(QStringLiteral("UPDATE casco_table SET date_change = ?"),
        { ReportFleet::at(2026, 11, 4, 16, 30) });
    db.exec(QStringLiteral("UPDATE accessory_table SET date_change = ?"),
        { ReportFleet::at(2026, 11, 5, 17, 45) });
}

// A copy of the sample fleet's template with the stamps fixed; empty
// without the schema's template. The stamps are local times: a template for
// each time zone.
QString reportTemplate()
{
    const QString fleetTemplate = SampleFleet::templateName(TestDatabase::Server::Main, true);
    if (fleetTemplate.isEmpty())
        return {};
    // Hashing turns a zone name such as "Europe/London", slash included, into 12 hex digits that
    // fit in a database name.
    const QString zone = QString::fromLatin1(
        QCryptographicHash::hash(QTimeZone::systemTimeZoneId(), QCryptographicHash::Md5)
            .toHex()
            .left(12));
    // The rows came with the copied template, so SampleFleet::copied() stands for them instead of
    // a fleet that would insert them again.
    return TestDatabase::prepareTemplate(
        TestDatabase::Server::Main, QStringLiteral("report_") + zone,
        [](const TestDatabase& db) { fixStamps(db, SampleFleet::copied()); }, fleetTemplate);
}

} // namespace

// Delegates so that the template's name is worked out once and serves both the db and the fleet
// initialisers.
ReportFleet::ReportFleet(int extraVehicles, bool signedIn)
    : ReportFleet(extraVehicles, signedIn, reportTemplate())
{
}

// The fleet's initialiser uses db, so db must stay declared before fleet in the struct.
ReportFleet::ReportFleet(int extraVehicles, bool signedIn, const QString& fleetTemplate)
    : db(TestDatabase::CopyOf { fleetTemplate }, TestDatabase::Server::Main)
    , fleet(fleetTemplate.isEmpty() ? SampleFleet(db) : SampleFleet::copied())
{
    if (fleetTemplate.isEmpty())
        fixStamps(db, fleet);
    // Numbers are padded to three digits and dates run on by a day: i = 1 gives V-001 with
    // 2030-01-01, i = 32 gives V-032 with 2030-02-01.
    for (int i = 1; i <= extraVehicles; ++i) {
        const int vehicle
            = db.addVehicle(fleet.group, QStringLiteral("V-%1").arg(i, 3, 10, QLatin1Char('0')));
        db.exec(QStringLiteral("UPDATE auto_table SET date_register = ? WHERE id_auto = ?"),
            { at(2025, 6, 1), vehicle });
        const qint64 inspection = db.addInspection(vehicle, QDate(2030, 1, 1).addDays(i - 1));
        db.exec(
            QStringLiteral("UPDATE inspection_table SET date_change = ? WHERE id_inspection = ?"),
            { at(2029, 12, 31), inspection });
    }
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder");
    makeLocalStore(folder.path(), {});
    module = std::make_unique<data::DataModuleAuto>(db.settings(), folder.path(), nullptr);
    module->start();
    if (signedIn)
        fleet.signIn(*module);
}

// Defined here, where DataModuleAuto is complete: the header only declares it, and unique_ptr
// needs the full type to delete it. The module, declared last, goes first, while its folder and
// database still exist.
ReportFleet::~ReportFleet() = default;

void ReportFleet::selectVehicle(const QString& registrationNumber) const
{
    // Throws when no row matches, so that a test cannot go on to report on whichever vehicle was
    // current before.
    if (!module->zauto_table.locate(QStringLiteral("registration_number"), registrationNumber))
        throw std::runtime_error("no such vehicle");
}

} // namespace kavrel::test
