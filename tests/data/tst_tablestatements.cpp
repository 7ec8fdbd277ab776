// The statements a dataset runs, generated from a table definition alone:
// what they say, what they bind, and that a real SQLite file runs them as
// meant (the same text PostgreSQL runs; see tst_dataset).

#include "data/tabledefinition.h"
#include "data/tablestatements.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace kavrel::data;

namespace {

// A record table in small: a two-column key, a column whose name needs its
// quotes doubled, a hidden column and a moment.
TableDefinition recordTable()
{
    return { QStringLiteral("record table"),
        { { QStringLiteral("id_auto"), FieldType::Int64 },
            { QStringLiteral("id_record"), FieldType::Int64 },
            { QStringLiteral("say \"when\""), FieldType::Text, 20 },
            { QStringLiteral("row_version"), FieldType::Int64, 0, true },
            { QStringLiteral("date_change"), FieldType::DateTime } },
        { QStringLiteral("id_auto"), QStringLiteral("id_record") }, QStringLiteral("id_record") };
}

const QString columns
    = QStringLiteral(R"("id_auto", "id_record", "say ""when""", "row_version", "date_change")");

// A stored row as read: key (7, 70).
const QList<QVariant> storedRow
    = { qint64(7), qint64(70), QStringLiteral("old"), qint64(1), QVariant() };

} // namespace

class TestTableStatements : public QObject {
    Q_OBJECT

private slots:
    void identifiersAreQuoted_data();
    void identifiersAreQuoted();
    void statementsOfATable_data();
    void statementsOfATable();
    void sqliteRunsTheStatements();
};

void TestTableStatements::identifiersAreQuoted_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << QStringLiteral("auto_table") << QStringLiteral("\"auto_table\"");
    // A reserved word is a name once quoted (the local store's "user").
    QTest::newRow("reserved word") << QStringLiteral("user") << QStringLiteral("\"user\"");
    // A double quote inside is doubled, so it cannot end the name early.
    QTest::newRow("double quote") << QStringLiteral("a\"; DROP TABLE x; --")
                                  << QStringLiteral("\"a\"\"; DROP TABLE x; --\"");
    // One name, not a schema and a table.
    QTest::newRow("dot") << QStringLiteral("public.auto_table")
                         << QStringLiteral("\"public.auto_table\"");
}

void TestTableStatements::identifiersAreQuoted()
{
    QFETCH(QString, identifier);
    QFETCH(QString, quoted);
    QCOMPARE(quotedIdentifier(identifier), quoted);
}

void TestTableStatements::statementsOfATable_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("expectedSql");
    QTest::addColumn<QVariantList>("expectedValues");
    const auto row = [](const char* name, const Statement& statement) -> QTestData& {
        return QTest::newRow(name) << statement.sql << statement.values;
    };

    const TableDefinition table = recordTable();
    const QDateTime moment(QDate(2026, 12, 16), QTime(15, 42, 7));

    row("select every row", Statement { selectSql(table), {} })
        << QStringLiteral(R"(SELECT %1 FROM "record table" ORDER BY "id_record")").arg(columns)
        << QVariantList {};
    // A linked or located read: the value is bound, never written into the text.
    row("select by a column", Statement { selectSql(table, QStringLiteral("id_auto")), {} })
        << QStringLiteral(
               R"(SELECT %1 FROM "record table" WHERE "id_auto" = ? ORDER BY "id_record")")
               .arg(columns)
        << QVariantList {};
    // Only what was set is written; the stored row comes back.
    row("insert", insertStatement(table, { { 0, qint64(7) }, { 4, moment } }))
        << QStringLiteral(R"(INSERT INTO "record table" ("id_auto", "date_change") VALUES (?, ?) )"
                          R"(RETURNING %1)")
               .arg(columns)
        << QVariantList { qint64(7), moment };
    // Nothing set: every column takes its default.
    row("insert of defaults", insertStatement(table, {}))
        << QStringLiteral(R"(INSERT INTO "record table" DEFAULT VALUES RETURNING %1)").arg(columns)
        << QVariantList {};
    // A hidden column set by mistake is not written: only the default of it.
    row("insert skips a hidden column",
        insertStatement(table, { { 3, qint64(5) }, { 2, QStringLiteral("now") } }))
        << QStringLiteral(R"(INSERT INTO "record table" ("say ""when""") VALUES (?) RETURNING %1)")
               .arg(columns)
        << QVariantList { QStringLiteral("now") };
    // The set columns, then the whole key as read, in the key's order.
    row("update",
        updateStatement(table, { { 2, QStringLiteral("new") }, { 3, qint64(9) } }, storedRow))
        << QStringLiteral(R"(UPDATE "record table" SET "say ""when""" = ? )"
                          R"(WHERE "id_auto" = ? AND "id_record" = ? RETURNING %1)")
               .arg(columns)
        << QVariantList { QStringLiteral("new"), qint64(7), qint64(70) };
    // A changed key column is written, and the row found by the key as read.
    row("update of the key", updateStatement(table, { { 0, qint64(8) } }, storedRow))
        << QStringLiteral(R"(UPDATE "record table" SET "id_auto" = ? )"
                          R"(WHERE "id_auto" = ? AND "id_record" = ? RETURNING %1)")
               .arg(columns)
        << QVariantList { qint64(8), qint64(7), qint64(70) };
    row("delete", deleteStatement(table, storedRow))
        << QStringLiteral(R"(DELETE FROM "record table" WHERE "id_auto" = ? AND "id_record" = ?)")
        << QVariantList { qint64(7), qint64(70) };
}

void TestTableStatements::statementsOfATable()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QString, expectedSql);
    QFETCH(QVariantList, expectedValues);
    QCOMPARE(sql, expectedSql);
    QCOMPARE(values, expectedValues);
}

void TestTableStatements::sqliteRunsTheStatements()
{
    const TableDefinition table = recordTable();
    const QString connection = QStringLiteral("tst_tablestatements");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral(
                     R"(CREATE TABLE "record table" ("id_auto" integer NOT NULL, )"
                     R"("id_record" integer NOT NULL, "say ""when""" text DEFAULT 'never', )"
                     R"("row_version" integer DEFAULT 1, "date_change" text, )"
                     R"(PRIMARY KEY ("id_auto", "id_record")))")),
            qPrintable(query.lastError().text()));
        const auto run = [&](const Statement& statement) {
            QSqlQuery q(db);
            if (!q.prepare(statement.sql))
                qFatal("not prepared: %s", qPrintable(q.lastError().text()));
            for (int i = 0; i < statement.values.size(); ++i)
                q.bindValue(i, statement.values.at(i));
            if (!q.exec())
                qFatal("refused: %s", qPrintable(q.lastError().text()));
            return q;
        };

        // The stored row comes back, defaults included.
        QSqlQuery inserted = run(insertStatement(table, { { 0, qint64(7) }, { 1, qint64(70) } }));
        QVERIFY(inserted.next());
        QCOMPARE(inserted.value(2).toString(), QStringLiteral("never"));
        inserted.finish();
        run(insertStatement(table, { { 0, qint64(7) }, { 1, qint64(71) } })).finish();
        run(insertStatement(table, { { 0, qint64(8) }, { 1, qint64(72) } })).finish();

        // Text that would end an unquoted or badly quoted statement is data.
        const QString hostile = QStringLiteral("it's \"x\"; DROP TABLE t; --");
        QSqlQuery updated
            = run(updateStatement(table, { { 2, hostile } }, storedRow)); // key (7, 70)
        QVERIFY(updated.next());
        QCOMPARE(updated.value(2).toString(), hostile);
        updated.finish();

        Statement select { selectSql(table, QStringLiteral("id_auto")), { qint64(7) } };
        QSqlQuery rows = run(select);
        QList<qint64> keys;
        while (rows.next())
            keys << rows.value(1).toLongLong();
        QCOMPARE(keys, (QList<qint64> { 70, 71 }));
        rows.finish();

        QCOMPARE(run(deleteStatement(table, storedRow)).numRowsAffected(), 1);
        QCOMPARE(run(deleteStatement(table, storedRow)).numRowsAffected(), 0);
    }
    QSqlDatabase::removeDatabase(connection);
}

QTEST_GUILESS_MAIN(TestTableStatements)
#include "tst_tablestatements.moc"
