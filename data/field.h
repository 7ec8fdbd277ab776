#pragma once

#include "tabledefinition.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>

namespace kavrel::data {

class Dataset;

// One column of a dataset as seen through its current row. Owned by its
// dataset; named by the dataset's name followed by the column name
// ("zuser_tablesuperuser").
class Field {
public:
    Field(Dataset& dataset, int column, QString name);

    Dataset& dataset() const { return m_dataset; }
    int column() const { return m_column; }
    const QString& name() const { return m_name; }
    QString fieldName() const; // the column name
    FieldType dataType() const;
    int size() const; // bytes reserved for a text: four a character
    int length() const; // characters a text may have; 0: any length

    // The value in the current row; null when the dataset has no current row.
    QVariant value() const;
    bool isNull() const { return value().isNull(); }
    QString asString() const;
    int asInteger() const { return value().toInt(); }
    qint64 asLargeInt() const { return value().toLongLong(); }
    bool asBoolean() const { return value().toBool(); }
    QDate asDate() const { return value().toDate(); }
    QDateTime asDateTime() const { return value().toDateTime(); }
    // The text a control or a grid shows: "True"/"False" for booleans, the
    // locale's short date, the time only when it is not midnight.
    QString displayText() const;

    // Sets the value in the current row; the dataset must be in insert or
    // edit state (throws UserError otherwise). Setting a value, even the same
    // one, marks the column to be written by the next post.
    void setValue(const QVariant& value);
    void clear();

private:
    Dataset& m_dataset;
    int m_column;
    QString m_name;
};

// Where a value is written: in a control or a grid, or on a report's paper.
enum class ValueMedium { Screen, Paper };

// The text of a value of the given type, the one formatter of the client.
// Text is written as stored, integers in plain decimal, booleans as "True"
// or "False", a date in the locale's short form, a moment as its local date
// followed, unless it is exactly midnight, by its local time of day. The
// media differ in two things only: the time of day is the locale's short
// form on screen and its long form without a time zone on paper; a missing
// (null) value is empty on screen, and on paper "0" for a number, a date or
// a moment.
QString valueText(
    const QVariant& value, FieldType type, ValueMedium medium, const QLocale& locale = QLocale());

// The text a control or a grid shows (ValueMedium::Screen).
QString displayText(const QVariant& value, FieldType type);

// How a date is typed and imported: the locale's short date, with its year
// widened to four digits. A year of two digits still reads as fullYear says.
QString typedDateFormat(const QLocale& locale);

// The date pickers' format: typedDateFormat with two-digit days and months
// ("dd MM yyyy" where the locale writes "d MMM yyyy", "dd.MM.yyyy" where it
// writes "dd.MM.yy"). Its day, month and year, in its order, are how a date
// is typed and imported, whatever separates them.
QString shownDateFormat(const QLocale& locale);

// The year that two digits stand for wherever a date is typed or imported:
// 41 to 99 are 1941 to 1999, 0 to 40 are 2000 to 2040.
int fullYear(int twoDigits);

} // namespace kavrel::data
