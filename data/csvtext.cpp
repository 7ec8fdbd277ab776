#include "csvtext.h"

#include "base/usererror.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstddef>

#include <csv.h>

namespace kavrel::data {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::data::csv", text);
}

const QByteArray byteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

bool startsFormula(const QString& cell)
{
    if (cell.isEmpty())
        return false;
    const QChar first = cell.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@';
}

// The state of a parse: the records so far and the one being read.
struct Reading {
    QList<CsvRecord> records;
    CsvRecord current;
    bool inRecord = false;
    int line = 1; // the line being fed to the parser
    int recordLine = 1; // the line the record being read started on
};

void fieldRead(void* field, size_t size, void* data)
{
    auto* reading = static_cast<Reading*>(data);
    if (!reading->inRecord) {
        reading->inRecord = true;
        reading->current.line = reading->recordLine;
    }
    reading->current.cells << QString::fromUtf8(static_cast<const char*>(field), qsizetype(size));
}

void recordRead(int, void* data)
{
    auto* reading = static_cast<Reading*>(data);
    if (!reading->inRecord)
        return;
    reading->records << std::move(reading->current);
    reading->current = {};
    reading->inRecord = false;
}

// Blanks are part of a cell (RFC 4180): libcsv trims none.
int noSpace(unsigned char)
{
    return 0;
}

// The separator of the first record that is not blank: the one of comma,
// semicolon and tab found most often outside quoted cells.
char headerSeparator(const QByteArray& bytes)
{
    constexpr std::array<char, 3> candidates { ',', ';', '\t' };
    std::array<int, 3> counts {};
    bool quoted = false;
    bool begun = false;
    for (const char c : bytes) {
        if (c == '"') {
            // A quote doubled inside a quoted cell closes and opens it again.
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            if (begun)
                break;
        } else if (!quoted) {
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                if (c == candidates[i])
                    ++counts[i];
            }
        }
        begun = begun || (c != '\n' && c != '\r');
    }
    // The first of the most frequent: a comma unless another outnumbers it.
    const auto most = std::max_element(counts.begin(), counts.end());
    return candidates[std::size_t(most - counts.begin())];
}

// The parser's state between records (libcsv's ROW_NOT_BEGUN): a record
// that begins in the next line fed begins on that line.
constexpr int rowNotBegun = 0;
// Inside a cell (libcsv's FIELD_BEGUN); in a quoted one until its closing quote.
constexpr int fieldBegun = 2;

} // namespace

QByteArray csvByteOrderMark()
{
    return byteOrderMark;
}

QString neutralisedCell(const QString& cell)
{
    return startsFormula(cell) ? u'\'' + cell : cell;
}

QString restoredCell(const QString& cell)
{
    if (cell.size() > 1 && cell.front() == u'\'' && startsFormula(cell.mid(1)))
        return cell.mid(1);
    return cell;
}

QByteArray csvRecord(const QStringList& cells)
{
    QByteArray record;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            record += ',';
        const QByteArray text = neutralisedCell(cells.at(i)).toUtf8();
        // Every quote doubled, and the two around it.
        QByteArray quoted(text.size() * 2 + 2, Qt::Uninitialized);
        const size_t written = csv_write(
            quoted.data(), size_t(quoted.size()), text.constData(), size_t(text.size()));
        quoted.truncate(qsizetype(written));
        record += quoted;
    }
    return record + "\r\n";
}

CsvTable readCsv(const QByteArray& content)
{
    QByteArray bytes = content;
    if (bytes.startsWith(byteOrderMark))
        bytes.remove(0, byteOrderMark.size());
    if (bytes.trimmed().isEmpty())
        throw UserError(tr("The file is empty."));
    {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(bytes);
        if (decoder.hasError())
            throw UserError(tr("The file is not UTF-8 text. Save it from the spreadsheet as "
                               "\"CSV UTF-8\" and try again."));
    }

    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT_FINI) != 0)
        throw UserError(tr("The file cannot be read: out of memory."));
    csv_set_space_func(&parser, noSpace);
    const char separator = headerSeparator(bytes);
    csv_set_delim(&parser, static_cast<unsigned char>(separator));
    Reading reading;
    // Fed a line at a time, so that each record knows the line it starts on.
    qsizetype from = 0;
    bool failed = false;
    while (from < bytes.size() && !failed) {
        // A line ends with LF, CR LF or CR alone (an old Mac spreadsheet's).
        qsizetype end = from;
        while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
            ++end;
        if (end < bytes.size() && bytes.at(end) == '\r' && end + 1 < bytes.size()
            && bytes.at(end + 1) == '\n')
            ++end;
        end = std::min(end + 1, bytes.size());
        if (parser.pstate == rowNotBegun && !reading.inRecord)
            reading.recordLine = reading.line;
        const size_t length = size_t(end - from);
        failed
            = csv_parse(&parser, bytes.constData() + from, length, fieldRead, recordRead, &reading)
            != length;
        from = end;
        ++reading.line;
    }
    // Still inside a quoted cell at the end: libcsv would take the rest of
    // the file as that cell.
    const bool unclosed = !failed
        && ((parser.pstate == fieldBegun && parser.quoted)
            || csv_fini(&parser, fieldRead, recordRead, &reading) != 0);
    const int error = csv_error(&parser);
    csv_free(&parser);
    if (unclosed)
        throw UserError(tr("The file ends inside a quoted cell that starts on line %1.")
                            .arg(reading.recordLine));
    if (failed)
        throw UserError(
            tr("The file cannot be read: %1").arg(QString::fromLatin1(csv_strerror(error))));
    if (reading.records.isEmpty())
        throw UserError(tr("The file is empty."));
    return { separator, std::move(reading.records) };
}

QString csvSeparatorName(char separator)
{
    switch (separator) {
    case ';':
        return tr("semicolon");
    case '\t':
        return tr("tab");
    default:
        return tr("comma");
    }
}

QString csvFileFilter()
{
    return tr("CSV files (*.csv)");
}

QString csvFileName(const QString& chosen)
{
    return QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".csv") : chosen;
}

QByteArray readCsvFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(tr("Cannot read %1: %2").arg(path, file.errorString()));
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw UserError(tr("Cannot read %1: %2").arg(path, file.errorString()));
    return content;
}

void writeCsvFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw UserError(tr("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace kavrel::data
