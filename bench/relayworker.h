#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <atomic>

namespace kavrel::bench {

// The part of DelayRelay that lives in the relay's thread: the listening
// socket, and a RelayConnection (its child) for every client.
class RelayWorker : public QObject {
    Q_OBJECT

public:
    RelayWorker(
        QHostAddress target, quint16 targetPort, int delayMs, std::atomic<qint64>& roundTrips);

    // In the relay's thread: starts listening; 0 when it cannot.
    quint16 listen(quint16 port);
    // In the relay's thread: closes the listening socket and every connection.
    void shutDown();

private:
    void accept();

    QTcpServer* m_server;
    QHostAddress m_target;
    quint16 m_targetPort;
    int m_delayMs;
    std::atomic<qint64>& m_roundTrips;
    QElapsedTimer m_clock;
};

} // namespace kavrel::bench
