// The data module's start: connections, datasets, links and the remembered
// credentials, against a real server and a real local store.

#include "data/datamoduleauto.h"
#include "data/field.h"
#include "data/fleettables.h"
#include "data/recordkinds.h"
#include "support/testdatabase.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace kavrel::data;
using kavrel::test::TestDatabase;

// Checks what the data module holds at three points: once built, after start(), and after a
// sign-in. Each test makes its own server database and a local store in a temporary folder, then
// builds the module on both. Field names, links and table definitions are compared before start().
// Rows are compared after it, and a group's rows need signIn(), then the user's lookup, then the
// group's. The module is declared after the database and the folder, so it is destroyed first,
// while both still exist.
class TestDataModule : public QObject {
    Q_OBJECT

private slots:
    void rememberedCredentialsComeFromFirstConfigRow_data();
    void rememberedCredentialsComeFromFirstConfigRow();
    void noGroupDataBeforeTheGroupIsLocated();
    void aModuleThatGoesSignsOut();
    void locatedGroupScopesEveryGroupBoundDataset();
    void fieldsAreNamedAfterDatasetAndColumn();
    void everyRecordKindHasItsTableDatasetAndSource_data();
    void everyRecordKindHasItsTableDatasetAndSource();
};

using Rows = QList<QPair<QString, QString>>;

// Each case pairs the rows put in the local store with the user and password expected from them.
// QString compares null and empty as equal, so a QString() expected here also matches an empty
// text.
void TestDataModule::rememberedCredentialsComeFromFirstConfigRow_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("empty store") << Rows {} << QString() << QString();
    QTest::newRow("address only") << Rows { { QStringLiteral("a@example.com"), QString() } }
                                  << QStringLiteral("a@example.com") << QString();
    // A password left in the store by an older client is still honoured.
    QTest::newRow("password in the store")
        << Rows { { QStringLiteral("a@example.com"), QStringLiteral("pw") } }
        << QStringLiteral("a@example.com") << QStringLiteral("pw");
    QTest::newRow("two rows: the first counts")
        << Rows { { QStringLiteral("first@example.com"), QStringLiteral("1") },
               { QStringLiteral("second@example.com"), QStringLiteral("2") } }
        << QStringLiteral("first@example.com") << QStringLiteral("1");
}

void TestDataModule::rememberedCredentialsComeFromFirstConfigRow()
{
    // Rows is an alias because QFETCH is a macro: the comma inside QList<QPair<QString, QString>>
    // would split it into extra arguments.
    QFETCH(Rows, rows);
    QFETCH(QString, user);
    QFETCH(QString, password);
    TestDatabase db;
    QTemporaryDir folder;
    kavrel::test::makeLocalStore(folder.path(), rows);
    DataModuleAuto module(db.settings(), folder.path(), nullptr);
    module.start();
    QCOMPARE(module.DefaultUser, user);
    QCOMPARE(module.DefaultPassword, password);
    // A current row of -1 means there is none. With rows in the store the cursor stands on row 0
    // after start(), so with two rows the credentials are those of the current row.
    QCOMPARE(module.ZTableConfig.currentRow(), rows.isEmpty() ? -1 : 0);
}

void TestDataModule::noGroupDataBeforeTheGroupIsLocated()
{
    TestDatabase db;
    // One user, one vehicle and one inspection are stored, so the zero counts below mean rows not
    // handed out yet, rather than empty tables.
    const qint64 group = db.addGroup();
    db.addUser(group, QStringLiteral("u@example.com"));
    db.addInspection(db.addVehicle(group, QStringLiteral("V-1")), QDate(2027, 1, 1));
    QTemporaryDir folder;
    kavrel::test::makeLocalStore(folder.path(), {});
    DataModuleAuto module(db.settings(), folder.path(), nullptr);
    module.start();
    // isOpen() is asked along with the count, so that a dataset left closed by start() cannot pass
    // as an empty one. The message names the dataset, since a failure has the same line for each
    // turn of the loop.
    for (Dataset* dataset :
        { &module.zuser_table, &module.zgroup_table, &module.zauto_table, &module.zuser_table1 })
        QVERIFY2(dataset->isOpen() && dataset->recordCount() == 0, qPrintable(dataset->name()));
    for (Dataset* dataset : module.recordDatasets())
        QVERIFY2(dataset->isOpen() && dataset->recordCount() == 0, qPrintable(dataset->name()));
}

// A pooled server session must carry no sign-in on to its next client:
// the module signs out before its connection closes.
void TestDataModule::aModuleThatGoesSignsOut()
{
    TestDatabase db;
    db.addUser(db.addGroup(), QStringLiteral("leaving@example.com"));
    QTemporaryDir folder;
    kavrel::test::makeLocalStore(folder.path(), {});
    const QString bindings = QStringLiteral("SELECT count(*) FROM kavrel_private.session");
    {
        // The inner block ends the module's life before the last count, which goes through db and
        // so does not need the module.
        DataModuleAuto module(db.settings(), folder.path(), nullptr);
        module.start();
        QCOMPARE(module.signIn(QStringLiteral("leaving@example.com"), TestDatabase::userPassword()),
            SignInResult::SignedIn);
        // One binding has to be seen while the module lives; without this check the zero after the
        // block would also pass if signIn() had stored nothing.
        QCOMPARE(db.scalar(bindings).toInt(), 1);
    }
    QCOMPARE(db.scalar(bindings).toInt(), 0);
}

void TestDataModule::locatedGroupScopesEveryGroupBoundDataset()
{
    TestDatabase db;
    // Two groups with rows of their own: mine gets two users and two vehicles, other gets one of
    // each. A dataset that ignored the group would show three users or three vehicles.
    const qint64 mine = db.addGroup();
    const qint64 other = db.addGroup();
    db.addUser(mine, QStringLiteral("me@example.com"));
    db.addUser(mine, QStringLiteral("colleague@example.com"), false);
    db.addUser(other, QStringLiteral("stranger@example.com"));
    const int first = db.addVehicle(mine, QStringLiteral("M-1"));
    const int second = db.addVehicle(mine, QStringLiteral("M-2"));
    db.addVehicle(other, QStringLiteral("O-1"));
    db.exec(QStringLiteral(
                "UPDATE auto_table SET sent_warranty = true, sent_lease = true WHERE id_auto = ?"),
        { second });
    // Both inspections go to M-1 and none to M-2, so the count of two below also shows that M-1 is
    // the current vehicle once the group is located.
    db.addInspection(first, QDate(2027, 1, 1));
    const qint64 latest = db.addInspection(first, QDate(2028, 1, 1));
    QTemporaryDir folder;
    kavrel::test::makeLocalStore(folder.path(), {});
    DataModuleAuto module(db.settings(), folder.path(), nullptr);
    module.start();

    // Signed in as nobody, the session sees no row at all.
    QVERIFY(!module.zuser_table.locate(QStringLiteral("email"), QStringLiteral("me@example.com")));
    QCOMPARE(module.signIn(QStringLiteral("me@example.com"), TestDatabase::userPassword()),
        SignInResult::SignedIn);
    // The order matters: the located user's row supplies the id_group by which the group is then
    // found.
    QVERIFY(module.zuser_table.locate(QStringLiteral("email"), QStringLiteral("me@example.com")));
    QVERIFY(module.zgroup_table.locate(
        QStringLiteral("id_group"), module.zuser_table.field(QStringLiteral("id_group"))->value()));

    QCOMPARE(module.zauto_table.recordCount(), 2); // sent flags do not hide a vehicle
    // The two user datasets differ: zuser_table1 lists both users of the group, while zuser_table
    // holds the one row its lookup matched.
    QCOMPARE(module.zuser_table1.recordCount(), 2);
    QCOMPARE(module.zuser_table.recordCount(), 1);
    // Column 5 is read by position and compared with the group's key, so this check depends on the
    // order of the columns in the dataset's table definition.
    for (int row = 0; row < module.zuser_table1.recordCount(); ++row)
        QCOMPARE(module.zuser_table1.value(row, 5).toLongLong(), mine);
    QCOMPARE(module.inspection_table.recordCount(), 2);
    module.inspection_table.last();
    QCOMPARE(module.inspection_table.field(QStringLiteral("id_inspection"))->asLargeInt(), latest);
}

void TestDataModule::fieldsAreNamedAfterDatasetAndColumn()
{
    TestDatabase db;
    QTemporaryDir folder;
    kavrel::test::makeLocalStore(folder.path(), {});
    DataModuleAuto module(db.settings(), folder.path(), nullptr);
    // A field's full name is the dataset's name with the column's added: zuser_table and superuser
    // give zuser_tablesuperuser. fieldByName() takes the full name, field() the column alone. The
    // fields exist before start().
    QVERIFY(module.zuser_table.fieldByName(QStringLiteral("zuser_tablesuperuser")));
    QVERIFY(module.zauto_table.fieldByName(QStringLiteral("zauto_tableregistration_number")));
    QVERIFY(module.inspection_table.fieldByName(QStringLiteral("inspection_tabledate_change")));
    QVERIFY(module.ZTableConfig.fieldByName(QStringLiteral("ZTableConfiguser")));
    QVERIFY(!module.ZTableConfig.fieldByName(QStringLiteral("ZTableConfigrowid")));
    // data_register: a moment in the view of all users, a day in the group's.
    QCOMPARE(
        module.zuser_table.field(QStringLiteral("data_register"))->dataType(), FieldType::DateTime);
    QCOMPARE(
        module.zuser_table1.field(QStringLiteral("data_register"))->dataType(), FieldType::Date);
    QCOMPARE(module.zauto_table.field(QStringLiteral("registration_number"))->size(), 48);
    QCOMPARE(module.dauto_table.objectName(), QStringLiteral("dauto_table"));
    // The addresses are compared: the source must refer to the module's own dataset, not to
    // another one on the same table.
    QCOMPARE(&module.dauto_table.dataset(), &module.zauto_table);
}

// The guiless main runs the tests under a QCoreApplication, without a display. The methods defined
// further down are declared in the class, so they run too.
QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_datamodule.moc"

void TestDataModule::everyRecordKindHasItsTableDatasetAndSource_data()
{
    // The names the windows, the reports and the alert service know the
    // kinds by, written out here so that a wrong entry in the kinds' table
    // shows.
    QTest::addColumn<RecordKind>("kind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QStringList>("sentFlags");
    // Dates and sent flags are listed in the same order. Accessory is the one kind here with two
    // of each: date_extinguisher goes with sent_extinguisher, date_kit with sent_kit.
    const auto row = [](const char* name, RecordKind kind, const char* table, const char* source,
                         QStringList dates, QStringList sentFlags) {
        QTest::newRow(name) << kind << QString::fromLatin1(table) << QString::fromLatin1(source)
                            << dates << sentFlags;
    };
    row("inspection", RecordKind::Inspection, "inspection_table", "dinspection_table",
        { QStringLiteral("date_inspection") }, { QStringLiteral("sent") });
    row("vignette", RecordKind::Vignette, "vignette_table", "dvignette_table",
        { QStringLiteral("date_vignette") }, { QStringLiteral("sent") });
    row("insurance", RecordKind::Insurance, "insurance_table", "dinsurance_table",
        { QStringLiteral("date_insurance") }, { QStringLiteral("sent") });
    row("casco", RecordKind::Casco, "casco_table", "dcasco_table", { QStringLiteral("date_casco") },
        { QStringLiteral("sent") });
    row("accessory", RecordKind::Accessory, "accessory_table", "daccessory_table",
        { QStringLiteral("date_extinguisher"), QStringLiteral("date_kit") },
        { QStringLiteral("sent_extinguisher"), QStringLiteral("sent_kit") });
}

void TestDataModule::everyRecordKindHasItsTableDatasetAndSource()
{
    QFETCH(RecordKind, kind);
    QFETCH(QString, table);
    QFETCH(QString, source);
    QFETCH(QStringList, dates);
    QFETCH(QStringList, sentFlags);
    const RecordKindDefinition& definition = recordKindDefinition(kind);
    QCOMPARE(definition.kind, kind);
    QCOMPARE(definition.dates(), dates);
    QCOMPARE(definition.sentFlags(), sentFlags);
    // There is one entry of notice days per date: two for accessory, one for each other kind.
    QCOMPARE(definition.noticeDays().size(), dates.size());

    TestDatabase db;
    QTemporaryDir folder;
    kavrel::test::makeLocalStore(folder.path(), {});
    DataModuleAuto module(db.settings(), folder.path(), nullptr);
    Dataset& records = module.records(kind);
    QCOMPARE(records.name(), table);
    QCOMPARE(records.table().name, table);
    QCOMPARE(module.recordSource(kind).objectName(), source);
    QCOMPARE(&module.recordSource(kind).dataset(), &records);
    QCOMPARE(records.master(), &module.zauto_table);
    // The list is ordered by indexOf(kind), so a dataset put in the wrong place fails here even
    // when records(kind) finds the right one.
    QCOMPARE(module.recordDatasets().at(int(indexOf(kind))), &records);

    // Every column the client declares is one the server has, or computes.
    QStringList serverColumns;
    QSqlQuery columns = db.exec(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                               "WHERE table_schema = current_schema() AND "
                                               "table_name = ?"),
        { table });
    while (columns.next())
        serverColumns << columns.value(0).toString();
    // The check goes one way: a declared column must be in the server's table unless it has an
    // expression. A server column that the client does not declare passes.
    for (const ColumnDefinition& column : tables::records(kind).columns)
        QVERIFY2(serverColumns.contains(column.name) || !column.expression.isEmpty(),
            qPrintable(column.name));
    module.start(); // opens and prepares every dataset's statements
    QVERIFY(records.isOpen());
}
