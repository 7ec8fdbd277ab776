/*
 * Turns SIGTERM and SIGINT into a flag that can be polled and a Qt signal emitted from the event
 * loop. The handler only sets the flag and writes a byte to a socket pair, whose other end wakes a
 * notifier. Both are shared by the whole process, so only one StopSignal may exist at a time.
 */
#include "stopsignal.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kavrel::alerts {

namespace {

std::atomic_bool stopRequested { false };

#ifdef Q_OS_UNIX
int wakeSockets[2] = { -1, -1 };

void onSignal(int)
{
    // Set before the write, so whoever the byte wakes finds the flag true.
    stopRequested.store(true);
    const char byte = 1;
    // Async-signal-safe; a full socket already holds a wake-up.
    [[maybe_unused]] const auto written = ::write(wakeSockets[0], &byte, 1);
}
#endif

} // namespace

StopSignal::StopSignal(QObject* parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    // Made before the handlers are installed, which write to it.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wakeSockets) != 0)
        qFatal("Cannot make the stop signal's socket pair.");
    m_notifier = new QSocketNotifier(wakeSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(wakeSockets[1], &byte, 1);
        emit requested();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
#endif
}

StopSignal::~StopSignal()
{
#ifdef Q_OS_UNIX
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // The default handling returns before the sockets close, so no later signal writes to a closed
    // descriptor.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(wakeSockets[0]);
    ::close(wakeSockets[1]);
    wakeSockets[0] = wakeSockets[1] = -1;
#endif
}

const std::atomic_bool& StopSignal::flag() const
{
    return stopRequested;
}

} // namespace kavrel::alerts
