#pragma once

#include <QString>

class TcpConnection;

// What a connection reports to the one that owns it (the listener), besides
// its own signals: the owner passes the events on and keeps its books (the
// connections that wait for their request, the ones that linger, when to
// delete one). Every call comes from the GUI loop.
class ConnectionOwner {
public:
    virtual void connectionDataReceived(TcpConnection& connection) = 0;
    // The connection has ended for the program (answered, aborted or closed by the peer).
    virtual void connectionDisconnected(TcpConnection& connection) = 0;
    virtual void connectionError(TcpConnection& connection, const QString& message) = 0;
    virtual void connectionTlsFailed(TcpConnection& connection, const QString& reason) = 0;
    virtual void connectionAnswerUndelivered(TcpConnection& connection) = 0;
    // The connection no longer waits for its request (complete or ended); once.
    virtual void connectionRequestWaitEnded(TcpConnection& connection) = 0;
    // The descriptor is closed; the owner may delete the connection once no
    // handler of its runs.
    virtual void connectionClosed(TcpConnection& connection) = 0;

protected:
    ~ConnectionOwner() = default;
};
