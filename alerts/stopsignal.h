#pragma once

#include <QObject>

#include <atomic>

class QSocketNotifier;

namespace kavrel::alerts {

// The request to stop: SIGTERM or SIGINT on POSIX systems. The one place of
// the service with system calls. The handler only sets a flag and wakes the
// event loop, which then emits requested(); work in progress reads the flag
// between its steps.
class StopSignal : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process.
    explicit StopSignal(QObject* parent = nullptr);
    ~StopSignal() override;

    const std::atomic_bool& flag() const;

signals:
    void requested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kavrel::alerts
