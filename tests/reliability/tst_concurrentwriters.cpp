// Other writers of the same rows: the alert service toggling sent flags in a
// tight loop while the client saves, and a second client deleting the
// vehicle another one is editing.

#include "data/field.h"
#include "records/recordcommands.h"
#include "records/vehiclecommands.h"
#include "support/mainwindowfixture.h"
#include "ui/dbgrid.h"

#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kavrel;
using test::RecordingDialogs;
using Window = test::MainWindowFixture;

namespace {

// Records, on the server, every change of a sent flag made by a client
// session (application_name "kavrel"): the flags are the alert service's.
void watchSentFlags(const test::TestDatabase& db)
{
    db.exec(QStringLiteral("CREATE TABLE flag_overwrites (table_name text, flag text)"));
    const QList<QPair<QString, QStringList>> tables = {
        { QStringLiteral("auto_table"),
            { QStringLiteral("sent_warranty"), QStringLiteral("sent_lease") } },
        { QStringLiteral("inspection_table"), { QStringLiteral("sent") } },
        { QStringLiteral("vignette_table"), { QStringLiteral("sent") } },
        { QStringLiteral("insurance_table"), { QStringLiteral("sent") } },
        { QStringLiteral("casco_table"), { QStringLiteral("sent") } },
        { QStringLiteral("accessory_table"),
            { QStringLiteral("sent_extinguisher"), QStringLiteral("sent_kit") } },
    };
    for (const auto& [table, flags] : tables) {
        QString checks;
        for (const QString& flag : flags)
            checks += QStringLiteral(
                "IF NEW.%1 IS DISTINCT FROM OLD.%1 THEN INSERT INTO flag_overwrites "
                "VALUES ('%2', '%1'); END IF; ")
                          .arg(flag, table);
        db.exec(QStringLiteral(
            "CREATE FUNCTION watch_%1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF current_setting('application_name') = 'kavrel' THEN %2 END IF; RETURN NEW; END $$")
                    .arg(table, checks));
        db.exec(QStringLiteral(
            "CREATE TRIGGER watch BEFORE UPDATE ON %1 FOR EACH ROW EXECUTE FUNCTION watch_%1()")
                    .arg(table));
    }
}

// The alert service: a separate process flipping every sent flag of the
// fleet, round after round, each round committed by itself.
std::unique_ptr<QProcess> startAlertService(const test::TestDatabase& db)
{
    // The test says when to stop (flips_stop); the flips go on until then,
    // an even number of rounds, so that every flag ends where it started.
    db.exec(QStringLiteral("CREATE TABLE flips (rounds integer, stop boolean)"));
    db.exec(QStringLiteral("INSERT INTO flips VALUES (0, false)"));
    db.exec(QStringLiteral("GRANT SELECT, UPDATE ON flips TO PUBLIC"));
    const data::DatabaseSettings s = db.alertServiceSettings();
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), s.password);
    environment.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("alert-service"));
    process->setProcessEnvironment(environment);
    const QString loop = QStringLiteral(
        "DO $$ DECLARE i integer := 0; BEGIN LOOP i := i + 1; "
        "UPDATE auto_table SET sent_warranty = NOT sent_warranty, sent_lease = NOT sent_lease; "
        "UPDATE inspection_table SET sent = NOT sent; UPDATE vignette_table SET sent = NOT sent; "
        "UPDATE insurance_table SET sent = NOT sent; UPDATE casco_table SET sent = NOT sent; "
        "UPDATE accessory_table SET sent_extinguisher = NOT sent_extinguisher, sent_kit = NOT "
        "sent_kit; UPDATE flips SET rounds = i; "
        "COMMIT; EXIT WHEN i % 2 = 0 AND (SELECT stop FROM flips); END LOOP; END $$");
    process->start(test::TestDatabase::psqlProgram(),
        { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), s.hostName,
            QStringLiteral("-p"), QString::number(s.port), QStringLiteral("-U"), s.user,
            QStringLiteral("-d"), s.database, QStringLiteral("-c"), loop });
    return process;
}

} // namespace

class TestConcurrentWriters : public QObject {
    Q_OBJECT

private slots:
    void alertServiceFlagsAreNeverOverwritten();
    void vehicleDeletedWhileAnotherClientEditsIt();
};

void TestConcurrentWriters::alertServiceFlagsAreNeverOverwritten()
{
    Window w;
    watchSentFlags(w.db);
    // The watch sees a client's flag write: proven once, then cleared.
    w.db.exec(QStringLiteral("SET application_name = 'kavrel'"));
    w.db.exec(QStringLiteral("UPDATE inspection_table SET sent = true WHERE id_inspection = ?"),
        { w.fleet.olderInspection });
    w.db.exec(QStringLiteral("UPDATE inspection_table SET sent = false"));
    w.db.exec(QStringLiteral("RESET application_name"));
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT count(*) FROM flag_overwrites")).toLongLong(), 2);
    w.db.exec(QStringLiteral("DELETE FROM flag_overwrites"));
    auto alertService = startAlertService(w.db);
    QVERIFY(alertService->waitForStarted(10'000));
    const auto rounds
        = [&] { return w.db.scalar(QStringLiteral("SELECT rounds FROM flips")).toInt(); };
    // The flips have begun before the first save.
    QVERIFY(QTest::qWaitFor([&] { return rounds() > 0; }, 30'000));
    const int roundsBeforeSaves = rounds();

    // The client saves the same rows over and over while the flags flip.
    int saves = 0;
    for (int day = 1; day <= 10; ++day) {
        data::Dataset& vehicles = w.module->zauto_table;
        vehicles.edit();
        vehicles.field(QStringLiteral("warranty_expiration_date"))
            ->setValue(QDate(2030, 1, 1).addDays(day));
        records::acChangeAutoExecute(*w.module, w.dialogs);
        for (const data::RecordKind kind : data::recordKinds) {
            data::Dataset& rows = w.module->records(kind);
            rows.edit();
            rows.field(data::recordKindDefinition(kind).dates().first())
                ->setValue(QDate(2030, 1, 1).addDays(day));
            records::saveRecord(*w.module, w.dialogs, kind);
        }
        saves += 6;
    }
    const int roundsDuringSaves = rounds();
    w.db.exec(QStringLiteral("UPDATE flips SET stop = true"));
    QVERIFY(alertService->waitForFinished(120'000));
    QVERIFY2(alertService->exitStatus() == QProcess::NormalExit && alertService->exitCode() == 0,
        alertService->readAllStandardError().constData());
    qInfo("%d client saves while the alert service flipped the flags %d times", saves,
        roundsDuringSaves - roundsBeforeSaves);
    QVERIFY(roundsDuringSaves > roundsBeforeSaves);
    QVERIFY(w.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message).size(), saves);
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT count(*) FROM flag_overwrites")).toLongLong(), 0);
    // After an even number of flips every flag is back where it started: false.
    QCOMPARE(
        w.db.scalar(QStringLiteral("SELECT bool_or(sent) FROM inspection_table")).toBool(), false);
}

void TestConcurrentWriters::vehicleDeletedWhileAnotherClientEditsIt()
{
    Window editor;
    QVERIFY(QTest::qWaitForWindowExposed(editor.form.get()));
    // A second client of the same company, on its own connection.
    QTemporaryDir folder;
    test::makeLocalStore(folder.path(), {});
    data::DataModuleAuto other(editor.db.settings(), folder.path(), nullptr);
    other.start();
    editor.fleet.signIn(other);

    editor.showTab("Auto");
    auto* managed = editor.child<QLineEdit>("DBEdit5");
    managed->setFocus();
    managed->selectAll();
    QTest::keyClicks(managed, QStringLiteral("edited meanwhile"));
    records::acDeleteAutoExecute(other, editor.dialogs); // the other client deletes that vehicle

    editor.trigger("acChangeAuto"); // refused, and says why
    QStringList errors = editor.dialogs.texts(RecordingDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(
        errors.first().contains(QStringLiteral("no longer exists")), qPrintable(errors.first()));
    auto* grid = editor.child<ui::DBGrid>("DBGridAuto");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
        grid->visualRect(grid->model()->index(1, 0)).center());
    errors = editor.dialogs.texts(RecordingDialogs::Kind::Error);
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.last().contains(QStringLiteral("no longer exists")), qPrintable(errors.last()));
    QCOMPARE(managed->text(), QStringLiteral("edited meanwhile"));

    // Escape drops the change; the client goes on with the other vehicle.
    QTest::keyClick(grid, Qt::Key_Escape);
    editor.module->zauto_table.refresh();
    QCOMPARE(editor.module->zauto_table.recordCount(), 1);
    QCOMPARE(editor.child<QLineEdit>("DBEdit1")->text(), QStringLiteral("B-22-XYZ"));
    editor.trigger("acChangeAuto");
    QCOMPARE(editor.dialogs.texts(RecordingDialogs::Kind::Message),
        QStringList { QStringLiteral("The data has been recorded.") });
    QCOMPARE(editor.dialogs.texts(RecordingDialogs::Kind::Error).size(), 2);
}

QTEST_MAIN(TestConcurrentWriters)
#include "tst_concurrentwriters.moc"
