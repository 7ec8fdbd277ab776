#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <deque>

class QHostAddress;
class QTcpSocket;
class QTimer;

namespace kavrel::bench {

// One relayed connection: the client's socket, the socket to the server,
// and in each direction the chunks on their way, each held for half the
// delay after it arrived. Deletes itself once either side has closed.
class RelayConnection : public QObject {
    Q_OBJECT

public:
    // Takes over client (reparented to this connection).
    RelayConnection(QTcpSocket* client, const QHostAddress& target, quint16 targetPort, int delayMs,
        std::atomic<qint64>& roundTrips, const QElapsedTimer& clock, QObject* parent);

    // Sends what is still held at once, then closes both sides.
    void close();

private:
    struct Chunk {
        qint64 due; // milliseconds on the relay's clock
        QByteArray bytes;
    };
    struct Direction {
        QTcpSocket* from = nullptr;
        QTcpSocket* to = nullptr;
        std::deque<Chunk> chunks;
        QTimer* timer = nullptr;
    };

    void arrived(Direction& direction);
    void deliver(Direction& direction, bool all = false);
    void closed();

    Direction m_up; // client to server
    Direction m_down; // server to client
    int m_halfDelayMs;
    std::atomic<qint64>& m_roundTrips;
    const QElapsedTimer& m_clock;
    bool m_serverAnswered = true;
    bool m_closing = false;
};

} // namespace kavrel::bench
