/*
 * Turns a Measurement into a JSON object and back. Both directions spell the same keys, so a key
 * renamed in one must be renamed in the other, or the figure silently falls back to its default.
 */
#include "measurement.h"

namespace kavrel::bench {

QJsonObject Measurement::toJson() const
{
    QJsonObject kindCounts;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        kindCounts.insert(it.key(), it.value());
    return { { QStringLiteral("ms"), ms }, { QStringLiteral("statements"), statements },
        { QStringLiteral("kinds"), kindCounts }, { QStringLiteral("roundTrips"), roundTrips },
        { QStringLiteral("residentKiB"), residentKiB }, { QStringLiteral("peakKiB"), peakKiB } };
}

Measurement Measurement::fromJson(const QJsonObject& object)
{
    Measurement m;
    m.ms = object.value(QStringLiteral("ms")).toDouble();
    m.statements = object.value(QStringLiteral("statements")).toInt();
    const QJsonObject kindCounts = object.value(QStringLiteral("kinds")).toObject();
    for (auto it = kindCounts.begin(); it != kindCounts.end(); ++it)
        m.kinds.insert(it.key(), it.value().toInt());
    // A missing key gives -1, the mark for a figure that was not taken, where 0 would read as a
    // real one.
    m.roundTrips = object.value(QStringLiteral("roundTrips")).toInteger(-1);
    m.residentKiB = object.value(QStringLiteral("residentKiB")).toInteger(-1);
    m.peakKiB = object.value(QStringLiteral("peakKiB")).toInteger(-1);
    return m;
}

} // namespace kavrel::bench
