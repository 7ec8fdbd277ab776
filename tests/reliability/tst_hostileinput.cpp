// Hostile text in every field a user can type into: each value is either
// stored exactly and read back identical, or refused with the database's
// message while the user's values stay; nothing else in the database moves.

#include "accounts/formlogin.h"
#include "data/field.h"
#include "support/mainwindowfixture.h"
#include "ui/commandrunner.h"
#include "ui/dbgrid.h"

#include <QLineEdit>
#include <QTest>

using namespace kavrel;
using test::RecordingDialogs;
using Window = test::MainWindowFixture;

namespace {

struct Input {
    const char* name;
    QString text;
};

QList<Input> hostileInputs()
{
    return {
        { "sql metacharacters", QStringLiteral("'); DROP TABLE auto_table; --") },
        { "quotes", QStringLiteral("O'Reilly \"x\" `y` ''") },
        { "backslashes", QStringLiteral("\\\\server\\share\\' \\x00") },
        { "placeholders", QStringLiteral("? $1 :id %s %1") },
        { "10,000 characters", QString(10'000, u'W') },
        { "control characters", QStringLiteral("a\tb\u0001c\u001bd\u007f") },
        { "nul character", QString::fromUtf16(u"a\u0000b", 3) },
        { "right-to-left", QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0639\u0631\u0628\u064A") },
        { "emoji",
            QStringLiteral("\U0001F697\U0001F525\U0001F468\u200D\U0001F469\u200D\U0001F467") },
        { "combining characters", QStringLiteral("e\u0301 n\u0303 Z\u0336\u0336") },
    };
}

// Every row of every table as text, but the one row under edit.
QStringList snapshot(
    const test::TestDatabase& db, const QString& table, const QString& key, const QVariant& value)
{
    QStringList rows;
    for (const char* name : { "group_table", "user_table", "auto_table", "inspection_table",
             "vignette_table", "insurance_table", "casco_table", "accessory_table" }) {
        const QString t = QString::fromLatin1(name);
        QSqlQuery query = t == table
            ? db.exec(
                QStringLiteral("SELECT r::text FROM %1 r WHERE %2 <> ? ORDER BY 1").arg(t, key),
                { value })
            : db.exec(QStringLiteral("SELECT r::text FROM %1 r ORDER BY 1").arg(t));
        while (query.next())
            rows << t + QStringLiteral(": ") + query.value(0).toString();
    }
    return rows;
}

struct Field {
    const char* control;
    const char* tab;
    const char* table;
    const char* column;
    const char* key;
    const char* save;
};

const QList<Field> fields = {
    { "DBEdit1", "Auto", "auto_table", "registration_number", "id_auto", "acChangeAuto" },
    { "DBEdit2", "Auto", "auto_table", "chassis_series", "id_auto", "acChangeAuto" },
    { "DBEdit5", "Auto", "auto_table", "managed", "id_auto", "acChangeAuto" },
    { "DBEdit9", "VehicleInsurance", "insurance_table", "insurer", "id_insurance",
        "acModifyInsurance" },
    { "DBEdit10", "VehicleInsurance", "insurance_table", "broker", "id_insurance",
        "acModifyInsurance" },
    { "DBEdit11", "VehicleInsurance", "insurance_table", "phone", "id_insurance",
        "acModifyInsurance" },
    { "DBEdit13", "CascoInsurance", "casco_table", "insurer", "id_casco", "acModifyCasco" },
    { "DBEdit14", "CascoInsurance", "casco_table", "broker", "id_casco", "acModifyCasco" },
    { "DBEdit15", "CascoInsurance", "casco_table", "phone", "id_casco", "acModifyCasco" },
};

} // namespace

class TestHostileInput : public QObject {
    Q_OBJECT

private slots:
    void fieldStoresExactlyOrRefusesAndKeeps_data();
    void fieldStoresExactlyOrRefusesAndKeeps();
    void loginAddressChangesNothing();
};

void TestHostileInput::fieldStoresExactlyOrRefusesAndKeeps_data()
{
    QTest::addColumn<int>("field");
    for (int i = 0; i < fields.size(); ++i)
        QTest::newRow(fields.at(i).control) << i;
}

void TestHostileInput::fieldStoresExactlyOrRefusesAndKeeps()
{
    QFETCH(int, field);
    const Field& f = fields.at(field);
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.showTab(f.tab);
    auto* edit = w.child<QLineEdit>(f.control);
    const QString table = QString::fromLatin1(f.table);
    const QString key = QString::fromLatin1(f.key);
    data::Dataset& dataset = table == QLatin1String("auto_table") ? w.module->zauto_table
        : table == QLatin1String("insurance_table")               ? w.module->insurance_table
                                                                  : w.module->casco_table;
    const QVariant rowKey = dataset.field(key)->value();
    const QString column = QString::fromLatin1(f.column);
    const auto stored = [&] {
        return w.db.scalar(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(column, table, key), { rowKey });
    };

    int storedCount = 0;
    int refusedCount = 0;
    for (const Input& input : hostileInputs()) {
        const QStringList before = snapshot(w.db, table, key, rowKey);
        const QVariant previous = stored();
        w.dialogs.shown.clear();
        edit->setFocus();
        edit->selectAll();
        edit->insert(input.text);
        const QString typed = edit->text(); // what the field took (its maximum length applies)
        w.trigger(f.save);

        if (dataset.state() == data::Dataset::State::Browse) {
            ++storedCount;
            QVERIFY2(w.dialogs.texts(RecordingDialogs::Kind::Message).size() == 1, input.name);
            QVERIFY2(stored().toString() == typed, input.name);
            QVERIFY2(edit->text() == typed, input.name);
        } else {
            ++refusedCount;
            // Refused: nothing stored, the values kept, the save and the next move say why.
            QVERIFY2(stored() == previous, input.name);
            QVERIFY2(edit->text() == typed, input.name);
            QVERIFY2(w.dialogs.texts(RecordingDialogs::Kind::Error).size() == 1, input.name);
            w.form->runner().run([&] { dataset.refresh(); });
            const QStringList errors = w.dialogs.texts(RecordingDialogs::Kind::Error);
            QVERIFY2(errors.size() == 2 && !errors.last().isEmpty(), input.name);
            QVERIFY2(dataset.isEditing() && edit->text() == typed, input.name);
            QTest::keyClick(edit, Qt::Key_Escape); // the way out: drop the change
            QVERIFY2(!dataset.isEditing(), input.name);
        }
        QVERIFY2(snapshot(w.db, table, key, rowKey) == before, input.name);
    }
    qInfo("%s: %d stored exactly, %d refused", f.control, storedCount, refusedCount);
    QVERIFY(storedCount > 0);
}

void TestHostileInput::loginAddressChangesNothing()
{
    Window w(true, false);
    const QStringList before
        = snapshot(w.db, QStringLiteral("group_table"), QStringLiteral("id_group"), -1);
    QList<Input> inputs = hostileInputs();
    inputs << Input { "quoted local part with SQL",
        QStringLiteral("\"'; DELETE FROM user_table; --\"@fleet.example") };
    for (const Input& input : inputs) {
        w.dialogs.shown.clear();
        QString emailUser;
        accounts::FormLogin login(*w.module, w.dialogs, emailUser, w.form.get());
        login.loginEmail()->setText(input.text);
        login.loginPassword()->setText(input.text);
        login.action(QStringLiteral("acLoginOk"))->trigger();
        QVERIFY2(login.result() != QDialog::Accepted, input.name);
        QVERIFY2(w.dialogs.texts(RecordingDialogs::Kind::Information).size() == 1, input.name);
        QVERIFY2(w.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty(), input.name);
        QVERIFY2(emailUser == input.text, input.name);
    }
    QCOMPARE(snapshot(w.db, QStringLiteral("group_table"), QStringLiteral("id_group"), -1), before);
}

QTEST_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
