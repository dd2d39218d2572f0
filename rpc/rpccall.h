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
    QByteArray MethodName;
    QByteArray DialogText;                          // showDialog: the message, decoded from Base64
    QByteArray DialogFlag;                          // showDialog: "0" message, "1" cost confirmation
    std::array<QByteArray, kMaxItems + 1> AskLabel; // askDatas items, entries 1..AskAnz
    std::array<QByteArray, kMaxItems + 1> AskName;
    std::array<QByteArray, kMaxItems + 1> AskValue;
    qint32 AskAnz = 0;

    // The request in progress.
    QString PeerIP;
    QByteArray Header;
    qint32 ContentLength = 0;
    QByteArray Content;
    QByteArray ContentType;
    bool HeaderReceived = false;
    bool CallDecoded = false;
    bool PeerAccepted = false;
    // Set when the connection holds more than kMaxRequestBytes: the caller closes it.
    bool Refused = false;

    // Counts the bytes the connection has sent so far, whatever state its
    // request is in. False, with one log line, once they pass kMaxRequestBytes:
    // the caller then closes the connection.
    bool CountReceived(qsizetype bytes);
    // Forgets the request in progress; the decoded call stays.
    void ResetRequest();
    // Takes one received chunk. True when it was taken (a call may be complete:
    // see CallDecoded); false when it fits no request or the call failed to decode.
    bool ProcessReceived(const QByteArray& chunk);

    bool xmldecode();
    bool GetTag(const QByteArray& tag, QByteArray& destination) const;
    int GetParams(QList<QByteArray>& list) const;

    static QByteArray MakeResponse(const QByteArray& typeName, const QByteArray& value);
    QByteArray MakeAskResponse() const;
    static QByteArray MakeReplyHeader(qint32 bodyLength);

private:
    // data: the body bytes; received: what the log lines' positions refer to.
    bool TakeBody(const QByteArray& data, const QByteArray& received, bool withHeader);
    void TakeHeaderValues(const char* errorPrefix);
    void Unrecognised(const QByteArray& chunk, const QByteArray& positionsOf) const;
    bool DecodeAsk();

    QByteArray pending_;      // a header that has not ended yet
    qint64 receivedBytes_ = 0; // everything the connection has sent
};
