// A user row registered close to midnight shows the day it is here, in the
// users grid and in the group's view of the users, whatever this client's
// time zone and the server's: the moment is stored as a moment, and read
// back in the client's zone. Registered with TZ far east and far west of UTC.

#include "data/field.h"
#include "support/mainwindowfixture.h"
#include "ui/dbgrid.h"

#include <QTest>

using namespace kavrel;
using Window = test::MainWindowFixture;

class TestTimeZones : public QObject {
    Q_OBJECT

private slots:
    void registeredNearMidnightShowsTheDayHere_data();
    void registeredNearMidnightShowsTheDayHere();
};

void TestTimeZones::registeredNearMidnightShowsTheDayHere_data()
{
    QTest::addColumn<bool>(
        "byClient"); // written through the group's view, as add-user does; else by SQL
    QTest::addColumn<QTime>("time"); // on 17 December 2026, in this client's zone

    QTest::newRow("client, 00:05") << true << QTime(0, 5);
    QTest::newRow("client, 23:55") << true << QTime(23, 55);
    QTest::newRow("stored moment, 00:05") << false << QTime(0, 5);
    QTest::newRow("stored moment, 23:55") << false << QTime(23, 55);
}

void TestTimeZones::registeredNearMidnightShowsTheDayHere()
{
    QFETCH(bool, byClient);
    QFETCH(QTime, time);
    const QDate day(2026, 12, 17);
    const QDateTime moment(day, time); // local time
    const QString email = QStringLiteral("late@fleet.example");

    Window w;
    data::Dataset& users = w.module->zuser_table1;
    if (byClient) {
        users.insert();
        users.field(QStringLiteral("email"))->setValue(email);
        users.field(QStringLiteral("id_group"))->setValue(w.fleet.group);
        users.field(QStringLiteral("superuser"))->setValue(false);
        users.field(QStringLiteral("data_register"))->setValue(moment);
        users.post();
    } else {
        w.db.exec(
            QStringLiteral("INSERT INTO user_table (email, id_group, superuser, data_register) "
                           "VALUES (?, ?, false, ?)"),
            { email, w.fleet.group, moment });
    }
    // The server holds the moment itself, not a day in its own zone.
    QCOMPARE(w.db.scalar(QStringLiteral(
                             "SELECT extract(epoch FROM data_register)::bigint FROM user_table "
                             "WHERE email = ?"),
                     { email })
                 .toLongLong(),
        moment.toSecsSinceEpoch());

    users.refresh();
    int row = -1;
    for (int i = 0; i < users.recordCount(); ++i) {
        if (users.value(i, users.field(QStringLiteral("email"))->column()).toString() == email)
            row = i;
    }
    QVERIFY(row >= 0);
    users.moveTo(row);
    QCOMPARE(users.field(QStringLiteral("data_register"))->asDate(), day);
    auto* grid = w.child<ui::DBGrid>("DBGridUsers");
    QCOMPARE(grid->model()->index(row, 1).data().toString(),
        QLocale().toString(day, QLocale::ShortFormat));
}

QTEST_MAIN(TestTimeZones)
#include "tst_timezones.moc"
