// What the alert service's account finds due and records, against a test
// database: the due rule for every item, the recipients, the sent flags and
// the ledger.

#include "data/alertstore.h"
#include "data/connection.h"
#include "data/error.h"
#include "support/testdatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <memory>

using namespace kavrel;
using data::AlertItem;
using data::alertItemDefinition;
using test::TestDatabase;

Q_DECLARE_METATYPE(kavrel::data::AlertItem)

namespace {

// The alert service's connection to a test database.
struct AlertSession {
    explicit AlertSession(const TestDatabase& db)
        : connection(QStringLiteral("alerts-%1").arg(++count), data::Connection::Kind::PostgreSql)
        , store(connection)
    {
        connection.setDatabaseSettings(db.alertServiceSettings());
        connection.connect();
    }
    static inline int count = 0;
    data::Connection connection;
    data::AlertStore store;
};

// The item's row for a vehicle: the vehicle itself, or a new record row.
// Returns the row's key.
qint64 addItemRow(const TestDatabase& db, AlertItem item, int vehicle, const QVariant& expiry,
    const QVariant& noticeDays, bool sent = false)
{
    const data::AlertItemDefinition& d = alertItemDefinition(item);
    if (!d.isRecord) {
        db.exec(QStringLiteral("UPDATE auto_table SET %1 = ?, %2 = ?, %3 = ? WHERE id_auto = ?")
                    .arg(d.columns.date, d.columns.noticeDays, d.columns.sentFlag),
            { expiry, noticeDays, sent, vehicle });
        // As if the vehicle had been stored so: no date of it changed since.
        db.exec(QStringLiteral("DELETE FROM kavrel_alerts.changed_date WHERE row_key = ?"),
            { vehicle });
        return vehicle;
    }
    return db
        .scalar(QStringLiteral("INSERT INTO %1 (id_auto, %2, %3, %4) VALUES (?, ?, ?, ?) "
                               "RETURNING %5")
                    .arg(d.table, d.columns.date, d.columns.noticeDays, d.columns.sentFlag, d.key),
            { vehicle, expiry, noticeDays, sent })
        .toLongLong();
}

QDate serverToday(const TestDatabase& db)
{
    return db.scalar(QStringLiteral("SELECT current_date")).toDate();
}

} // namespace

class TestAlertStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dueRule_data();
    void dueRule();
    void onlyTheNewestRecordCounts_data();
    void onlyTheNewestRecordCounts();
    void recipientsAreTheGroupsConfirmedUsers();
    void recordingSetsOnlyTheFlagsOfTheDatesNotified();
    void recordingKeepsAConcurrentClientSave();
    void aDateChangedAfterItsNoticeIsDueAgain();
    void aNoticeIsOfItsOwnVehicle();
    void claimsExcludeOtherInstances();

private:
    // The database of the due rule's rows, each of which adds a group of
    // its own to it.
    std::unique_ptr<TestDatabase> m_shared;
    std::unique_ptr<AlertSession> m_sharedSession;
};

void TestAlertStore::initTestCase()
{
    m_shared = std::make_unique<TestDatabase>();
    m_sharedSession = std::make_unique<AlertSession>(*m_shared);
}

void TestAlertStore::cleanupTestCase()
{
    m_sharedSession.reset();
    m_shared.reset();
}

void TestAlertStore::dueRule_data()
{
    QTest::addColumn<AlertItem>("item");
    QTest::addColumn<QVariant>("daysToExpiry"); // null: no date
    QTest::addColumn<QVariant>("noticeDays"); // null: none
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("due");

    for (const AlertItem item : data::alertItems) {
        const QByteArray name = alertItemDefinition(item).name.toLatin1();
        const auto row = [&](const char* what) -> QTestData& {
            return QTest::newRow(QByteArray(name + ": " + what).constData());
        };
        row("before the notice day") << item << QVariant(11) << QVariant(10) << false << false;
        row("on the notice day") << item << QVariant(10) << QVariant(10) << false << true;
        row("after the notice day") << item << QVariant(3) << QVariant(10) << false << true;
        row("expired") << item << QVariant(-5) << QVariant(10) << false << true;
        row("no date") << item << QVariant() << QVariant(10) << false << false;
        row("no notice days") << item << QVariant(3) << QVariant() << false << false;
        row("already sent") << item << QVariant(3) << QVariant(10) << true << false;
    }
    QTest::newRow("zero notice days, today")
        << AlertItem::Kit << QVariant(0) << QVariant(0) << false << true;
    QTest::newRow("zero notice days, tomorrow")
        << AlertItem::Lease << QVariant(1) << QVariant(0) << false << false;
}

void TestAlertStore::dueRule()
{
    QFETCH(AlertItem, item);
    QFETCH(QVariant, daysToExpiry);
    QFETCH(QVariant, noticeDays);
    QFETCH(bool, sent);
    QFETCH(bool, due);

    const TestDatabase& db = *m_shared;
    const qint64 group = db.addGroup();
    const int vehicle
        = db.addVehicle(group, QStringLiteral("B-%1-DUE").arg(group, 2, 10, QLatin1Char('0')));
    const QDate today = serverToday(db);
    const QVariant expiry = daysToExpiry.isNull() ? QVariant(QMetaType(QMetaType::QDate))
                                                  : QVariant(today.addDays(daysToExpiry.toInt()));
    const qint64 key = addItemRow(db, item, vehicle, expiry,
        noticeDays.isNull() ? QVariant(QMetaType(QMetaType::Int)) : noticeDays, sent);

    data::AlertStore& store = m_sharedSession->store;
    QCOMPARE(store.today(), today);
    // Every group's due items, of which this row's group's; and the group's
    // own statement.
    QList<data::DueItem> all;
    for (const data::DueItem& found : store.dueItems(today)) {
        if (found.group == group)
            all << found;
    }
    const QList<data::DueItem> ofGroup = store.dueItems(group, today);
    QCOMPARE(all.size(), due ? 1 : 0);
    QCOMPARE(ofGroup.size(), all.size());
    if (due) {
        const data::DueItem& found = all.first();
        QCOMPARE(found.item, item);
        QCOMPARE(found.group, group);
        QCOMPARE(found.vehicle, qint64(vehicle));
        QCOMPARE(found.rowKey, key);
        QCOMPARE(found.registrationNumber,
            QStringLiteral("B-%1-DUE").arg(group, 2, 10, QLatin1Char('0')));
        QCOMPARE(ofGroup.first().rowKey, key);
        QCOMPARE(found.expiry, expiry.toDate());
        QCOMPARE(found.noticeDays, noticeDays.toInt());
    }
}

void TestAlertStore::onlyTheNewestRecordCounts_data()
{
    QTest::addColumn<bool>("olderDue");
    QTest::addColumn<bool>("newestDue");
    QTest::newRow("renewed before the old one was sent") << true << false;
    QTest::newRow("the newest is due") << false << true;
}

void TestAlertStore::onlyTheNewestRecordCounts()
{
    QFETCH(bool, olderDue);
    QFETCH(bool, newestDue);
    TestDatabase db;
    const qint64 group = db.addGroup();
    const int vehicle = db.addVehicle(group, QStringLiteral("B-02-NEW"));
    const QDate today = serverToday(db);
    for (const AlertItem item : { AlertItem::Insurance, AlertItem::Extinguisher }) {
        addItemRow(db, item, vehicle, today.addDays(olderDue ? 1 : 300), 10);
        addItemRow(db, item, vehicle, today.addDays(newestDue ? 1 : 300), 10);
    }
    // Another vehicle's newer row changes nothing for this one.
    addItemRow(db, AlertItem::Insurance, db.addVehicle(group, QStringLiteral("B-03-OTH")),
        today.addDays(300), 10);

    AlertSession session(db);
    QCOMPARE(session.store.dueItems(today).size(), newestDue ? 2 : 0);
}

void TestAlertStore::recipientsAreTheGroupsConfirmedUsers()
{
    TestDatabase db;
    const qint64 group = db.addGroup();
    const qint64 other = db.addGroup();
    db.addUser(group, QStringLiteral("first@fleet.example"));
    db.addUser(group, QStringLiteral("second@fleet.example"), false);
    db.addUser(group, QStringLiteral("pending@fleet.example"), false);
    db.addUser(other, QStringLiteral("other@elsewhere.example"));
    db.exec(QStringLiteral("UPDATE user_table SET confirmed = email <> 'pending@fleet.example'"));

    AlertSession session(db);
    QCOMPARE(session.store.recipients(group),
        QStringList(
            { QStringLiteral("first@fleet.example"), QStringLiteral("second@fleet.example") }));
    QCOMPARE(session.store.recipients(db.addGroup()), QStringList());
}

// The items of one accessory row and one vehicle, two of them notified:
// only their flags change, and the ledger holds what was sent.
void TestAlertStore::recordingSetsOnlyTheFlagsOfTheDatesNotified()
{
    TestDatabase db;
    const qint64 group = db.addGroup();
    const int vehicle = db.addVehicle(group, QStringLiteral("B-04-REC"));
    const QDate today = serverToday(db);
    addItemRow(db, AlertItem::Warranty, vehicle, today.addDays(2), 5);
    addItemRow(db, AlertItem::Lease, vehicle, today.addDays(2), 5);
    const qint64 accessory = addItemRow(db, AlertItem::Extinguisher, vehicle, today, 1);
    db.exec(QStringLiteral("UPDATE accessory_table SET date_kit = ?, days_before_expiration_kit = "
                           "? WHERE id_accessory = ?"),
        { today.addDays(1), 3, accessory });
    const QString before
        = db.scalar(QStringLiteral("SELECT (a.*)::text || (r.*)::text FROM auto_table a "
                                   "JOIN accessory_table r USING (id_auto)"))
              .toString();

    AlertSession session(db);
    QList<data::DueItem> due = session.store.dueItems(group, today);
    QCOMPARE(due.size(), 4);
    QList<data::DueItem> notified;
    for (const data::DueItem& item : due) {
        if (item.item == AlertItem::Lease || item.item == AlertItem::Kit)
            notified << item;
    }
    session.store.recordNotices(notified,
        { QStringLiteral("a@fleet.example"), QStringLiteral("b@fleet.example") },
        QStringLiteral("<id-1@kavrel>"));

    QCOMPARE(db.scalar(QStringLiteral("SELECT format('%s %s %s %s', a.sent_warranty, "
                                      "a.sent_lease, r.sent_extinguisher, r.sent_kit) FROM "
                                      "auto_table a JOIN accessory_table r USING (id_auto)"))
                 .toString(),
        QStringLiteral("f t f t"));
    // Nothing but the two flags changed.
    const QString after
        = db.scalar(QStringLiteral("SELECT (a.*)::text || (r.*)::text FROM auto_table a "
                                   "JOIN accessory_table r USING (id_auto)"))
              .toString();
    QCOMPARE(QString(after).replace(QLatin1String(",t,"), QLatin1String(",f,")),
        QString(before).replace(QLatin1String(",t,"), QLatin1String(",f,")));
    QCOMPARE(db.scalar(QStringLiteral("SELECT string_agg(format('%s %s %s %s %s %s', item, "
                                      "row_key, expiry, id_group, recipients, message_id), ' | ' "
                                      "ORDER BY item) FROM kavrel_alerts.notice"))
                 .toString(),
        QStringLiteral("kit %1 %2 %3 a@fleet.example, b@fleet.example <id-1@kavrel> | "
                       "lease %4 %5 %3 a@fleet.example, b@fleet.example <id-1@kavrel>")
            .arg(accessory)
            .arg(today.addDays(1).toString(Qt::ISODate))
            .arg(group)
            .arg(vehicle)
            .arg(today.addDays(2).toString(Qt::ISODate)));
    // What was notified is due no more; the rest still is.
    QCOMPARE(session.store.dueItems(group, today).size(), 2);
}

// A client saves the row while the service records its notice: the row
// lock makes one wait for the other, and neither loses the other's columns.
// The client changed the date meanwhile: that date was not notified, so its
// flag stays down and it is due on its own.
void TestAlertStore::recordingKeepsAConcurrentClientSave()
{
    TestDatabase db;
    const qint64 group = db.addGroup();
    const int vehicle = db.addVehicle(group, QStringLiteral("B-05-CON"));
    const QDate today = serverToday(db);
    const qint64 inspection = addItemRow(db, AlertItem::Inspection, vehicle, today.addDays(1), 7);
    const qint64 vignette = addItemRow(db, AlertItem::Vignette, vehicle, today.addDays(1), 7);

    // The client's save, held open in a transaction of the second session.
    QSqlDatabase client = db.sql();
    QVERIFY(client.transaction());
    db.exec(QStringLiteral("UPDATE inspection_table SET date_inspection = ?, guser = ? WHERE "
                           "id_inspection = ?"),
        { today.addDays(40), QStringLiteral("editor@fleet.example"), inspection });
    db.exec(QStringLiteral("UPDATE vignette_table SET guser = ? WHERE id_vignette = ?"),
        { QStringLiteral("editor@fleet.example"), vignette });

    // Meanwhile the service, on a thread of its own (a connection belongs
    // to its thread), finds both due and records them: it waits for the
    // client's row locks.
    QString failure;
    int found = 0;
    std::unique_ptr<QThread> service(QThread::create([&] {
        try {
            AlertSession session(db);
            const QList<data::DueItem> due = session.store.dueItems(group, today);
            found = int(due.size());
            session.store.recordNotices(
                due, { QStringLiteral("a@fleet.example") }, QStringLiteral("<id-2@kavrel>"));
        } catch (const data::DatabaseError& error) {
            failure = error.text();
        }
    }));
    service->start();
    // Whatever happens next, the client's transaction ends and the service
    // with it.
    struct End {
        QSqlDatabase& client;
        QThread& service;
        ~End()
        {
            if (client.isOpen())
                client.rollback();
            service.wait(10000);
        }
    } end { client, *service };
    // (pg_locks shows every session's waits; pg_stat_activity hides those
    // of other accounts.)
    QTRY_VERIFY_WITH_TIMEOUT(
        db.scalar(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted")).toInt() > 0,
        10000);
    QVERIFY(client.commit());
    QVERIFY(service->wait(10000));
    QCOMPARE(failure, QString());
    QCOMPARE(found, 2);

    // Both saves hold: the client's date and stamp, the service's flag where
    // the date it notified is still the row's.
    QCOMPARE(db.scalar(QStringLiteral("SELECT format('%s %s %s', date_inspection, guser, sent) "
                                      "FROM inspection_table"))
                 .toString(),
        QStringLiteral("%1 editor@fleet.example f").arg(today.addDays(40).toString(Qt::ISODate)));
    QCOMPARE(db.scalar(QStringLiteral("SELECT format('%s %s %s', date_vignette, guser, sent) FROM "
                                      "vignette_table"))
                 .toString(),
        QStringLiteral("%1 editor@fleet.example t").arg(today.addDays(1).toString(Qt::ISODate)));
    // The new inspection date gets a notice of its own when it falls due.
    AlertSession session(db);
    QCOMPARE(session.store.dueItems(today).size(), 0);
    const QList<data::DueItem> later = session.store.dueItems(today.addDays(33));
    QCOMPARE(later.size(), 1);
    QCOMPARE(later.first().expiry, today.addDays(40));
}

void TestAlertStore::aDateChangedAfterItsNoticeIsDueAgain()
{
    TestDatabase db;
    const qint64 group = db.addGroup();
    const int vehicle = db.addVehicle(group, QStringLiteral("B-06-REN"));
    const QDate today = serverToday(db);
    const qint64 casco = addItemRow(db, AlertItem::Casco, vehicle, today.addDays(1), 5);
    addItemRow(db, AlertItem::Warranty, vehicle, today.addDays(1), 5);

    AlertSession session(db);
    session.store.recordNotices(session.store.dueItems(group, today),
        { QStringLiteral("a@fleet.example") }, QStringLiteral("<id-3@kavrel>"));
    QCOMPARE(session.store.dueItems(today).size(), 0);

    // Renewed by editing the dates, as a client does: the flags stay set.
    db.exec(QStringLiteral("UPDATE casco_table SET date_casco = ? WHERE id_casco = ?"),
        { today.addDays(30), casco });
    db.exec(QStringLiteral("UPDATE auto_table SET warranty_expiration_date = ? WHERE id_auto = ?"),
        { today.addDays(3), vehicle });
    QCOMPARE(db.scalar(QStringLiteral("SELECT c.sent AND a.sent_warranty FROM casco_table c JOIN "
                                      "auto_table a USING (id_auto)"))
                 .toBool(),
        true);
    // The warranty's new date falls due now, the casco's in 25 days.
    QList<data::DueItem> due = session.store.dueItems(today);
    QCOMPARE(due.size(), 1);
    QCOMPARE(due.first().item, AlertItem::Warranty);
    QCOMPARE(due.first().expiry, today.addDays(3));
    QCOMPARE(session.store.dueItems(today.addDays(25)).size(), 2);
    session.store.recordNotices(
        due, { QStringLiteral("a@fleet.example") }, QStringLiteral("<id-4@kavrel>"));
    QCOMPARE(session.store.dueItems(today).size(), 0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM kavrel_alerts.notice WHERE item = "
                                      "'warranty'"))
                 .toInt(),
        2);
    // Changed back to a date already notified: not notified again.
    db.exec(QStringLiteral("UPDATE auto_table SET warranty_expiration_date = ? WHERE id_auto = ?"),
        { today.addDays(1), vehicle });
    QCOMPARE(session.store.dueItems(today).size(), 0);
}

// Two groups' rows of the same kind, row key and date (a database whose
// clients once chose keys holds such rows): the notice of one is not the
// other's, and neither is its recording.
void TestAlertStore::aNoticeIsOfItsOwnVehicle()
{
    TestDatabase db;
    const qint64 groupA = db.addGroup();
    const int vehicleA = db.addVehicle(groupA, QStringLiteral("A-07-KEY"));
    const int vehicleB = db.addVehicle(db.addGroup(), QStringLiteral("B-07-KEY"));
    const QDate today = serverToday(db);
    const QString insert
        = QStringLiteral("INSERT INTO inspection_table (id_auto, id_inspection, date_inspection, "
                         "days_before_inspection_expiration_date, sent) VALUES (?, 77, ?, 5, ?)");
    db.exec(insert, { vehicleA, today.addDays(1), false });
    // Group B's was notified for another date, then renewed to A's date:
    // due again through its changed-date mark.
    db.exec(insert, { vehicleB, today.addDays(3), true });
    db.exec(QStringLiteral("UPDATE inspection_table SET date_inspection = ? WHERE id_auto = ?"),
        { today.addDays(1), vehicleB });

    AlertSession session(db);
    const QList<data::DueItem> ofA = session.store.dueItems(groupA, today);
    QCOMPARE(ofA.size(), 1);
    session.store.recordNotices(
        ofA, { QStringLiteral("a@fleet.example") }, QStringLiteral("<id-7@kavrel>"));
    const QList<data::DueItem> left = session.store.dueItems(today);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().vehicle, qint64(vehicleB));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM kavrel_alerts.changed_date "
                                      "WHERE id_auto = ?"),
                   { vehicleB })
                 .toInt(),
        1);
}

void TestAlertStore::claimsExcludeOtherInstances()
{
    TestDatabase db;
    AlertSession first(db);
    AlertSession second(db);
    QVERIFY(first.store.claimGroup(7));
    QVERIFY(!second.store.claimGroup(7));
    QVERIFY(second.store.claimGroup(8));
    first.store.releaseGroup(7);
    QVERIFY(second.store.claimGroup(7));
    // A session that ends lets go of its claims, once its server process
    // is gone.
    second.connection.disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(first.store.claimGroup(8), 10'000);
}

QTEST_GUILESS_MAIN(TestAlertStore)
#include "tst_alertstore.moc"
