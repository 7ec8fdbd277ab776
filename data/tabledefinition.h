#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace kavrel::data {

// The value type of a field, as the client reads and writes it.
enum class FieldType { Text, Int32, Int64, Bool, Date, DateTime };

QMetaType metaTypeOf(FieldType type);
// A null value that still carries the field's type.
QVariant nullValue(FieldType type);
// The value converted to the field's type: a date field keeps the day only,
// integers come in whatever width the driver gives them.
QVariant coerce(const QVariant& value, FieldType type);

// What a value of a column may be, declared beside the column
// (tables::...) and checked wherever a value is written: before a dataset
// writes a row (Dataset::post), and by the import.
struct ValueRule {
    // A whole number from minimum to maximum.
    std::optional<qint64> minimum = {};
    std::optional<qint64> maximum = {};
    // A text: blanks at either end are taken off before it is written,
    // then it must not be empty.
    bool required = false;
    // A text of one line: no line break, tab or other control character.
    bool oneLine = false;
    // Unique among the dataset's rows (a group's vehicles), compared
    // without regard to letter case and blanks (foldedText).
    bool uniqueFolded = false;
};

struct ColumnDefinition {
    QString name;
    FieldType type = FieldType::Text;
    int length = 0; // characters a text column holds; 0: any length
    bool hidden = false; // a row identity the client needs but shows no field for
    // A moment (timestamptz) read as a day: the client's own day of it. A day
    // written into it is stored as a moment (see Dataset).
    bool dayOfMoment = false;
    // A value the client may write but never reads back (a password hash):
    // it is read as null.
    bool writeOnly = false;
    // A value the server computes from the row, this SQL expression (the
    // row named by its table's name): read, returned by writes, never
    // written. Such a column is hidden.
    QString expression = {};
    // A computed column of a detail whose value, as the detail's row was
    // stored, the master's current row takes into its column of this name.
    QString toMaster = {};

    ValueRule rule = {};

    // The bytes the client reserves for the text: four a character (UTF-8).
    int size() const { return length * 4; }
};

// A table the client reads and writes: its columns in order, its primary key
// and the column its rows are ordered by. All SQL is generated from this.
// A text column of one line (ValueRule::oneLine): every text the client
// writes is one.
ColumnDefinition textColumn(const char* name, int characters);
// The column's name as a person reads it: "days before inspection
// expiration date".
QString columnCaption(const ColumnDefinition& column);
// A text without blanks, in capitals: how uniqueFolded compares.
QString foldedText(const QString& text);
// Checks value against the column's rule (a text's blanks at either end
// taken off first: value is changed); the reason, naming the column, when
// it breaks it, else an empty text.
QString checkValue(const ColumnDefinition& column, QVariant& value);

struct TableDefinition {
    QString name;
    QList<ColumnDefinition> columns;
    QStringList primaryKey;
    QString orderBy;

    int columnIndex(const QString& column) const;
    // A copy in which one column is read through another type; a moment read
    // as a date becomes a day of the client's time zone.
    TableDefinition withColumnType(const QString& column, FieldType type) const;
};

} // namespace kavrel::data
