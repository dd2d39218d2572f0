#pragma once

#include "rpc/rpccall.h"

#include <QHostAddress>
#include <QTcpSocket>

// A peer on a real loopback connection.
class Client {
public:
    QTcpSocket socket;
    QByteArray got;
    bool closed = false;
    explicit Client(quint16 port, const QString& from = {}) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { got += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        if (!from.isEmpty())
            socket.bind(QHostAddress(from));
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool WaitConnected() { return socket.waitForConnected(5000); }
    void Send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }
};

// The bytes of an answer on the wire: reply header, then the document.
inline QByteArray Reply(const QByteArray& document) {
    return TRPCCall::MakeReplyHeader(static_cast<qint32>(document.size())) + document;
}
