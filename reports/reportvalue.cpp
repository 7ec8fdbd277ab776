#include "reportvalue.h"

#include <QDateTime>

namespace kavrel::reports {

QString ReportValue::text(const QLocale& locale) const
{
    if (value.isNull()) {
        switch (kind) {
        case Kind::Text:
        case Kind::Boolean:
            return {};
        case Kind::Number:
        case Kind::Date:
        case Kind::DateTime:
            return QStringLiteral("0");
        }
    }
    switch (kind) {
    case Kind::Text:
        return value.toString();
    case Kind::Number:
        return QString::number(value.toLongLong());
    case Kind::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Date:
        return dateText(value.toDate(), locale);
    case Kind::DateTime: {
        const QDateTime moment = value.toDateTime().toLocalTime();
        QString text = dateText(moment.date(), locale);
        if (moment.time() != QTime(0, 0))
            text += u' ' + timeText(moment.time(), locale);
        return text;
    }
    }
    return value.toString();
}

QString ReportValue::dateText(const QDate& date, const QLocale& locale)
{
    return locale.toString(date, QLocale::ShortFormat);
}

QString ReportValue::timeText(const QTime& time, const QLocale& locale)
{
    // The long form of most locales ends in the time zone ("09:30:05 UTC"),
    // which a time of day read from the database does not have: its letters
    // (outside quoted text) are left out of the format.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString withoutZone;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        withoutZone += c;
    }
    return locale.toString(time, withoutZone.trimmed());
}

} // namespace kavrel::reports
