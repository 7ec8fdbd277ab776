#include "reportjob.h"

#include "reportpreviewer.h"

#include <QCoreApplication>
#include <QThread>

#include <limits>
#include <memory>

namespace kavrel::reports {

ReportJob::ReportJob(ReportPreviewer& previewer)
    : m_previewer(previewer)
{
}

ReportJob::~ReportJob() = default;

void ReportJob::wake()
{
    // One wake-up waiting in the event queue is enough: the calling thread
    // looks at everything that changed each time it wakes, and before it
    // waits it checks that nothing changed since it looked.
    ++m_changes;
    if (!m_wakePending.exchange(true))
        QMetaObject::invokeMethod(
            &m_context, [this] { m_wakePending.store(false); }, Qt::QueuedConnection);
}

bool ReportJob::progressed(const ReportEngine::Progress& progress)
{
    {
        const std::lock_guard lock(m_mutex);
        m_fresh = progress;
    }
    wake();
    return !stopped();
}

bool ReportJob::confirm()
{
    std::unique_lock lock(m_mutex);
    const int ticket = ++m_confirmations;
    wake();
    m_answered.wait(lock, [&] { return m_answers >= ticket; });
    return !m_cancelled && !stopped();
}

bool ReportJob::run(const std::vector<std::function<void()>>& tasks)
{
    std::vector<std::unique_ptr<QThread>> threads;
    std::atomic<int> running { int(tasks.size()) };
    for (const std::function<void()>& task : tasks) {
        threads.emplace_back(QThread::create([this, &task, &running] {
            try {
                task();
            } catch (...) {
                const std::lock_guard lock(m_mutex);
                if (!m_error)
                    m_error = std::current_exception();
                stop();
            }
            --running;
            wake();
        }));
        threads.back()->start();
    }
    try {
        loop(running);
    } catch (...) {
        // The previewer failed: the tasks stop, and none waits for an answer.
        {
            const std::lock_guard lock(m_mutex);
            m_cancelled = true;
            m_answers = std::numeric_limits<int>::max();
            m_answered.notify_all();
        }
        stop();
        for (const std::unique_ptr<QThread>& thread : threads)
            thread->wait();
        throw;
    }
    for (const std::unique_ptr<QThread>& thread : threads)
        thread->wait();
    if (m_error)
        std::rethrow_exception(m_error);
    return !m_cancelled;
}

void ReportJob::loop(const std::atomic<int>& running)
{
    for (;;) {
        const int seen = m_changes.load();
        std::optional<ReportEngine::Progress> fresh;
        int confirmations = 0;
        {
            const std::lock_guard lock(m_mutex);
            fresh.swap(m_fresh);
            confirmations = m_confirmations;
        }
        if (fresh && !m_cancelled && !m_previewer.buildProgressed(*fresh)) {
            const std::lock_guard lock(m_mutex);
            m_cancelled = true;
            stop();
        }
        {
            const std::lock_guard lock(m_mutex);
            if (confirmations > m_answers) {
                m_answers = confirmations;
                m_answered.notify_all();
            }
        }
        if (running.load() == 0) {
            const std::lock_guard lock(m_mutex);
            if (!m_fresh)
                break;
            continue;
        }
        // Until the progress window shows, the person's input waits: no other
        // command may start while this one runs. The previewer may have
        // handled events itself (and with them a wake-up): nothing is
        // waited for when something changed meanwhile.
        const QEventLoop::ProcessEventsFlags flags
            = m_previewer.takesInput() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
        QCoreApplication::processEvents(
            m_changes.load() == seen ? flags | QEventLoop::WaitForMoreEvents : flags);
    }
}

} // namespace kavrel::reports
