// Signed in as a user of one company, the client never holds a row of
// another, and every statement it sends for group data is bound to the
// group's key or to one of its vehicles' keys: checked on the server side,
// in the statement log of the fault server (which logs each bound
// parameter's value after its statement).

#include "accounts/formlogin.h"
#include "data/field.h"
#include "data/tablestatements.h"
#include "records/recordcommands.h"
#include "support/mainwindowfixture.h"

#include "recordingpreviewer.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace kavrel;
using test::TestDatabase;

namespace {

// A value in a statement: a parameter's as the log quotes it (a quoted
// text, '' for a quote inside), or a literal of the statement's own: a
// number, or a typed literal.
const QString literal
    = QStringLiteral("((?:TIMESTAMP WITH TIME ZONE )?'(?:[^']|'')*'|-?\\d+|TRUE|FALSE|NULL)");

// The value of a literal: a text without its quotes.
QString valueOf(const QString& literal)
{
    static const QRegularExpression quoted(QStringLiteral("'((?:[^']|'')*)'$"));
    const QRegularExpressionMatch m = quoted.match(literal);
    return m.hasMatch() ? m.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"))
                        : literal;
}

// Every statement the client ("kavrel") executed in the given database, the
// values of its parameters ($1, ...) written into it as the log quotes them.
QStringList executedStatements(const QString& database)
{
    QFile log(qEnvironmentVariable("KAVREL_TEST_FAULT_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        qFatal("no statement log: run through scripts/test.sh");
    static const QRegularExpression line(
        QStringLiteral("\\[(\\d+)\\] (\\S+) (\\S*): LOG:  (?:statement|execute <unnamed>): (.*)$"));
    static const QRegularExpression parameters(
        QStringLiteral("\\[(\\d+)\\] \\S+ \\S*: DETAIL:  parameters: (.*)$"));
    static const QRegularExpression parameter(QStringLiteral("\\$(\\d+) = ('(?:[^']|'')*'|NULL)"));
    static const QRegularExpression placeholder(QStringLiteral("\\$(\\d+)"));
    QStringList statements;
    QString pending; // a statement whose parameters may follow
    QString pendingProcess;
    const auto take = [&] {
        if (!pending.isEmpty())
            statements << pending;
        pending.clear();
    };
    while (!log.atEnd()) {
        const QString text = QString::fromUtf8(log.readLine()).trimmed();
        if (const QRegularExpressionMatch m = parameters.match(text);
            m.hasMatch() && !pending.isEmpty() && m.captured(1) == pendingProcess) {
            QHash<QString, QString> values;
            for (const auto& v : parameter.globalMatch(m.captured(2)))
                values.insert(v.captured(1), v.captured(2));
            QString statement;
            qsizetype from = 0;
            for (const auto& p : placeholder.globalMatch(pending)) {
                statement += pending.mid(from, p.capturedStart() - from)
                    + values.value(p.captured(1), p.captured(0));
                from = p.capturedEnd();
            }
            pending = statement + pending.mid(from);
            take();
            continue;
        }
        take();
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch() && m.captured(2) == database && m.captured(3) == QLatin1String("kavrel")) {
            pending = m.captured(4);
            pendingProcess = m.captured(1);
        }
    }
    take();
    return statements;
}

// The columns and values that a call of the server's table functions
// (kavrel.read_rows and the others) binds: the conditions of its reads, the
// columns it writes and the keys it finds rows by, taken from the JSON it
// was given.
const QRegularExpression tableFunction(QStringLiteral(
    "kavrel\\.(read_rows|latest_rows|insert_rows|insert_row|update_row|delete_row)\\("));

QList<std::pair<QString, QString>> functionValues(const QString& statement)
{
    const QRegularExpression& call = tableFunction;
    static const QRegularExpression quoted(QStringLiteral("'((?:[^']|'')*)'"));
    QList<std::pair<QString, QString>> values;
    const QRegularExpressionMatch function = call.match(statement);
    if (!function.hasMatch())
        return values;
    const QString name = function.captured(1);
    const auto scalar = [](const QJsonValue& value) {
        return value.isString() ? value.toString() : QString::number(value.toInteger());
    };
    const auto objectValues = [&](const QJsonObject& object) {
        for (auto it = object.begin(); it != object.end(); ++it)
            values.append({ it.key(), scalar(it.value()) });
    };
    bool first = true;
    for (const auto& m : quoted.globalMatch(statement, function.capturedEnd())) {
        const QString text = valueOf(m.captured(0));
        const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8());
        if (name == QLatin1String("latest_rows") && first)
            values.append({ QStringLiteral("id_group"), text });
        first = false;
        if (json.isObject())
            objectValues(json.object());
        for (const QJsonValue& item : json.array()) {
            const QJsonArray parts = item.toArray();
            if (name == QLatin1String("read_rows")) {
                const QJsonArray many = parts.at(2).toArray();
                for (const QJsonValue& one : many.isEmpty() ? QJsonArray { parts.at(2) } : many)
                    values.append({ parts.at(1).toString(), scalar(one) });
            } else if (name == QLatin1String("insert_rows")) {
                for (const QJsonValue& row : parts.at(1).toArray())
                    objectValues(row.toObject());
            }
        }
    }
    return values;
}

const QStringList groupTables = { QStringLiteral("group_table"), QStringLiteral("user_table"),
    QStringLiteral("auto_table"), QStringLiteral("inspection_table"),
    QStringLiteral("vignette_table"), QStringLiteral("insurance_table"),
    QStringLiteral("casco_table"), QStringLiteral("accessory_table") };

} // namespace

class TestGroupIsolation : public QObject {
    Q_OBJECT

private slots:
    void clientStaysInsideItsGroup();

private:
    void checkDatasets(const test::MainWindowFixture& w, const QSet<qint64>& vehicles);
};

void TestGroupIsolation::checkDatasets(
    const test::MainWindowFixture& w, const QSet<qint64>& vehicles)
{
    data::DataModuleAuto& m = *w.module;
    for (int row = 0; row < m.zauto_table.recordCount(); ++row)
        QCOMPARE(m.zauto_table.value(row, 0).toLongLong(), w.fleet.group);
    for (int row = 0; row < m.zuser_table1.recordCount(); ++row)
        QCOMPARE(m.zuser_table1.value(row, 5).toLongLong(), w.fleet.group);
    for (int row = 0; row < m.zgroup_table.recordCount(); ++row)
        QCOMPARE(m.zgroup_table.value(row, 0).toLongLong(), w.fleet.group);
    for (int row = 0; row < m.zuser_table.recordCount(); ++row)
        QCOMPARE(m.zuser_table.value(row, 1).toString(), test::SampleFleet::email());
    for (data::Dataset* records : m.recordDatasets()) {
        for (int row = 0; row < records->recordCount(); ++row)
            QVERIFY(vehicles.contains(records->value(row, 0).toLongLong()));
    }
}

void TestGroupIsolation::clientStaysInsideItsGroup()
{
    test::MainWindowFixture w(true, false, TestDatabase::Server::Fault);
    const QSet<qint64> vehicles { w.fleet.firstVehicle, w.fleet.secondVehicle };
    checkDatasets(w, vehicles);

    // Sign in through the login window, as a person does.
    w.form->FirstLogin = true;
    QTimer::singleShot(0, w.form.get(), [] {
        auto* login = qobject_cast<accounts::FormLogin*>(QApplication::activeModalWidget());
        QVERIFY(login);
        login->loginEmail()->setText(test::SampleFleet::email());
        login->loginPassword()->setText(QStringLiteral("secret"));
        login->action(QStringLiteral("acLoginOk"))->trigger();
    });
    w.form->FormActivate();
    QCOMPARE(w.module->zauto_table.recordCount(), 2);
    checkDatasets(w, vehicles);

    // A working session: vehicles chosen, tabs entered, records and vehicles saved.
    for (const char* tab : { "VehicleInspection", "Vignette", "VehicleInsurance", "CascoInsurance",
             "Accessory", "Users", "Auto" }) {
        w.showTab(tab);
        w.module->zauto_table.moveTo(1);
        w.module->zauto_table.moveTo(0);
        checkDatasets(w, vehicles);
    }
    for (const data::RecordKind kind : data::recordKinds) {
        records::addRecord(*w.module, kind);
        w.module->records(kind)
            .field(data::recordKindDefinition(kind).dates().first())
            ->setValue(QDate(2027, 9, 14));
        records::saveRecord(*w.module, w.dialogs, kind);
        checkDatasets(w, vehicles);
    }
    w.trigger("acChangeAuto");
    w.trigger("acAddAuto");
    w.module->zauto_table.field(QStringLiteral("registration_number"))
        ->setValue(QStringLiteral("NEW-ISO"));
    w.trigger("acChangeAuto");
    const qint64 added = w.module->zauto_table.field(QStringLiteral("id_auto"))->asLargeInt();
    QSet<qint64> allowedVehicles = vehicles;
    allowedVehicles << added;
    checkDatasets(w, allowedVehicles);
    // The main report reads the records of every vehicle of the group at once.
    test::RecordingPreviewer previewer;
    w.form->setReportPreviewer(previewer);
    w.trigger("acReport");
    QCOMPARE(previewer.previewed.size(), 1);
    checkDatasets(w, allowedVehicles);
    QCOMPARE(w.dialogs.texts(test::RecordingDialogs::Kind::Error), QStringList());

    const qint64 user
        = w.db.scalar(QStringLiteral("SELECT id_user FROM user_table WHERE email = ?"),
                  { test::SampleFleet::email() })
              .toLongLong();
    static const QRegularExpression bound(QStringLiteral("\"(\\w+)\" = ") + literal);
    static const QRegularExpression insert(
        QStringLiteral("^INSERT INTO \"(\\w+)\" \\(([^)]*)\\) VALUES \\((.*)\\) RETURNING"));
    static const QRegularExpression item(literal + QStringLiteral("(?:, |$)"));
    static const QRegularExpression table(QStringLiteral("(?:FROM|UPDATE|INTO) \"(\\w+)\""));
    int checked = 0;
    for (const QString& statement : executedStatements(w.db.name())) {
        bool groupData = false;
        for (const auto& m : table.globalMatch(statement))
            groupData = groupData || groupTables.contains(m.captured(1));
        // Every call of the server's table functions reads or writes them.
        groupData = groupData || statement.contains(tableFunction);
        if (!groupData)
            continue;
        ++checked;
        // column and value, from WHERE conditions and INSERT column lists,
        // or from the JSON that the server's table functions were given
        QList<std::pair<QString, QString>> values = functionValues(statement);
        for (const auto& m : bound.globalMatch(statement))
            values.append({ m.captured(1), valueOf(m.captured(2)) });
        if (const auto m = insert.match(statement); m.hasMatch()) {
            const QStringList columns = m.captured(2).split(QStringLiteral(", "));
            QStringList items;
            for (const auto& v : item.globalMatch(m.captured(3)))
                items << valueOf(v.captured(1));
            QCOMPARE(items.size(), columns.size());
            for (int i = 0; i < columns.size(); ++i)
                values.append({ QString(columns.at(i)).remove(u'"'), items.at(i) });
        }
        bool bindsRows = false;
        for (const auto& [column, value] : std::as_const(values)) {
            const QString context = statement + QStringLiteral(" <- ") + column;
            if (column == QLatin1String("email") && value == test::SampleFleet::email())
                bindsRows = true;
            if (column == QLatin1String("id_group")) {
                bindsRows = true;
                QVERIFY2(value.toLongLong() == w.fleet.group, qPrintable(context));
            }
            if (column == QLatin1String("id_auto")) {
                bindsRows = true;
                QVERIFY2(allowedVehicles.contains(value.toLongLong()), qPrintable(context));
            }
            if (column == QLatin1String("id_user")) {
                bindsRows = true;
                QVERIFY2(value.toLongLong() == user, qPrintable(context));
            }
        }
        QVERIFY2(bindsRows, qPrintable(statement));
    }
    qInfo("%d statements on group data checked", checked);
    QVERIFY(checked > 20);

    // Whatever the client asks, the server itself answers the signed-in
    // session with its group's rows only: every table read whole, without
    // a condition, on the client's own connection, with rows of the other
    // group in each of them.
    const qint64 otherVehicle
        = w.db.scalar(QStringLiteral("SELECT min(id_auto) FROM auto_table WHERE id_group = ?"),
                  { w.fleet.otherGroup })
              .toLongLong();
    QVERIFY(otherVehicle > 0);
    for (const QString& name : groupTables.mid(3))
        w.db.exec(
            QStringLiteral("INSERT INTO %1 (id_auto) VALUES (?)").arg(name), { otherVehicle });
    QSqlDatabase client = w.module->ZConnectionAuto.database();
    for (const QString& name : groupTables) {
        // No right on the table itself: the client reads through the
        // server's functions.
        QSqlQuery query(client);
        QVERIFY(!query.exec(QStringLiteral("SELECT count(*) FROM ") + name));
        QVERIFY2(query.lastError().nativeErrorCode() == QLatin1String("42501"),
            qPrintable(query.lastError().text()));
    }
    for (const QString& name : groupTables) {
        const bool users = name == QLatin1String("user_table");
        const QString key
            = name == QLatin1String("group_table") || users || name == QLatin1String("auto_table")
            ? QStringLiteral("id_group")
            : QStringLiteral("id_auto");
        const qint64 other = key == QLatin1String("id_group") ? w.fleet.otherGroup : otherVehicle;
        QVERIFY(w.db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?").arg(name, key),
                        { other })
                    .toInt()
            > 0);
        const data::Dataset* dataset = nullptr;
        for (const data::Dataset* candidate :
            { &w.module->zgroup_table, &w.module->zuser_table, &w.module->zauto_table })
            dataset = candidate->table().name == name ? candidate : dataset;
        for (const data::Dataset* records : w.module->recordDatasets())
            dataset = records->table().name == name ? records : dataset;
        QVERIFY2(dataset, qPrintable(name));
        const int keyColumn = dataset->table().columnIndex(key);
        const int userColumn = dataset->table().columnIndex(QStringLiteral("id_user"));
        const data::Statement read = data::readRowsCall({ { &dataset->table(), {}, {} } });
        QString answer;
        w.module->ZConnectionAuto.read(read.sql, read.values,
            [&](const data::ResultRow& row) { answer = row.value(0).toString(); });
        int rows = 0;
        for (const QJsonValue& item :
            QJsonDocument::fromJson(answer.toUtf8()).array().at(0).toArray()) {
            ++rows;
            const QJsonArray row = item.toArray();
            const qint64 value = row.at(keyColumn).toString().toLongLong();
            const QString context
                = name + QStringLiteral(": ") + key + u' ' + QString::number(value);
            if (key == QLatin1String("id_auto"))
                QVERIFY2(allowedVehicles.contains(value), qPrintable(context));
            else if (users && row.at(userColumn).toString().toLongLong() == user)
                continue;
            else
                QVERIFY2(value == w.fleet.group, qPrintable(context));
        }
        QVERIFY2(rows > 0, qPrintable(name));
    }
}

QTEST_MAIN(TestGroupIsolation)
#include "tst_groupisolation.moc"
