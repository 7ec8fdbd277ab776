// The fleet database schema as installed: keys, cascades, defaults, and the
// moments the client stamps.

#include "data/installation.h"
#include "support/testdatabase.h"

#include <QDateTime>
#include <QSqlError>
#include <QTest>

using kavrel::test::TestDatabase;

// Checks the rules the database itself enforces, by writing rows with plain SQL and reading back
// what the server kept, filled in or refused. Each test builds its own TestDatabase, so rows,
// dropped objects and granted rights do not carry over to the next. The tests of an update first
// bring a current database into an older state with DROP or GRANT, then run updateSchema on the
// owner's connection and compare. Qt Test runs a slot once for every row of the `_data` slot that
// shares its name.
class TestSchema : public QObject {
    Q_OBJECT

private slots:
    void deletingVehicleDeletesItsRecordsInEveryTable();
    void deletingGroupDeletesUsersVehiclesAndRecords();
    void registrationNumberIsUniqueAcrossGroups();
    void anAddressBelongsToOneUser_data();
    void anAddressBelongsToOneUser();
    void updateKeepsAddressesSharedBefore();
    void newRowsTakeTheirDefaults_data();
    void newRowsTakeTheirDefaults();
    void stampedMomentKeepsTimeOfDay();
    void updateAddsTheIndexesAnEarlierSchemaLacked();
    void updateTakesTheClientsTableRights();
};

// The tables whose rows hang on a vehicle through id_auto, and which accept an insert of id_auto
// alone. The cascade and defaults tests loop over this list, so a table added here is covered by
// both, provided its flag and date columns fit the defaults query.
static const QStringList recordTables = { QStringLiteral("inspection_table"),
    QStringLiteral("vignette_table"), QStringLiteral("insurance_table"),
    QStringLiteral("casco_table"), QStringLiteral("accessory_table") };

// Counts the whole table, across all groups, so an expected number must include every row the test
// has written. The table name is joined into the statement because SQL cannot bind a name as a
// value; pass only fixed names.
static qint64 count(const TestDatabase& db, const QString& table)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
}

void TestSchema::deletingVehicleDeletesItsRecordsInEveryTable()
{
    TestDatabase db;
    const qint64 group = db.addGroup();
    const int doomed = db.addVehicle(group, QStringLiteral("B-01-AAA"));
    const int kept = db.addVehicle(group, QStringLiteral("B-02-AAA"));
    for (const QString& table : recordTables) {
        // One record per table for each of the two vehicles: ten rows over five tables, of which
        // five must outlast the delete.
        for (int vehicle : { doomed, kept })
            db.exec(QStringLiteral("INSERT INTO %1 (id_auto) VALUES (?)").arg(table), { vehicle });
    }
    // Only the vehicle's row is deleted here; its records can go only through the database's own
    // cascade.
    db.exec(QStringLiteral("DELETE FROM auto_table WHERE id_auto = ?"), { doomed });
    for (const QString& table : recordTables) {
        // None left for the deleted vehicle and one left in total: together these show that the
        // surviving record is the other vehicle's.
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE id_auto = ?").arg(table),
                       { doomed })
                     .toLongLong(),
            0);
        QCOMPARE(count(db, table), 1); // the other vehicle's record stays
    }
}

void TestSchema::deletingGroupDeletesUsersVehiclesAndRecords()
{
    TestDatabase db;
    const qint64 doomed = db.addGroup();
    const qint64 kept = db.addGroup();
    db.addUser(doomed, QStringLiteral("a@doomed.example"));
    db.addUser(kept, QStringLiteral("b@kept.example"));
    // An inspection refers to its vehicle, not to the group, so deleting the group has to cascade
    // through two levels to reach it.
    db.addInspection(db.addVehicle(doomed, QStringLiteral("D-1")), QDate(2027, 1, 1));
    db.addInspection(db.addVehicle(kept, QStringLiteral("K-1")), QDate(2027, 1, 1));

    db.exec(QStringLiteral("DELETE FROM group_table WHERE id_group = ?"), { doomed });
    QCOMPARE(count(db, QStringLiteral("user_table")), 1);
    QCOMPARE(count(db, QStringLiteral("auto_table")), 1);
    QCOMPARE(count(db, QStringLiteral("inspection_table")), 1);
    // The counts above would also hold if the wrong group's rows had gone; the plate tells which
    // vehicle stayed. One row is left by now, so the query needs no WHERE.
    QCOMPARE(db.scalar(QStringLiteral("SELECT registration_number FROM auto_table")).toString(),
        QStringLiteral("K-1"));
}

// Unique in the whole database; the refusal names no other group's row.
void TestSchema::registrationNumberIsUniqueAcrossGroups()
{
    TestDatabase db;
    db.addVehicle(db.addGroup(), QStringLiteral("CJ-10-XYZ"));
    // A query of the test's own, since the checks below read the error it leaves behind.
    QSqlQuery query(db.sql());
    query.prepare(
        QStringLiteral("INSERT INTO auto_table (id_group, registration_number) VALUES (?, ?)"));
    // Values bind in the order of the question marks: a second, new group first, then the plate
    // the first group already has.
    query.addBindValue(db.addGroup());
    query.addBindValue(QStringLiteral("CJ-10-XYZ"));
    QVERIFY(!query.exec());
    // 23505 is PostgreSQL's code for a unique violation, which callers can tell apart from other
    // failures without reading the text.
    QCOMPARE(query.lastError().nativeErrorCode(), QStringLiteral("23505"));
    QVERIFY2(query.lastError().databaseText().contains(
                 QStringLiteral("The registration number CJ-10-XYZ is taken.")),
        qPrintable(query.lastError().databaseText()));
    // PostgreSQL's own detail for a unique violation starts with "Key (column)=(value)"; its
    // absence shows that the schema's wording replaces it.
    QVERIFY2(!query.lastError().databaseText().contains(QStringLiteral("Key (")),
        qPrintable(query.lastError().databaseText()));
}

void TestSchema::anAddressBelongsToOneUser_data()
{
    QTest::addColumn<QString>("statement"); // {A}: the group, {U}: the other user
    QTest::newRow("a new user, same letters")
        << QStringLiteral("INSERT INTO user_table (email, id_group, superuser) "
                          "VALUES ('same@example.com', {A}, false)");
    QTest::newRow("a new user, other letter case")
        << QStringLiteral("INSERT INTO user_table (email, id_group, superuser) "
                          "VALUES ('Same@Example.COM', {A}, false)");
    QTest::newRow("a user renamed")
        << QStringLiteral("UPDATE user_table SET email = 'SAME@example.com' WHERE id_user = {U}");
}

// In any letter case, across groups, whoever writes the row.
void TestSchema::anAddressBelongsToOneUser()
{
    QFETCH(QString, statement);
    TestDatabase db;
    db.addUser(db.addGroup(), QStringLiteral("same@example.com"));
    const qint64 group = db.addGroup();
    const qint64 other = db.addUser(group, QStringLiteral("other@example.com"));
    QSqlQuery query(db.sql());
    // The ids exist only once the rows are written, so they are put into the text here; a
    // statement without {U} passes through the second replace unchanged.
    QVERIFY(!query.exec(statement.replace(QStringLiteral("{A}"), QString::number(group))
                            .replace(QStringLiteral("{U}"), QString::number(other))));
    QCOMPARE(query.lastError().nativeErrorCode(), QStringLiteral("23505"));
    QVERIFY2(query.lastError().databaseText().contains(QStringLiteral("already belongs to a user")),
        qPrintable(query.lastError().databaseText()));
    QCOMPARE(count(db, QStringLiteral("user_table")), 2);
}

// A database whose users already share addresses keeps them: the schema's
// update says so, the oldest row signs in, and no further one is written.
void TestSchema::updateKeepsAddressesSharedBefore()
{
    TestDatabase db;
    // With the trigger and the index in place the second of the two users below would be refused,
    // as the same address in another letter case.
    db.exec(QStringLiteral("DROP TRIGGER kavrel_address_is_free ON user_table"));
    db.exec(QStringLiteral("DROP INDEX user_table_email_lower_key"));
    const qint64 first = db.addUser(db.addGroup(), QStringLiteral("shared@example.com"));
    db.addUser(db.addGroup(), QStringLiteral("Shared@example.com"));
    // A QSqlDatabase is a handle: this copy works on the same connection as db.sql().
    QSqlDatabase owner = db.sql();
    QStringList warnings;
    kavrel::data::updateSchema(owner, &warnings);
    QVERIFY2(warnings.join(u'\n').contains(QStringLiteral("shared@example.com")),
        qPrintable(warnings.join(u'\n')));
    QCOMPARE(db.scalar(QStringLiteral("SELECT id_user FROM user_table WHERE email = "
                                      "'shared@example.com' ORDER BY id_user LIMIT 1"))
                 .toLongLong(),
        first);
    // A third spelling, equal to neither stored row letter for letter, so only a comparison that
    // ignores case can refuse it.
    QSqlQuery query(owner);
    QVERIFY(!query.exec(QStringLiteral("INSERT INTO user_table (email, id_group, superuser) "
                                       "VALUES ('SHARED@example.com', NULL, false)")));
    QCOMPARE(count(db, QStringLiteral("user_table")), 2);
}

void TestSchema::newRowsTakeTheirDefaults_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("defaultsQuery"); // every default column, all expected false/today

    // Sent flags start false: the alert service has sent nothing yet.
    QTest::newRow("vehicle") << QStringLiteral("auto_table")
                             << QStringLiteral(
                                    "SELECT NOT sent_warranty AND NOT sent_lease "
                                    "AND date_register::date = current_date FROM auto_table");
    for (const QString& table : recordTables) {
        // Accessories carry two sent flags, the other records one. For vignette_table the query
        // becomes "SELECT NOT sent AND date_change::date = current_date FROM vignette_table".
        const QString flags = table == QLatin1String("accessory_table")
            ? QStringLiteral("NOT sent_extinguisher AND NOT sent_kit")
            : QStringLiteral("NOT sent");
        QTest::newRow(qPrintable(table))
            << table
            << QStringLiteral("SELECT %1 AND date_change::date = current_date FROM %2")
                   .arg(flags, table);
    }
    // A new user is unconfirmed until the first sign-in.
    QTest::newRow("user") << QStringLiteral("user_table")
                          << QStringLiteral(
                                 "SELECT NOT confirmed AND data_register::date = current_date "
                                 "FROM user_table");
    // A group inserted with no values gets the next key and today's date.
    QTest::newRow("group")
        << QStringLiteral("group_table")
        << QStringLiteral("SELECT id_group > 0 AND group_date = current_date FROM group_table "
                          "ORDER BY id_group DESC LIMIT 1");
}

void TestSchema::newRowsTakeTheirDefaults()
{
    QFETCH(QString, table);
    QFETCH(QString, defaultsQuery);
    TestDatabase db;
    // Needed as the parent of the other rows, and itself the row under test when the table is
    // group_table, which is why no branch below handles that name.
    const qint64 group = db.addGroup();
    if (table == QLatin1String("auto_table"))
        db.addVehicle(group, QStringLiteral("N-1"));
    else if (table == QLatin1String("user_table"))
        db.addUser(group, QStringLiteral("new@example.com"));
    else if (table != QLatin1String("group_table"))
        db.exec(QStringLiteral("INSERT INTO %1 (id_auto) VALUES (?)").arg(table),
            { db.addVehicle(group, QStringLiteral("N-1")) });
    // A column without a default would hold NULL, which makes the whole condition NULL or false;
    // both read as false here, so a missing default fails too.
    QCOMPARE(db.scalar(defaultsQuery).toBool(), true);
}

void TestSchema::stampedMomentKeepsTimeOfDay()
{
    TestDatabase db;
    const int vehicle = db.addVehicle(db.addGroup(), QStringLiteral("T-1"));
    // A time other than midnight, down to the second: a column that kept the date alone would give
    // back 00:00:00.
    const QDateTime moment(QDate(2026, 12, 16), QTime(15, 42, 7));
    db.exec(QStringLiteral("UPDATE auto_table SET date_register = ? WHERE id_auto = ?"),
        { moment, vehicle });
    QCOMPARE(
        db.scalar(QStringLiteral("SELECT date_register FROM auto_table")).toDateTime(), moment);
}

void TestSchema::updateAddsTheIndexesAnEarlierSchemaLacked()
{
    TestDatabase db;
    // Joins the names found, in sorted order, into one string, so a single comparison shows all
    // three. After the two drops below it would be just "user_table_id_group_idx".
    const QString indexes = QStringLiteral(
        "SELECT string_agg(indexname, ' ' ORDER BY indexname) FROM pg_indexes "
        "WHERE indexname IN ('auto_table_id_group_idx', 'user_table_id_group_idx', "
        "'user_table_email_idx')");
    const QString all
        = QStringLiteral("auto_table_id_group_idx user_table_email_idx user_table_id_group_idx");
    // A new database must have all three first, or the drops below would not stand for an earlier
    // schema.
    QCOMPARE(db.scalar(indexes).toString(), all);
    db.exec(QStringLiteral("DROP INDEX auto_table_id_group_idx"));
    db.exec(QStringLiteral("DROP INDEX user_table_email_idx"));
    QSqlDatabase sql = db.sql();
    kavrel::data::updateSchema(sql);
    QCOMPARE(db.scalar(indexes).toString(), all);
    kavrel::data::updateSchema(sql); // and again: nothing to do
    QCOMPARE(db.scalar(indexes).toString(), all);
}

// An installation whose clients read and wrote the tables themselves (and
// whose row policies held them): the update leaves them the table
// functions only, and those work.
void TestSchema::updateTakesTheClientsTableRights()
{
    TestDatabase db;
    const QString tables = QStringLiteral(
        "'group_table', 'user_table', 'auto_table', 'inspection_table', 'vignette_table', "
        "'insurance_table', 'casco_table', 'accessory_table'");
    // Counts pairs of table and right that kavrel_client holds, out of 8 × 5 = 40.
    // has_table_privilege does not report a right granted on single columns, hence the second
    // test; DELETE and TRUNCATE have no column form and are left out of it.
    const QString rights = QStringLiteral(
        "SELECT count(*) FROM pg_class c CROSS JOIN unnest(ARRAY['SELECT', 'INSERT', "
        "'UPDATE', 'DELETE', 'TRUNCATE']) p WHERE c.relname IN (%1) "
        "AND c.relnamespace = 'public'::regnamespace "
        "AND (has_table_privilege('kavrel_client', c.oid, p) "
        "OR (p IN ('SELECT', 'INSERT', 'UPDATE') "
        "AND has_any_column_privilege('kavrel_client', c.oid, p)))")
                               .arg(tables);
    QCOMPARE(db.scalar(rights).toInt(), 0);
    db.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON group_table, user_table, "
                           "auto_table, inspection_table, vignette_table, insurance_table, "
                           "casco_table, accessory_table TO kavrel_client"));
    // Shows that the query does see granted rights, so the zero after the update means they were
    // taken away.
    QVERIFY(db.scalar(rights).toInt() > 0);
    QSqlDatabase sql = db.sql();
    kavrel::data::updateSchema(sql);
    QCOMPARE(db.scalar(rights).toInt(), 0);
    // One row for each of the eight tables named above; a table added to the schema's list changes
    // this number.
    QCOMPARE(
        db.scalar(QStringLiteral("SELECT count(*) FROM kavrel_private.client_table")).toInt(), 8);
}

// Starts a QCoreApplication without a GUI, so the tests need no display. The moc file is included
// below because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
