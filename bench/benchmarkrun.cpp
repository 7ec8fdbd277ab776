/*
 * Runs the client's benchmark: it starts its own executable once per session, reads one line of
 * JSON figures from each and writes results.json and results.md. run() drives the steps:
 * runSessions() files the objects that runSession() returns in RunFigures, and ResultTables turns
 * them into text. Many table cells come from a Pick, which reads one figure from a session;
 * collect() gathers the values and median() or counted() sums them up. A missing figure is NaN
 * within a session and -1 after median(), and both print as a dash.
 */
#include "benchmarkrun.h"

#include "accounts/passwordhash.h"
#include "base/usererror.h"
#include "data/installation.h"
#include "data/settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace kavrel::bench {

namespace {

// Monotonic, so setting the wall clock does not disturb a measurement. runSession() hands one
// reading to the session process, so both must read the same clock; on Linux the processes of a
// machine share it.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void say(const QString& text)
{
    QTextStream out(stdout);
    out << text << Qt::endl;
}

// Takes the list by value because it sorts it. An empty list gives -1, which number() and ratio()
// print as a dash. With an even count the two middle values are averaged: 20, 1, 10, 2 sorts to 1,
// 2, 10, 20 and gives (2 + 10) / 2 = 6.
double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// Gives the trimmed text after the first colon of the first matching line: "MemTotal:   2048 kB"
// gives "2048 kB". An unreadable file or no match gives an empty string, so the run goes on
// without that fact.
QString firstLineWith(const QString& path, const QString& prefix)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // /proc files report no size: read to the end, not up to a size.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            return line.mid(line.indexOf(u':') + 1).trimmed();
    }
    return {};
}

// Keeps the first three fields, the averages over 1, 5 and 15 minutes: "0.50 0.40 0.30 1/200 4321"
// gives "0.50 0.40 0.30".
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2)
                                          : QString();
}

// Listening on port 0 lets the system choose an unused port. The probe closes on return, which
// releases the number for the session's relay.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The figures of every session of one configuration and delay.
using Sessions = QList<QJsonObject>;

// Picks one figure from a session; NaN when the session has none.
using Pick = std::function<double(const QJsonObject&)>;

// Leaves out sessions without the figure, so the list can be shorter than the sessions and an
// absent figure does not pull a median towards zero.
QList<double> collect(const Sessions& sessions, const Pick& pick)
{
    QList<double> values;
    for (const QJsonObject& session : sessions) {
        const double value = pick(session);
        if (!std::isnan(value))
            values << value;
    }
    return values;
}

Pick field(const QString& action, const QString& name)
{
    return [action, name](const QJsonObject& s) {
        const QJsonValue value = s.value(action).toObject().value(name);
        return value.isUndefined() ? std::nan("") : value.toDouble();
    };
}

// Looks one level deeper than field(), inside the session's report object. An empty part means the
// report itself, as for its page count.
Pick reportField(const QString& part, const QString& name)
{
    return [part, name](const QJsonObject& s) {
        const QJsonObject report = s.value(QStringLiteral("report")).toObject();
        const QJsonValue value
            = part.isEmpty() ? report.value(name) : report.value(part).toObject().value(name);
        return value.isUndefined() ? std::nan("") : value.toDouble();
    };
}

// The first change after the login, or the median of the later ones.
Pick change(bool first, const QString& name)
{
    // With changes of 40, 10, 12 and 11 ms, the first pick gives 40 and the other the median of
    // 10, 12 and 11, which is 11. A session with a single change has no later ones and gives NaN.
    return [first, name](const QJsonObject& s) {
        const QJsonArray changes = s.value(QStringLiteral("changes")).toArray();
        if (changes.isEmpty())
            return std::nan("");
        if (first)
            return changes.first().toObject().value(name).toDouble();
        QList<double> later;
        for (qsizetype i = 1; i < changes.size(); ++i)
            later << changes.at(i).toObject().value(name).toDouble();
        return later.isEmpty() ? std::nan("") : median(later);
    };
}

// A negative value prints as a dash, since median() returns -1 for an empty list.
QString number(double value, int decimals = 1)
{
    if (value < 0 || std::isnan(value))
        return QStringLiteral("–");
    return QString::number(value, 'f', decimals);
}

// The divisor must be above zero, so a missing (-1) or zero small figure gives a dash and not a
// negative or infinite ratio. 30 against 20 gives 1.50.
QString ratio(double large, double small)
{
    if (large < 0 || small <= 0 || std::isnan(large) || std::isnan(small))
        return QStringLiteral("–");
    return QString::number(large / small, 'f', 2);
}

// "5" when every session agrees, "5–7" when they differ.
QString counted(const QList<double>& values)
{
    if (values.isEmpty())
        return QStringLiteral("–");
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return *low == *high ? QString::number(*low) : QStringLiteral("%1–%2").arg(*low).arg(*high);
}

QString mib(double kib)
{
    return kib < 0 || std::isnan(kib) ? QStringLiteral("–") : number(kib / 1024.0, 1);
}

} // namespace

BenchmarkRun::BenchmarkRun(Options options)
    : m_options(std::move(options))
{
}

// Makes dir an installation of its own for one session: the settings file and the local store
// beside it. The port is a parameter because a delayed session must connect to its relay and not
// to the port in m_options.
QString BenchmarkRun::writeSettings(const QString& dir, const QString& database, quint16 port) const
{
    data::InstallationSettings settings;
    settings.database.hostName = m_options.host;
    settings.database.port = port;
    settings.database.database = database;
    settings.database.user = m_options.user;
    settings.database.password = m_options.password;
    // The benchmark's own cluster (bench/run.sh) listens on the loopback
    // address only and has no certificate: reached plainly, as in every
    // earlier run, so that the figures compare.
    settings.database.sslMode = QStringLiteral("disable");
    settings.bcryptCost = 4;
    settings.save(QDir(dir).filePath(data::InstallationSettings::fileName()));
    data::createLocalStore(QDir(dir).filePath(QStringLiteral("kavrel.db")));
    return dir;
}

// Runs one session in a child process and returns its figures, tagged with configuration and
// delay, since the raw results are one flat list. A delay above 0 adds the relay's arguments,
// importRows above 0 the import's. A failed start, a timeout, a bad exit status or a missing
// result line throws UserError, which ends the whole run.
QJsonObject BenchmarkRun::runSession(const Configuration& configuration, int delayMs, bool report,
    int vehicleChanges, int importRows)
{
    // Holds the settings, with the database password, and the report and CSV files. The destructor
    // removes the folder, so it is declared before the process and outlives it on every way out.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw UserError(
            QStringLiteral("Cannot make a temporary folder: %1").arg(dir.errorString()));
    const quint16 relayPort = delayMs > 0 ? freePort() : 0;
    // With a delay the client connects to the relay's port; the real server is named by
    // --server-host and --server-port below.
    writeSettings(dir.path(), configuration.database, delayMs > 0 ? relayPort : m_options.port);

    QStringList arguments { QStringLiteral("session"), QStringLiteral("--settings-dir"), dir.path(),
        QStringLiteral("--email"), configuration.user, QStringLiteral("--vehicle-changes"),
        QString::number(vehicleChanges), QStringLiteral("--server-log"), m_options.serverLog };
    if (report)
        arguments << QStringLiteral("--report")
                  << QDir(dir.path()).filePath(QStringLiteral("report.pdf"));
    if (importRows > 0)
        arguments << QStringLiteral("--import-rows") << QString::number(importRows)
                  << QStringLiteral("--import-file")
                  << QDir(dir.path()).filePath(QStringLiteral("vehicles.csv"));
    if (delayMs > 0)
        arguments << QStringLiteral("--delay-ms") << QString::number(delayMs)
                  << QStringLiteral("--relay-port") << QString::number(relayPort)
                  << QStringLiteral("--server-host") << m_options.host
                  << QStringLiteral("--server-port") << QString::number(m_options.port);

    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    // Read just before start(), so that the start-up figure can include creating the process. The
    // arguments are set this late because the reading is one of them.
    const qint64 spawnedAt = steadyNs();
    process.setArguments(arguments << QStringLiteral("--spawned-at") << QString::number(spawnedAt));
    process.start();
    if (!process.waitForStarted(30000))
        throw UserError(QStringLiteral("Cannot start a session: %1").arg(process.errorString()));
    // The login password travels on standard input, never on the command line.
    process.write(m_options.loginPassword.toUtf8() + '\n');
    // Ends the child's standard input once the password line is written, so a read to the end
    // returns instead of waiting.
    process.closeWriteChannel();
    // In milliseconds: 30 minutes with a report, 5 minutes otherwise, an import included.
    const int limitMs = report ? 30 * 60 * 1000 : 5 * 60 * 1000;
    // While it waits, QProcess moves the child's output into its own buffers, so the child does
    // not block on a full pipe. After kill(), which returns at once, the second wait lets the
    // process go before its folder is deleted.
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(10000);
        throw UserError(QStringLiteral("A session on %1 did not end within %2 s.")
                            .arg(configuration.database)
                            .arg(limitMs / 1000));
    }
    const QByteArray errors = process.readAllStandardError();
    // The exit code counts only after a normal exit, so a crash is tested first. The child's error
    // text is passed on before the throw because it can hold the reason, such as the box that
    // BenchDialogs reports with status 3.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fwrite(errors.constData(), 1, size_t(errors.size()), stderr);
        throw UserError(QStringLiteral("A session on %1 as %2 failed (status %3).")
                            .arg(configuration.database, configuration.user)
                            .arg(process.exitCode()));
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        // The first line with this mark holds the figures; other output is skipped. 13 is the
        // length of the mark with its space, so the two must change together.
        if (line.startsWith("KAVREL-BENCH ")) {
            QJsonObject result = QJsonDocument::fromJson(line.mid(13)).object();
            result.insert(QStringLiteral("configuration"), configuration.key);
            result.insert(QStringLiteral("delayMs"), delayMs);
            return result;
        }
    }
    std::fwrite(errors.constData(), 1, size_t(errors.size()), stderr);
    throw UserError(QStringLiteral("A session on %1 gave no figures.").arg(configuration.database));
}

namespace {

// These keys file the sessions in RunFigures and are looked up again by the tables, so both sides
// must use the same ones. The database comes first, then the group: largeSmallGroup is the group
// of ordinary size in the large database, and plain small is that group in the small one.
const QString smallKey = QStringLiteral("small");
const QString largeSmallGroupKey = QStringLiteral("largeSmallGroup");
const QString smallLargeGroupKey = QStringLiteral("smallLargeGroup");
const QString largeLargeGroupKey = QStringLiteral("largeLargeGroup");
// A table row whose large figure is the start-up of both users of the large
// database: start-up is the same path for both.
const QString startupKey = QStringLiteral("startup");

// Pages per second, from a number of pages and the milliseconds they took.
Pick perSecond(const Pick& pages, const Pick& ms)
{
    // 120 pages in 3000 ms give 120 * 1000 / 3000 = 40. A NaN from either pick makes the result
    // NaN, so collect() drops the session.
    return [pages, ms](const QJsonObject& s) { return pages(s) * 1000.0 / ms(s); };
}

// Subtracts within one session, before the median is taken, so that a peak is set against the
// starting size of its own process.
Pick difference(const Pick& a, const Pick& b)
{
    return [a, b](const QJsonObject& s) { return a(s) - b(s); };
}

Pick quotient(const Pick& a, const Pick& b)
{
    return [a, b](const QJsonObject& s) { return a(s) / b(s); };
}

// From the first and the last progress sample: how a figure grows per page.
Pick slope(const QString& name)
{
    // Samples of 10 pages at 500 ms and 100 pages at 2300 ms give 1800 / 90 = 20 ms per page. Only
    // the two ends count. Fewer than two samples, or no more pages at the second, give NaN.
    return [name](const QJsonObject& s) {
        const QJsonArray p = s.value(QStringLiteral("report"))
                                 .toObject()
                                 .value(QStringLiteral("progress"))
                                 .toArray();
        if (p.size() < 2)
            return std::nan("");
        const QJsonObject a = p.first().toObject();
        const QJsonObject b = p.last().toObject();
        const double pages = b.value(QStringLiteral("pages")).toDouble()
            - a.value(QStringLiteral("pages")).toDouble();
        return pages > 0 ? (b.value(name).toDouble() - a.value(name).toDouble()) / pages
                         : std::nan("");
    };
}

// The time before the first page, extrapolated back from the slope: the
// fixed part of preparing (reading the records).
double fixedMs(const QJsonObject& s)
{
    // Follows the straight line back to zero pages: 10 pages at 500 ms with a slope of 20 ms per
    // page give 500 - 10 * 20 = 300 ms. Without a slope the result is NaN too.
    const QJsonArray p
        = s.value(QStringLiteral("report")).toObject().value(QStringLiteral("progress")).toArray();
    if (p.size() < 2)
        return std::nan("");
    const QJsonObject a = p.first().toObject();
    return a.value(QStringLiteral("ms")).toDouble()
        - a.value(QStringLiteral("pages")).toDouble() * slope(QStringLiteral("ms"))(s);
}

// The tables of results.md, one section after the other.
class ResultTables {
public:
    // Keeps references to figures and options, so both must outlive the object; machine and bcrypt
    // are copied.
    ResultTables(const RunFigures& figures, const BenchmarkRun::Options& options,
        const QJsonObject& machine, const QJsonObject& bcrypt)
        : m_figures(figures)
        , m_options(options)
        , m_machine(machine)
        , m_bcrypt(bcrypt)
        , m_delays(options.delaysMs)
        , m_out(&m_text)
    {
    }

    // The order of the calls is the order of the sections. The writers append to m_text, so a
    // second call would repeat the sections after the first text.
    QString text()
    {
        writeHeader();
        writeTimes();
        writeStatements();
        writeStatementKinds();
        writeMemory();
        writeReport();
        writeLinearity();
        writeImport();
        writePasswordChecks();
        m_out.flush();
        return m_text;
    }

private:
    // Prints a line per import session and no median, since runSessions() makes a single import
    // for each delay. Without imports the section is left out, heading included.
    void writeImport()
    {
        if (m_figures.imports.isEmpty())
            return;
        m_out << "\n### Import of " << m_options.importRows
              << " vehicles from a CSV file (small DB, group of ordinary size)\n\n"
              << "From the menu entry to the grid repainted with the new vehicles: the file read "
                 "and checked, the rows written with their records in one transaction, the "
                 "vehicles read again.\n\n"
              << "| Delay | ms | statements | round trips | batches |\n|--:|--:|--:|--:|--:|\n";
        QList<int> delays = m_figures.imports.keys();
        // Puts the undelayed import first and the delays in rising order, whatever order the
        // container returns its keys in.
        std::sort(delays.begin(), delays.end());
        for (const int delay : delays) {
            for (const QJsonObject& session : m_figures.imports.value(delay)) {
                const QJsonObject figures = session.value(QStringLiteral("import")).toObject();
                m_out << "| +" << delay << " ms | "
                      << QString::number(figures.value(QStringLiteral("ms")).toDouble(), 'f', 1)
                      << " | " << figures.value(QStringLiteral("statements")).toInt() << " | "
                      << figures.value(QStringLiteral("roundTrips")).toInteger() << " | "
                      << figures.value(QStringLiteral("batches")).toInt() << " |\n";
            }
        }
    }

    // One line of the time and statement tables. make turns a figure's name, such as ms or
    // statements, into the Pick that finds it for this action, so one row serves both tables.
    // fromReports chooses the report sessions over the plain ones.
    struct Row {
        QString action;
        QString smallKey;
        QString largeKey;
        std::function<Pick(const QString&)> make;
        bool fromReports = false;
    };

    // The actions of the time and statement tables.
    static QList<Row> rows()
    {
        // writeStatementKinds() recognises rows by words in these labels: a start with Login or
        // Vehicle change, and the words first and prepare. A reworded label must keep them, or its
        // statement kinds go missing or come from another action. The PDF rows match none and are
        // left out there.
        return {
            { QStringLiteral("Start-up: process start → login window shown"), smallKey, startupKey,
                [](const QString& n) { return field(QStringLiteral("startup"), n); } },
            { QStringLiteral("Login → main window populated, group of ordinary size"), smallKey,
                largeSmallGroupKey,
                [](const QString& n) { return field(QStringLiteral("login"), n); } },
            { QStringLiteral("Login → main window populated, large group"), smallLargeGroupKey,
                largeLargeGroupKey,
                [](const QString& n) { return field(QStringLiteral("login"), n); } },
            { QStringLiteral("Vehicle change in the large group, first after login"),
                smallLargeGroupKey, largeLargeGroupKey,
                [](const QString& n) { return change(true, n); } },
            { QStringLiteral("Vehicle change in the large group, later ones (median)"),
                smallLargeGroupKey, largeLargeGroupKey,
                [](const QString& n) { return change(false, n); } },
            { QStringLiteral("Main report: prepare, group of ordinary size"), smallKey,
                largeSmallGroupKey,
                [](const QString& n) { return reportField(QStringLiteral("prepare"), n); }, true },
            { QStringLiteral("Main report: prepare, large group"), smallLargeGroupKey,
                largeLargeGroupKey,
                [](const QString& n) { return reportField(QStringLiteral("prepare"), n); }, true },
            { QStringLiteral("Main report: write the PDF, group of ordinary size"), smallKey,
                largeSmallGroupKey,
                [](const QString& n) { return reportField(QStringLiteral("pdf"), n); }, true },
            { QStringLiteral("Main report: write the PDF, large group"), smallLargeGroupKey,
                largeLargeGroupKey,
                [](const QString& n) { return reportField(QStringLiteral("pdf"), n); }, true },
        };
    }

    // A configuration or delay that was not run reads as an empty list and ends as a dash in the
    // table.
    QList<double> values(
        const QString& key, int delay, const Pick& pick, bool fromReports = false) const
    {
        return collect(
            (fromReports ? m_figures.reports : m_figures.sessions).value(key).value(delay), pick);
    }
    double med(const QString& key, int delay, const Pick& pick, bool fromReports = false) const
    {
        return median(values(key, delay, pick, fromReports));
    }
    QList<double> startupLarge(int delay, const QString& name) const
    {
        // Pools the sessions of both users before the median is taken, so with 5 iterations the
        // large side rests on 10 values and the small side on 5. startupKey serves here as the
        // name of the JSON object.
        QList<double> all = values(largeSmallGroupKey, delay, field(startupKey, name));
        all << values(largeLargeGroupKey, delay, field(startupKey, name));
        return all;
    }
    QList<double> rowValues(const Row& row, bool large, int delay, const QString& name) const
    {
        // The start-up marker is no key of the session maps and would find nothing in values().
        if (large && row.largeKey == startupKey)
            return startupLarge(delay, name);
        return values(large ? row.largeKey : row.smallKey, delay, row.make(name), row.fromReports);
    }

    void writeHeader()
    {
        m_out << "Database: " << m_options.describe
              << "; small database: one group of ordinary size and the large group.\n\n";
        // The load after the run is read afresh while this line is written; the load before comes
        // from the machine facts.
        m_out << "Machine: " << m_machine.value(QStringLiteral("cpus")).toInt() << " CPUs ("
              << m_machine.value(QStringLiteral("cpu")).toString() << "), "
              << m_machine.value(QStringLiteral("memory")).toString() << ", "
              << QSysInfo::prettyProductName() << ", Qt " << qVersion() << ". Load average "
              << m_machine.value(QStringLiteral("loadBefore")).toString() << " before, "
              << loadAverage() << " after.\n\n";
        m_out << "Sessions: " << m_options.iterations
              << " per configuration and delay; reports: " << m_options.reportIterations
              << " without delay, 1 with. Times are medians.\n\n";
    }

    void writeTimes()
    {
        // Heading, separator and rows each add three cells per delay, so a column added in one
        // loop must be added in the other two. With two delays a line has 1 + 3 + 6 = 10 cells.
        m_out << "### Time (ms, median)\n\n";
        m_out << "| Action | small DB | large DB | large/small |";
        for (const int d : m_delays)
            m_out << " small DB +" << d << " ms | large DB +" << d << " ms | large/small |";
        m_out << "\n|---|--:|--:|--:|";
        for (qsizetype i = 0; i < m_delays.size(); ++i)
            m_out << "--:|--:|--:|";
        m_out << "\n";
        for (const Row& row : rows()) {
            const double s = median(rowValues(row, false, 0, QStringLiteral("ms")));
            const double l = median(rowValues(row, true, 0, QStringLiteral("ms")));
            m_out << "| " << row.action << " | " << number(s) << " | " << number(l) << " | "
                  << ratio(l, s) << " |";
            for (const int d : m_delays) {
                const double sd = median(rowValues(row, false, d, QStringLiteral("ms")));
                const double ld = median(rowValues(row, true, d, QStringLiteral("ms")));
                m_out << ' ' << number(sd) << " | " << number(ld) << " | " << ratio(ld, sd) << " |";
            }
            m_out << '\n';
        }
    }

    void writeStatements()
    {
        // Round trips do not depend on the delay: those of the first.
        const int d = m_delays.value(0);
        m_out << "\n### Statements the server received, and round trips\n\n"
                 "Statements: counted in the server's log (log_statement = all) per action. "
                 "Round trips: "
                 "counted by the "
                 "delaying relay (a round trip begins each time the client sends after the "
                 "server "
                 "answered; the "
                 "start-up's include the connection's own).\n\n";
        m_out << "| Action | statements, small DB | statements, large DB | large/small | round "
                 "trips, "
                 "small DB | "
                 "round trips, large DB | large/small |\n|---|--:|--:|--:|--:|--:|--:|\n";
        for (const Row& row : rows()) {
            // Statements come from the undelayed sessions, round trips from those of the first
            // delay, because runSession() passes the relay's arguments only for a delay above 0.
            // Without delays d is 0 and the round trip cells are dashes.
            const QList<double> s = rowValues(row, false, 0, QStringLiteral("statements"));
            const QList<double> l = rowValues(row, true, 0, QStringLiteral("statements"));
            const QList<double> sr = rowValues(row, false, d, QStringLiteral("roundTrips"));
            const QList<double> lr = rowValues(row, true, d, QStringLiteral("roundTrips"));
            m_out << "| " << row.action << " | " << counted(s) << " | " << counted(l) << " | "
                  << ratio(median(l), median(s)) << " | "
                  << (d > 0 ? counted(sr) : QStringLiteral("–")) << " | "
                  << (d > 0 ? counted(lr) : QStringLiteral("–")) << " | "
                  << (d > 0 ? ratio(median(lr), median(sr)) : QStringLiteral("–")) << " |\n";
        }
    }

    // What the statements were, in the large database.
    void writeStatementKinds()
    {
        // The kinds are an object of counts and not one figure that a Pick could return, so the
        // first undelayed session stands for the rest.
        m_out << "\nStatements by kind (large DB, first session of each): ";
        QStringList kinds;
        for (const Row& row : rows()) {
            const Sessions& list = row.largeKey == startupKey
                ? m_figures.sessions.value(largeLargeGroupKey).value(0)
                : (row.fromReports ? m_figures.reports : m_figures.sessions)
                      .value(row.largeKey)
                      .value(0);
            if (list.isEmpty())
                continue;
            QJsonObject action;
            const QJsonObject s = list.first();
            // Finds the action's JSON object by the row's label. The Vehicle change label with the
            // word first must be tested before the general one, which takes the last change to
            // stand for the later ones.
            if (row.largeKey == startupKey)
                action = s.value(QStringLiteral("startup")).toObject();
            else if (row.action.startsWith(QStringLiteral("Login")))
                action = s.value(QStringLiteral("login")).toObject();
            else if (row.action.startsWith(QStringLiteral("Vehicle change"))
                && row.action.contains(QStringLiteral("first")))
                action = s.value(QStringLiteral("changes")).toArray().first().toObject();
            else if (row.action.startsWith(QStringLiteral("Vehicle change")))
                action = s.value(QStringLiteral("changes")).toArray().last().toObject();
            else if (row.action.contains(QStringLiteral("prepare")))
                action = s.value(QStringLiteral("report"))
                             .toObject()
                             .value(QStringLiteral("prepare"))
                             .toObject();
            else
                continue;
            QStringList parts;
            const QJsonObject k = action.value(QStringLiteral("kinds")).toObject();
            // Writes the count before the kind: an entry SELECT with the value 12 becomes "12
            // SELECT".
            for (auto it = k.begin(); it != k.end(); ++it)
                parts << QStringLiteral("%1 %2").arg(it.value().toInt()).arg(it.key());
            kinds << QStringLiteral("%1: %2").arg(row.action, parts.join(QStringLiteral(", ")));
        }
        m_out << kinds.join(QStringLiteral("; ")) << ".\n";
    }

    void writeMemory()
    {
        // VmHWM is the kernel's high-water mark of a process's resident memory, so a short peak
        // between two readings counts as well.
        m_out << "\n### Memory (MiB, median; peak = VmHWM of the session's process)\n\n";
        m_out << "| Point | small DB | large DB | large/small |\n|---|--:|--:|--:|\n";
        const struct {
            QString point;
            QString smallKey;
            QString largeKey;
            QString action;
        } memoryRows[] = {
            { QStringLiteral("Peak at the login window shown"), smallKey, startupKey,
                QStringLiteral("startup") },
            { QStringLiteral("Peak at the main window populated, group of ordinary size"), smallKey,
                largeSmallGroupKey, QStringLiteral("login") },
            { QStringLiteral("Peak at the main window populated, large group"), smallLargeGroupKey,
                largeLargeGroupKey, QStringLiteral("login") },
        };
        for (const auto& row : memoryRows) {
            const double s = med(row.smallKey, 0, field(row.action, QStringLiteral("peakKiB")));
            const double l = row.largeKey == startupKey
                ? median(startupLarge(0, QStringLiteral("peakKiB")))
                : med(row.largeKey, 0, field(row.action, QStringLiteral("peakKiB")));
            m_out << "| " << row.point << " | " << mib(s) << " | " << mib(l) << " | " << ratio(l, s)
                  << " |\n";
        }
    }

    // One figure of the main report in the four configurations.
    void reportRow(const QString& name, const Pick& pick, int decimals = 1, double scale = 1)
    {
        // Two pairs of columns, each with its ratio of large to small: the group of ordinary size,
        // then the large group. scale only changes the unit shown, as 51200 KiB with 1024 gives
        // 50.0 MiB, and cancels out in the ratios. The -1 of a missing figure stays negative after
        // the division and prints as a dash.
        const double s = med(smallKey, 0, pick, true);
        const double o = med(largeSmallGroupKey, 0, pick, true);
        const double sl = med(smallLargeGroupKey, 0, pick, true);
        const double l = med(largeLargeGroupKey, 0, pick, true);
        m_out << "| " << name << " | " << number(s / scale, decimals) << " | "
              << number(o / scale, decimals) << " | " << ratio(o, s) << " | "
              << number(sl / scale, decimals) << " | " << number(l / scale, decimals) << " | "
              << ratio(l, sl) << " |\n";
    }

    void writeReport()
    {
        m_out << "\n### Main report\n\n";
        m_out << "| Figure | group of ordinary size, small DB | large DB | large/small | large "
                 "group, "
                 "small DB | large DB | large/small |\n"
                 "|---|--:|--:|--:|--:|--:|--:|\n";
        // Each Pick works out its figure within one undelayed session and reportRow() takes the
        // median afterwards, so a rate is the median of the sessions' rates and not median pages
        // over median time. A scale of 1024 prints KiB as MiB, or bytes as KiB.
        const Pick pages = reportField({}, QStringLiteral("pages"));
        const Pick prepareMs = reportField(QStringLiteral("prepare"), QStringLiteral("ms"));
        const Pick pdfMs = reportField(QStringLiteral("pdf"), QStringLiteral("ms"));
        const Pick partMs = reportField(QStringLiteral("pdfPart"), QStringLiteral("ms"));
        const Pick partPages = reportField(QStringLiteral("pdfPart"), QStringLiteral("pages"));
        const Pick residentBefore = reportField({}, QStringLiteral("residentBeforeKiB"));
        reportRow(QStringLiteral("Pages"), pages, 0);
        // The number of vehicles stands at the top of the session's object, outside report, so
        // reportField() cannot reach it.
        reportRow(
            QStringLiteral("Vehicles"),
            [](const QJsonObject& s) { return s.value(QStringLiteral("vehicles")).toDouble(); }, 0);
        reportRow(QStringLiteral("Statements while preparing"),
            reportField(QStringLiteral("prepare"), QStringLiteral("statements")), 0);
        reportRow(QStringLiteral("Prepare, ms"), prepareMs);
        reportRow(QStringLiteral("Prepare, fixed part before the first page, ms (extrapolated)"),
            fixedMs);
        reportRow(QStringLiteral("Prepare, ms per page (slope from the first to the last tenth)"),
            slope(QStringLiteral("ms")), 3);
        reportRow(QStringLiteral("Prepare, pages per second"), perSecond(pages, prepareMs));
        reportRow(QStringLiteral("PDF, ms"), pdfMs);
        reportRow(QStringLiteral("PDF, pages per second (all pages)"), perSecond(pages, pdfMs));
        // Pages and time must both come from pdfPart: the page count of the whole report over the
        // time of the first pages would inflate the rate.
        reportRow(QStringLiteral("PDF, pages per second (the first pages only)"),
            perSecond(partPages, partMs));
        reportRow(QStringLiteral("Pages in the first-pages PDF"), partPages, 0);
        reportRow(
            QStringLiteral("Prepare + PDF, pages per second"), Pick([=](const QJsonObject& s) {
                // Preparing and writing one after the other: 100 pages in 3000 + 2000 ms give 20
                // per second. The together rows below use a measured time of their own, so
                // comparing them shows what overlapping the two steps changes.
                return pages(s) * 1000.0 / (prepareMs(s) + pdfMs(s));
            }));
        const Pick togetherMs = reportField(QStringLiteral("together"), QStringLiteral("ms"));
        reportRow(QStringLiteral("Prepare and PDF together (each page written while the next are "
                                 "laid out), ms"),
            togetherMs);
        reportRow(QStringLiteral("Prepare and PDF together, pages per second (end to end)"),
            perSecond(pages, togetherMs));
        reportRow(QStringLiteral("Longest stall of the event loop while preparing, ms"),
            reportField(QStringLiteral("prepare"), QStringLiteral("stallMs")));
        reportRow(QStringLiteral("Longest stall of the event loop while writing the PDF, ms"),
            reportField(QStringLiteral("pdf"), QStringLiteral("stallMs")));
        reportRow(
            QStringLiteral("Longest stall of the event loop while preparing and writing together, "
                           "ms"),
            reportField(QStringLiteral("together"), QStringLiteral("stallMs")));
        reportRow(
            QStringLiteral("Resident growth while preparing, MiB (records read and pages held)"),
            difference(reportField(QStringLiteral("prepare"), QStringLiteral("residentKiB")),
                residentBefore),
            1, 1024);
        reportRow(QStringLiteral("Resident growth per page while preparing, KiB (slope)"),
            slope(QStringLiteral("residentKiB")), 2);
        reportRow(QStringLiteral("Prepared pages saved as a file, KiB per page"),
            quotient(reportField({}, QStringLiteral("savedBytes")), pages), 2, 1024);
        reportRow(QStringLiteral("Peak while preparing above the resident size before, MiB"),
            difference(
                reportField(QStringLiteral("prepare"), QStringLiteral("peakKiB")), residentBefore),
            1, 1024);
        // pdfPart and pdf each carry their own resident size from before, so growth in an earlier
        // step is not charged to the writing.
        reportRow(QStringLiteral("Peak while writing the PDF of the first pages above the "
                                 "resident size before, MiB"),
            difference(reportField(QStringLiteral("pdfPart"), QStringLiteral("peakKiB")),
                reportField(QStringLiteral("pdfPart"), QStringLiteral("residentBeforeKiB"))),
            1, 1024);
        reportRow(QStringLiteral("Peak while writing the PDF of all pages above the resident "
                                 "size before, MiB"),
            difference(reportField(QStringLiteral("pdf"), QStringLiteral("peakKiB")),
                reportField(QStringLiteral("pdf"), QStringLiteral("residentBeforeKiB"))),
            1, 1024);
        reportRow(QStringLiteral("PDF size, KiB per page"),
            quotient(reportField(QStringLiteral("pdf"), QStringLiteral("bytes")), pages), 2, 1024);
        reportRow(QStringLiteral("Session peak after the report, MiB"),
            reportField(QStringLiteral("pdf"), QStringLiteral("peakKiB")), 1, 1024);
        for (const int d : m_delays)
            writeDelayedReportRows(prepareMs, d);
    }

    void writeDelayedReportRows(const Pick& prepareMs, int d)
    {
        // The last argument picks the report sessions. runSessions() makes one report for each
        // configuration at a delay above 0, so a median here is that single value.
        const auto delayed
            = [&](const QString& key, const Pick& pick) { return values(key, d, pick, true); };
        const double s = median(delayed(smallKey, prepareMs));
        const double o = median(delayed(largeSmallGroupKey, prepareMs));
        const double sl = median(delayed(smallLargeGroupKey, prepareMs));
        const double l = median(delayed(largeLargeGroupKey, prepareMs));
        m_out << "| Prepare with +" << d << " ms per round trip, ms | " << number(s) << " | "
              << number(o) << " | " << ratio(o, s) << " | " << number(sl) << " | " << number(l)
              << " | " << ratio(l, sl) << " |\n";
        // The relay counts the round trips, so they are shown with the delayed sessions and not
        // among the undelayed rows.
        const Pick trips = reportField(QStringLiteral("prepare"), QStringLiteral("roundTrips"));
        const QList<double> sr = delayed(smallKey, trips);
        // The name cannot be or, which is an operator in C++.
        const QList<double> orr = delayed(largeSmallGroupKey, trips);
        const QList<double> slr = delayed(smallLargeGroupKey, trips);
        const QList<double> lr = delayed(largeLargeGroupKey, trips);
        m_out << "| Round trips while preparing | " << counted(sr) << " | " << counted(orr) << " | "
              << ratio(median(orr), median(sr)) << " | " << counted(slr) << " | " << counted(lr)
              << " | " << ratio(median(lr), median(slr)) << " |\n";
    }

    // Linearity: the time and the resident size as the pages grow.
    void writeLinearity()
    {
        // Without an undelayed report of the large group in the large database, the paragraph is
        // left out.
        const Sessions& largeReports = m_figures.reports.value(largeLargeGroupKey).value(0);
        if (largeReports.isEmpty())
            return;
        m_out << "\nPreparing the large group's report, first run, by tenths of the vehicles "
                 "(pages, ms since the start, resident MiB): ";
        QStringList samples;
        const QJsonArray progress = largeReports.first()
                                        .value(QStringLiteral("report"))
                                        .toObject()
                                        .value(QStringLiteral("progress"))
                                        .toArray();
        // Each sample counts from the start and not from the one before. 120 pages, 2400 ms and
        // 87040 KiB are written as "120 p 2400 ms 85.0 MiB".
        for (const QJsonValue& sample : progress) {
            const QJsonObject o = sample.toObject();
            samples << QStringLiteral("%1 p %2 ms %3 MiB")
                           .arg(o.value(QStringLiteral("pages")).toInt())
                           .arg(o.value(QStringLiteral("ms")).toDouble(), 0, 'f', 0)
                           .arg(
                               o.value(QStringLiteral("residentKiB")).toDouble() / 1024, 0, 'f', 1);
        }
        m_out << samples.join(QStringLiteral("; ")) << ".\n";
    }

    void writePasswordChecks()
    {
        // The keys are the bcrypt costs as text, as measurePasswordChecks() inserts them; a
        // changed cost must be changed there, here and in the wording.
        m_out << "\nPassword check (bcrypt verify, median): cost 4 (the benchmark's stored "
                 "hashes) "
              << number(m_bcrypt.value(QStringLiteral("4")).toDouble())
              << " ms; cost 12 (what the client writes) "
              << number(m_bcrypt.value(QStringLiteral("12")).toDouble()) << " ms.\n";
    }

    const RunFigures& m_figures;
    const BenchmarkRun::Options& m_options;
    QJsonObject m_machine;
    QJsonObject m_bcrypt;
    QList<int> m_delays;
    // Must stay before m_out: members are built in this order and destroyed in reverse, so the
    // string exists for as long as the stream that points to it.
    QString m_text;
    QTextStream m_out;
};

} // namespace

// The tables compare entries that share a user and differ in the database. runSessions() takes the
// first entry for the import, so the small database with smallUser must stay first.
QList<BenchmarkRun::Configuration> BenchmarkRun::configurations() const
{
    // The small database holds the large group too, so that the large
    // group's figures compare the same group with and without the other
    // companies' data around it.
    return { { smallKey, m_options.smallDatabase, m_options.smallUser },
        { largeSmallGroupKey, m_options.largeDatabase, m_options.smallUser },
        { smallLargeGroupKey, m_options.smallDatabase, m_options.largeUser },
        { largeLargeGroupKey, m_options.largeDatabase, m_options.largeUser } };
}

// Fills figures in three phases: plain sessions, reports, imports. With 5 iterations and one delay
// the first phase runs 5 * 2 * 4 = 40 sessions. They run one at a time, as runSession() waits for
// its process, so they do not compete for the machine.
void BenchmarkRun::runSessions(RunFigures& figures)
{
    const QList<int> delays = QList<int> { 0 } + m_options.delaysMs;
    const QList<Configuration> all = configurations();
    // The iteration is the outer loop, so a slow spell of the machine falls on several
    // configurations and not on all the runs of one.
    for (int i = 1; i <= m_options.iterations; ++i) {
        for (int delay : delays) {
            for (const Configuration& c : all) {
                say(QStringLiteral("bench: session %1/%2, %3, +%4 ms")
                        .arg(i)
                        .arg(m_options.iterations)
                        .arg(c.key)
                        .arg(delay));
                const QJsonObject result = runSession(c, delay, false, m_options.vehicleChanges);
                // operator[] creates the entry on first use. The same object also goes into raw,
                // which keeps the order of the runs.
                figures.sessions[c.key][delay] << result;
                figures.raw.append(result);
            }
        }
    }
    for (int delay : delays) {
        // The header of the tables states these counts in words, 1 with delay, so the two must
        // change together.
        const int runs = delay == 0 ? m_options.reportIterations : 1;
        for (int i = 1; i <= runs; ++i) {
            for (const Configuration& c : all) {
                say(QStringLiteral("bench: report %1/%2, %3, +%4 ms")
                        .arg(i)
                        .arg(runs)
                        .arg(c.key)
                        .arg(delay));
                // No vehicle changes are asked for, so the change rows rest on the sessions of the
                // first phase alone.
                const QJsonObject result = runSession(c, delay, true, 0);
                figures.reports[c.key][delay] << result;
                figures.raw.append(result);
            }
        }
    }
    // Last, as each adds its vehicles to the small database's group for
    // good (bench/run.sh deletes them at the end).
    if (m_options.importRows <= 0)
        return;
    for (int delay : delays) {
        say(QStringLiteral("bench: import of %1 vehicles, small, +%2 ms")
                .arg(m_options.importRows)
                .arg(delay));
        const QJsonObject result = runSession(all.first(), delay, false, 0, m_options.importRows);
        figures.imports[delay] << result;
        figures.raw.append(result);
    }
}

// Times bcrypt in this process, outside any session, and stores the median per cost in
// milliseconds. Returns false when the password does not match its own fresh hash; run() then ends
// with status 1 and writes no results.
bool BenchmarkRun::measurePasswordChecks(QJsonObject& bcrypt) const
{
    // The stored hashes use the cheapest cost, so the login figures hold one
    // cheap check; what the production cost adds is measured here.
    for (int cost : { 4, 12 }) {
        // bcrypt's work doubles with each step of the cost, so 12 takes about 2^8 = 256 times as
        // long as 4. A smoke run leaves it out and times cost 4 once.
        if (m_options.smoke && cost > 4)
            continue;
        const QString hash = accounts::hashPassword(m_options.loginPassword, cost);
        QList<double> times;
        for (int i = 0; i < (m_options.smoke ? 1 : 5); ++i) {
            const qint64 t0 = steadyNs();
            if (!accounts::passwordMatches(m_options.loginPassword, hash))
                return false;
            times << double(steadyNs() - t0) / 1e6;
        }
        bcrypt.insert(QString::number(cost), median(times));
    }
    return true;
}

// Must be called after the sessions: loadAfter is read here, while loadBefore comes from the
// caller, who read it before the work began.
QJsonObject BenchmarkRun::machine(const QString& loadBefore)
{
    return { { QStringLiteral("cpus"), QThread::idealThreadCount() },
        { QStringLiteral("cpu"),
            firstLineWith(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name")) },
        { QStringLiteral("memory"),
            firstLineWith(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal")) },
        { QStringLiteral("system"), QSysInfo::prettyProductName() },
        { QStringLiteral("kernel"), QSysInfo::kernelVersion() },
        { QStringLiteral("qt"), QString::fromLatin1(qVersion()) },
        { QStringLiteral("loadBefore"), loadBefore },
        { QStringLiteral("loadAfter"), loadAverage() } };
}

void BenchmarkRun::writeResult(const QString& name, const QByteArray& content) const
{
    // Makes the folder with its parents when absent. WriteOnly empties an existing file, so
    // earlier results under the same name are replaced.
    QDir().mkpath(m_options.outDir);
    QFile file(QDir(m_options.outDir).filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        throw UserError(QStringLiteral("Cannot write %1").arg(file.fileName()));
    file.write(content);
}

// Returns 0 at the end and 1 when a session or the password check fails. The files are written
// after all the measuring, so a failed session leaves no new ones and the figures gathered so far
// are dropped.
int BenchmarkRun::run()
{
    const QString started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // Must be read before the first session, whose own work would raise it.
    const QString loadBefore = loadAverage();

    RunFigures figures;
    try {
        runSessions(figures);
    } catch (const UserError& error) {
        std::fprintf(stderr, "kavrel-bench: %s\n", error.what());
        return 1;
    }
    QJsonObject bcrypt;
    if (!measurePasswordChecks(bcrypt))
        return 1;
    const QJsonObject facts = machine(loadBefore);

    // Keeps the raw object of every session, so that the tables can be worked out again without
    // another run.
    writeResult(QStringLiteral("results.json"),
        QJsonDocument(
            QJsonObject { { QStringLiteral("started"), started },
                { QStringLiteral("database"), m_options.describe },
                { QStringLiteral("machine"), facts }, { QStringLiteral("bcryptMs"), bcrypt },
                { QStringLiteral("sessions"), figures.raw } })
            .toJson());
    // The temporary object lives to the end of this statement and text() returns the string by
    // value, so its references to figures and m_options hold.
    const QString md = ResultTables(figures, m_options, facts, bcrypt).text();
    writeResult(QStringLiteral("results.md"), md.toUtf8());
    say(md);
    return 0;
}

} // namespace kavrel::bench
