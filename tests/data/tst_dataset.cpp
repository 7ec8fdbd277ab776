// The dataset layer against a real PostgreSQL server (and the local store's
// SQLite file): reading, linking, posting, refusals and other writers.

#include "data/connection.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/error.h"
#include "data/expirystatus.h"
#include "data/field.h"
#include "data/fleettables.h"
#include "data/serveraccounts.h"
#include "support/sharedfixture.h"
#include "support/testdatabase.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace kavrel::data;
using kavrel::test::TestDatabase;

namespace {

// A group, its vehicles and their inspections, wired as the client wires them.
struct Fleet {
    // Builds the chain group, vehicles, inspections; users stays unlinked. The settings are given
    // before connect(), the links are set before a dataset is opened, and a master is opened
    // before its details. The two lookups start without rows, so the vehicles and inspections stay
    // empty until a test locates a group.
    explicit Fleet(const TestDatabase& db)
        : connection(QStringLiteral("fleet"), Connection::Kind::PostgreSql)
        , groups(connection, QStringLiteral("zgroup_table"), tables::group(), Dataset::Mode::Lookup)
        , users(connection, QStringLiteral("zuser_table"), tables::user(), Dataset::Mode::Lookup)
        , vehicles(connection, QStringLiteral("zauto_table"), tables::vehicle())
        , inspections(connection, QStringLiteral("inspection_table"),
              tables::records(RecordKind::Inspection))
    {
        // The dataset layer's own behaviour, on the database's tables as
        // their owner: what the client's account may see and change is the
        // row policies' part (tst_databaseaccess).
        connection.setDatabaseSettings(db.ownerSettings());
        connection.connect();
        vehicles.setMaster(&groups, QStringLiteral("id_group"), QStringLiteral("id_group"));
        inspections.setMaster(&vehicles, QStringLiteral("id_auto"), QStringLiteral("id_auto"));
        for (Dataset* dataset : { &groups, &users, &vehicles, &inspections })
            dataset->open();
    }
    // Shortens the tests' field access. The pointer is dereferenced unchecked, so the column must
    // be one that the dataset has.
    Field& f(Dataset& dataset, const char* column)
    {
        return *dataset.field(QString::fromLatin1(column));
    }

    // Declared before the datasets because members are built in this order and destroyed in
    // reverse: each dataset is given the connection when it is built, and the connection outlives
    // them.
    Connection connection;
    Dataset groups;
    Dataset users;
    Dataset vehicles;
    Dataset inspections;
};

// Two vehicles in group A, the first with two inspections; one vehicle in group B.
struct ScenarioRows {
    // The order of these members counts, since copied() fills them by position: groupA 1, groupB
    // 2, v1 to v3 1, 2 and 3, i1 and i2 1 and 2.
    qint64 groupA = 0, groupB = 0;
    int v1 = 0, v2 = 0, v3 = 0;
    qint64 i1 = 0, i2 = 0;

    // Makes the rows in db.
    static ScenarioRows add(const TestDatabase& db)
    {
        // The rows must be added in this order, because the server hands out the keys as they
        // come. Another row or another order changes the keys, and copied() has to change with it.
        ScenarioRows rows;
        rows.groupA = db.addGroup();
        rows.groupB = db.addGroup();
        rows.v1 = db.addVehicle(rows.groupA, QStringLiteral("A-1"));
        rows.v2 = db.addVehicle(rows.groupA, QStringLiteral("A-2"));
        rows.v3 = db.addVehicle(rows.groupB, QStringLiteral("B-1"));
        rows.i1 = db.addInspection(rows.v1, QDate(2027, 3, 1));
        rows.i2 = db.addInspection(rows.v1, QDate(2028, 3, 1));
        return rows;
    }
    // The keys of the first rows of a fresh schema, which the template's
    // rows have (checked as it is made).
    static ScenarioRows copied() { return { 1, 2, 1, 2, 3, 1, 2 }; }
    // Compares the seven keys member by member; templateName() uses it to hold the rows it made
    // against copied().
    bool operator==(const ScenarioRows&) const = default;

    // A database holding the rows, for each scenario's to be a copy of;
    // empty without the schema's template.
    static QString templateName()
    {
        return TestDatabase::prepareTemplate(
            TestDatabase::Server::Main, QStringLiteral("dataset"), [](const TestDatabase& db) {
                // The function given here fills the template. It throws when the real keys differ
                // from copied(), so a wrong key shows where the template is made and not as a
                // puzzling failure in some later test.
                if (!(add(db) == copied()))
                    throw std::runtime_error("the scenario's template has other keys");
            });
    }
};

// The rows' keys and the database that holds them, in one object. Tests read the keys as its
// members (s.v1, s.groupA) and pass s.db to a Fleet.
struct Scenario : ScenarioRows {
    // Delegates so that the template's name is asked for once and then serves both the making of
    // the database and the choice between copied and added rows.
    Scenario()
        : Scenario(templateName())
    {
    }
    explicit Scenario(const QString& rowsTemplate)
        : db(TestDatabase::CopyOf { rowsTemplate }, TestDatabase::Server::Main)
    {
        // Assigns the base part alone and leaves db untouched; db is already built when this body
        // runs, so add() can use it. With an empty name there is nothing to copy: the rows are
        // added now and their keys taken from the server.
        static_cast<ScenarioRows&>(*this) = rowsTemplate.isEmpty() ? add(db) : copied();
    }
    TestDatabase db;
};

// Reads through db and not through a dataset, so it tells what the server stores, whatever a form
// still shows. NULL becomes a null QString, which equals an empty one.
QString managedOf(const TestDatabase& db, int vehicle)
{
    return db
        .scalar(QStringLiteral("SELECT managed FROM auto_table WHERE id_auto = ?"), { vehicle })
        .toString();
}

} // namespace

// Drives the datasets as a client does and compares them with the server's tables, read through
// the test database. A typical test makes a Scenario and a Fleet on it, locates a group so that
// the vehicles and inspections fill, then moves, edits or posts. Changes made through s.db play
// the other client: a dataset does not show them until it reads again.
class TestDataset : public QObject {
    Q_OBJECT

private slots:
    void linkedRowsFollowTheMaster();
    void detailsThatCannotFollowMoveNothingOrAreReadBeforeUse();
    void pendingRowIsPostedOrDiscardedBeforeMoving_data();
    void pendingRowIsPostedOrDiscardedBeforeMoving();
    void refreshKeepsTheRowByKey();
    void refusedPostKeepsTheRowAndItsValues_data();
    void refusedPostKeepsTheRowAndItsValues();
    void postOrCancelDropsARefusedRow_data();
    void postOrCancelDropsARefusedRow();
    void postShowsDefaultsAndTheNewKey();
    void editOnEmptyDatasetStartsRowWithMasterLink();
    void sentFlagSetBetweenReadAndSaveSurvives_data();
    void sentFlagSetBetweenReadAndSaveSurvives();
    void textRoundTripsUnchanged_data();
    void textRoundTripsUnchanged();
    void detailsReadTogetherKeepEveryValue_data();
    void detailsReadTogetherKeepEveryValue();
    void deleteRemovesStoredRowButOnlyDiscardsNewRow();
    void rowGoneElsewhereIsReported_data();
    void rowGoneElsewhereIsReported();
    void lookupHoldsOnlyWhatTheServerMatched();
    void modelFollowsTheDataset();
    void localStoreEditOnEmptyTableAppendsFirstRow();
    void savedRecordBringsItsVehicleStatus();
    // Qt Test calls init() before and cleanup() after a test function, once for each data row,
    // which is how the shared scenario learns where a test begins and ends.
    void init() { m_shared.init(); }
    void cleanup() { m_shared.cleanup(); }

private:
    // The scenario that textRoundTripsUnchanged() and detailsReadTogetherKeepEveryValue() take
    // with get() instead of making their own. What one data row wrote may still be there for the
    // next, so those tests set or clear what they compare.
    kavrel::test::SharedFixture<Scenario> m_shared;
};

void TestDataset::linkedRowsFollowTheMaster()
{
    Scenario s;
    Fleet fleet(s.db);
    // No group located yet: nothing of any group is shown.
    QCOMPARE(fleet.groups.recordCount(), 0);
    QCOMPARE(fleet.vehicles.recordCount(), 0);
    QCOMPARE(fleet.inspections.recordCount(), 0);

    // One lookup fills the whole chain: group A brings its two vehicles, the first of them, v1,
    // becomes current, and v1 brings its two inspections.
    QVERIFY(fleet.groups.locate(QStringLiteral("id_group"), s.groupA));
    QCOMPARE(fleet.groups.recordCount(), 1);
    QCOMPARE(fleet.vehicles.recordCount(), 2);
    QCOMPARE(fleet.f(fleet.vehicles, "id_auto").asInteger(), s.v1);
    QCOMPARE(fleet.inspections.recordCount(), 2);
    fleet.inspections.last();
    QCOMPARE(fleet.f(fleet.inspections, "id_inspection").asLargeInt(), s.i2); // highest key last

    // Row 1 is v2. Its details are empty, and a field of an empty dataset reads as null instead of
    // keeping the value of the last row shown.
    fleet.vehicles.moveTo(1); // a vehicle without inspections
    QCOMPARE(fleet.inspections.recordCount(), 0);
    QVERIFY(fleet.f(fleet.inspections, "date_inspection").isNull());
    fleet.vehicles.first();
    QCOMPARE(fleet.inspections.recordCount(), 2);
    QCOMPARE(
        fleet.f(fleet.inspections, "id_inspection").asLargeInt(), s.i1); // back on the first row

    // A master in insert state keeps its details' rows.
    fleet.vehicles.insert();
    QCOMPARE(fleet.inspections.recordCount(), 2);
    fleet.vehicles.cancel();

    // The second lookup replaces the first: B-1 is the one vehicle left, and since it has no
    // inspections, those of group A must go as well.
    QVERIFY(fleet.groups.locate(QStringLiteral("id_group"), s.groupB));
    QCOMPARE(fleet.vehicles.recordCount(), 1);
    QCOMPARE(fleet.f(fleet.vehicles, "registration_number").asString(), QStringLiteral("B-1"));
    QCOMPARE(fleet.inspections.recordCount(), 0);
}

// The details' read fails (here: their table is gone for a while). A move
// of the master then moves nothing; a change of the master that stands (a
// deleted vehicle) leaves the details empty until they are read again, and
// never with the rows of the vehicle shown before.
void TestDataset::detailsThatCannotFollowMoveNothingOrAreReadBeforeUse()
{
    Scenario s;
    Fleet fleet(s.db);
    QVERIFY(fleet.groups.locate(QStringLiteral("id_group"), s.groupA));
    QCOMPARE(fleet.inspections.recordCount(), 2);
    // Renaming the table makes the next read of the inspections fail on the server while the
    // vehicles can still be read and changed.
    s.db.exec(QStringLiteral("ALTER TABLE inspection_table RENAME TO inspection_table_away"));

    // The details are read for the new row before the move counts. As that read fails, the cursor
    // stays on row 0 with v1's two inspections, which are still the right ones and so not stale.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, fleet.vehicles.moveTo(1));
    QCOMPARE(fleet.vehicles.currentRow(), 0);
    QCOMPARE(fleet.inspections.recordCount(), 2);
    QVERIFY(!fleet.inspections.isStale());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, fleet.vehicles.last());
    QCOMPARE(fleet.f(fleet.vehicles, "id_auto").asInteger(), s.v1);

    s.db.exec(QStringLiteral("DELETE FROM inspection_table_away WHERE id_auto = ?"), { s.v1 });
    // The exception comes from reading the details after the delete, so it does not mean that the
    // vehicle is still stored: the count that follows is 0. The cursor has gone on to v2.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, fleet.vehicles.remove());
    QCOMPARE(
        s.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table WHERE id_auto = ?"), { s.v1 })
            .toInt(),
        0);
    QCOMPARE(fleet.f(fleet.vehicles, "id_auto").asInteger(), s.v2);
    QVERIFY(fleet.inspections.isStale());
    QCOMPARE(fleet.inspections.recordCount(), 0);
    // Nothing is written while the rows cannot be read.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, fleet.inspections.insert());
    // insert() has to read the stale details first. That read fails, so no new row may be left
    // open.
    QVERIFY(!fleet.inspections.isEditing());

    s.db.exec(QStringLiteral("ALTER TABLE inspection_table_away RENAME TO inspection_table"));
    const qint64 other = s.db.addInspection(s.v2, QDate(2029, 1, 1));
    // With the table back, the next use reads the details again. They are v2's one inspection,
    // added just before, and the dataset is no longer stale.
    fleet.inspections.last();
    QVERIFY(!fleet.inspections.isStale());
    QCOMPARE(fleet.inspections.recordCount(), 1);
    QCOMPARE(fleet.f(fleet.inspections, "id_inspection").asLargeInt(), other);
    fleet.inspections.insert();
    // The new row takes its link value from the vehicle that is current now, not from the deleted
    // one.
    QCOMPARE(fleet.f(fleet.inspections, "id_auto").asLargeInt(), qint64(s.v2));
}

// Each name stands for one way of leaving the current row; the test turns it into a call in its
// move lambda. A new way needs an entry here and a branch there, as a name without a branch would
// move nothing.
void TestDataset::pendingRowIsPostedOrDiscardedBeforeMoving_data()
{
    QTest::addColumn<QString>("operation");
    for (const char* operation :
        { "first", "last", "moveTo", "locate", "insert", "refresh", "masterMove" })
        QTest::newRow(operation) << QString::fromLatin1(operation);
}

void TestDataset::pendingRowIsPostedOrDiscardedBeforeMoving()
{
    QFETCH(QString, operation);
    Scenario s;
    // A third vehicle in group A lets last() really leave row 1, the row being edited. The
    // database now has four vehicles: A-1, A-2, A-3 and B-1.
    const int thirdA = s.db.addVehicle(s.groupA, QStringLiteral("A-3"));
    Fleet fleet(s.db);
    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    fleet.vehicles.moveTo(1);

    // Runs the operation under test, once with a changed row pending and once with an untouched
    // new one. Its targets differ from the row current at that time, so a row is truly left.
    const auto move = [&] {
        if (operation == QLatin1String("first"))
            fleet.vehicles.first();
        else if (operation == QLatin1String("last"))
            fleet.vehicles.last();
        else if (operation == QLatin1String("moveTo"))
            fleet.vehicles.moveTo(0);
        else if (operation == QLatin1String("locate"))
            fleet.vehicles.locate(QStringLiteral("registration_number"), QStringLiteral("A-1"));
        else if (operation == QLatin1String("insert"))
            fleet.vehicles.insert();
        else if (operation == QLatin1String("refresh"))
            fleet.vehicles.refresh();
        else if (operation == QLatin1String("masterMove"))
            fleet.groups.locate(QStringLiteral("id_group"), s.groupB);
    };

    // A changed row is posted...
    fleet.vehicles.edit();
    fleet.f(fleet.vehicles, "managed").setValue(QStringLiteral("changed before moving"));
    move();
    QCOMPARE(managedOf(s.db, s.v2), QStringLiteral("changed before moving"));
    // insert() posts the changed row and then opens a new one, so the state is Insert after it.
    // That new row is cancelled here to give the second half the same start for each operation.
    QVERIFY(fleet.vehicles.state() != Dataset::State::Edit);
    if (fleet.vehicles.state() == Dataset::State::Insert)
        fleet.vehicles.cancel();

    // ...an unchanged new row is discarded, leaving no trace.
    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    // The group is located again because masterMove left the dataset on group B; the cursor then
    // goes to the last of group A's three vehicles.
    fleet.vehicles.locate(QStringLiteral("id_auto"), thirdA);
    fleet.vehicles.insert();
    // Three stored vehicles and the new row, which is counted while it is pending.
    QCOMPARE(fleet.vehicles.recordCount(), 4);
    move();
    if (operation == QLatin1String("insert"))
        fleet.vehicles.cancel(); // the second new row
    // The server still has its four vehicles, so the untouched new row was not posted.
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table")).toLongLong(), 4);
    // After masterMove the dataset shows group B's vehicles, so group A's count of three does not
    // apply.
    if (operation != QLatin1String("masterMove"))
        QCOMPARE(fleet.vehicles.recordCount(), 3);
    QCOMPARE(fleet.vehicles.state(), Dataset::State::Browse);
}

void TestDataset::refreshKeepsTheRowByKey()
{
    Scenario s;
    Fleet fleet(s.db);
    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    fleet.vehicles.moveTo(1);
    // Another client changes v2, the current row, and deletes v1 before it. On refresh v2 slides
    // from row 1 to row 0, so a cursor kept by position would point past the end; kept by key it
    // still finds v2.
    s.db.exec(
        QStringLiteral("UPDATE auto_table SET managed = 'by another client' WHERE id_auto = ?"),
        { s.v2 });
    s.db.exec(QStringLiteral("DELETE FROM auto_table WHERE id_auto = ?"), { s.v1 });
    fleet.vehicles.refresh();
    QCOMPARE(fleet.vehicles.recordCount(), 1);
    QCOMPARE(fleet.f(fleet.vehicles, "id_auto").asInteger(), s.v2);
    QCOMPARE(fleet.f(fleet.vehicles, "managed").asString(), QStringLiteral("by another client"));

    // Now the current row itself is deleted and a newer one added, so there is no key left to
    // return to.
    const int newer = s.db.addVehicle(s.groupA, QStringLiteral("A-9"));
    s.db.exec(QStringLiteral("DELETE FROM auto_table WHERE id_auto = ?"), { s.v2 });
    fleet.vehicles.refresh(); // the current row is gone: the first row is current
    QCOMPARE(fleet.vehicles.currentRow(), 0);
    QCOMPARE(fleet.f(fleet.vehicles, "id_auto").asInteger(), newer);
}

// inserting chooses between a new row and a change of v2. A null registration means that the test
// leaves the field alone, which is how the missing value comes about.
void TestDataset::refusedPostKeepsTheRowAndItsValues_data()
{
    QTest::addColumn<bool>("inserting");
    QTest::addColumn<QString>("registration");
    QTest::addColumn<QString>("managed");
    QTest::addColumn<QString>("messagePart"); // the column's rule's, or the server's message

    QTest::newRow("duplicate registration number")
        << true << QStringLiteral("A-1") << QStringLiteral("m") << QStringLiteral("is taken.");
    QTest::newRow("missing required value") << true << QString() << QStringLiteral("m")
                                            << QStringLiteral("The registration number is empty.");
    // The text of 121 characters is longer than the column takes; its registration number is v2's
    // own and so causes no refusal itself.
    QTest::newRow("over-long text")
        << false << QStringLiteral("A-2") << QString(121, u'x') << QStringLiteral("too long");
    // B-1 belongs to the other group, so the refusal shows that a registration number must be
    // unique across groups, even where the user cannot see the other vehicle.
    QTest::newRow("duplicate on change")
        << false << QStringLiteral("B-1") << QStringLiteral("m") << QStringLiteral("is taken.");
}

void TestDataset::refusedPostKeepsTheRowAndItsValues()
{
    QFETCH(bool, inserting);
    QFETCH(QString, registration);
    QFETCH(QString, managed);
    QFETCH(QString, messagePart);
    Scenario s;
    Fleet fleet(s.db);
    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    fleet.vehicles.moveTo(1);
    if (inserting)
        fleet.vehicles.insert();
    else
        fleet.vehicles.edit();
    if (!registration.isNull())
        fleet.f(fleet.vehicles, "registration_number").setValue(registration);
    fleet.f(fleet.vehicles, "managed").setValue(managed);
    // Insert or Edit, kept to show after the refusal that the row is still open in the same way.
    const Dataset::State state = fleet.vehicles.state();

    try {
        fleet.vehicles.post();
        QFAIL("the database accepted the row");
    } catch (const kavrel::UserError& error) {
        // Caught as UserError, which is wider than the DatabaseError that
        // postOrCancelDropsARefusedRow() catches for the same refusal of a taken number.
        QVERIFY2(error.text().contains(messagePart), qPrintable(error.text()));
    }
    QCOMPARE(fleet.vehicles.state(), state);
    QCOMPARE(fleet.f(fleet.vehicles, "managed").asString(), managed);
    if (!registration.isNull())
        QCOMPARE(fleet.f(fleet.vehicles, "registration_number").asString(), registration);
    // The server is as it was before: three vehicles, and v2's managed still not set.
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table")).toLongLong(), 3);
    QCOMPARE(managedOf(s.db, s.v2), QString());

    // A cursor move tries the post again and reports the same refusal.
    QVERIFY_THROWS_EXCEPTION(kavrel::UserError, fleet.vehicles.first());
    QCOMPARE(fleet.vehicles.state(), state);

    // Mended, the same row is stored.
    fleet.f(fleet.vehicles, "registration_number").setValue(QStringLiteral("A-7"));
    // managed is replaced as well as the number, because the over-long text would be refused
    // again.
    fleet.f(fleet.vehicles, "managed").setValue(QStringLiteral("fixed"));
    fleet.vehicles.post();
    QCOMPARE(s.db.scalar(QStringLiteral(
                             "SELECT managed FROM auto_table WHERE registration_number = 'A-7'"))
                 .toString(),
        QStringLiteral("fixed"));
}

void TestDataset::postOrCancelDropsARefusedRow_data()
{
    QTest::addColumn<bool>("inserting");
    QTest::newRow("new row") << true;
    QTest::newRow("changed row") << false;
}

void TestDataset::postOrCancelDropsARefusedRow()
{
    QFETCH(bool, inserting);
    Scenario s;
    Fleet fleet(s.db);
    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    fleet.vehicles.moveTo(1);
    if (inserting)
        fleet.vehicles.insert();
    else
        fleet.vehicles.edit();
    try {
        // postOrCancel() runs the function given to it to fill the row, then posts. B-1 is taken,
        // so the post is refused, and unlike post() alone it drops the row before the error
        // reaches the caller.
        fleet.vehicles.postOrCancel([&] {
            fleet.f(fleet.vehicles, "registration_number").setValue(QStringLiteral("B-1"));
        });
        QFAIL("the database accepted the row");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.text().contains(QStringLiteral("is taken.")), qPrintable(error.text()));
    }
    // Nothing pending is left for the next move to post again.
    QCOMPARE(fleet.vehicles.state(), Dataset::State::Browse);
    // Back to two vehicles with the cursor on row 1. For the new row this means it is gone and the
    // cursor has returned; for the changed row, that A-2 is shown again in place of B-1.
    QCOMPARE(fleet.vehicles.recordCount(), 2);
    QCOMPARE(fleet.vehicles.currentRow(), 1);
    QCOMPARE(fleet.f(fleet.vehicles, "registration_number").asString(), QStringLiteral("A-2"));
    fleet.vehicles.first();
    QCOMPARE(fleet.f(fleet.vehicles, "registration_number").asString(), QStringLiteral("A-1"));
}

void TestDataset::postShowsDefaultsAndTheNewKey()
{
    Scenario s;
    Fleet fleet(s.db);
    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    fleet.vehicles.insert();
    QCOMPARE(fleet.f(fleet.vehicles, "id_group").asLargeInt(), s.groupA); // the master's link value
    fleet.f(fleet.vehicles, "registration_number").setValue(QStringLiteral("NEW-1"));
    fleet.vehicles.post();

    QCOMPARE(fleet.vehicles.state(), Dataset::State::Browse);
    // The key was not set by the test: the server gave it as the row was stored, and the dataset
    // shows it without a refresh.
    const int key = fleet.f(fleet.vehicles, "id_auto").asInteger();
    QCOMPARE(key,
        s.db.scalar(QStringLiteral(
                        "SELECT id_auto FROM auto_table WHERE registration_number = 'NEW-1'"))
            .toInt());
    // sent_warranty was not set either, so a value that is not null must be the server's default,
    // brought back by the post.
    QVERIFY(!fleet.f(fleet.vehicles, "sent_warranty").isNull());
    QCOMPARE(fleet.f(fleet.vehicles, "sent_warranty").displayText(), QStringLiteral("False"));
    // This moment is compared with the client's day, whereas group_date below is compared with the
    // server's current_date.
    QCOMPARE(fleet.f(fleet.vehicles, "date_register").asDateTime().date(), QDate::currentDate());
    // The new row stands last at once, where reading in key order would put it, so a later refresh
    // does not make it jump.
    QCOMPARE(fleet.vehicles.currentRow(), fleet.vehicles.recordCount() - 1);
    fleet.vehicles.last(); // the new row is the one with the highest key
    QCOMPARE(fleet.f(fleet.vehicles, "id_auto").asInteger(), key);

    // A group inserted with no values at all gets its key and today's date:
    // the server's day (its default), which far from the server's zone is
    // not always the client's.
    fleet.groups.insert();
    fleet.groups.post();
    // Group keys go up as groups are added, so the new one lies above that of group B, the last
    // one made by the scenario.
    QVERIFY(fleet.f(fleet.groups, "id_group").asLargeInt() > s.groupB);
    QCOMPARE(fleet.f(fleet.groups, "group_date").asDate(),
        s.db.scalar(QStringLiteral("SELECT current_date")).toDate());
    QCOMPARE(fleet.vehicles.recordCount(), 0); // the new group has no vehicles
}

void TestDataset::editOnEmptyDatasetStartsRowWithMasterLink()
{
    Scenario s;
    Fleet fleet(s.db);
    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    fleet.vehicles.moveTo(1);
    QCOMPARE(fleet.inspections.recordCount(), 0);
    // There is no row to edit, so edit() starts a new one, which must be linked to v2 as a row
    // from insert() would be.
    fleet.inspections.edit();
    QCOMPARE(fleet.inspections.state(), Dataset::State::Insert);
    QCOMPARE(fleet.f(fleet.inspections, "id_auto").asLargeInt(), qint64(s.v2));
    // A value with a time of day is given on purpose: 13:00 is dropped, and the field holds a
    // plain QDate both in the client and on the server.
    fleet.f(fleet.inspections, "date_inspection")
        .setValue(QDateTime(QDate(2029, 5, 6), QTime(13, 0)));
    fleet.inspections.post();
    QCOMPARE(fleet.f(fleet.inspections, "date_inspection").value(),
        QVariant(QDate(2029, 5, 6))); // day only
    QCOMPARE(s.db.scalar(QStringLiteral(
                             "SELECT date_inspection FROM inspection_table WHERE id_auto = ?"),
                     { s.v2 })
                 .toDate(),
        QDate(2029, 5, 6));
}

void TestDataset::sentFlagSetBetweenReadAndSaveSurvives_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("flag");
    QTest::newRow("auto_table.sent_warranty")
        << QStringLiteral("auto_table") << QStringLiteral("sent_warranty");
    QTest::newRow("auto_table.sent_lease")
        << QStringLiteral("auto_table") << QStringLiteral("sent_lease");
    for (const char* table :
        { "inspection_table", "vignette_table", "insurance_table", "casco_table" })
        QTest::newRow(table) << QString::fromLatin1(table) << QStringLiteral("sent");
    QTest::newRow("accessory_table.sent_extinguisher")
        << QStringLiteral("accessory_table") << QStringLiteral("sent_extinguisher");
    QTest::newRow("accessory_table.sent_kit")
        << QStringLiteral("accessory_table") << QStringLiteral("sent_kit");
}

// Makes one vehicle, one record and one user, so the statements below without a WHERE reach
// exactly the row being edited. The client reads the row while the flag is false, the flag is set
// elsewhere, and the client then saves another column; a save that wrote back what it had read
// would clear the flag.
void TestDataset::sentFlagSetBetweenReadAndSaveSurvives()
{
    QFETCH(QString, table);
    QFETCH(QString, flag);
    TestDatabase db;
    const qint64 group = db.addGroup();
    db.addUser(group, QStringLiteral("client@example.com"));
    const int vehicle = db.addVehicle(group, QStringLiteral("S-1"));
    // addVehicle() has made the row for auto_table; the other tables need a record of that
    // vehicle, with the remaining columns left to their defaults.
    if (table != QLatin1String("auto_table"))
        db.exec(QStringLiteral("INSERT INTO %1 (id_auto) VALUES (?)").arg(table), { vehicle });

    const QHash<QString, TableDefinition> definitions
        = { { QStringLiteral("auto_table"), tables::vehicle() },
              { QStringLiteral("inspection_table"), tables::records(RecordKind::Inspection) },
              { QStringLiteral("vignette_table"), tables::records(RecordKind::Vignette) },
              { QStringLiteral("insurance_table"), tables::records(RecordKind::Insurance) },
              { QStringLiteral("casco_table"), tables::records(RecordKind::Casco) },
              { QStringLiteral("accessory_table"), tables::records(RecordKind::Accessory) } };
    Connection connection(QStringLiteral("fleet"), Connection::Kind::PostgreSql);
    // The client's own account, signed in: it may not write a sent flag.
    connection.setDatabaseSettings(db.settings().database);
    connection.setTableAccess(Connection::TableAccess::ServerFunctions);
    connection.connect();
    // Signing in comes before open(): on the client's account a session without a sign-in sees no
    // rows, and edit() would then start a new row instead of changing the stored one.
    QCOMPARE(signIn(connection, QStringLiteral("client@example.com"), TestDatabase::userPassword()),
        SignInResult::SignedIn);
    Dataset dataset(connection, table, definitions.value(table));
    dataset.open();
    dataset.edit();
    dataset.field(QStringLiteral("guser"))->setValue(QStringLiteral("client@example.com"));

    // The alert service sends its notice while the client's row is open.
    db.exec(QStringLiteral("UPDATE %1 SET %2 = true").arg(table, flag));
    dataset.post();

    // Both changes must be there: the flag set elsewhere and the client's guser. Checking the flag
    // alone would also pass if the save had stored nothing.
    QCOMPARE(db.scalar(QStringLiteral("SELECT %1 FROM %2").arg(flag, table)).toBool(), true);
    QCOMPARE(db.scalar(QStringLiteral("SELECT guser FROM %1").arg(table)).toString(),
        QStringLiteral("client@example.com"));
    QCOMPARE(dataset.field(flag)->asBoolean(), true); // the row as stored is shown
}

// The texts hold characters with a meaning in SQL, in bound statements or in QString::arg().
// Written into a statement's text, the keywords case would end its literal at the first quote and
// run what follows.
void TestDataset::textRoundTripsUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quotes") << QStringLiteral("O'Brien \"the\" `fleet`");
    QTest::newRow("backslashes") << QStringLiteral("C:\\fleet\\\\new\\'");
    QTest::newRow("sql keywords") << QStringLiteral("'); DROP TABLE auto_table; --");
    QTest::newRow("placeholders") << QStringLiteral("? $1 :name %s %1");
    QTest::newRow("right-to-left and emoji")
        << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \U0001F697");
    // S with U+0327 has a composed form of one character, U+015E, so a layer that normalised the
    // text would return a different string.
    QTest::newRow("combining marks") << QStringLiteral("S\u0327i\u0307");
    QTest::newRow("blanks kept") << QStringLiteral("  two  blanks  ");
}

void TestDataset::textRoundTripsUnchanged()
{
    QFETCH(QString, text);
    // The rows store their texts one after the other in the same row.
    Scenario& s = m_shared.get({});
    {
        // The writer's block closes before the reader is built, so the text found later comes from
        // the server and not from a row still held in memory.
        Fleet fleet(s.db);
        fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
        fleet.vehicles.edit();
        fleet.f(fleet.vehicles, "managed").setValue(text);
        fleet.vehicles.post();
    }
    QCOMPARE(managedOf(s.db, s.v1), text);
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table")).toLongLong(), 3);
    Fleet reader(s.db);
    // Here the text serves as a value to search for: it must neither match a user nor break the
    // statement.
    QVERIFY(reader.users.locate(QStringLiteral("email"), text) == false);
    reader.groups.locate(QStringLiteral("id_group"), s.groupA);
    QVERIFY(reader.vehicles.locate(QStringLiteral("managed"), text));
    QCOMPARE(reader.f(reader.vehicles, "managed").asString(), text);

    // The local store keeps the same text byte for byte.
    QTemporaryDir folder;
    const QString path = kavrel::test::makeLocalStore(folder.path(), {});
    Connection store(QStringLiteral("store"), Connection::Kind::Sqlite);
    store.setDatabasePath(path);
    store.connect();
    {
        // The same pattern as above: one dataset writes and is gone, and a second one reads. The
        // store is empty, so edit() starts its first row.
        Dataset config(store, QStringLiteral("ZTableConfig"), tables::config());
        config.open();
        config.edit();
        config.field(QStringLiteral("user"))->setValue(text);
        config.post();
    }
    Dataset config(store, QStringLiteral("ZTableConfig"), tables::config());
    config.open();
    QCOMPARE(config.field(QStringLiteral("user"))->asString(), text);
}

// The details of one master are read in one statement that answers their
// rows as JSON. Each value must come out exactly as the driver reads it from
// a plain select of the same row: same type, same value.
void TestDataset::detailsReadTogetherKeepEveryValue_data()
{
    // Both columns hold pieces of SQL that are put into the INSERT as they stand, which is why the
    // values carry their own quotes.
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("values");
    // QDateTime keeps milliseconds, so the microseconds .789123 cannot survive; both ways of
    // reading have to drop the rest alike.
    QTest::newRow("moment with microseconds")
        << QStringLiteral("date_change") << QStringLiteral("'2026-06-01 12:34:56.789123+02'");
    QTest::newRow("moment before 1970")
        << QStringLiteral("date_change") << QStringLiteral("'1969-07-20 20:17:40+00'");
    QTest::newRow("nulls") << QStringLiteral(
        "date_inspection, days_before_inspection_expiration_date, guser")
                           << QStringLiteral("NULL, NULL, NULL");
    // The value is 2^53 + 1. A JSON reader that goes through a double would give 9007199254740992,
    // one less, which is another row's key.
    QTest::newRow("key beyond a double's precision")
        << QStringLiteral("id_inspection") << QStringLiteral("9007199254740993");
    // The first day of year 1 and the smallest 32-bit integer are the edges that a conversion by
    // way of text could miss.
    QTest::newRow("days, a day and a flag")
        << QStringLiteral("date_inspection, days_before_inspection_expiration_date, sent")
        << QStringLiteral("'0001-01-01', -2147483648, true");
    // JSON escapes line breaks, tabs, quotes and backslashes, so each has to come back as the
    // single character it was.
    QTest::newRow("text with controls, quotes and backslashes") << QStringLiteral(
        "guser") << QStringLiteral("E'a\\nb\\tc \"d\" \\\\e \\u00e9 \\U0001F697'");
}

void TestDataset::detailsReadTogetherKeepEveryValue()
{
    QFETCH(QString, columns);
    QFETCH(QString, values);
    Scenario& s = m_shared.get({});
    // Clears what the previous data row left in the shared scenario, so that v2 has exactly one
    // inspection when it is read.
    s.db.exec(QStringLiteral("DELETE FROM inspection_table WHERE id_auto = ?"), { s.v2 });
    s.db.exec(QStringLiteral("INSERT INTO inspection_table (id_auto, %1) VALUES (?, %2)")
                  .arg(columns, values),
        { s.v2 });

    // Read alone: one plain select.
    Fleet alone(s.db);
    QVERIFY(alone.groups.locate(QStringLiteral("id_group"), s.groupA));
    QVERIFY(alone.vehicles.locate(QStringLiteral("id_auto"), s.v2));
    // Read with a second detail of the same vehicle: one statement for both.
    Fleet together(s.db);
    // Linking a second dataset to the same vehicles is what changes the way of reading: now two
    // details follow one master. The vignettes stay empty; the inspection is what gets compared.
    Dataset vignettes(together.connection, QStringLiteral("vignette_table"),
        tables::records(RecordKind::Vignette));
    vignettes.setMaster(&together.vehicles, QStringLiteral("id_auto"), QStringLiteral("id_auto"));
    vignettes.open();
    QVERIFY(together.groups.locate(QStringLiteral("id_group"), s.groupA));
    QVERIFY(together.vehicles.locate(QStringLiteral("id_auto"), s.v2));

    QCOMPARE(together.inspections.recordCount(), 1);
    QCOMPARE(alone.inspections.recordCount(), 1);
    // The loop goes through the columns of the table definition and not just those named by the
    // case, so the keys and the defaults are compared too.
    const TableDefinition& table = alone.inspections.table();
    for (int column = 0; column < table.columns.size(); ++column) {
        // What the server computes for the master row comes with the master.
        if (!table.columns.at(column).toMaster.isEmpty())
            continue;
        const QVariant a = alone.inspections.value(0, column);
        const QVariant t = together.inspections.value(0, column);
        const QString seen = table.columns.at(column).name + QStringLiteral(": ") + a.toString()
            + QStringLiteral(" / ") + t.toString();
        // Type and null are asked separately because QVariant's == converts between number types:
        // an int 1 equals a double 1.0.
        QVERIFY2(
            a.metaType() == t.metaType() && a.isNull() == t.isNull() && a == t, qPrintable(seen));
    }
}

void TestDataset::deleteRemovesStoredRowButOnlyDiscardsNewRow()
{
    Scenario s;
    Fleet fleet(s.db);
    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    fleet.vehicles.insert();
    fleet.f(fleet.vehicles, "registration_number").setValue(QStringLiteral("PENDING"));
    fleet.vehicles.remove(); // a row never posted is only discarded
    QCOMPARE(fleet.vehicles.state(), Dataset::State::Browse);
    QCOMPARE(fleet.vehicles.recordCount(), 2);
    // The pending row was not among the stored ones, so the server keeps its three vehicles.
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table")).toLongLong(), 3);

    fleet.vehicles.first();
    // Now a stored row goes, v1. Both of the scenario's inspections were its own, so the
    // inspection table ends up empty, and the dataset moves on to v2, which has none.
    fleet.vehicles.remove();
    QCOMPARE(fleet.vehicles.recordCount(), 1);
    QCOMPARE(fleet.f(fleet.vehicles, "id_auto").asInteger(), s.v2);
    QCOMPARE(
        s.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table WHERE id_auto = ?"), { s.v1 })
            .toLongLong(),
        0);
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT count(*) FROM inspection_table")).toLongLong(), 0);
    QCOMPARE(fleet.inspections.recordCount(), 0);
}

// Each statement takes v1's key as its value. Of the three vehicles, two remain after a delete
// elsewhere, while a new key such as 1001 in place of 1 leaves three.
void TestDataset::rowGoneElsewhereIsReported_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("elsewhere"); // what another client does to the first vehicle
    QTest::addColumn<qint64>("stored"); // vehicles stored afterwards

    const QString deleted = QStringLiteral("DELETE FROM auto_table WHERE id_auto = ?");
    const QString rekeyed = QStringLiteral("UPDATE auto_table SET id_auto = id_auto + 1000 "
                                           "WHERE id_auto = ?");
    // A save that matched nothing would store nothing and say it did.
    QTest::newRow("save of a deleted row") << false << deleted << qint64(2);
    QTest::newRow("save of a re-keyed row") << false << rekeyed << qint64(3);
    // Told like the save: someone else changes the same fleet.
    QTest::newRow("delete of a deleted row") << true << deleted << qint64(2);
    // The row is still stored under its new key: a quiet success would lie.
    QTest::newRow("delete of a re-keyed row") << true << rekeyed << qint64(3);
}

void TestDataset::rowGoneElsewhereIsReported()
{
    QFETCH(bool, deleting);
    QFETCH(QString, elsewhere);
    QFETCH(qint64, stored);
    Scenario s;
    Fleet fleet(s.db);
    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    // The save needs an open row with something typed before the other client acts. The delete
    // acts on the row as it was read.
    if (!deleting) {
        fleet.vehicles.edit();
        fleet.f(fleet.vehicles, "managed").setValue(QStringLiteral("kept in the form"));
    }
    // Runs after the Fleet has read v1, so the client still holds a key that the server no longer
    // has.
    s.db.exec(elsewhere, { s.v1 });
    try {
        if (deleting)
            fleet.vehicles.remove();
        else
            fleet.vehicles.post();
        QFAIL("the row was taken as stored");
    } catch (const DatabaseError& error) {
        QCOMPARE(error.text(),
            QStringLiteral(
                "The row of auto_table no longer exists; another user may have deleted it."));
    }
    // Nothing changed in the client: the row is shown, with what was typed.
    QCOMPARE(fleet.vehicles.state(), deleting ? Dataset::State::Browse : Dataset::State::Edit);
    // The client still shows two vehicles and the old key, even where the server has fewer rows:
    // nothing is dropped until the user refreshes.
    QCOMPARE(fleet.vehicles.recordCount(), 2);
    QCOMPARE(fleet.f(fleet.vehicles, "id_auto").asInteger(), s.v1);
    if (!deleting)
        QCOMPARE(fleet.f(fleet.vehicles, "managed").asString(), QStringLiteral("kept in the form"));
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT count(*) FROM auto_table")).toLongLong(), stored);
}

void TestDataset::lookupHoldsOnlyWhatTheServerMatched()
{
    Scenario s;
    s.db.addUser(s.groupA, QStringLiteral("ana@example.com"));
    const qint64 bea = s.db.addUser(s.groupB, QStringLiteral("bea@example.com"));
    s.db.addUser(s.groupB, QStringLiteral("bob@example.com"));
    Fleet fleet(s.db);
    QCOMPARE(fleet.users.recordCount(), 0);

    QVERIFY(!fleet.users.locate(
        QStringLiteral("email"), QStringLiteral("Ana@example.com"))); // case counts
    QVERIFY(!fleet.users.locate(
        QStringLiteral("email"), QStringLiteral("ana@example.co"))); // whole value
    QVERIFY(fleet.users.locate(QStringLiteral("email"), QStringLiteral("ana@example.com")));
    QCOMPARE(fleet.users.recordCount(), 1);
    QCOMPARE(fleet.f(fleet.users, "id_group").asLargeInt(), s.groupA);
    // A lookup can match more than one row. Group B has bea and bob, and the cursor starts on the
    // lower key, bea's.
    QVERIFY(fleet.users.locate(QStringLiteral("id_group"), s.groupB));
    QCOMPARE(fleet.users.recordCount(), 2); // both rows of that group, nothing else
    QCOMPARE(fleet.f(fleet.users, "id_user").asLargeInt(), bea); // the first by key

    fleet.users.moveTo(1);
    QCOMPARE(fleet.f(fleet.users, "superuser").asBoolean(), true);
    s.db.exec(
        QStringLiteral("UPDATE user_table SET superuser = false WHERE id_group = ?"), { s.groupB });
    // refresh() reads the held rows again: the superuser flag changed elsewhere is now seen, and
    // the cursor stays on bob's row.
    fleet.users.refresh();
    QCOMPARE(fleet.users.currentRow(), 1);
    QCOMPARE(fleet.f(fleet.users, "superuser").asBoolean(), false);
    // The password is written, never read: it comes back as null.
    QVERIFY(fleet.f(fleet.users, "password").value().isNull());

    // A failed lookup leaves the held rows and the cursor as they were.
    QVERIFY(!fleet.users.locate(QStringLiteral("email"), QStringLiteral("nobody@example.com")));
    QCOMPARE(fleet.users.recordCount(), 2);
    QCOMPARE(fleet.users.currentRow(), 1);
}

void TestDataset::modelFollowsTheDataset()
{
    Scenario s;
    Fleet fleet(s.db);
    DatasetModel model(fleet.vehicles,
        { { QStringLiteral("registration_number"), QStringLiteral("Registration") },
            { QStringLiteral("sent_lease"), QStringLiteral("Sent") } });
    // The tester follows the model's signals from here on and reports a breach as a test failure.
    // It is made before the first rows arrive, so that it sees each change below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);

    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    // The model was built on an empty dataset and grows with the lookup, without being told
    // separately. The flag's cell shows the field's text, not a bare bool.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("A-2"));
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("False"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Registration"));

    fleet.vehicles.insert();
    QCOMPARE(model.rowCount(), 3);
    fleet.vehicles.cancel();
    QCOMPARE(model.rowCount(), 2);

    // Editing in the grid moves the cursor, edits and posts on the next move.
    QVERIFY(model.setData(model.index(1, 0), QStringLiteral("A-2X")));
    // setData() went to row 1 by itself and opened it. Nothing is stored yet; the first() that
    // follows posts it.
    QCOMPARE(fleet.vehicles.currentRow(), 1);
    QCOMPARE(fleet.vehicles.state(), Dataset::State::Edit);
    fleet.vehicles.first();
    QCOMPARE(
        s.db.scalar(QStringLiteral("SELECT registration_number FROM auto_table WHERE id_auto = ?"),
                { s.v2 })
            .toString(),
        QStringLiteral("A-2X"));

    // first() left the cursor on v1, so that is the vehicle removed, and the model loses a row
    // with it.
    fleet.vehicles.remove();
    QCOMPARE(model.rowCount(), 1);
    // Read only takes effect in both places: the flag tells a view not to open an editor, and
    // setData() refuses when called directly.
    model.setReadOnly(true);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("nope")));
}

void TestDataset::localStoreEditOnEmptyTableAppendsFirstRow()
{
    QTemporaryDir folder;
    const QString path = kavrel::test::makeLocalStore(folder.path(), {});
    Connection store(QStringLiteral("store"), Connection::Kind::Sqlite);
    store.setDatabasePath(path);
    store.connect();
    Dataset config(store, QStringLiteral("ZTableConfig"), tables::config());
    config.open();
    QCOMPARE(config.recordCount(), 0);
    config.edit();
    // Without a row, edit() behaves as insert() does, in the SQLite store just as on the server.
    QCOMPARE(config.state(), Dataset::State::Insert);
    config.field(QStringLiteral("user"))->setValue(QStringLiteral("first@example.com"));
    config.field(QStringLiteral("password"))->setValue(QStringLiteral(""));
    config.post();
    QCOMPARE(config.recordCount(), 1);

    config.insert();
    config.field(QStringLiteral("user"))->setValue(QStringLiteral("second@example.com"));
    config.post();
    config.first();
    config.edit();
    config.field(QStringLiteral("user"))->setValue(QStringLiteral("again@example.com"));
    config.post(); // only the first row changes
    // The rows are read from the file again before they are compared, so the result does not rest
    // on what the dataset had in memory.
    config.refresh();
    QCOMPARE(config.recordCount(), 2);
    QCOMPARE(config.field(QStringLiteral("user"))->asString(), QStringLiteral("again@example.com"));
    config.last();
    QCOMPARE(
        config.field(QStringLiteral("user"))->asString(), QStringLiteral("second@example.com"));
}

void TestDataset::savedRecordBringsItsVehicleStatus()
{
    Scenario s;
    Fleet fleet(s.db);
    // The day is taken from the server because the status is worked out there; the client's own
    // day may differ around midnight.
    const QDate today = s.db.scalar(QStringLiteral("SELECT current_date")).toDate();
    fleet.groups.locate(QStringLiteral("id_group"), s.groupA);
    const int column = fleet.vehicles.table().columnIndex(expiryStatusColumn());
    // Reads the status of row 0, which is v1, from the vehicles dataset as it stands, without a
    // refresh. qFatal() is used because QVERIFY returns without a value, which does not fit in a
    // lambda that has to return one.
    const auto status = [&] {
        const std::optional<VehicleExpiry> expiry
            = VehicleExpiry::fromText(fleet.vehicles.value(0, column).toString());
        if (!expiry)
            qFatal("no status");
        return *expiry;
    };
    QCOMPARE(status().today, today);
    QCOMPARE(status().worst, ExpiryState::Fine);
    // Read per vehicle, the status would make a large group's read cross
    // jit_above_cost: the session compiles nothing.
    QString jit;
    fleet.connection.read(QStringLiteral("SHOW jit"), {},
        [&jit](const ResultRow& row) { jit = row.value(0).toString(); });
    QCOMPARE(jit, QStringLiteral("off"));

    // Each post alone, without a read after it: the statement that stores
    // the row returns the status with the row as stored.
    const auto save = [&](int row, const QVariant& date, bool insert = false) {
        // When insert is true the row number is not used, hence the -1 passed for the new row.
        if (insert) {
            fleet.inspections.insert();
        } else {
            fleet.inspections.moveTo(row);
            fleet.inspections.edit();
        }
        fleet.f(fleet.inspections, "date_inspection").setValue(date);
        // Ten days' notice for each saved row: an expiry five days ahead falls within it and is
        // due, and one from yesterday is overdue.
        fleet.f(fleet.inspections, "days_before_inspection_expiration_date").setValue(10);
        fleet.inspections.post();
    };
    save(1, today.addDays(-1)); // the newest
    QCOMPARE(status().worst, ExpiryState::Overdue);
    // The older inspection adds no notice: the vehicle has one for its inspections, and it carries
    // the date just saved.
    QCOMPARE(status().notices.size(), 1);
    QCOMPARE(status().notices.first().item, AlertItem::Inspection);
    QCOMPARE(status().notices.first().expiry, today.addDays(-1));

    // A new row is the newest, though the table still shows the old one to
    // the statement that inserts it.
    save(-1, today.addDays(5), true);
    // The new row has taken the overdue one's place, so the state gets better from Overdue to Due.
    QCOMPARE(status().worst, ExpiryState::Due);
    QCOMPARE(status().notices.first().expiry, today.addDays(5));

    // An older row saved is history.
    save(0, today.addDays(-30));
    // Row 0 now expired thirty days ago. If it counted, the state would be Overdue and the notice
    // would have another date.
    QCOMPARE(status().worst, ExpiryState::Due);
    QCOMPARE(status().notices.size(), 1);

    // The other vehicle's status is its own.
    const std::optional<VehicleExpiry> other
        = VehicleExpiry::fromText(fleet.vehicles.value(1, column).toString());
    // Row 1 is v2, which has no inspections. It stays Fine, so the saves above changed the status
    // of the record's own vehicle alone.
    QVERIFY(other);
    QCOMPARE(other->worst, ExpiryState::Fine);
}

// These tests need an event loop's application object but no window, so the guiless main is
// enough.
QTEST_GUILESS_MAIN(TestDataset)
#include "tst_dataset.moc"
