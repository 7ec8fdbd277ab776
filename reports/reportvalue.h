#pragma once

#include "data/tabledefinition.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>

namespace kavrel::reports {

// A value that a report prints, and the type of its field: the type decides
// how it is written and how a missing value prints.
struct ReportValue {
    QVariant value;
    data::FieldType type = data::FieldType::Text;

    // The printed text: the data layer's text of the value on paper
    // (data::valueText). A missing number or date prints as "0".
    QString text(const QLocale& locale = QLocale()) const;

    // The current date as a report prints it: the short date form only.
    static QString dateText(const QDate& date, const QLocale& locale = QLocale());
};

} // namespace kavrel::reports
