/*
 * Provides the same fleet in two ways: inserted row by row into a database, or taken as known keys
 * when the database is a copy of a template. templateName() ties the two together: it fills the
 * template through the inserting constructor and compares the keys with copied(). A change to the
 * inserts must therefore keep copied() in step. signIn() works with either kind, as it finds its
 * rows by email and group.
 */
#include "samplefleet.h"

#include "data/datamoduleauto.h"
#include "data/field.h"

#include <QDateTime>

#include <cstdlib>
#include <stdexcept>

namespace kavrel::test {

namespace {

// When the newer inspection was last changed, in the local time.
QDateTime newerInspectionChange()
{
    // Built without a time zone, so the same clock time is a different moment on machines with
    // different offsets.
    return QDateTime(QDate(2026, 12, 1), QTime(9, 30));
}

} // namespace

SampleFleet::SampleFleet(const TestDatabase& db, bool superuser)
{
    // The order of the inserts decides the keys that copied() states: group before otherGroup,
    // firstVehicle before secondVehicle, and the older inspection before the newer.
    group = db.addGroup();
    otherGroup = db.addGroup();
    db.addUser(group, email(), superuser);
    db.addUser(group, QStringLiteral("driver@fleet.example"), false);
    db.addUser(otherGroup, QStringLiteral("someone@other.example"));
    firstVehicle = db.addVehicle(group, QStringLiteral("CJ-01-ABC"));
    secondVehicle = db.addVehicle(group, QStringLiteral("B-22-XYZ"));
    // Added after the two vehicles above, so that they keep keys 1 and 2.
    db.addVehicle(otherGroup, QStringLiteral("OTHER-1"));
    db.exec(
        QStringLiteral(
            "UPDATE auto_table SET chassis_series = 'WVWZZZ1JZXW000001', managed = 'Ana Pop', "
            "warranty_expiration_date = '2028-05-31', days_before_warranty_expiration_date = 30, "
            "lease_expiration_date = '2029-01-15', days_before_lease_expiration_date = 45, "
            "guser = ? WHERE id_auto = ?"),
        { email(), firstVehicle });
    olderInspection = db.addInspection(firstVehicle, QDate(2026, 9, 30));
    newerInspection = db.addInspection(firstVehicle, newerInspectionDate);
    db.exec(
        QStringLiteral(
            "UPDATE inspection_table SET days_before_inspection_expiration_date = 14, guser = ?, "
            "date_change = ? WHERE id_inspection = ?"),
        { email(), newerInspectionChange(), newerInspection });
    db.exec(QStringLiteral("INSERT INTO vignette_table (id_auto, date_vignette, "
                           "days_before_vignette_expiration_date, "
                           "guser) VALUES (?, '2027-06-30', 7, ?)"),
        { firstVehicle, email() });
    db.exec(QStringLiteral("INSERT INTO insurance_table (id_auto, date_insurance, "
                           "days_before_insurance_expiration_date, insurer, broker, phone, guser) "
                           "VALUES (?, '2027-03-31', 20, 'Safe Roads Insurance', 'Broker One', "
                           "'+40 21 555 0101', ?)"),
        { firstVehicle, email() });
    db.exec(
        QStringLiteral(
            "INSERT INTO casco_table (id_auto, date_casco, days_before_casco_expiration_date, "
            "insurer, broker, phone, guser) "
            "VALUES (?, '2027-04-30', 21, 'Full Cover Ltd', 'Broker Two', '+40 21 555 0202', ?)"),
        { firstVehicle, email() });
    db.exec(QStringLiteral(
                "INSERT INTO accessory_table (id_auto, date_extinguisher, "
                "days_before_expiration_extinguisher, date_kit, days_before_expiration_kit, guser) "
                "VALUES (?, '2027-11-30', 10, '2028-02-29', 12, ?)"),
        { firstVehicle, email() });
}

SampleFleet SampleFleet::copied()
{
    // The keys of the first rows of a fresh schema, which the template's
    // rows have: templateName checks them as it makes the template.
    SampleFleet fleet;
    fleet.group = 1;
    fleet.otherGroup = 2;
    fleet.firstVehicle = 1;
    fleet.secondVehicle = 2;
    fleet.olderInspection = 1;
    fleet.newerInspection = 2;
    return fleet;
}

QString SampleFleet::templateName(TestDatabase::Server server, bool superuser)
{
    // The moment of the change is the local time's: a template for each
    // offset from UTC.
    const int offset = newerInspectionChange().offsetFromUtc();
    // The offset is in seconds, and a letter replaces its sign because the name goes unquoted into
    // SQL. Two hours ahead of UTC gives fleet_p7200, or fleet_user_p7200 without superuser; five
    // hours behind gives fleet_m18000.
    const QString suffix = QStringLiteral("fleet%1_%2%3")
                               .arg(superuser ? QString() : QStringLiteral("_user"))
                               .arg(offset < 0 ? u'm' : u'p')
                               .arg(std::abs(offset));
    return TestDatabase::prepareTemplate(server, suffix, [superuser](const TestDatabase& db) {
        // Runs only when the template has to be made. The comparison covers each key and
        // newerInspectionDate; on a mismatch the exception makes prepareTemplate drop the new
        // database and pass the error on.
        if (SampleFleet(db, superuser) != copied())
            throw std::runtime_error("the sample fleet's template has other keys");
    });
}

void SampleFleet::signIn(data::DataModuleAuto& module) const
{
    if (module.signIn(email(), TestDatabase::userPassword()) != data::SignInResult::SignedIn)
        throw std::runtime_error("the sample fleet's user cannot sign in");
    // The user's row must be current first, since the group's key is read from it.
    module.zuser_table.locate(QStringLiteral("email"), email());
    module.zgroup_table.locate(
        QStringLiteral("id_group"), module.zuser_table.field(QStringLiteral("id_group"))->value());
    module.DefaultUser = email();
}

} // namespace kavrel::test
