/*
 * Relays bytes between a client and the server, holding each chunk for half the delay. arrived()
 * stamps a chunk with its due time and queues it; deliver() writes what is due and sets the
 * direction's timer for the next chunk. When either socket closes or fails, close() flushes both
 * queues and the object deletes itself.
 */
#include "relayconnection.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace kavrel::bench {

RelayConnection::RelayConnection(QTcpSocket* client, const QHostAddress& target, quint16 targetPort,
    int delayMs, std::atomic<qint64>& roundTrips, const QElapsedTimer& clock, QObject* parent)
    : QObject(parent)
    , m_halfDelayMs(delayMs / 2)
    , m_roundTrips(roundTrips)
    , m_clock(clock)
{
    client->setParent(this);
    auto* server = new QTcpSocket(this);
    // Small messages go out at once, as the client and the server send them.
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_up = { client, server, {}, new QTimer(this) };
    m_down = { server, client, {}, new QTimer(this) };
    for (Direction* direction : { &m_up, &m_down }) {
        direction->timer->setSingleShot(true);
        direction->timer->setTimerType(Qt::PreciseTimer);
        connect(
            direction->timer, &QTimer::timeout, this, [this, direction] { deliver(*direction); });
        connect(direction->from, &QTcpSocket::readyRead, this,
            [this, direction] { arrived(*direction); });
        connect(direction->from, &QTcpSocket::disconnected, this, &RelayConnection::closed);
        connect(direction->from, &QTcpSocket::errorOccurred, this, &RelayConnection::closed);
    }
    connect(server, &QTcpSocket::connected, this, [this, server] {
        server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Sends what the client wrote while the server's side was still connecting; deliver() left
        // it in the queue until now.
        deliver(m_up);
    });
    server->connectToHost(target, targetPort);
}

void RelayConnection::arrived(Direction& direction)
{
    if (&direction == &m_up) {
        // The client speaks after the server answered: a new round trip.
        if (m_serverAnswered)
            m_roundTrips.fetch_add(1);
        m_serverAnswered = false;
    } else {
        m_serverAnswered = true;
    }
    // With a delay of 20, a chunk arriving at 100 is due at 110. The delay is the same for all
    // chunks, so due times never fall and the front one is always the earliest.
    direction.chunks.push_back({ m_clock.elapsed() + m_halfDelayMs, direction.from->readAll() });
    // A running timer already waits for an earlier chunk, and its deliver() will set the timer for
    // this one.
    if (!direction.timer->isActive())
        deliver(direction);
}

void RelayConnection::deliver(Direction& direction, bool all)
{
    if (direction.to->state() != QAbstractSocket::ConnectedState)
        return; // the server's side is still connecting; it delivers once connected
    const qint64 now = m_clock.elapsed();
    while (!direction.chunks.empty() && (all || direction.chunks.front().due <= now)) {
        direction.to->write(direction.chunks.front().bytes);
        direction.chunks.pop_front();
    }
    if (!direction.chunks.empty())
        direction.timer->start(int(std::max<qint64>(direction.chunks.front().due - now, 0)));
}

void RelayConnection::closed()
{
    if (m_closing)
        return;
    // Closing waits for the event loop, so the sockets are not taken down inside their own signal.
    // Several signals may each queue a close(); m_closing lets only the first act.
    QTimer::singleShot(0, this, &RelayConnection::close);
}

void RelayConnection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    for (Direction* direction : { &m_up, &m_down }) {
        direction->timer->stop();
        // Bytes not yet read go behind the held ones, which keeps their order. Their due time does
        // not matter, as everything is sent now.
        if (direction->from->bytesAvailable() > 0)
            direction->chunks.push_back({ 0, direction->from->readAll() });
        deliver(*direction, true);
    }
    for (Direction* direction : { &m_up, &m_down }) {
        // Disconnected first, so that closing the socket does not call closed() again.
        direction->from->disconnect(this);
        direction->from->disconnectFromHost();
    }
    deleteLater();
}

} // namespace kavrel::bench
