#pragma once

#include "wire/askitem.h"

#include <QByteArray>
#include <QList>
#include <QString>

class Logger;

// One connection's call: the framing state of the HTTP/1.0 request in progress
// and, once complete, the decoded XML-RPC call. Every accepted connection has a
// record of its own, so connections never disturb each other's data.
class RpcCall {
public:
    // log: where the call's framing and decoding lines go; a record built by
    // hand without one logs nothing.
    explicit RpcCall(Logger* log = nullptr) : m_log(log) {}

    // Items of one askDatas call; nothing beyond this is ever stored.
    static constexpr int kMaxItems = 100;
    // What one connection may hold: header and body together. Real calls are a
    // few kilobytes; a Content-Length above this, or a header that has not ended
    // within it, is refused and the connection closed.
    static constexpr qsizetype kMaxRequestBytes = 1024 * 1024;

    // The decoded call.
    QByteArray methodName;
    QByteArray dialogText;   // showDialog: the message, decoded from Base64
    QByteArray confirmFlag;  // showDialog: "0" message, "1" cost confirmation
    QList<AskItem> askItems; // askDatas: at most kMaxItems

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
    // The call is complete and decoded: it can be carried out.
    bool isDecoded() const { return m_callDecoded; }
    // The connection sent more than kMaxRequestBytes: the caller closes it.
    bool isRefused() const { return m_refused; }

    // Counts the bytes the connection has sent so far, whatever state its
    // request is in. False, with one log line, once they pass kMaxRequestBytes:
    // the caller then closes the connection.
    bool countReceived(qsizetype bytes);
    // Forgets the request in progress; the decoded call stays.
    void resetRequest();
    // Takes one received chunk. True when it was taken (a call may be complete:
    // see callDecoded); false when it fits no request or the call failed to decode.
    bool processReceived(const QByteArray& chunk);

    bool decodeXml();
    bool tagContent(const QByteArray& tag, QByteArray& destination) const;
    int collectParams(QList<QByteArray>& list) const;

    static QByteArray makeResponse(const QByteArray& typeName, const QByteArray& value);
    QByteArray makeAskDatasResponse() const;
    static QByteArray makeReplyHeader(qint32 bodyLength);

private:
    // data: the body bytes; received: what the log lines' positions refer to.
    bool takeBody(const QByteArray& data, const QByteArray& received, bool withHeader);
    void takeHeaderValues(const char* errorPrefix);
    void logUnrecognised(const QByteArray& chunk, const QByteArray& positionsOf) const;
    bool decodeAskItems();

    bool isLogging() const;
    void log(const QByteArray& text) const;
    void trace(const QByteArray& text) const;

    Logger* m_log;
    QString m_peerAddress;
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
