#pragma once

#include "wire/askitem.h"

#include <QByteArray>
#include <QList>
#include <QString>

class Logger;

// One decoded call of the print server, as the endpoint carries it out: a
// plain value, free of the connection it came on, and the answers to it.
struct RpcCall {
    // Items of one askDatas call; nothing beyond this is ever stored.
    static constexpr int kMaxItems = 100;

    QByteArray methodName;
    QByteArray dialogText;   // showDialog: the message, decoded from Base64
    QByteArray confirmFlag;  // showDialog: "0" message, "1" cost confirmation
    QList<AskItem> askItems; // askDatas: at most kMaxItems
    QString peerAddress;     // who sent the call, as dotted text

    // Reads the call out of an XML-RPC methodCall document. False, with the
    // lines that say why in log (which may be null), when the document holds
    // no call this program carries out; call is then left as it was.
    static bool decode(const QByteArray& document, Logger* log, RpcCall& call);

    // The answer document with one value of the given XML-RPC type.
    static QByteArray makeResponse(const QByteArray& typeName, const QByteArray& value);
    // The answer to askDatas: isValid and each item's value under its name.
    QByteArray makeAskDatasResponse() const;
    // The HTTP header in front of an answer document of bodyLength bytes;
    // room: what is to be appended after it.
    static QByteArray makeReplyHeader(qint32 bodyLength, qsizetype room = 0);
    // Header and document, as the answer goes out.
    static QByteArray makeReply(const QByteArray& document);
};
