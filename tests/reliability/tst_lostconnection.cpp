// The fleet database server stops in the middle of a session and comes back:
// the commands that meet the lost connection say so (or stay silent where
// they always do), nothing crashes or hangs, and the row the user kept is
// saved once the server is back. Runs on the fault server of the test
// command, which this test stops and starts.

#include "data/error.h"
#include "data/field.h"
#include "data/serveraccounts.h"
#include "support/faultserver.h"
#include "support/mainwindowfixture.h"
#include "ui/dbgrid.h"

#include <QLineEdit>
#include <QTest>

using namespace kavrel;
using test::RecordingDialogs;
using test::TestDatabase;

namespace {

const QString recorded = QStringLiteral("The data has been recorded.");

struct Session : test::MainWindowFixture {
    Session()
        : MainWindowFixture(true, true, TestDatabase::Server::Fault)
    {
    }
    ~Session()
    {
        // Whatever happened, the next test finds the server running.
        if (stopped)
            test::faultServer("start");
    }
    void stop()
    {
        test::faultServer("stop");
        stopped = true;
    }
    void start()
    {
        test::faultServer("start");
        stopped = false;
        db.reconnect();
    }
    bool stopped = false;
};

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

class TestLostConnection : public QObject {
    Q_OBJECT

private slots:
    void pendingVehicleIsSavedOnceTheServerIsBack();
    void pendingRecordIsSavedOnceTheServerIsBack();
    void failedVehicleChangeMovesNothing_data();
    void failedVehicleChangeMovesNothing();
    void addressCheckWorksOnceTheServerIsBack();
};

void TestLostConnection::pendingVehicleIsSavedOnceTheServerIsBack()
{
    Session s;
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    s.showTab("Auto");
    typeInto(s.child<QLineEdit>("DBEdit5"), QStringLiteral("kept through the outage"));
    s.stop();

    // "Modify Auto" meets the lost connection and says so; the row is kept.
    s.trigger("acChangeAuto");
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Error).size(), 1);
    QVERIFY(!s.dialogs.texts(RecordingDialogs::Kind::Error).first().isEmpty());
    QCOMPARE(s.module->zauto_table.state(), data::Dataset::State::Edit);

    // So does choosing another vehicle.
    auto* grid = s.child<ui::DBGrid>("DBGridAuto");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
        grid->visualRect(grid->model()->index(1, 0)).center());
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Error).size(), 2);
    QCOMPARE(s.module->zauto_table.currentRow(), 0);
    QCOMPARE(s.child<QLineEdit>("DBEdit5")->text(), QStringLiteral("kept through the outage"));

    s.start();
    s.trigger("acChangeAuto");
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT managed FROM auto_table WHERE id_auto = ?"),
                     { s.fleet.firstVehicle })
                 .toString(),
        QStringLiteral("kept through the outage"));
    // The new server session was signed in again, unseen, as the same user:
    // its binding is the server's, and the only one of the client.
    QCOMPARE(s.db.scalar(QStringLiteral("SELECT string_agg(u.id_group::text, ',') "
                                        "FROM kavrel_private.session b JOIN pg_stat_activity a "
                                        "ON a.pid = b.pid JOIN user_table u USING (id_user) "
                                        "WHERE a.application_name = 'kavrel'"))
                 .toString(),
        QString::number(s.fleet.group));
    // And the session goes on as before.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
        grid->visualRect(grid->model()->index(1, 0)).center());
    QCOMPARE(s.module->zauto_table.currentRow(), 1);
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Error).size(), 2);
}

void TestLostConnection::pendingRecordIsSavedOnceTheServerIsBack()
{
    Session s;
    s.showTab("VehicleInspection");
    typeInto(s.child<QLineEdit>("DBEdit6"), QStringLiteral("33"));
    s.stop();
    // Changing tab moves the record datasets: the refusal reaches the error box.
    s.showTab("Vignette");
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Error).size(), 1);
    QCOMPARE(s.module->inspection_table.state(), data::Dataset::State::Edit);

    s.start();
    s.showTab("VehicleInspection");
    s.trigger("acModifyInspection");
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
    QCOMPARE(s.db.scalar(QStringLiteral(
                             "SELECT days_before_inspection_expiration_date FROM inspection_table "
                             "WHERE id_inspection = ?"),
                     { s.fleet.newerInspection })
                 .toInt(),
        33);
}

void TestLostConnection::failedVehicleChangeMovesNothing_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("daysEdit");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("days");
    QTest::newRow("inspection") << "VehicleInspection"
                                << "DBEdit6"
                                << "acModifyInspection"
                                << "inspection_table"
                                << "days_before_inspection_expiration_date";
    QTest::newRow("vignette") << "Vignette"
                              << "DBEdit7"
                              << "acModifyVignette"
                              << "vignette_table"
                              << "days_before_vignette_expiration_date";
    QTest::newRow("insurance") << "VehicleInsurance"
                               << "DBEdit8"
                               << "acModifyInsurance"
                               << "insurance_table"
                               << "days_before_insurance_expiration_date";
    QTest::newRow("casco") << "CascoInsurance"
                           << "DBEdit12"
                           << "acModifyCasco"
                           << "casco_table"
                           << "days_before_casco_expiration_date";
    QTest::newRow("accessory") << "Accessory"
                               << "DBEdit16"
                               << "acModifyAccessory"
                               << "accessory_table"
                               << "days_before_expiration_extinguisher";
}

// The grid, the Auto tab and the record tabs always show one vehicle, and a
// save writes to that vehicle only.
void TestLostConnection::failedVehicleChangeMovesNothing()
{
    QFETCH(QString, tab);
    QFETCH(QString, daysEdit);
    QFETCH(QString, save);
    QFETCH(QString, table);
    QFETCH(QString, days);
    Session s;
    data::Dataset* records = nullptr;
    for (data::Dataset* dataset : s.module->recordDatasets()) {
        if (dataset->table().name == table)
            records = dataset;
    }
    QVERIFY(records);
    data::Dataset& vehicles = s.module->zauto_table;
    const auto shownVehicle
        = [&] { return vehicles.field(QStringLiteral("id_auto"))->asLargeInt(); };
    const auto recordsFollow = [&] {
        for (int row = 0; row < records->recordCount(); ++row) {
            if (records->value(row, records->table().columnIndex(QStringLiteral("id_auto")))
                    .toLongLong()
                != shownVehicle())
                return false;
        }
        return true;
    };
    s.showTab("Auto");
    auto* grid = s.child<ui::DBGrid>("DBGridAuto");
    const auto chooseSecondVehicle = [&] {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
            grid->visualRect(grid->model()->index(1, 0)).center());
    };
    s.stop();
    chooseSecondVehicle();
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Error).size(), 1);
    // The move did not happen: everything still shows the first vehicle.
    QCOMPARE(vehicles.currentRow(), 0);
    QCOMPARE(shownVehicle(), qint64(s.fleet.firstVehicle));
    QTRY_COMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(s.child<QLineEdit>("DBEdit1")->text(),
        vehicles.field(QStringLiteral("registration_number"))->asString());
    QCOMPARE(records->recordCount(), 1 + (table == QLatin1String("inspection_table") ? 1 : 0));
    QVERIFY(recordsFollow());

    // Once the server is back, a save writes to the vehicle shown.
    s.start();
    s.showTab(qPrintable(tab));
    typeInto(s.child<QLineEdit>(qPrintable(daysEdit)), QStringLiteral("41"));
    s.trigger(qPrintable(save));
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
    const QString saved = QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = 41").arg(table, days);
    QCOMPARE(
        s.db.scalar(saved + QStringLiteral(" AND id_auto = ?"), { shownVehicle() }).toInt(), 1);
    QCOMPARE(s.db.scalar(saved).toInt(), 1);

    // And choosing the second vehicle again works: its (empty) records show.
    s.showTab("Auto");
    chooseSecondVehicle();
    QCOMPARE(s.dialogs.texts(RecordingDialogs::Kind::Error).size(), 1);
    QCOMPARE(shownVehicle(), qint64(s.fleet.secondVehicle));
    QCOMPARE(records->recordCount(), 0);
    QVERIFY(recordsFollow());
}

// The registration's address check is no dataset move: it must reconnect
// like one.
void TestLostConnection::addressCheckWorksOnceTheServerIsBack()
{
    Session s;
    s.stop();
    QVERIFY_THROWS_EXCEPTION(data::DatabaseError,
        data::userEmailExists(s.module->ZConnectionAuto, test::SampleFleet::email()));
    s.start();
    QVERIFY(data::userEmailExists(s.module->ZConnectionAuto, test::SampleFleet::email()));
    QVERIFY(
        !data::userEmailExists(s.module->ZConnectionAuto, QStringLiteral("nobody@fleet.example")));
}

QTEST_MAIN(TestLostConnection)
#include "tst_lostconnection.moc"
