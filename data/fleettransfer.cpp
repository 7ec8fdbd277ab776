/*
 * Writes vehicles with their latest expiry records, and users, to CSV, and reads vehicles back
 * from it. vehicleTransferColumns fixes the columns and their order for both directions; positions
 * in that list index the import plan's present flags and row values. An import takes two steps:
 * planVehicleImport types and checks the cells and splits the lines into rows to write and
 * refusals with a reason, and writeVehicleImport then inserts the plan's rows in batches within
 * one transaction. The cell readers accept the export's own forms as well as dates in the locale's
 * order.
 */
#include "fleettransfer.h"

#include "alertitems.h"
#include "base/usererror.h"
#include "connection.h"
#include "csvtext.h"
#include "dataset.h"
#include "field.h"
#include "fleettables.h"
#include "latestrecords.h"
#include "tablestatements.h"
#include "transaction.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>

namespace kavrel::data {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::data::fleettransfer", text);
}

// Defined before vehicleColumnNames, which is initialised from it, and listed first there:
// planVehicleImport counts on this column being at index 0 of the transfer columns.
const QString registrationNumber = QStringLiteral("registration_number");

// The vehicle's columns the main report prints, in its order.
const QStringList vehicleColumnNames {
    registrationNumber,
    QStringLiteral("chassis_series"),
    QStringLiteral("date_register"),
    QStringLiteral("managed"),
    QStringLiteral("warranty_expiration_date"),
    QStringLiteral("days_before_warranty_expiration_date"),
    QStringLiteral("lease_expiration_date"),
    QStringLiteral("days_before_lease_expiration_date"),
};

// A record's columns the main report prints: its items, its further
// columns, who changed it last and when.
QStringList recordColumnNames(RecordKind kind)
{
    const RecordKindDefinition& definition = recordKindDefinition(kind);
    QStringList names;
    for (const ExpiryItem& item : definition.items)
        names << item.date << item.noticeDays;
    for (const ColumnDefinition& other : definition.others)
        names << other.name;
    return names << QStringLiteral("guser") << QStringLiteral("date_change");
}

// To the second: what a spreadsheet shows and takes back as it is.
QString momentText(const QDateTime& moment)
{
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Dates and moments are written in ISO order, so that the file does not depend on the locale it
// was made under: 15 June 2027 is "2027-06-15". A null becomes an empty cell, which typedValue
// turns back into a null.
QString cellText(const QVariant& value, FieldType type)
{
    if (value.isNull())
        return {};
    switch (type) {
    case FieldType::Date:
        return value.toDate().toString(Qt::ISODate);
    case FieldType::DateTime:
        return momentText(value.toDateTime());
    case FieldType::Text:
    case FieldType::Int32:
    case FieldType::Int64:
    case FieldType::Bool:
        break;
    }
    return valueText(value, type, ValueMedium::Screen);
}

QStringList headers(const QList<TransferColumn>& columns)
{
    QStringList result;
    for (const TransferColumn& column : columns)
        result << column.header;
    return result;
}

// The locale's short date as the locale writes it, its two-digit year read
// as the date pickers read it, or with a four-digit year, as they show it.
QDate localeDate(const QString& text, const QLocale& locale)
{
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // With the format "dd/MM/yy", "15/06/27" parses as 1927; its last two digits then go through
    // fullYear and give 2027.
    const QDate date = locale.toDate(text, format);
    if (date.isValid()) {
        // The locale reads two digits as a year of the 1900s.
        if (!format.contains(QStringLiteral("yyyy")))
            return QDate(fullYear(date.year() % 100), date.month(), date.day());
        return date;
    }
    return locale.toDate(text, typedDateFormat(locale));
}

// Where the day, the month and the year stand in the date pickers' format:
// the order of the three numbers of a date typed or imported.
std::array<QChar, 3> sectionOrder(const QLocale& locale)
{
    // Collects the section letters in order of first appearance: "MM/dd/yyyy" gives M, d, y.
    // Quoted text is skipped, as a d in it is no day.
    QString order;
    bool literal = false;
    for (const QChar c : shownDateFormat(locale)) {
        if (c == u'\'')
            literal = !literal;
        else if (!literal && (c == u'd' || c == u'M' || c == u'y') && !order.contains(c))
            order += c;
    }
    // A format without all three sections cannot order three numbers, so day, month, year is
    // assumed.
    if (order.size() != 3)
        return { u'd', u'M', u'y' };
    return { order.at(0), order.at(1), order.at(2) };
}

// A date in a cell: the day it names, or, when its numbers name no day of
// the calendar (31/02/2027), why not. Neither: the text is no date.
struct CellDate {
    QDate day;
    QString noSuchDay;
};

// Checks the month first, since the month's name and its number of days need a valid month. For
// 31/02/2027 the first of February 2027 is built, it has 28 days, and the reason names February
// 2027 and the day 31.
CellDate calendarDay(int year, int month, int day, const QLocale& locale)
{
    if (month < 1 || month > 12)
        return { {}, tr("there is no month %1").arg(month) };
    const QDate first(year, month, 1);
    if (!first.isValid())
        return { {}, tr("there is no year %1").arg(year) };
    if (day < 1 || day > first.daysInMonth())
        return { {},
            tr("%1 %2 has no day %3").arg(locale.standaloneMonthName(month)).arg(year).arg(day) };
    return { QDate(year, month, day), {} };
}

// ISO (yyyy-MM-dd); the day, month and year in the date pickers' order,
// separated by blanks, dots, slashes or dashes, as the pickers take them
// typed (a year of two digits as fullYear reads it); or the locale's short
// form, which may name the month.
CellDate cellDate(const QString& text, const QLocale& locale)
{
    // Tried before the locale's order, so that a date as the export writes it is accepted under
    // any locale. A match settles the cell: an impossible day is reported and not tried in another
    // form.
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    if (const QRegularExpressionMatch match = iso.match(text); match.hasMatch())
        return calendarDay(match.captured(1).toInt(), match.captured(2).toInt(),
            match.captured(3).toInt(), locale);
    // A trailing dot ends a date in some locales ("2027. 06. 15.").
    static const QRegularExpression numbers(
        QStringLiteral("^(\\d{1,4})[ ./-]+(\\d{1,4})[ ./-]+(\\d{1,4})\\.?$"));
    if (const QRegularExpressionMatch match = numbers.match(text); match.hasMatch()) {
        const std::array<QChar, 3> order = sectionOrder(locale);
        int year = -1;
        int month = -1;
        int day = -1;
        // The digit counts must suit the places: two or four for a year, at most two for a day or
        // month. In a day-first locale "15/06/27" passes and gives 15 June 2027, while
        // "2027/06/15" fails on its first number and goes on to localeDate.
        bool shaped = true;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const QString digits = match.captured(int(i) + 1);
            if (order[i] == u'y') {
                shaped = shaped && (digits.size() == 2 || digits.size() == 4);
                year = digits.size() == 2 ? fullYear(digits.toInt()) : digits.toInt();
            } else {
                shaped = shaped && digits.size() <= 2;
                (order[i] == u'd' ? day : month) = digits.toInt();
            }
        }
        if (shaped && year >= 0 && month >= 0 && day >= 0)
            return calendarDay(year, month, day, locale);
    }
    return { localeDate(text, locale), {} };
}

// A moment in a cell: a date as cellDate reads it, then, unless it is
// midnight, a blank and the local time of day (H:mm, H:mm:ss or
// H:mm:ss.zzz); or ISO with a 'T' and perhaps a zone.
struct CellMoment {
    QDateTime moment;
    QString noSuchDay;
};

CellMoment cellMoment(const QString& text, const QLocale& locale)
{
    // The letter alone proves nothing, as a month name may contain it, so a text that does not
    // parse as ISO goes on to the other forms.
    if (text.contains(u'T')) {
        const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (iso.isValid())
            return { iso, {} };
    }
    static const QRegularExpression withTime(
        QStringLiteral("^(.*\\S)\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,3}))?)?$"));
    QString dayText = text;
    QTime time(0, 0);
    if (const QRegularExpressionMatch match = withTime.match(text); match.hasMatch()) {
        dayText = match.captured(1);
        const QString fraction = match.captured(5);
        // Seconds that the text leaves out are captured as an empty text, which converts to 0. The
        // fraction is padded on the right to milliseconds: ".5" becomes "500", not 5.
        time
            = QTime(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt(),
                fraction.isEmpty() ? 0 : fraction.leftJustified(3, u'0').toInt());
        // An impossible time such as 25:10 gives neither a moment nor a reason, and typedValue
        // then reports the expected form.
        if (!time.isValid())
            return {};
    }
    const CellDate day = cellDate(dayText, locale);
    if (!day.day.isValid())
        return { {}, day.noSuchDay };
    return { QDateTime(day.day, time), {} };
}

// The cell as the column's value; a reason for the person when it is not one.
QVariant typedValue(
    const TransferColumn& column, const QString& cell, const QLocale& locale, QString& reason)
{
    // The reason is left untouched on success. planVehicleImport tells a failure by the reason and
    // not by the result, since a null may also come from an empty cell.
    const ColumnDefinition& definition = column.column;
    if (cell.isEmpty())
        return nullValue(definition.type);
    switch (definition.type) {
    case FieldType::Text:
        if (definition.length > 0 && cell.size() > definition.length) {
            reason
                = tr("%1 is longer than %2 characters.").arg(column.header).arg(definition.length);
            return {};
        }
        return cell;
    case FieldType::Int32:
    case FieldType::Int64: {
        bool ok = false;
        const qlonglong number = cell.trimmed().toLongLong(&ok);
        // The number is parsed in 64 bits and compared afterwards, so 3000000000 in an Int32
        // column is refused instead of being cut down by the conversion. Beyond 64 bits the parse
        // itself fails.
        const qlonglong largest = definition.type == FieldType::Int32
            ? std::numeric_limits<qint32>::max()
            : std::numeric_limits<qint64>::max();
        if (!ok || number > largest) {
            reason = tr("%1 is not a whole number of days from 0 up: \"%2\".")
                         .arg(column.header, cell);
            return {};
        }
        return definition.type == FieldType::Int32 ? QVariant(int(number)) : QVariant(number);
    }
    case FieldType::Date: {
        const CellDate date = cellDate(cell.trimmed(), locale);
        if (date.day.isValid())
            return date.day;
        if (!date.noSuchDay.isEmpty())
            reason = tr("%1 is not a date: %2 (\"%3\").").arg(column.header, date.noSuchDay, cell);
        else
            reason = tr("%1 is not a date (yyyy-mm-dd or %2): \"%3\".")
                         .arg(column.header, shownDateFormat(locale), cell);
        return {};
    }
    case FieldType::DateTime: {
        const CellMoment moment = cellMoment(cell.trimmed(), locale);
        if (moment.moment.isValid())
            return moment.moment;
        if (!moment.noSuchDay.isEmpty())
            reason
                = tr("%1 is not a date: %2 (\"%3\").").arg(column.header, moment.noSuchDay, cell);
        else
            reason = tr("%1 is not a date and time (yyyy-mm-dd hh:mm:ss): \"%2\".")
                         .arg(column.header, cell);
        return {};
    }
    case FieldType::Bool:
        break;
    }
    return cell;
}

// The registration numbers among these that the group already has.
QSet<QString> storedNumbers(const QStringList& numbers, Connection& connection)
{
    QSet<QString> stored;
    if (numbers.isEmpty())
        return stored;
    const TableDefinition vehicles = tables::vehicle();
    const int column = vehicles.columnIndex(registrationNumber);
    const Statement statement
        = readRowsCall({ { &vehicles, registrationNumber, QVariant(numbers) } });
    // The answer is one JSON text: a list of tables, here just one, holding a list of rows, each a
    // list of values in the table's column order. Hence at(0) below and the index from
    // columnIndex.
    QString answer;
    connection.read(statement.sql, statement.values,
        [&](const ResultRow& row) { answer = row.value(0).toString(); });
    const QJsonArray rows = QJsonDocument::fromJson(answer.toUtf8()).array().at(0).toArray();
    for (const QJsonValue& row : rows)
        stored << row.toArray().at(column).toString();
    return stored;
}

} // namespace

const QList<TransferColumn>& vehicleTransferColumns()
{
    // Built on first use and kept for the rest of the program, so the returned reference stays
    // valid. Vehicle columns come first under their plain names; record columns carry their
    // table's name in front, as names such as guser recur in each kind.
    static const QList<TransferColumn> columns = [] {
        QList<TransferColumn> result;
        const TableDefinition vehicle = tables::vehicle();
        for (const QString& name : vehicleColumnNames)
            result.append({ name, std::nullopt, vehicle.columns.at(vehicle.columnIndex(name)) });
        for (const RecordKind kind : recordKinds) {
            const TableDefinition table = tables::records(kind);
            for (const QString& name : recordColumnNames(kind))
                result.append(
                    { table.name + u'.' + name, kind, table.columns.at(table.columnIndex(name)) });
        }
        return result;
    }();
    return columns;
}

bool VehicleImport::hasRecords(RecordKind kind) const
{
    const QList<TransferColumn>& columns = vehicleTransferColumns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).kind == kind && present.value(i))
            return true;
    }
    return false;
}

QByteArray vehiclesCsv(const Dataset& vehicles, const QList<const Dataset*>& recordDatasets,
    const LatestRecords& latest)
{
    const QList<TransferColumn>& columns = vehicleTransferColumns();
    QByteArray file = csvByteOrderMark() + csvRecord(headers(columns));
    const int key = vehicles.table().columnIndex(QStringLiteral("id_auto"));
    // Where each column's value is: the record dataset (none: the vehicle's
    // row) and the column's index there.
    QList<std::pair<const Dataset*, int>> sources;
    for (const TransferColumn& column : columns) {
        // recordDatasets must follow the order given by indexOf, and may be shorter or hold null
        // entries. For a kind without a dataset the index is looked up in the vehicles' table just
        // to keep the positions aligned; the row loop does not use it.
        const Dataset* dataset
            = column.kind ? recordDatasets.value(int(indexOf(*column.kind))) : nullptr;
        const Dataset& table = dataset ? *dataset : vehicles;
        sources << std::pair(dataset, table.table().columnIndex(column.column.name));
    }
    for (int row = 0; row < vehicles.recordCount(); ++row) {
        const qint64 vehicle = vehicles.value(row, key).toLongLong();
        QStringList cells;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const auto& [dataset, index] = sources.at(i);
            // A record column stays null, and its cell empty, when the kind has no dataset or the
            // vehicle has no latest record.
            QVariant value;
            if (!columns.at(i).kind) {
                value = vehicles.value(row, index);
            } else if (const QList<QVariant>* record
                = dataset ? latest.row(*dataset, vehicle) : nullptr) {
                value = record->value(index);
            }
            cells << cellText(value, columns.at(i).column.type);
        }
        file += csvRecord(cells);
    }
    return file;
}

QByteArray usersCsv(const Dataset& users)
{
    const QStringList names { QStringLiteral("email"), QStringLiteral("data_register"),
        QStringLiteral("confirmed"), QStringLiteral("superuser") };
    QByteArray file = csvByteOrderMark() + csvRecord(names);
    QList<int> indexes;
    for (const QString& name : names)
        indexes << users.table().columnIndex(name);
    for (int row = 0; row < users.recordCount(); ++row) {
        QStringList cells;
        for (const int column : indexes)
            cells << cellText(users.value(row, column), users.table().columns.at(column).type);
        file += csvRecord(cells);
    }
    return file;
}

// Reads from the database but does not write to it. A header without the registration number
// throws; a faulty line goes among the refusals with the first reason found, and the remaining
// lines are still examined.
VehicleImport planVehicleImport(
    const QByteArray& content, Connection& connection, const QLocale& locale)
{
    const CsvTable table = readCsv(content);
    const QList<CsvRecord>& records = table.records;
    const QList<TransferColumn>& columns = vehicleTransferColumns();
    VehicleImport plan;
    plan.separator = table.separator;
    plan.present = QList<bool>(columns.size(), false);

    // The header: each known column's place in the file.
    const CsvRecord& header = records.first();
    // place[i] is the cell position of transfer column i, or -1 when the file lacks it, so the
    // file may give its columns in any order.
    QList<int> place(columns.size(), -1);
    for (int cell = 0; cell < header.cells.size(); ++cell) {
        const QString name = restoredCell(header.cells.at(cell)).trimmed();
        int known = -1;
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).header.compare(name, Qt::CaseInsensitive) == 0)
                known = i;
        }
        // The first of two cells naming the same column wins; the second is listed as ignored,
        // like an unknown name.
        if (known < 0 || place[known] >= 0)
            plan.ignoredColumns << name;
        else
            place[known] = cell;
    }
    if (place[0] < 0)
        throw UserError(tr("The first line of the file is no header naming the column %1: "
                           "it must name the columns, as an export writes them.")
                            .arg(registrationNumber));
    for (int i = 0; i < columns.size(); ++i)
        plan.present[i] = place[i] >= 0;

    QHash<QString, int> firstLine;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records.at(r);
        // Uses value() rather than at(), because the line may be too short to have this cell; the
        // cell count is checked next.
        const QString number = restoredCell(record.cells.value(place[0]));
        const auto refuse = [&](const QString& reason) {
            plan.refused.append({ record.line, number, reason });
        };
        if (record.cells.size() != header.cells.size()) {
            refuse(tr("The line has %1 cells, the header %2.")
                       .arg(record.cells.size())
                       .arg(header.cells.size()));
            continue;
        }
        if (number.trimmed().isEmpty()) {
            refuse(tr("The registration number is missing."));
            continue;
        }
        // The same number in other letters or spacing is the same vehicle.
        const QString folded = foldedText(number);
        if (const auto first = firstLine.constFind(folded); first != firstLine.constEnd()) {
            refuse(tr("The registration number is on line %1 already.").arg(*first));
            continue;
        }
        // Entered before the cells are checked, so a later line with the same number is refused
        // even when this one turns out to be faulty.
        firstLine.insert(folded, record.line);
        VehicleImport::Row row { record.line, {} };
        QString reason;
        // Stops at the first reason, which leaves row.values short; such a row is refused below
        // and does not reach the plan. In a kept row the values match the transfer columns one to
        // one, with a null for a column the file lacks.
        for (int i = 0; i < columns.size() && reason.isEmpty(); ++i) {
            const QString cell = place[i] < 0 ? QString() : restoredCell(record.cells.at(place[i]));
            QVariant value = typedValue(columns.at(i), cell, locale, reason);
            // The rules every writer of the column keeps (ValueRule).
            if (reason.isEmpty())
                reason = checkValue(columns.at(i).column, value);
            row.values << value;
        }
        // A kind's record that the line gives, with none of its dates.
        for (const RecordKind kind : recordKinds) {
            // Any value of the kind counts, a guser or a moment of change included. A line that
            // gives those but no expiry date for the kind is refused as a whole, its vehicle too.
            // The callback finds a column by name among this kind's values in the row.
            bool given = false;
            for (int i = 0; i < columns.size(); ++i)
                given = given || (columns.at(i).kind == kind && !row.values.value(i).isNull());
            if (reason.isEmpty() && given && !hasExpiryDate(kind, [&](const QString& column) {
                    for (int i = 0; i < columns.size(); ++i) {
                        if (columns.at(i).kind == kind && columns.at(i).column.name == column)
                            return row.values.value(i);
                    }
                    return QVariant();
                }))
                reason = recordWithoutDateText(kind);
        }
        if (!reason.isEmpty()) {
            refuse(reason);
            continue;
        }
        plan.rows << row;
    }

    QStringList numbers;
    for (const VehicleImport::Row& row : std::as_const(plan.rows))
        numbers << row.registrationNumber();
    const QSet<QString> stored = storedNumbers(numbers, connection);
    if (!stored.isEmpty()) {
        QList<VehicleImport::Row> kept;
        for (const VehicleImport::Row& row : std::as_const(plan.rows)) {
            if (stored.contains(row.registrationNumber()))
                plan.refused.append({ row.line, row.registrationNumber(),
                    tr("The group has a vehicle with this registration number already.") });
            else
                kept << row;
        }
        plan.rows = kept;
        std::sort(plan.refused.begin(), plan.refused.end(),
            [](const VehicleImport::Refusal& a, const VehicleImport::Refusal& b) {
                return a.line < b.line;
            });
    }
    return plan;
}

// Returns true after the commit, and false when progressed asks to stop, which leaves the function
// before the commit. batchRows must be above zero, or the loop would not advance. An empty plan
// inserts nothing, reports no progress and returns true.
bool writeVehicleImport(const VehicleImport& plan, Connection& connection, const QVariant& group,
    const QString& user, const std::function<bool(int written, int total)>& progressed,
    int batchRows)
{
    const QList<TransferColumn>& columns = vehicleTransferColumns();
    const TableDefinition vehicleTable = tables::vehicle();
    const QString vehicleKey = QStringLiteral("id_auto");
    const QString stamp = QStringLiteral("guser");
    // A moment the file leaves empty is the import's, as a command stamps
    // its own; an empty user stamp is the importing user.
    const QDateTime now = QDateTime::currentDateTime();
    const auto written = [&](const ColumnDefinition& column, const QVariant& value) {
        if (!value.isNull())
            return jsonValue(value, column.type);
        if (column.name == QLatin1String("date_register")
            || column.name == QLatin1String("date_change"))
            return jsonValue(now, FieldType::DateTime);
        if (column.name == stamp)
            return QJsonValue(user);
        return QJsonValue(QJsonValue::Null);
    };

    // Per batch, one call adds the vehicles and answers their keys; a
    // second adds their records, the rows of each kind that have a value in
    // one of the kind's columns.
    const int total = int(plan.rows.size());
    // Spans the batches: they are committed together, by the one commit after the loop.
    Transaction transaction(connection);
    for (int from = 0; from < total; from += batchRows) {
        // With 250 rows and batches of 100 this takes the values 100, 200 and 250, which are also
        // the figures progressed receives.
        const int to = std::min(total, from + batchRows);
        QJsonArray vehicles;
        for (int r = from; r < to; ++r) {
            QJsonObject object { { QStringLiteral("id_group"), jsonValue(group, FieldType::Int64) },
                { stamp, user } };
            for (int i = 0; i < columns.size(); ++i) {
                if (!columns.at(i).kind)
                    object.insert(columns.at(i).column.name,
                        written(columns.at(i).column, plan.rows.at(r).values.value(i)));
            }
            vehicles.append(object);
        }
        // The third element names the columns to answer for the inserted rows. Their order, key
        // and then number, is the one the loop over the answer reads.
        const Statement addVehicles {
            QStringLiteral("SELECT CAST(kavrel.insert_rows(CAST(? AS json)) AS text)"),
            { jsonText(QJsonArray { QJsonArray {
                vehicleTable.name, vehicles, QJsonArray { vehicleKey, registrationNumber } } }) }
        };
        QString answer;
        connection.read(addVehicles.sql, addVehicles.values,
            [&](const ResultRow& row) { answer = row.value(0).toString(); });
        // Keys are matched to vehicles by registration number, so the order of the answered rows
        // does not matter. The numbers within a plan are distinct, as repeated ones were refused.
        QHash<QString, qint64> keys;
        for (const QJsonValue& stored :
            QJsonDocument::fromJson(answer.toUtf8()).array().at(0).toArray())
            keys.insert(stored.toArray().at(1).toString(), stored.toArray().at(0).toInteger());

        QJsonArray batches;
        for (const RecordKind kind : recordKinds) {
            if (!plan.hasRecords(kind))
                continue;
            QJsonArray rows;
            for (int r = from; r < to; ++r) {
                const VehicleImport::Row& row = plan.rows.at(r);
                QJsonObject object { { vehicleKey,
                    jsonValue(keys.value(row.registrationNumber()), FieldType::Int64) } };
                // Judged by the plan's own values and not by what written returns: written fills
                // in an empty guser and date_change, so each vehicle would otherwise get a record
                // of every kind the file has columns for.
                bool any = false;
                for (int i = 0; i < columns.size(); ++i) {
                    if (columns.at(i).kind != kind)
                        continue;
                    object.insert(columns.at(i).column.name,
                        written(columns.at(i).column, row.values.value(i)));
                    any = any || (plan.present.at(i) && !row.values.value(i).isNull());
                }
                if (any)
                    rows.append(object);
            }
            // The empty last element asks for no columns back, as no later step uses the records'
            // keys.
            if (!rows.isEmpty())
                batches.append(QJsonArray { tables::records(kind).name, rows, QJsonArray() });
        }
        if (!batches.isEmpty())
            connection.execute(QStringLiteral("SELECT kavrel.insert_rows(CAST(? AS json))"),
                { jsonText(batches) });
        // Asked after the batch's records are in, the last batch included, so the import can still
        // be stopped at 250 of 250.
        if (progressed && !progressed(to, total))
            return false;
    }
    transaction.commit();
    return true;
}

} // namespace kavrel::data
