#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// One connection's call: the framing state of the HTTP/1.0 request in progress
// and, once complete, the decoded XML-RPC call. Every accepted connection has a
// record of its own, so connections never disturb each other's data.
class RpcCall {
public:
    // Items of one askDatas call; nothing beyond this is ever stored.
    static constexpr int kMaxItems = 100;
    // What one connection may hold: header and body together. Real calls are a
    // few kilobytes; a Content-Length above this, or a header that has not ended
    // within it, is refused and the connection closed.
    static constexpr qsizetype kMaxRequestBytes = 1024 * 1024;

    // The decoded call.
    QByteArray methodName;
    QByteArray dialogText;                          // showDialog: the message, decoded from Base64
    QByteArray confirmFlag;                          // showDialog: "0" message, "1" cost confirmation
    std::array<QByteArray, kMaxItems + 1> askLabels; // askDatas items, entries 1..askCount
    std::array<QByteArray, kMaxItems + 1> askNames;
    std::array<QByteArray, kMaxItems + 1> askValues;
    qint32 askCount = 0;

    // The request in progress.
    QString peerAddress;
    QByteArray requestHeader;
    qint32 contentLength = 0;
    QByteArray requestBody;
    QByteArray contentType;
    bool headerReceived = false;
    bool callDecoded = false;
    bool peerAccepted = false;
    // Set when the connection holds more than kMaxRequestBytes: the caller closes it.
    bool refused = false;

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

    QByteArray m_pendingHeader;      // a header that has not ended yet
    qint64 m_receivedBytes = 0; // everything the connection has sent
};
