#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

namespace kavrel::reports {

// A value that a report prints, and what kind of value it is: the kind
// decides how it is written and how a missing value prints.
struct ReportValue {
    enum class Kind { Text, Number, Date, DateTime, Boolean };

    QVariant value;
    Kind kind = Kind::Text;

    // The printed text. Strings print as stored, integers in plain decimal, a
    // date in the locale's short date form, a moment as its local date
    // followed by the local time of day in the locale's long form unless it
    // is exactly midnight. A missing (null) value prints as nothing when it is
    // text and as "0" when it is a number or a date.
    QString text(const QLocale& locale = QLocale()) const;

    // The current date as a report prints it: the short date form only.
    static QString dateText(const QDate& date, const QLocale& locale = QLocale());
    // A time of day in the locale's long form, without a time zone.
    static QString timeText(const QTime& time, const QLocale& locale = QLocale());
};

} // namespace kavrel::reports
