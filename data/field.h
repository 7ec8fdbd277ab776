#pragma once

#include "tabledefinition.h"

#include <QDate>
#include <QDateTime>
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
    int size() const;
    // The most characters a text column holds (its size is in bytes, four
    // per character); 0: any length.
    int characters() const { return size() / 4; }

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
    // edit state (throws Error otherwise). Setting a value, even the same
    // one, marks the column to be written by the next post.
    void setValue(const QVariant& value);
    void clear();

private:
    Dataset& m_dataset;
    int m_column;
    QString m_name;
};

// The display text of a value of the given type.
QString displayText(const QVariant& value, FieldType type);

} // namespace kavrel::data
