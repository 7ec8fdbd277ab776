#include "session.h"

#include "delayrelay.h"
#include "processmemory.h"
#include "progressrecorder.h"
#include "sessionwindow.h"

#include "accounts/formlogin.h"
#include "app/startup.h"
#include "base/usererror.h"
#include "data/csvtext.h"
#include "data/datamoduleauto.h"
#include "data/fleettransfer.h"
#include "records/importwindows.h"
#include "reports/fleetlayouts.h"
#include "reports/reportpreparation.h"
#include "ui/dbgrid.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kavrel::bench {

namespace {

// How long the event loop of the GUI thread stood still: a timer on that
// thread notes how late each of its ticks came; the longest lateness since
// the last look is the longest time the windows could not repaint or take
// a click.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(tickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }
    // The longest stall since the last call, the one still running
    // included, in milliseconds.
    double take()
    {
        tick();
        const double longest = m_longestMs;
        m_longestMs = 0;
        return longest;
    }

private:
    static constexpr int tickMs = 5;
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestMs = std::max(m_longestMs, double(now - m_last) / 1e6 - tickMs);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longestMs = 0;
};

} // namespace

Session::Session(Options options)
    : m_options(std::move(options))
    , m_log(m_options.serverLog)
{
    m_startMark = mark();
    m_startMark.ns = m_options.spawnedAtNs;
}

Session::~Session() = default;

qint64 Session::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Session::Mark Session::mark() const
{
    return { m_log.mark(), m_relay ? m_relay->roundTrips() : -1, now() };
}

Measurement Session::measure(const Mark& from) const
{
    Measurement m;
    m.ms = double(now() - from.ns) / 1e6;
    const QStringList statements = m_log.statementsSince(from.log);
    m.statements = int(statements.size());
    for (const QString& statement : statements)
        ++m.kinds[ServerLog::kind(statement)];
    if (m_relay)
        m.roundTrips = m_relay->roundTrips() - from.roundTrips;
    const ProcessMemory memory = ProcessMemory::current();
    m.residentKiB = memory.residentKiB;
    m.peakKiB = memory.peakKiB;
    return m;
}

int Session::run()
{
    try {
        if (m_options.delayMs > 0) {
            m_relay = std::make_unique<DelayRelay>(QHostAddress(m_options.serverHost),
                m_options.serverPort, m_options.delayMs, m_options.relayPort);
            m_startMark.roundTrips = 0;
        }
    } catch (const UserError& error) {
        std::fprintf(stderr, "kavrel-bench: %s\n", error.what());
        return 2;
    }
    // The start-up path of the kavrel program (app/main.cpp), with no
    // secret store: remembered passwords are not what is measured.
    QTextStream errors(stderr);
    m_module = app::startDataModule(m_options.settingsDir, m_dialogs, nullptr, errors);
    if (!m_module)
        return 2;
    qApp->installEventFilter(this);
    m_window
        = std::make_unique<SessionWindow>(*m_module, m_dialogs, m_desktop, [this] { signedIn(); });
    m_window->move(m_window->screen()->availableGeometry().center() - m_window->rect().center());
    m_window->show();
    // A desktop activates a newly shown window; the offscreen platform
    // needs to be asked.
    m_window->activateWindow();
    return QApplication::exec();
}

bool Session::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_loginSeen && event->type() == QEvent::Show
        && qobject_cast<accounts::FormLogin*>(watched)) {
        m_loginSeen = true;
        auto* login = static_cast<QWidget*>(watched);
        // Once the window is up and its first events are handled.
        QTimer::singleShot(0, this, [this, login] { loginShown(login); });
    }
    return QObject::eventFilter(watched, event);
}

void Session::loginShown(QWidget* login)
{
    login->repaint();
    m_result.insert(QStringLiteral("startup"), measure(m_startMark).toJson());

    auto* form = static_cast<accounts::FormLogin*>(login);
    form->loginEmail()->setText(m_options.email);
    form->loginPassword()->setText(m_options.password);
    m_loginMark = mark();
    // As the Login button does; the window then closes and the main window
    // reads the group's rows (SessionWindow tells when that is done).
    form->action(QStringLiteral("acLoginOk"))->trigger();
}

void Session::signedIn()
{
    // Still inside the activation event: the window paints once it is handled.
    QTimer::singleShot(0, this, [this] { afterSignIn(); });
}

void Session::afterSignIn()
{
    m_window->repaint();
    m_result.insert(QStringLiteral("login"), measure(m_loginMark).toJson());
    m_result.insert(QStringLiteral("vehicles"), m_module->zauto_table.recordCount());
    try {
        changeVehicles();
        if (!m_options.reportPdf.isEmpty())
            writeReport();
        if (m_options.importRows > 0)
            importVehicles();
    } catch (const UserError& error) {
        std::fprintf(stderr, "kavrel-bench: %s\n", error.what());
        finish(3);
        return;
    }
    finish(0);
}

void Session::changeVehicles()
{
    auto* grid = m_window->findChild<ui::DBGrid*>(QStringLiteral("DBGridAuto"));
    const int rows = grid->model()->rowCount();
    if (rows < 2)
        return;
    QJsonArray changes;
    for (int i = 1; i <= m_options.vehicleChanges; ++i) {
        const int row = i % rows;
        const Mark from = mark();
        // As a click on another row of the vehicle grid does.
        grid->setCurrentIndex(grid->model()->index(row, 0));
        m_window->repaint();
        Measurement m = measure(from);
        if (m_module->zauto_table.currentRow() != row)
            throw UserError(QStringLiteral("The vehicle grid did not move to row %1.").arg(row));
        changes.append(m.toJson());
    }
    m_result.insert(QStringLiteral("changes"), changes);
}

void Session::writeReport()
{
    QJsonObject report;
    ProcessMemory::resetPeak();
    const ProcessMemory before = ProcessMemory::current();
    Mark from = mark();
    ProgressRecorder recorder;
    StallMeter stalls;
    stalls.take();
    const std::optional<reports::PreparedReport> prepared
        = reports::prepareReport(reports::layouts::frReport1(), *m_module, recorder);
    if (!prepared)
        throw UserError(QStringLiteral("The report was cancelled."));
    const Measurement preparing = measure(from);
    QJsonObject prepareFigures = preparing.toJson();
    prepareFigures.insert(QStringLiteral("stallMs"), stalls.take());
    report.insert(QStringLiteral("prepare"), prepareFigures);
    report.insert(QStringLiteral("pages"), prepared->pageCount());
    report.insert(QStringLiteral("progress"), recorder.samples());
    report.insert(QStringLiteral("residentBeforeKiB"), before.residentKiB);
    {
        QBuffer saved;
        saved.open(QIODevice::WriteOnly);
        prepared->save(saved);
        report.insert(QStringLiteral("savedBytes"), saved.size());
    }

    // The first pages alone, then all of them: what writing needs beside
    // the pages should not grow with their number. Written as the preview's
    // Save writes them: in the background, the progress window showing.
    const auto writePdf = [&](const reports::PreparedReport& pages, const QString& path) {
        ProcessMemory::resetPeak();
        const ProcessMemory start = ProcessMemory::current();
        const Mark writing = mark();
        ProgressRecorder writingProgress;
        stalls.take();
        if (!reports::writePdf(pages, path, writingProgress))
            throw UserError(QStringLiteral("The PDF was cancelled."));
        const double stallMs = stalls.take();
        Measurement m = measure(writing);
        QJsonObject result = m.toJson();
        result.insert(QStringLiteral("stallMs"), stallMs);
        result.insert(QStringLiteral("pages"), pages.pageCount());
        result.insert(QStringLiteral("residentBeforeKiB"), start.residentKiB);
        result.insert(QStringLiteral("bytes"), QFileInfo(path).size());
        return result;
    };
    const int subset = std::min(m_options.subsetPages, prepared->pageCount());
    reports::PreparedReport part(prepared->title(), prepared->paperSize());
    for (const reports::ReportFont& style : prepared->styles())
        part.styleIndex(style);
    for (int i = 0; i < subset; ++i)
        part.addPage() = prepared->page(i);
    const QString subsetPath = m_options.reportPdf + QStringLiteral(".part.pdf");
    report.insert(QStringLiteral("pdfPart"), writePdf(part, subsetPath));
    QFile::remove(subsetPath);
    report.insert(QStringLiteral("pdf"), writePdf(*prepared, m_options.reportPdf));

    // End to end as the PDF reports run: the rows read, then each page
    // written while the next ones are laid out.
    {
        const QString path = m_options.reportPdf + QStringLiteral(".together.pdf");
        ProgressRecorder together;
        const Mark start = mark();
        stalls.take();
        if (!reports::writeReportPdf(reports::layouts::frReport1(), *m_module, together, path))
            throw UserError(QStringLiteral("The report was cancelled."));
        const double stallMs = stalls.take();
        QJsonObject result = measure(start).toJson();
        result.insert(QStringLiteral("stallMs"), stallMs);
        result.insert(QStringLiteral("bytes"), QFileInfo(path).size());
        report.insert(QStringLiteral("together"), result);
        QFile::remove(path);
    }
    m_result.insert(QStringLiteral("report"), report);
}

namespace {

// The person at the import's windows: the benchmark's file, confirmed.
class BenchImportWindows : public records::ImportWindows {
public:
    explicit BenchImportWindows(QString path)
        : m_path(std::move(path))
    {
    }
    QString openFileName(const QString&) override { return m_path; }
    bool confirm(const data::VehicleImport& plan) override
    {
        added = int(plan.rows.size());
        refused = int(plan.refused.size());
        return true;
    }
    void writingStarted(int) override { }
    bool writingProgressed(int, int) override
    {
        ++batches;
        return true;
    }
    void writingEnded() override { }

    int added = 0;
    int refused = 0;
    int batches = 0;

private:
    QString m_path;
};

} // namespace

void Session::importVehicles()
{
    // A file as an export writes it: every column, a vehicle and the newest
    // record of each kind on each line.
    const QList<data::TransferColumn>& columns = data::vehicleTransferColumns();
    QStringList header;
    for (const data::TransferColumn& column : columns)
        header << column.header;
    QByteArray file = data::csvByteOrderMark() + data::csvRecord(header);
    // "I", five digits of the process id and six of the row: 12 characters,
    // as many as a registration number holds.
    const QString prefix = u'I'
        + QString::number(QCoreApplication::applicationPid() % 100000).rightJustified(5, u'0');
    for (int row = 0; row < m_options.importRows; ++row) {
        QStringList cells;
        for (const data::TransferColumn& column : columns) {
            switch (column.column.type) {
            case data::FieldType::Text:
                cells << (column.column.name == QLatin1String("registration_number")
                        ? prefix + QString::number(row).rightJustified(6, u'0')
                        : QStringLiteral("Value %1").arg(row));
                break;
            case data::FieldType::Int32:
            case data::FieldType::Int64:
                cells << QString::number(row % 60);
                break;
            case data::FieldType::Date:
                cells << QDate(2027, 1, 1).addDays(row % 700).toString(Qt::ISODate);
                break;
            case data::FieldType::DateTime:
                cells << QStringLiteral("2026-12-01 09:30:00");
                break;
            case data::FieldType::Bool:
                cells << QString();
                break;
            }
        }
        file += data::csvRecord(cells);
    }
    data::writeCsvFile(m_options.importFile, file);

    BenchImportWindows windows(m_options.importFile);
    m_window->setImportWindows(windows);
    auto* grid = m_window->findChild<ui::DBGrid*>(QStringLiteral("DBGridAuto"));
    const int before = m_module->zauto_table.recordCount();
    const Mark from = mark();
    // As the grid's context menu does; the import ends saying what it added.
    m_dialogs.expectInformation = true;
    grid->findChild<QAction*>(QStringLiteral("acImportAuto"))->trigger();
    m_window->repaint();
    const Measurement m = measure(from);
    m_dialogs.expectInformation = false;
    if (windows.added != m_options.importRows
        || m_module->zauto_table.recordCount() != before + m_options.importRows)
        throw UserError(QStringLiteral("The import added %1 of %2 vehicles (%3 refused).")
                            .arg(m_module->zauto_table.recordCount() - before)
                            .arg(m_options.importRows)
                            .arg(windows.refused));
    QJsonObject result = m.toJson();
    result.insert(QStringLiteral("rows"), m_options.importRows);
    result.insert(QStringLiteral("batches"), windows.batches);
    result.insert(QStringLiteral("fileBytes"), file.size());
    m_result.insert(QStringLiteral("import"), result);
}

void Session::finish(int status)
{
    if (status == 0) {
        const QByteArray line
            = "KAVREL-BENCH " + QJsonDocument(m_result).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    QCoreApplication::exit(status);
}

} // namespace kavrel::bench
