/*
 * Turns the text values of the alert settings into durations and a zone name. Each number goes
 * through number(), which supplies the default and the range and throws on a bad value, so a
 * caller gets complete settings or an exception.
 */
#include "alertsettings.h"

#include "base/settingnumber.h"
#include "base/usererror.h"

#include <QCoreApplication>

namespace kavrel::alerts {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::alerts::AlertSettings", text);
}

int number(
    const QMap<QString, QString>& alerts, const QString& key, int fallback, int lowest, int highest)
{
    const std::optional<int> value = settingNumber(alerts, key, fallback, lowest, highest);
    if (!value)
        throw UserError(tr("The alert setting %1 must be a number from %2 to %3.")
                            .arg(key)
                            .arg(lowest)
                            .arg(highest));
    return *value;
}

} // namespace

AlertSettings AlertSettings::fromInstallation(const QMap<QString, QString>& alerts)
{
    AlertSettings settings;
    // At most a week between passes; a day's wait after a change.
    settings.interval
        = std::chrono::minutes(number(alerts, QStringLiteral("IntervalMinutes"), 60, 1, 10080));
    // 0 is allowed and means a pass as soon as the event loop is free again.
    settings.wakeDelay
        = std::chrono::seconds(number(alerts, QStringLiteral("WakeDelaySeconds"), 2, 0, 86400));
    // At least 1, as a repeating timer of 0 would fire without pause.
    settings.probe
        = std::chrono::seconds(number(alerts, QStringLiteral("ProbeSeconds"), 30, 1, 3600));
    // A missing key and one holding only blanks both end up empty; the name is not checked here.
    settings.timeZone = alerts.value(QStringLiteral("TimeZone")).trimmed();
    return settings;
}

} // namespace kavrel::alerts
