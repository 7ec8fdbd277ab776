/*
 * Starts and stops the thread a RelayWorker lives in, and reaches the worker only through blocking
 * queued calls, so its sockets are used in their own thread and the caller goes on once the call
 * is done.
 */
#include "delayrelay.h"

#include "relayworker.h"

#include "base/usererror.h"

namespace kavrel::bench {

DelayRelay::DelayRelay(
    const QHostAddress& target, quint16 targetPort, int delayMs, quint16 listenPort)
    : m_worker(new RelayWorker(target, targetPort, delayMs, m_roundTrips))
    , m_delayMs(delayMs)
{
    m_thread.setObjectName(QStringLiteral("DelayRelay"));
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker, [this, listenPort] { m_port = m_worker->listen(listenPort); },
        Qt::BlockingQueuedConnection);
    // Port 0 means listening failed. The thread is ended before the throw, as the destructor does
    // not run for a constructor that throws.
    if (m_port == 0) {
        m_thread.quit();
        m_thread.wait();
        throw UserError(
            QStringLiteral("The delaying relay cannot listen on port %1.").arg(listenPort));
    }
}

DelayRelay::~DelayRelay()
{
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->shutDown(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

} // namespace kavrel::bench
