#pragma once

#include "rpc/rpccall.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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
    return RpcCall::makeReplyHeader(static_cast<qint32>(document.size())) + document;
}

// A peer with blocking system calls, for a thread of its own while the event
// loop runs: connects from the given loopback address (0 when it cannot).
inline int ConnectFrom(quint16 port, const char* from = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    // The port is chosen at connect, where thousands of closed connections
    // do not slow the choice down.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the request and the end of the stream in one segment (as a peer does
// that corks its socket and shuts down its sending side), then reads the answer
// until the program closes.
inline QByteArray SendWithEndOfStream(quint16 port, const QByteArray& request) {
    const int fd = ConnectFrom(port);
    if (fd < 0)
        return "(no connection)";
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    QByteArray answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, n);
    ::close(fd);
    return answer;
}
