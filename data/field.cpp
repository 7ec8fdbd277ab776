/*
 * Gives access to one column of a dataset's current row and turns values into the text that
 * controls, grids and reports show. A Field holds no value of its own: reads and writes go through
 * the dataset, and the column's type picks the formatting. valueText formats for both media, and
 * displayText is its screen form. The date format functions build on one another, from the
 * locale's short date to the padded form.
 */
#include "field.h"

#include "dataset.h"

#include <QLocale>
#include <QRegularExpression>

namespace kavrel::data {

// The dataset is kept by reference, so it must outlive the field. The column index is not checked
// here and must lie within the table's columns.
Field::Field(Dataset& dataset, int column, QString name)
    : m_dataset(dataset)
    , m_column(column)
    , m_name(std::move(name))
{
}

QString Field::fieldName() const
{
    return m_dataset.table().columns.at(m_column).name;
}

FieldType Field::dataType() const
{
    return m_dataset.table().columns.at(m_column).type;
}

int Field::size() const
{
    return m_dataset.table().columns.at(m_column).size();
}

int Field::length() const
{
    return m_dataset.table().columns.at(m_column).length;
}

QVariant Field::value() const
{
    return m_dataset.currentValue(m_column);
}

QString Field::asString() const
{
    const QVariant v = value();
    switch (dataType()) {
    case FieldType::Text:
        return v.toString();
    case FieldType::Bool:
    case FieldType::Date:
    case FieldType::DateTime:
        return displayText();
    case FieldType::Int32:
    case FieldType::Int64:
        // A null would read as 0 through toLongLong, so it becomes an empty text instead.
        return v.isNull() ? QString() : QString::number(v.toLongLong());
    }
    return v.toString();
}

QString Field::displayText() const
{
    return kavrel::data::displayText(value(), dataType());
}

void Field::setValue(const QVariant& value)
{
    m_dataset.setCurrentValue(m_column, value);
}

void Field::clear()
{
    m_dataset.setCurrentValue(m_column, nullValue(dataType()));
}

namespace {

QString timeText(const QTime& time, ValueMedium medium, const QLocale& locale)
{
    if (medium == ValueMedium::Screen)
        return locale.toString(time, QLocale::ShortFormat);
    // The long form of most locales ends in the time zone ("09:30:05 UTC"),
    // which a time of day read from the database does not have: its letters
    // (outside quoted text) are left out of the format.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    // From the format "HH:mm:ss t" the loop keeps "HH:mm:ss ", and trimming drops the blank left
    // behind. Quotes are copied too, since toString needs them to tell literal text from format
    // letters.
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

} // namespace

QString valueText(const QVariant& value, FieldType type, ValueMedium medium, const QLocale& locale)
{
    if (value.isNull()) {
        switch (type) {
        case FieldType::Text:
        case FieldType::Bool:
            return {};
        case FieldType::Int32:
        case FieldType::Int64:
        case FieldType::Date:
        case FieldType::DateTime:
            // A report prints a missing number or date as 0.
            return medium == ValueMedium::Paper ? QStringLiteral("0") : QString();
        }
    }
    switch (type) {
    case FieldType::Text:
        return value.toString();
    case FieldType::Int32:
    case FieldType::Int64:
        return QString::number(value.toLongLong());
    case FieldType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date:
        return locale.toString(value.toDate(), QLocale::ShortFormat);
    case FieldType::DateTime: {
        // Converted before it is split, so both the date and the midnight test are local: 22:00
        // UTC, two hours east of it, is midnight of the next day and prints as a date alone.
        const QDateTime moment = value.toDateTime().toLocalTime();
        QString text = locale.toString(moment.date(), QLocale::ShortFormat);
        if (moment.time() != QTime(0, 0))
            text += u' ' + timeText(moment.time(), medium, locale);
        return text;
    }
    }
    return value.toString();
}

QString displayText(const QVariant& value, FieldType type)
{
    return valueText(value, type, ValueMedium::Screen);
}

QString typedDateFormat(const QLocale& locale)
{
    // Matches a whole run of the letter, so "yy" and "yyyy" both end as one "yyyy".
    static const QRegularExpression year(QStringLiteral("y+"));
    return locale.dateFormat(QLocale::ShortFormat).replace(year, QStringLiteral("yyyy"));
}

QString shownDateFormat(const QLocale& locale)
{
    static const QRegularExpression day(QStringLiteral("d+"));
    static const QRegularExpression month(QStringLiteral("M+"));
    return typedDateFormat(locale)
        .replace(day, QStringLiteral("dd"))
        .replace(month, QStringLiteral("MM"));
}

int fullYear(int twoDigits)
{
    // Expects 0 to 99, which is not checked: a full 2027 would come out as 3927, so a caller
    // holding a full year reduces it first.
    return twoDigits <= 40 ? 2000 + twoDigits : 1900 + twoDigits;
}

} // namespace kavrel::data
