#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kavrel::data {

// Comma-separated text as a spreadsheet writes and opens it (RFC 4180),
// parsed and written with libcsv: UTF-8, every cell in double quotes (a
// quote in it doubled), records ended by CR LF, the file starting with a
// byte order mark so that a spreadsheet takes it as UTF-8. Files are
// written with commas; a file read may separate its cells with commas,
// semicolons (what a spreadsheet writes where the comma is the decimal
// separator, as in Romanian or German settings) or tabs.
//
// A cell that starts with '=', '+', '-' or '@' is written with a single
// quote in front, so that a spreadsheet shows it as text instead of running
// it as a formula; reading takes such a quote off again (restoredCell).

// The byte order mark every file written starts with.
QByteArray csvByteOrderMark();
// One record: the cells, each quoted and neutralised, and CR LF.
QByteArray csvRecord(const QStringList& cells);
// The cell as written: with a single quote in front when it starts with a
// character a spreadsheet takes for a formula.
QString neutralisedCell(const QString& cell);
// The cell as it was before neutralisedCell.
QString restoredCell(const QString& cell);

// A record of a file read, and the line of the file it starts on (from 1).
struct CsvRecord {
    int line = 0;
    QStringList cells;
};

// A file read: the character its cells are separated by, and its records.
struct CsvTable {
    char separator = ',';
    QList<CsvRecord> records;
};

// The records of a whole file, in order, cells as written (restoredCell is
// the reader's to apply). The separator is the one of comma, semicolon and
// tab that the first record (the header) has most of outside its quoted
// cells; a comma when it has none, or as many of another. A byte order mark
// is skipped; records may end in CR LF, LF or CR; blank lines are skipped;
// a quoted cell may hold separators, quotes and line breaks. Throws
// UserError with a message for the person when the file is empty, is not
// UTF-8, or ends inside a quoted cell.
CsvTable readCsv(const QByteArray& content);

// The separator's name for the person: "comma", "semicolon" or "tab".
QString csvSeparatorName(char separator);

// The save and open dialogs' filter for CSV files.
QString csvFileFilter();
// The name chosen in a save dialog, with ".csv" when it has no extension.
QString csvFileName(const QString& chosen);

// Reads the file at path; throws UserError when it cannot be read.
QByteArray readCsvFile(const QString& path);
// Writes content to path through a temporary file that replaces it only
// once complete: a failure leaves path as it was. Throws UserError.
void writeCsvFile(const QString& path, const QByteArray& content);

} // namespace kavrel::data
