#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace kavrel {

// A whole-number setting of an installation's section, kept by name:
// fallback when it is not given (or blank), none when it is no number or
// lies outside lowest to highest (the caller names the setting to mend).
inline std::optional<int> settingNumber(const QMap<QString, QString>& section, const QString& key,
    int fallback, int lowest, int highest)
{
    const QString text = section.value(key).trimmed();
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

} // namespace kavrel
