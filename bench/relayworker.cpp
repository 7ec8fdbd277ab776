/*
 * Listens for clients in the relay's thread and hands each one to a RelayConnection, which shares
 * the worker's clock and round trip counter by reference.
 */
#include "relayworker.h"

#include "relayconnection.h"

#include <QTcpSocket>

namespace kavrel::bench {

RelayWorker::RelayWorker(
    QHostAddress target, quint16 targetPort, int delayMs, std::atomic<qint64>& roundTrips)
    : m_server(new QTcpServer(this))
    , m_target(std::move(target))
    , m_targetPort(targetPort)
    , m_delayMs(delayMs)
    , m_roundTrips(roundTrips)
{
    connect(m_server, &QTcpServer::newConnection, this, &RelayWorker::accept);
}

quint16 RelayWorker::listen(quint16 port)
{
    // Started before listening, because connections reckon their due times on this clock.
    m_clock.start();
    return m_server->listen(QHostAddress::LocalHost, port) ? m_server->serverPort() : 0;
}

void RelayWorker::shutDown()
{
    m_server->close();
    for (RelayConnection* connection : findChildren<RelayConnection*>(Qt::FindDirectChildrenOnly))
        connection->close();
}

void RelayWorker::accept()
{
    // One signal can stand for several waiting clients, so all are taken until none is left.
    while (QTcpSocket* client = m_server->nextPendingConnection())
        new RelayConnection(client, m_target, m_targetPort, m_delayMs, m_roundTrips, m_clock, this);
}

} // namespace kavrel::bench
