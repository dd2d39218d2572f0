#pragma once

#include "rpc/rpccall.h"
#include "wire/limits.h"

#include <QByteArray>
#include <QString>

class Logger;

// One connection's HTTP/1.0 request in progress: takes the received chunks,
// finds the header's end and the body the header announces, holds the limits
// of what a peer may send, logs what it could not frame and yields the decoded
// call. Every accepted connection has a framer of its own, so connections never
// disturb each other's data.
class RequestFramer {
public:
    // log: where the framing and decoding lines go; a framer without one logs nothing.
    explicit RequestFramer(Logger* log = nullptr) : m_log(log), m_endLog(log) {}

    // From now on the lines about single chunks (what could not be framed or
    // decoded) are left out, so that a peer sending many small pieces cannot
    // flood the log; the lines that end the connection still come.
    void quietChunkLines() { m_log = nullptr; }

    // What one connection may hold: header and body together. Real calls are a
    // few kilobytes; a Content-Length above this, or a header that has not ended
    // within it, is refused and the connection closed.
    static constexpr qsizetype kMaxRequestBytes = kMaxMessageBytes;

    // The peer of the request in progress, as dotted text; empty until admitted.
    QString peerAddress() const { return m_peerAddress; }
    bool isPeerAccepted() const { return m_peerAccepted; }
    // The connection's peer passed the address check: its data is read.
    void admitPeer(const QString& address) {
        m_peerAddress = address;
        m_peerAccepted = true;
    }
    // The request's header has ended.
    bool hasHeader() const { return m_headerReceived; }
    // The call is complete and decoded: call() can be carried out.
    bool isDecoded() const { return m_callDecoded; }
    // The connection sent more than kMaxRequestBytes: the caller closes it.
    bool isRefused() const { return m_refused; }

    // The last call decoded, with the peer that sent it.
    const RpcCall& call() const { return m_call; }

    // Counts the bytes the connection has sent so far, whatever state its
    // request is in. False, with one log line, once they pass kMaxRequestBytes:
    // the caller then closes the connection.
    bool countReceived(qsizetype bytes);
    // Forgets the request in progress and the peer; the decoded call stays.
    void resetRequest();
    // Takes one received chunk. True when it was taken (a call may be complete:
    // see isDecoded); false when it fits no request or the call failed to decode.
    bool processReceived(const QByteArray& chunk);

private:
    // data: the body bytes; received: what the log lines' positions refer to.
    bool takeBody(QByteArrayView data, QByteArrayView received, bool withHeader);
    void takeHeaderValues(const char* errorPrefix);
    bool decodeBody();
    void logUnrecognised(QByteArrayView chunk, QByteArrayView positionsOf) const;

    template <typename MakeText> void log(MakeText&& makeText) const;
    template <typename MakeText> void trace(MakeText&& makeText) const;
    // The lines that end the connection, which quietChunkLines keeps.
    template <typename MakeText> void logEnd(MakeText&& makeText) const;

    Logger* m_log;
    Logger* m_endLog;
    QString m_peerAddress;
    RpcCall m_call;
    QByteArray m_requestHeader;
    qint32 m_contentLength = 0;
    QByteArray m_requestBody;
    QByteArray m_contentType;
    bool m_headerReceived = false;
    bool m_callDecoded = false;
    bool m_peerAccepted = false;
    bool m_refused = false;
    QByteArray m_pendingHeader; // a header that has not ended yet
    qint64 m_receivedBytes = 0; // everything the connection has sent
};
