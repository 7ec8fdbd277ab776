#pragma once

#include "recordkinds.h"
#include "tabledefinition.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace kavrel::data {

class Connection;
class Dataset;
class LatestRecords;

// The group's vehicles and users as CSV files (csvtext.h), and vehicles read
// back from such a file.
//
// A vehicle file has one record per vehicle: the vehicle's columns that the
// main report prints, then those of the newest record of each kind. Headers
// are the columns' names, a record's prefixed with its kind's table name
// ("inspection_table.date_inspection"): the file a spreadsheet made from an
// export imports again. Cells: text as stored, whole numbers in decimal,
// dates as yyyy-MM-dd, moments as local yyyy-MM-dd HH:mm:ss (to the
// second), booleans True or False, nothing for null.

// A column of a vehicle file.
struct TransferColumn {
    QString header;
    std::optional<RecordKind> kind; // none: the vehicle's own column
    ColumnDefinition column;
};

// The columns of a vehicle file, in the order written.
const QList<TransferColumn>& vehicleTransferColumns();

// The file of these vehicles (the dataset's rows as they stand) with their
// newest records (read for the same vehicles): the byte order mark, the
// header and one record per vehicle.
QByteArray vehiclesCsv(const Dataset& vehicles, const QList<const Dataset*>& recordDatasets,
    const LatestRecords& latest);
// The file of the users in the dataset: the columns the users grid shows.
QByteArray usersCsv(const Dataset& users);

// What an import of a vehicle file will do, found before anything is
// written: the rows to add, the rows refused and why, the columns the file
// has that are not read.
struct VehicleImport {
    struct Row {
        int line = 0;
        // Per column of vehicleTransferColumns(): the value typed as the
        // column, null when the cell is empty or the file lacks the column.
        QList<QVariant> values;
        QString registrationNumber() const { return values.value(0).toString(); }
    };
    struct Refusal {
        int line = 0;
        QString registrationNumber;
        QString reason;
    };
    QList<Row> rows;
    QList<Refusal> refused;
    QStringList ignoredColumns;
    // The character the file's cells are separated by (csvtext.h).
    char separator = ',';
    // Which of vehicleTransferColumns() the file has.
    QList<bool> present;
    // Whether the file has any column of the kind: its newest record is
    // then added with every vehicle that has a value in one of them.
    bool hasRecords(RecordKind kind) const;
};

// Reads a vehicle file and checks every row: a registration number that is
// missing or already in the file or among the group's vehicles (one
// statement on connection, as the signed-in user sees them), a text longer
// than its column holds, a date that is neither ISO (yyyy-MM-dd), nor its
// day, month and year in the date pickers' order (shownDateFormat) with
// any of blank, '.', '/' or '-' between them, nor in the locale's short
// form, or whose numbers name no day of the calendar (31/02/2027: refused,
// never moved to another day), a moment that is not such a date followed
// by a time of day (H:mm[:ss[.zzz]]) or ISO with a 'T', notice days that
// are not a whole number from 0 up, a record with more or fewer cells than
// the header. Throws
// UserError when the file cannot be read as a whole (csvtext.h) or its first
// record is no header (it names no registration_number column).
VehicleImport planVehicleImport(
    const QByteArray& content, Connection& connection, const QLocale& locale = QLocale());

// Writes the rows of the plan into the group, stamped with user as "Add
// Auto" stamps a vehicle, with their records; moments the file lacks are
// now. One transaction: every row or none. Two statements per batch of
// batchRows rows (the vehicles, then their records), whatever the number of
// columns. progressed hears the rows written after each batch and stops the
// import (nothing written) by answering false; returns false then. Throws
// DatabaseError with the server's refusal, nothing written.
bool writeVehicleImport(const VehicleImport& plan, Connection& connection, const QVariant& group,
    const QString& user, const std::function<bool(int written, int total)>& progressed,
    int batchRows = 1000);

} // namespace kavrel::data
