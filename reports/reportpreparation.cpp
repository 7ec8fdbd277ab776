#include "reportpreparation.h"

#include "datasetreportsource.h"
#include "pdfexport.h"
#include "recordreports.h"
#include "reportengine.h"
#include "reportjob.h"
#include "reportlayout.h"
#include "reportpreviewer.h"
#include "snapshotreportsource.h"
#include "textshaper.h"

#include "base/usererror.h"
#include "data/connection.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "data/latestrecords.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace kavrel::reports {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::reports::prepareReport", text);
}

data::Dataset* walkedDataset(const QString& dataSource, data::DataModuleAuto& module)
{
    if (dataSource == QLatin1String("frDBDataSetAuto"))
        return &module.zauto_table;
    for (const data::RecordKind kind : data::recordKinds) {
        if (dataSource == QLatin1String(recordReport(kind).dataSource))
            return &module.records(kind);
    }
    if (dataSource == QLatin1String("frDBDataSetUsers"))
        return &module.zuser_table1;
    throw UserError(tr("There is no report data source %1.").arg(dataSource));
}

// Keeps the progress window up exactly as long as the build runs.
class Build {
public:
    Build(ReportPreviewer& previewer, const QString& title)
        : m_previewer(previewer)
    {
        m_previewer.buildStarted(title);
    }
    ~Build() { m_previewer.buildEnded(); }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

private:
    ReportPreviewer& m_previewer;
};

} // namespace

namespace {

// The pending row of one dataset, as a save command leaves it: stored with
// the command's stamps (and refused by its rules) when it was changed,
// dropped when not. Its details' rows stay as they are.
// With store false, only an unchanged pending row is dropped: nothing is
// written.
void settleRow(data::Dataset& dataset, data::DataModuleAuto& dataModule, bool store)
{
    if (!dataset.isOpen() || !dataset.isEditing())
        return;
    if (!dataset.isModified()) {
        dataset.cancel();
        return;
    }
    if (!store)
        return;
    dataModule.checkRecordToSave(dataset);
    dataModule.stamp(dataset);
    dataset.post();
}

void settleRows(const ReportLayout& layout, data::DataModuleAuto& dataModule, bool store)
{
    data::Dataset& walked = *walkedDataset(layout.dataSource, dataModule);
    if (!walked.isOpen())
        walked.open();
    data::Dataset& vehicles = dataModule.zauto_table;
    if (&walked != &vehicles && walked.master() == &vehicles)
        settleRow(vehicles, dataModule, store);
    settleRow(walked, dataModule, store);
}

} // namespace

void dropUnchangedReportRows(const ReportLayout& layout, data::DataModuleAuto& dataModule)
{
    settleRows(layout, dataModule, false);
}

void settleReportData(const ReportLayout& layout, data::DataModuleAuto& dataModule)
{
    settleRows(layout, dataModule, true);
    walkedDataset(layout.dataSource, dataModule)->checkBrowseMode();
}

namespace {

// The rows a layout prints: the newest records of the vehicles read without
// holding the calling thread (the statement's answer arrives on its event
// loop, and is decoded on a thread of its own), then every row copied on
// the calling thread. None when the person cancelled meanwhile.
std::unique_ptr<SnapshotReportSource> readReportData(
    const ReportLayout& layout, data::DataModuleAuto& dataModule, ReportPreviewer& previewer)
{
    data::Dataset& walked = *walkedDataset(layout.dataSource, dataModule);
    DatasetReportSource source(layout.dataSource, dataModule, walked);
    if (&walked == &dataModule.zauto_table && !walked.isEmpty()) {
        QList<const data::Dataset*> records;
        for (const data::Dataset* dataset : dataModule.recordDatasets())
            records << dataset;
        const data::LatestRecords::Query query = data::LatestRecords::query(
            records, walked, dataModule.zgroup_table.field(QStringLiteral("id_group"))->value());
        // The answer's state outlives the statement, which may still end
        // (cancelled) as it goes.
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<QStringList> answer;
        std::exception_ptr failure;
        data::SentStatement sent(walked.connection(), query.sql, query.values);
        const auto take = [&] {
            const std::lock_guard lock(mutex);
            try {
                answer = sent.answer();
            } catch (...) {
                failure = std::current_exception();
            }
            arrived.notify_all();
        };
        if (sent.isFinished())
            take();
        else
            QObject::connect(&sent, &data::SentStatement::finished, take);
        std::optional<data::LatestRecords> latest;
        ReportJob job(previewer);
        const int rows = walked.recordCount();
        const bool finished = job.run({ [&] {
            std::unique_lock lock(mutex);
            // The progress window's Cancel is heard with a progress.
            while (!answer && !failure) {
                if (!job.progressed({ 0, 0, rows }))
                    return;
                arrived.wait_for(lock, std::chrono::milliseconds(50));
            }
            if (failure)
                std::rethrow_exception(failure);
            latest = data::LatestRecords::fromAnswer(query, *answer);
        } });
        // A statement still running is cancelled as sent goes.
        if (!finished || !latest)
            return nullptr;
        source.setLatestRecords(std::move(*latest));
    }
    return std::make_unique<SnapshotReportSource>(layout, source);
}

} // namespace

std::optional<PreparedReport> prepareReport(const ReportLayout& layout,
    data::DataModuleAuto& dataModule, ReportPreviewer& previewer, const QDate& today)
{
    settleReportData(layout, dataModule);
    const Build build(previewer, layout.title);
    const std::unique_ptr<SnapshotReportSource> source
        = readReportData(layout, dataModule, previewer);
    if (!source)
        return std::nullopt;
    ReportJob job(previewer);
    std::optional<PreparedReport> prepared;
    const bool finished = job.run({ [&] {
        prepared = ReportEngine::prepare(layout, *source, today,
            [&job](const ReportEngine::Progress& progress) { return job.progressed(progress); });
    } });
    if (!finished || !prepared)
        return std::nullopt;
    return prepared;
}

namespace {

// The pages laid out and not yet written, handed from the thread that lays
// them out to the one that writes them. A page waits to be handed over
// while the queue is full, so that pages laid out far ahead of the writing
// do not pile up in memory.
class PageQueue {
public:
    struct Entry {
        PreparedReport::Page page;
        ReportEngine::Progress progress; // as the page was finished
        ShapedPage shaped; // its text, for the PDF's resolution
    };

    explicit PageQueue(const ReportJob& job)
        : m_job(job)
    {
    }

    static constexpr std::size_t capacity = 32;

    void push(Entry entry)
    {
        std::unique_lock lock(m_mutex);
        while (m_entries.size() >= capacity && !m_job.stopped())
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        m_entries.push_back(std::move(entry));
        m_changed.notify_all();
    }
    // No page follows.
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // The next page; none once the queue is closed and empty, or the job
    // stopped.
    std::optional<Entry> pop()
    {
        std::unique_lock lock(m_mutex);
        // A stopped job wakes no one: it is looked at now and then.
        while (m_entries.empty() && !m_closed && !m_job.stopped())
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        if (m_entries.empty() || m_job.stopped())
            return std::nullopt;
        Entry entry = std::move(m_entries.front());
        m_entries.pop_front();
        m_changed.notify_all();
        return entry;
    }

private:
    const ReportJob& m_job;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_entries;
    bool m_closed = false;
};

} // namespace

bool writeReportPdf(const ReportLayout& layout, data::DataModuleAuto& dataModule,
    ReportPreviewer& previewer, const QString& path, const QDate& today)
{
    settleReportData(layout, dataModule);
    const Build build(previewer, layout.title);
    const std::unique_ptr<SnapshotReportSource> source
        = readReportData(layout, dataModule, previewer);
    if (!source)
        return false;
    return writeReportPdf(layout, *source, previewer, path, today);
}

bool writeReportPdf(const ReportLayout& layout, ReportSource& source, ReportPreviewer& previewer,
    const QString& path, const QDate& today)
{
    ReportJob job(previewer);
    PageQueue queue(job);
    // The title, paper and styles of the report being filled, for the
    // document: known once the first page is finished.
    std::optional<PreparedReport> header;
    std::mutex headerMutex;
    std::condition_variable headerKnown;
    bool layoutEnded = false;
    const auto endLayout = [&] {
        const std::lock_guard lock(headerMutex);
        layoutEnded = true;
        headerKnown.notify_all();
    };

    // The pages are laid out and their text shaped on one thread, and
    // written on another.
    const auto layOut = [&] {
        std::optional<PreparedReport::Page> finished;
        std::optional<TextShaper> shaper;
        try {
            ReportEngine::prepare(
                layout, source, today,
                [&](const ReportEngine::Progress& progress) {
                    ShapedPage shaped = shaper->shape(*finished);
                    queue.push({ std::move(*finished), progress, std::move(shaped) });
                    finished.reset();
                    return !job.stopped();
                },
                [&](const PreparedReport& report, int page) {
                    if (page == 0) {
                        shaper.emplace(report.styles(), PdfExport::resolution);
                        const std::lock_guard lock(headerMutex);
                        header.emplace(report.title(), report.paperSize());
                        for (const ReportFont& style : report.styles())
                            header->styleIndex(style);
                        headerKnown.notify_all();
                    }
                    finished = report.page(page);
                });
        } catch (...) {
            queue.close();
            endLayout();
            throw;
        }
        queue.close();
        endLayout();
    };
    const auto write = [&] {
        {
            std::unique_lock lock(headerMutex);
            headerKnown.wait(lock, [&] { return header || layoutEnded; });
            if (!header)
                return;
        }
        PdfExport::Document document(*header, path);
        while (const std::optional<PageQueue::Entry> entry = queue.pop()) {
            document.addPage(entry->page, &entry->shaped);
            if (!job.progressed(entry->progress))
                return;
        }
        // Every page laid out was written, unless the layout stopped.
        if (job.stopped() || !job.confirm())
            return;
        document.commit();
    };
    return job.run({ layOut, write });
}

bool writePdf(const PreparedReport& report, const QString& path, ReportPreviewer& previewer)
{
    const Build build(previewer, report.title());
    ReportJob job(previewer);
    PageQueue queue(job);
    const int pages = report.pageCount();
    // The text of the pages is shaped on one thread, and the pages written
    // on another.
    const auto shape = [&] {
        const TextShaper shaper(report.styles(), PdfExport::resolution);
        for (int page = 0; page < pages && !job.stopped(); ++page)
            queue.push({ report.page(page), {}, shaper.shape(report.page(page)) });
        queue.close();
    };
    const auto write = [&] {
        PdfExport::Document document(report, path);
        while (const std::optional<PageQueue::Entry> entry = queue.pop()) {
            document.addPage(entry->page, &entry->shaped);
            const int written = document.pageCount();
            if (!job.progressed({ written, written, pages }))
                return;
        }
        if (job.stopped() || !job.confirm())
            return;
        document.commit();
    };
    return job.run({ shape, write });
}

} // namespace kavrel::reports
