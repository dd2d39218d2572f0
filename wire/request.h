#pragma once

#include "wire/askitem.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The print server's side of a call, for the administrators' call tool: the
// request as the quota filter sends it, and the reading of the answer.

// Request bodies as the quota filter writes them.
QByteArray callBody(const QByteArray& method);
QByteArray showDialogBody(const QByteArray& text, bool confirm);
QByteArray askDatasBody(const QList<AskItem>& items);
// The HTTP/1.0 request header: Host, User-Agent, Content-Type, Content-Length.
QByteArray makeRequestHeader(const QByteArray& host, qsizetype bodyLength);

// An answer as read from the wire.
struct CallAnswer {
    bool ok = false;
    QString error;                                // why the reply is no XML-RPC response
    QString type;                                 // type of the single value, "struct" for askDatas
    QByteArray value;                             // the value, Base64 decoded
    QList<QPair<QByteArray, QByteArray>> members; // struct members, values decoded
};
CallAnswer parseAnswer(const QByteArray& reply);
