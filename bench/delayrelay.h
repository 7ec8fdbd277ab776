#pragma once

#include <QHostAddress>
#include <QThread>

#include <atomic>

namespace kavrel::bench {

class RelayWorker;

// A TCP relay on the loopback that adds a fixed delay to every round trip:
// half of it on the way to the server, half on the way back, the order of
// the bytes kept. It stands where a customer's office line stands, so the
// client pays for every round trip it makes, as it would across the
// internet. It runs in a thread of its own and keeps relaying while the
// client's thread waits for the server.
//
// It also counts round trips as it sees them: one begins each time the
// client sends after the server has answered (or sends for the first time).
class DelayRelay {
public:
    // Listens on 127.0.0.1:listenPort (0: any free port) and relays every
    // connection to target:targetPort. Throws UserError when it cannot
    // listen.
    DelayRelay(const QHostAddress& target, quint16 targetPort, int delayMs, quint16 listenPort = 0);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    quint16 port() const { return m_port; }
    int delayMs() const { return m_delayMs; }
    // Round trips begun so far, over every connection.
    qint64 roundTrips() const { return m_roundTrips.load(); }

private:
    QThread m_thread;
    RelayWorker* m_worker; // lives in m_thread; deleted when it finishes
    std::atomic<qint64> m_roundTrips { 0 };
    quint16 m_port = 0;
    int m_delayMs;
};

} // namespace kavrel::bench
