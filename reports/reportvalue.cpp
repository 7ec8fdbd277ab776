/*
 * Both texts come from data::valueText for the paper medium, so a bare date is written like a Date
 * field's value.
 */
#include "reportvalue.h"

#include "data/field.h"

namespace kavrel::reports {

QString ReportValue::text(const QLocale& locale) const
{
    return data::valueText(value, type, data::ValueMedium::Paper, locale);
}

QString ReportValue::dateText(const QDate& date, const QLocale& locale)
{
    return data::valueText(date, data::FieldType::Date, data::ValueMedium::Paper, locale);
}

} // namespace kavrel::reports
