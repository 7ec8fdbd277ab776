#include "field.h"

#include "dataset.h"

#include <QLocale>

namespace kavrel::data {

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

QString displayText(const QVariant& value, FieldType type)
{
    if (value.isNull())
        return {};
    const QLocale locale;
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
        const QDateTime moment = value.toDateTime().toLocalTime();
        QString text = locale.toString(moment.date(), QLocale::ShortFormat);
        if (moment.time() != QTime(0, 0))
            text += u' ' + locale.toString(moment.time(), QLocale::ShortFormat);
        return text;
    }
    }
    return value.toString();
}

} // namespace kavrel::data
