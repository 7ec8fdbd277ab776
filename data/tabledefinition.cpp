/*
 * Holds the rules by which values are typed, converted and checked against a column's definition.
 * coerce brings a value to its field's type and uses nullValue wherever there is nothing valid to
 * keep, so that even a null carries the type that metaTypeOf names. checkValue applies the
 * column's ValueRule and may change the value it is given. Uniqueness is not checked here;
 * foldedText only supplies the form to compare.
 */
#include "tabledefinition.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>

#include <limits>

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
    // isNull() is true for it, yet toInt() gives 0 and toString() an empty text, so readers must
    // ask isNull() first.
    return QVariant(metaTypeOf(type));
}

QVariant coerce(const QVariant& value, FieldType type)
{
    // Must come first: the conversions below would turn a null number into 0 and a null text into
    // an empty one that is no longer null.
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
    // At UTC+2, a moment of 31 May 23:30 UTC becomes 1 June. A date that cannot be read becomes a
    // typed null.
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

ColumnDefinition textColumn(const char* name, int characters)
{
    // Filled by position: name, type, length. Reordering the first fields of ColumnDefinition
    // would break this.
    ColumnDefinition column { QString::fromLatin1(name), FieldType::Text, characters };
    column.rule.oneLine = true;
    return column;
}

QString columnCaption(const ColumnDefinition& column)
{
    return QString(column.name).replace(u'_', u' ');
}

// Blanks inside the text go too: "ab 12" and "AB1 2" both give "AB12". Capitals are made one
// character at a time, so "ß" stays as it is.
QString foldedText(const QString& text)
{
    QString folded;
    folded.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            folded += c.toUpper();
    }
    return folded;
}

QString checkValue(const ColumnDefinition& column, QVariant& value)
{
    const ValueRule& rule = column.rule;
    const QString caption = columnCaption(column);
    if (column.type == FieldType::Text) {
        // A null reads as an empty text and is refused as well.
        if (rule.required) {
            const QString text = value.toString().trimmed();
            if (text.isEmpty())
                return QCoreApplication::translate("kavrel::data::ValueRule", "The %1 is empty.")
                    .arg(caption);
            value = text;
        }
        // Runs after the trimming: "Van 1" with a line break at its end passes in a required
        // column, where the break is already gone, but is refused in one that is not required.
        if (rule.oneLine && !value.isNull()) {
            for (const QChar c : value.toString()) {
                if (c.category() == QChar::Other_Control || c == QChar::LineSeparator
                    || c == QChar::ParagraphSeparator)
                    return QCoreApplication::translate("kavrel::data::ValueRule",
                        "The %1 holds a line break, a tab or another control character: "
                        "it takes one line of text.")
                        .arg(caption);
            }
        }
        return {};
    }
    // A null number passes whatever the bounds are.
    if ((column.type == FieldType::Int32 || column.type == FieldType::Int64) && !value.isNull()
        && (rule.minimum || rule.maximum)) {
        const qint64 number = value.toLongLong();
        // Both bounds are inclusive: with 0 to 365, 365 passes and 400 does not. A missing bound
        // is shown as the limit of a 64-bit number.
        if ((rule.minimum && number < *rule.minimum) || (rule.maximum && number > *rule.maximum))
            return QCoreApplication::translate("kavrel::data::ValueRule",
                "The %1 must be a whole number from %2 to %3: %4 is not.")
                .arg(caption)
                .arg(rule.minimum.value_or(std::numeric_limits<qint64>::min()))
                .arg(rule.maximum.value_or(std::numeric_limits<qint64>::max()))
                .arg(number);
    }
    return {};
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
    // An unknown column leaves the copy equal to the original.
    if (index >= 0) {
        ColumnDefinition& definition = copy.columns[index];
        // Needs the old type, so it must run before the next line overwrites it.
        definition.dayOfMoment = definition.type == FieldType::DateTime && type == FieldType::Date;
        definition.type = type;
    }
    return copy;
}

} // namespace kavrel::data
