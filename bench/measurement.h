#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

namespace kavrel::bench {

// What one action of a session cost: its time, the statements the server
// received for it (by kind: PREPARE, EXECUTE, ...), the round trips the
// delaying relay saw (-1 without a relay) and the process's memory after it.
struct Measurement {
    double ms = 0;
    int statements = 0;
    QMap<QString, int> kinds;
    qint64 roundTrips = -1;
    qint64 residentKiB = -1;
    qint64 peakKiB = -1;

    QJsonObject toJson() const;
    static Measurement fromJson(const QJsonObject& object);
};

} // namespace kavrel::bench
