/*
 * Finds the items whose expiry notice is due, claims and releases groups and account mail
 * requests, and records what was sent, all through SQL on one connection. The statements are
 * assembled from the item definitions, which supply the table and column names. Reading and
 * recording belong together: a row is due by its sent flag or changed-date mark while the ledger
 * has no entry for its date, and recordNotices() writes that entry, sets the flag and removes the
 * mark. Time zone and listening are remembered as members, so setUpSession() can apply them to a
 * new session.
 */
#include "alertstore.h"

#include "connection.h"
#include "error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>

#include <map>

namespace kavrel::data {

namespace {

QString quoted(const QString& name)
{
    return u'\'' + name + u'\'';
}

// The columns of the due statements: the item's index, group, vehicle, row
// key, registration number, expiry date, notice days, insurer, broker.
QString dueColumns(const AlertItemDefinition& item, const QString& row)
{
    // The first column is the enum value as a number, which readDueItems() turns back into the
    // item. The NULLs are cast to text so that all parts of the UNION ALL agree on the column
    // types. The policy columns name the alias r outright, as only record kinds have them.
    return QStringLiteral("SELECT %1, a.id_group, a.id_auto, %2.%3, a.registration_number, "
                          "%2.%4, %2.%5, %6")
        .arg(QString::number(int(item.item)), row, item.key, item.columns.date,
            item.columns.noticeDays,
            item.hasPolicy ? QStringLiteral("r.insurer, r.broker")
                           : QStringLiteral("NULL::text, NULL::text"));
}

// What every due row meets beyond its flag: the ledger holds no notice of
// its date for its vehicle (always "a" in the due statements).
QString notNotified(const AlertItemDefinition& item, const QString& row)
{
    // The expiry is part of the match: a notice for 2025-03-31 does not hold back one for
    // 2026-03-31 after the same row was renewed.
    return QStringLiteral(" AND NOT EXISTS (SELECT FROM kavrel_alerts.notice l WHERE l.item = %1 "
                          "AND l.id_auto = a.id_auto AND l.row_key = %2.%3 AND l.expiry = %2.%4)")
        .arg(quoted(item.name), row, item.key, item.columns.date);
}

// The due rows of one item in every group. changedDates: the rows whose
// date a client changed after the flag was set (kavrel_alerts.changed_date),
// else those whose flag is not set, through the item's partial index, whose
// expression the condition repeats. Appends the statement's values.
QString dueSelectAll(
    const AlertItemDefinition& item, bool changedDates, QVariantList& values, const QDate& today)
{
    const QString row = item.isRecord ? QStringLiteral("r") : QStringLiteral("a");
    QString sql = dueColumns(item, row) + QStringLiteral(" FROM ");
    if (changedDates) {
        sql += QStringLiteral("kavrel_alerts.changed_date c JOIN ");
        sql += item.isRecord
            ? QStringLiteral("public.%1 r ON r.id_auto = c.id_auto AND r.%2 = c.row_key "
                             "JOIN public.auto_table a ON a.id_auto = r.id_auto")
                  .arg(item.table, item.key)
            : QStringLiteral(
                "public.auto_table a ON a.id_auto = c.id_auto AND a.id_auto = c.row_key");
        // This branch wants the flag set and the other wants it clear, so the two selects of an
        // item never return the same row twice between them.
        sql += QStringLiteral(" WHERE c.item = %1 AND %2.%3")
                   .arg(quoted(item.name), row, item.columns.sentFlag);
    } else {
        sql += item.isRecord
            ? QStringLiteral("public.%1 r JOIN public.auto_table a ON a.id_auto = r.id_auto")
                  .arg(item.table)
            : QStringLiteral("public.auto_table a");
        sql += QStringLiteral(" WHERE NOT %1.%2").arg(row, item.columns.sentFlag);
    }
    // With an expiry of 2025-03-31 and 30 notice days the difference is 2025-03-01, so the row is
    // due from that day on, and still after it has expired.
    sql += QStringLiteral(" AND (%1.%2 - %1.%3) <= ?::date")
               .arg(row, item.columns.date, item.columns.noticeDays);
    values << today;
    // Without this an older record whose date has passed would be reported although a newer one
    // has replaced it.
    if (item.isRecord)
        sql += QStringLiteral(" AND NOT EXISTS (SELECT FROM public.%1 n WHERE n.id_auto = "
                              "r.id_auto AND n.%2 > r.%2)")
                   .arg(item.table, item.key);
    return sql + notNotified(item, row);
}

// The due rows of one item in the group's vehicles (the materialised
// "vehicles" of groupDueStatement): a record kind's newest row per vehicle
// through its key, so the statement reads the group's rows, not every due
// row of the database.
QString dueSelectOfGroup(const AlertItemDefinition& item, QVariantList& values, const QDate& today)
{
    const QString row = item.isRecord ? QStringLiteral("r") : QStringLiteral("a");
    QString sql = dueColumns(item, row) + QStringLiteral(" FROM vehicles a");
    if (item.isRecord) {
        // The inner select must name every column that the conditions below and dueColumns() read
        // through r.
        QStringList columns { item.key, item.columns.date, item.columns.noticeDays,
            item.columns.sentFlag };
        if (item.hasPolicy)
            columns << QStringLiteral("insurer") << QStringLiteral("broker");
        // The newest row is picked first and its date and flag are tested outside. With the tests
        // inside, LIMIT 1 would fall back to an older row whenever the newest is not due. The join
        // also drops vehicles without a record of the kind.
        sql += QStringLiteral(" CROSS JOIN LATERAL (SELECT %1 FROM public.%2 n WHERE n.id_auto = "
                              "a.id_auto ORDER BY n.%3 DESC LIMIT 1) r")
                   .arg(columns.join(QStringLiteral(", ")), item.table, item.key);
    }
    // Covers in one condition the two cases that dueSelectAll() splits: flag not set, or set but
    // with a changed-date mark.
    sql += QStringLiteral(" WHERE (%1.%2 - %1.%3) <= ?::date AND (NOT %1.%4 OR EXISTS (SELECT "
                          "FROM kavrel_alerts.changed_date c WHERE c.item = %5 AND c.id_auto = "
                          "a.id_auto AND c.row_key = %1.%6))")
               .arg(row, item.columns.date, item.columns.noticeDays, item.columns.sentFlag,
                   quoted(item.name), item.key);
    values << today;
    return sql + notNotified(item, row);
}

QString ordered(const QStringList& selects)
{
    // The groups come out one after another, the earliest expiry first in each. Here item is the
    // enum number, so ties follow the order of AlertItem.
    return QStringLiteral("SELECT * FROM (") + selects.join(QStringLiteral(" UNION ALL "))
        + QStringLiteral(") AS due (item, id_group, id_auto, row_key, registration_number, "
                         "expiry, notice_days, insurer, broker) "
                         "ORDER BY id_group, expiry, registration_number, item, row_key");
}

QString dueStatement(QVariantList& values, const QDate& today)
{
    QStringList selects;
    for (const AlertItem item : alertItems) {
        for (const bool changedDates : { false, true })
            selects << dueSelectAll(alertItemDefinition(item), changedDates, values, today);
    }
    return ordered(selects);
}

QString groupDueStatement(QVariantList& values, const QDate& today, qint64 group)
{
    QStringList vehicleColumns { QStringLiteral("id_auto"), QStringLiteral("id_group"),
        QStringLiteral("registration_number") };
    for (const AlertItem item : alertItems) {
        const AlertItemDefinition& definition = alertItemDefinition(item);
        // Only the vehicle's own items are read straight from this list; the columns of record
        // items come from the lateral join.
        if (!definition.isRecord)
            vehicleColumns << definition.columns.date << definition.columns.noticeDays
                           << definition.columns.sentFlag;
    }
    // Values are bound by position. The group's placeholder stands in the WITH clause, ahead of
    // the dates in the selects, so it must be appended first.
    values << group;
    QStringList selects;
    for (const AlertItem item : alertItems)
        selects << dueSelectOfGroup(alertItemDefinition(item), values, today);
    return QStringLiteral("WITH vehicles AS MATERIALIZED (SELECT %1 FROM public.auto_table WHERE "
                          "id_group = ?::bigint) ")
               .arg(vehicleColumns.join(QStringLiteral(", ")))
        + ordered(selects);
}

// Per table, the flags of its items: each set when the item was notified
// with the date its row still holds.
QString flagUpdates()
{
    // PostgreSQL applies only one update to a row within a single statement. The extinguisher and
    // kit flags share a row, so the items are gathered by table and each table gets one UPDATE.
    std::map<QString, QList<const AlertItemDefinition*>> byTable;
    for (const AlertItem item : alertItems) {
        const AlertItemDefinition& definition = alertItemDefinition(item);
        byTable[definition.table] << &definition;
    }
    QStringList updates;
    for (const auto& [table, items] : byTable) {
        QStringList assignments;
        QStringList names;
        for (const AlertItemDefinition* item : items) {
            // A flag already set stays set, and an item that was not sent keeps its value: a
            // notice for the kit alone leaves the extinguisher's flag as it was. If the date was
            // changed after the due items were read, the expiry no longer matches and this notice
            // does not set the flag.
            assignments << QStringLiteral(
                "%1 = t.%1 OR EXISTS (SELECT FROM sent s WHERE s.item = "
                "%2 AND s.id_auto = t.id_auto AND s.row_key = t.%3 AND s.expiry = t.%4)")
                               .arg(item->columns.sentFlag, quoted(item->name), item->key,
                                   item->columns.date);
            names << quoted(item->name);
        }
        const QString key = items.first()->key;
        // A vehicle item's row key is the id_auto itself, so one column identifies the row.
        const QString rowMatch = items.first()->isRecord
            ? QStringLiteral("(t.id_auto, t.%1) IN (SELECT s.id_auto, s.row_key FROM sent s "
                             "WHERE s.item IN (%2))")
                  .arg(key, names.join(QStringLiteral(", ")))
            : QStringLiteral("t.id_auto IN (SELECT s.row_key FROM sent s WHERE s.item IN (%1))")
                  .arg(names.join(QStringLiteral(", ")));
        updates << QStringLiteral("flags_%1 AS (UPDATE public.%1 t SET %2 WHERE %3 RETURNING 1)")
                       .arg(table, assignments.join(QStringLiteral(", ")), rowMatch);
    }
    return updates.join(QStringLiteral(", "));
}

} // namespace

AlertStore::AlertStore(Connection& connection)
    : m_connection(connection)
{
    // The callback captures this, so the store must exist whenever the connection runs it.
    m_connection.setSessionSetup([this] { setUpSession(); });
}

void AlertStore::setUpSession()
{
    // The false makes the setting last for the session instead of the transaction. An empty zone
    // leaves the session's own setting.
    if (!m_timeZone.isEmpty())
        m_connection.execute(
            QStringLiteral("SELECT set_config('TimeZone', ?, false)"), { m_timeZone });
    if (m_listening) {
        QSqlDriver* driver = m_connection.database().driver();
        for (const QString& channel : { wakeChannel(), accountMailChannel() }) {
            // setTimeZone() and listen() can run this again on the same session, and Qt's
            // PostgreSQL driver reports failure for a channel already subscribed, which would
            // throw here.
            if (!driver->subscribedToNotifications().contains(channel)
                && !driver->subscribeToNotification(channel))
                throw databaseError(driver->lastError());
        }
    }
}

void AlertStore::setTimeZone(const QString& zone)
{
    m_timeZone = zone;
    if (m_connection.isConnected())
        setUpSession();
}

void AlertStore::listen()
{
    m_listening = true;
    if (m_connection.isConnected())
        setUpSession();
}

QDate AlertStore::today()
{
    // The server's date, so the day changes at midnight in the zone given to setTimeZone(), not in
    // that of this machine.
    QDate date;
    m_connection.read(QStringLiteral("SELECT current_date"), {},
        [&date](const ResultRow& row) { date = row.value(0).toDate(); });
    return date;
}

QList<DueItem> AlertStore::readDueItems(const QString& sql, const QVariantList& values)
{
    QList<DueItem> items;
    m_connection.read(sql, values, [&items](const ResultRow& row) {
        // The positions follow the column list in ordered(); a change there must be made here too.
        DueItem due;
        due.item = alertItems.at(row.value(0).toInt());
        due.group = row.value(1).toLongLong();
        due.vehicle = row.value(2).toLongLong();
        due.rowKey = row.value(3).toLongLong();
        due.registrationNumber = row.value(4).toString();
        due.expiry = row.value(5).toDate();
        due.noticeDays = row.value(6).toInt();
        due.insurer = row.value(7).toString();
        due.broker = row.value(8).toString();
        items << due;
    });
    return items;
}

QList<DueItem> AlertStore::dueItems(const QDate& today)
{
    QVariantList values;
    const QString sql = dueStatement(values, today);
    return readDueItems(sql, values);
}

QList<DueItem> AlertStore::dueItems(qint64 group, const QDate& today)
{
    QVariantList values;
    const QString sql = groupDueStatement(values, today, group);
    return readDueItems(sql, values);
}

QStringList AlertStore::recipients(qint64 group)
{
    QStringList addresses;
    m_connection.read(QStringLiteral("SELECT email FROM public.user_table WHERE id_group = ? "
                                     "AND confirmed ORDER BY data_register, id_user"),
        { group }, [&addresses](const ResultRow& row) { addresses << row.value(0).toString(); });
    return addresses;
}

bool AlertStore::claimGroup(qint64 group)
{
    bool claimed = false;
    // A NULL answer counts as not claimed.
    m_connection.read(QStringLiteral("SELECT coalesce(kavrel_alerts.claim('group', ?), false)"),
        { group }, [&claimed](const ResultRow& row) { claimed = row.value(0).toBool(); });
    return claimed;
}

void AlertStore::releaseGroup(qint64 group)
{
    m_connection.execute(QStringLiteral("SELECT kavrel_alerts.release('group', ?)"), { group });
}

void AlertStore::reportAlive(int seconds)
{
    m_connection.execute(QStringLiteral("SELECT kavrel_alerts.report_alive(?)"), { seconds });
}

QList<AccountMailRequest> AlertStore::waitingAccountMail()
{
    QList<AccountMailRequest> requests;
    m_connection.read(QStringLiteral("SELECT id_request, email, kind "
                                     "FROM kavrel_alerts.waiting_account_mail()"),
        {}, [&requests](const ResultRow& row) {
            // Any kind other than "recovery" is taken as a registration.
            requests << AccountMailRequest { row.value(0).toLongLong(), row.value(1).toString(),
                row.value(2).toString() == QLatin1String("recovery")
                    ? AccountMailRequest::Kind::Recovery
                    : AccountMailRequest::Kind::Registration };
        });
    return requests;
}

bool AlertStore::claimAccountMail(qint64 request)
{
    bool claimed = false;
    m_connection.read(QStringLiteral("SELECT kavrel_alerts.claim_account_mail(?)"), { request },
        [&claimed](const ResultRow& row) { claimed = row.value(0).toBool(); });
    return claimed;
}

void AlertStore::finishAccountMail(qint64 request, const QString& hash, const QString& outcome)
{
    // An empty hash is bound as SQL NULL, through a null variant that still has the string type.
    m_connection.execute(QStringLiteral("SELECT kavrel_alerts.finish_account_mail(?, ?, ?)"),
        { request, hash.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(hash),
            outcome });
}

void AlertStore::releaseAccountMail(qint64 request)
{
    m_connection.execute(
        QStringLiteral("SELECT kavrel_alerts.release('account mail', ?)"), { request });
}

void AlertStore::recordNotices(
    const QList<DueItem>& items, const QStringList& recipients, const QString& messageId)
{
    QJsonArray sent;
    for (const DueItem& item : items) {
        sent.append(QJsonObject { { QStringLiteral("item"), alertItemDefinition(item.item).name },
            { QStringLiteral("id_auto"), item.vehicle }, { QStringLiteral("row_key"), item.rowKey },
            { QStringLiteral("expiry"), item.expiry.toString(Qt::ISODate) },
            { QStringLiteral("id_group"), item.group } });
    }
    // Ledger, flags and marks change in one statement, so they are stored together or not at all.
    // PostgreSQL runs the data-changing WITH parts to their end even though the last SELECT reads
    // only ledger. The flag updates hold no placeholders, so the values are the JSON, the
    // recipients and the message id, in that order. An empty item list gives no rows in sent, and
    // nothing changes.
    static const QString sql
        = QStringLiteral("WITH sent AS (SELECT * FROM jsonb_to_recordset(?::jsonb) AS s (item "
                         "text, id_auto bigint, row_key bigint, expiry date, id_group bigint)), ")
        + flagUpdates()
        + QStringLiteral(
            ", ledger AS (INSERT INTO kavrel_alerts.notice (item, id_auto, row_key, "
            "expiry, id_group, recipients, message_id) SELECT item, id_auto, "
            "row_key, expiry, id_group, ?, ? FROM sent RETURNING 1), "
            "marks AS (DELETE FROM kavrel_alerts.changed_date c USING sent s "
            "WHERE c.item = s.item AND c.id_auto = s.id_auto AND c.row_key = s.row_key "
            "RETURNING 1) "
            "SELECT count(*) FROM ledger");
    m_connection.execute(sql,
        { QString::fromUtf8(QJsonDocument(sent).toJson(QJsonDocument::Compact)),
            recipients.join(QStringLiteral(", ")), messageId });
}

} // namespace kavrel::data
