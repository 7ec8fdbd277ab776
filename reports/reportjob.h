#pragma once

#include "reportengine.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kavrel::reports {

class ReportPreviewer;

// Runs the work of a report (laying out pages, writing a PDF) on threads of
// its own while the calling thread, the GUI's, keeps handling its events:
// the windows repaint, and once the progress window shows, its Cancel
// button works. Until then the person's input waits, so no other command
// starts meanwhile. The previewer hears the newest progress on the calling
// thread; its answer false cancels the work.
//
// The work gets its data as plain values: it must not touch the data
// module, whose database connection belongs to the calling thread.
class ReportJob {
public:
    // The previewer must outlive the job.
    explicit ReportJob(ReportPreviewer& previewer);
    ~ReportJob();
    ReportJob(const ReportJob&) = delete;
    ReportJob& operator=(const ReportJob&) = delete;

    // On the calling thread: runs every task on a thread of its own and
    // returns once all have ended, the newest progress handed to the
    // previewer. The first error a task threw is thrown here (the other
    // tasks are stopped first). Returns false when the person cancelled.
    bool run(const std::vector<std::function<void()>>& tasks);

    // From the tasks, on any thread. The newest progress, for the previewer;
    // false once the work is to stop (cancelled, or another task failed).
    bool progressed(const ReportEngine::Progress& progress);
    bool stopped() const { return m_stop.load(); }
    // Waits until the previewer has heard the newest progress and answers
    // whether the work may be kept: a task calls it before it makes its
    // result permanent (a file replacing another), so that a Cancel given
    // for the last progress still counts.
    bool confirm();

private:
    // Hands progress and answers to the previewer until every task ended.
    void loop(const std::atomic<int>& running);
    void wake();
    void stop() { m_stop.store(true); }

    ReportPreviewer& m_previewer;
    QObject m_context; // lives on the calling thread: wake-ups are posted to it
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_wakePending { false };
    std::atomic<int> m_changes { 0 };
    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::optional<ReportEngine::Progress> m_fresh; // not yet heard by the previewer
    bool m_cancelled = false;
    int m_confirmations = 0; // asked, not yet answered
    int m_answers = 0;
    std::exception_ptr m_error;
};

} // namespace kavrel::reports
