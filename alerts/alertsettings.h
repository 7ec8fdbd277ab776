#pragma once

#include <QMap>
#include <QString>

#include <chrono>

namespace kavrel::alerts {

// The alert service's own settings, read from the [alerts] section of its
// settings file:
//
//   IntervalMinutes    minutes between two passes of the running service;
//                      60 when not given
//   WakeDelaySeconds   seconds the running service waits after being woken
//                      by a change, so that a burst of changes makes one
//                      pass; 2 when not given
//   ProbeSeconds       seconds between two probes of the database by the
//                      running service, which notice a lost connection; 30
//                      when not given
//   TimeZone           the zone whose date is "today" (an IANA name such as
//                      Europe/Bucharest); the database server's when not
//                      given
struct AlertSettings {
    std::chrono::minutes interval { 60 };
    std::chrono::seconds wakeDelay { 2 };
    std::chrono::seconds probe { 30 };
    QString timeZone;

    // Throws UserError naming the setting that is malformed (never a value).
    static AlertSettings fromInstallation(const QMap<QString, QString>& alerts);
};

} // namespace kavrel::alerts
