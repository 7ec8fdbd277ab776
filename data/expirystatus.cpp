#include "expirystatus.h"

#include "tablestatements.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace kavrel::data {

namespace {

// The rows (item, expiry, notice days) of every alert item of the vehicle
// row named vehicle; ownRow, when given, names the row of kind ownKind that
// the statement writes or reads.
QString itemRows(const QString& vehicle, const RecordKind* ownKind, const QString& ownRow)
{
    QStringList rows;
    for (const AlertItem item : alertItems) {
        const AlertItemDefinition& definition = alertItemDefinition(item);
        const ExpiryItem& columns = definition.columns;
        const QString index = QString::number(int(indexOf(item)));
        if (!definition.isRecord) {
            rows << QStringLiteral("SELECT %1, %2.%3, %2.%4")
                        .arg(index, vehicle, columns.date, columns.noticeDays);
            continue;
        }
        const bool own = ownKind && recordKindDefinition(*ownKind).table == definition.table;
        if (own) {
            // The row itself, unless the vehicle has a newer one: in its own
            // insert or update, the table still shows the row as it was.
            rows << QStringLiteral(
                "SELECT %1, r.%2, r.%3 FROM ((SELECT n.%2, n.%3, n.%4 FROM public.%5 n WHERE "
                "n.id_auto = %6.id_auto AND n.%4 > %6.%4) UNION ALL (SELECT %6.%2, %6.%3, %6.%4) "
                "ORDER BY 3 DESC LIMIT 1) r")
                        .arg(index, columns.date, columns.noticeDays, definition.key,
                            definition.table, ownRow);
        } else {
            rows << QStringLiteral("SELECT %1, r.%2, r.%3 FROM (SELECT n.%2, n.%3 FROM public.%5 "
                                   "n WHERE n.id_auto = %6.id_auto ORDER BY n.%4 DESC LIMIT 1) r")
                        .arg(index, columns.date, columns.noticeDays, definition.key,
                            definition.table, vehicle);
        }
    }
    return rows.join(QStringLiteral(" UNION ALL "));
}

// The status of the items' rows, as VehicleExpiry::fromText reads it. The
// states are the weights of ExpiryState; "today" is the server's date in
// the session's time zone, as the alert service's when it names no zone.
QString statusOf(const QString& items)
{
    return QStringLiteral(
               "(SELECT CAST(json_build_object('today', current_date, 'worst', "
               "coalesce(max(s.state), 0), 'items', coalesce(json_agg(json_build_array(s.item, "
               "s.expiry, s.state) ORDER BY s.expiry, s.item) FILTER (WHERE s.state > 0), "
               "CAST('[]' AS json))) AS text) FROM (SELECT i.item, i.expiry, CASE WHEN i.expiry "
               "< current_date THEN 2 WHEN i.expiry - i.notice <= current_date THEN 1 ELSE 0 END "
               "AS state FROM (")
        + items + QStringLiteral(") AS i (item, expiry, notice) WHERE i.expiry IS NOT NULL) s)");
}

} // namespace

QString expiryStatusColumn()
{
    return QStringLiteral("expiry_status");
}

QString vehicleExpirySql(const QString& vehicleTable)
{
    return statusOf(itemRows(quotedIdentifier(vehicleTable), nullptr, {}));
}

QString recordVehicleExpirySql(RecordKind kind)
{
    const QString row = quotedIdentifier(recordKindDefinition(kind).table);
    return QStringLiteral("(SELECT %1 FROM public.auto_table a WHERE a.id_auto = %2.id_auto)")
        .arg(statusOf(itemRows(QStringLiteral("a"), &kind, row)), row);
}

std::optional<VehicleExpiry> VehicleExpiry::fromText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto state = [](const QJsonValue& value) -> std::optional<ExpiryState> {
        const int weight = value.toInt(-1);
        if (weight < 0 || weight > int(ExpiryState::Overdue))
            return std::nullopt;
        return ExpiryState(weight);
    };
    VehicleExpiry expiry;
    expiry.today = QDate::fromString(object.value(QStringLiteral("today")).toString(), Qt::ISODate);
    const std::optional<ExpiryState> worst = state(object.value(QStringLiteral("worst")));
    if (!expiry.today.isValid() || !worst)
        return std::nullopt;
    expiry.worst = *worst;
    for (const QJsonValue& value : object.value(QStringLiteral("items")).toArray()) {
        const QJsonArray notice = value.toArray();
        const int item = notice.at(0).toInt(-1);
        const QDate date = QDate::fromString(notice.at(1).toString(), Qt::ISODate);
        const std::optional<ExpiryState> itemState = state(notice.at(2));
        if (item < 0 || item >= int(alertItemCount) || !date.isValid() || !itemState)
            return std::nullopt;
        expiry.notices.append({ alertItems.at(std::size_t(item)), date, *itemState });
    }
    return expiry;
}

} // namespace kavrel::data
