// Hostile text in every field a user can type into: each value is stored
// exactly and read back identical, or refused with the database's message
// while the user's values stay, as the table says for each; nothing else in
// the database moves.

#include "accounts/formlogin.h"
#include "data/field.h"
#include "support/mainwindowfixture.h"
#include "support/sharedfixture.h"
#include "ui/commandrunner.h"
#include "ui/dbgrid.h"

#include <QLineEdit>
#include <QTest>

using namespace kavrel;
using test::RecordingDialogs;
using Window = test::MainWindowFixture;

namespace {

enum class Outcome { Stored, Refused };

struct Input {
    const char* name;
    QString text;
    // What becomes of it in a text field of the fleet tables.
    Outcome outcome;
};

QList<Input> hostileInputs()
{
    using enum Outcome;
    return {
        { "sql metacharacters", QStringLiteral("'); DROP TABLE auto_table; --"), Stored },
        { "quotes", QStringLiteral("O'Reilly \"x\" `y` ''"), Stored },
        { "backslashes", QStringLiteral("\\\\server\\share\\' \\x00"), Stored },
        { "placeholders", QStringLiteral("? $1 :id %s %1"), Stored },
        // Cut to the field's maximum length as it is typed; what is left is stored.
        { "10,000 characters", QString(10'000, u'W'), Stored },
        // Every text field takes one line: refused before it is written.
        { "control characters", QStringLiteral("a\tb\u0001c\u001bd\u007f"), Refused },
        // PostgreSQL keeps no NUL in a text: the server refuses it.
        { "nul character", QString::fromUtf16(u"a\u0000b", 3), Refused },
        { "right-to-left", QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0639\u0631\u0628\u064A"),
            Stored },
        { "emoji", QStringLiteral("\U0001F697\U0001F525\U0001F468\u200D\U0001F469\u200D\U0001F467"),
            Stored },
        { "combining characters", QStringLiteral("e\u0301 n\u0303 Z\u0336\u0336"), Stored },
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

Q_DECLARE_METATYPE(Outcome)

class TestHostileInput : public QObject {
    Q_OBJECT

private slots:
    void fieldStoresExactlyOrRefusesAndKeeps_data();
    void fieldStoresExactlyOrRefusesAndKeeps();
    void loginAddressChangesNothing();
    void init();
    void cleanup();

private:
    // The rows of one field share a main window, as a person would type one
    // value after the other.
    test::SharedFixture<Window> m_shared;
};

void TestHostileInput::fieldStoresExactlyOrRefusesAndKeeps_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Outcome>("outcome");
    for (int i = 0; i < fields.size(); ++i) {
        for (const Input& input : hostileInputs())
            QTest::addRow("%s, %s", fields.at(i).control, input.name)
                << i << input.text << input.outcome;
    }
}

void TestHostileInput::fieldStoresExactlyOrRefusesAndKeeps()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(Outcome, outcome);
    const Field& f = fields.at(field);
    Window& w = m_shared.get(QString::fromLatin1(f.control));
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

    const QStringList before = snapshot(w.db, table, key, rowKey);
    const QVariant previous = stored();
    w.dialogs.shown.clear();
    edit->setFocus();
    edit->selectAll();
    edit->insert(text);
    const QString typed = edit->text(); // what the field took (its maximum length applies)
    QVERIFY(!typed.isEmpty() && text.startsWith(typed));
    w.trigger(f.save);

    if (outcome == Outcome::Stored) {
        // A registration number is stored without blanks at its ends.
        const QString kept
            = column == QLatin1String("registration_number") ? typed.trimmed() : typed;
        QCOMPARE(dataset.state(), data::Dataset::State::Browse);
        QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message).size(), 1);
        QCOMPARE(stored().toString(), kept);
        QCOMPARE(edit->text(), kept);
    } else {
        // Refused: nothing stored, the values kept, the save and the next move say why.
        QVERIFY(dataset.isEditing());
        QCOMPARE(stored(), previous);
        QCOMPARE(edit->text(), typed);
        QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Error).size(), 1);
        w.form->runner().run([&] { dataset.refresh(); });
        const QStringList errors = w.dialogs.texts(RecordingDialogs::Kind::Error);
        QCOMPARE(errors.size(), 2);
        QVERIFY(!errors.last().isEmpty());
        QVERIFY(dataset.isEditing());
        QCOMPARE(edit->text(), typed);
        QTest::keyClick(edit, Qt::Key_Escape); // the way out: drop the change
        QVERIFY(!dataset.isEditing());
    }
    QCOMPARE(snapshot(w.db, table, key, rowKey), before);
}

void TestHostileInput::init()
{
    m_shared.init();
}

void TestHostileInput::cleanup()
{
    m_shared.cleanup();
}

void TestHostileInput::loginAddressChangesNothing()
{
    Window w(true, false);
    const QStringList before
        = snapshot(w.db, QStringLiteral("group_table"), QStringLiteral("id_group"), -1);
    QList<Input> inputs = hostileInputs();
    inputs << Input { "quoted local part with SQL",
        QStringLiteral("\"'; DELETE FROM user_table; --\"@fleet.example"), Outcome::Stored };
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
