#include "tabledefinition.h"

#include <QDate>
#include <QDateTime>

namespace kavrel::data {

QMetaType metaTypeOf(FieldType type)
{
    switch (type) {
    case FieldType::Text:
        return QMetaType(QMetaType::QString);
    case FieldType::Int32:
        return QMetaType(QMetaType::Int);
    case FieldType::Int64:
        return QMetaType(QMetaType::LongLong);
    case FieldType::Bool:
        return QMetaType(QMetaType::Bool);
    case FieldType::Date:
        return QMetaType(QMetaType::QDate);
    case FieldType::DateTime:
        return QMetaType(QMetaType::QDateTime);
    }
    return {};
}

QVariant nullValue(FieldType type)
{
    return QVariant(metaTypeOf(type));
}

QVariant coerce(const QVariant& value, FieldType type)
{
    if (value.isNull())
        return nullValue(type);
    switch (type) {
    case FieldType::Text:
        return value.toString();
    case FieldType::Int32:
        return value.toInt();
    case FieldType::Int64:
        return value.toLongLong();
    case FieldType::Bool:
        return value.toBool();
    case FieldType::Date: {
        // A moment's day is the day it is here, whatever zone it was read in.
        const QDate date = value.typeId() == QMetaType::QDateTime
            ? value.toDateTime().toLocalTime().date()
            : value.toDate();
        return date.isValid() ? QVariant(date) : nullValue(type);
    }
    case FieldType::DateTime: {
        const QDateTime moment = value.toDateTime();
        return moment.isValid() ? QVariant(moment) : nullValue(type);
    }
    }
    return value;
}

int TableDefinition::columnIndex(const QString& column) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).name == column)
            return i;
    }
    return -1;
}

TableDefinition TableDefinition::withColumnType(const QString& column, FieldType type) const
{
    TableDefinition copy = *this;
    const int index = columnIndex(column);
    if (index >= 0) {
        ColumnDefinition& definition = copy.columns[index];
        definition.dayOfMoment = definition.type == FieldType::DateTime && type == FieldType::Date;
        definition.type = type;
    }
    return copy;
}

} // namespace kavrel::data
