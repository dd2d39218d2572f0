/*
 * Builds XML-RPC requests as byte strings from the inside out: parameter helpers wrap single
 * values, Body puts them into a methodCall, and a header function supplies the HTTP part. Texts
 * travel as base64, while method names, item names and flags go in unescaped, so markup characters
 * in them reach the XML as they are. Nothing here keeps state between calls.
 */
#pragma once

// Requests as the print server's quota filter sends them.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace req {

inline QByteArray Body(const QByteArray& method, const QByteArray& params = {}) {
    return "<?xml version=\"1.0\"?>\n<methodCall>\n<methodName>" + method + "</methodName>\n<params>\n" +
           params + "</params>\n</methodCall>\n";
}

inline QByteArray Base64Param(const QByteArray& text) {
    // The encoded text is one unbroken line with a newline on either side, so "Hi" is sent as SGk=
    // on a line of its own.
    return "<param>\n<value><base64>\n" + text.toBase64() + "\n</base64></value>\n</param>\n";
}

inline QByteArray BoolParam(const QByteArray& flag) {
    return "<param>\n<value><boolean>" + flag + "</boolean></value>\n</param>\n";
}

inline QByteArray ShowDialog(const QByteArray& text, const QByteArray& flag) {
    return Body("showDialog", Base64Param(text) + BoolParam(flag));
}

// askDatas with (label, name, default) items; the struct lists its members in
// the given order of names.
struct Item {
    QByteArray label, name, value;
};
inline QByteArray AskDatas(const QList<Item>& items, bool reverseStruct = false) {
    QByteArray labels, names, members;
    for (const Item& it : items) {
        labels += "<value><base64>\n" + it.label.toBase64() + "\n</base64></value>\n";
        names += "<value><string>" + it.name + "</string></value>\n";
        const QByteArray member = "<member>\n<name>" + it.name + "</name>\n<value><base64>\n" +
                                  it.value.toBase64() + "\n</base64></value>\n</member>\n";
        // Only the struct's order changes: items a, b still give the names a, b, but reversed
        // members b, a, so pairing defaults by position would mix them up.
        members = reverseStruct ? member + members : members + member;
    }
    return Body("askDatas", "<param>\n<value><array><data>\n" + labels +
                                "</data></array></value>\n</param>\n" + "<param>\n<value><array><data>\n" +
                                names + "</data></array></value>\n</param>\n" + "<param>\n<value><struct>\n" +
                                members + "</struct></value>\n</param>\n");
}

// The classic peer: HTTP/1.0 with Host, User-Agent, Content-Type and Content-Length.
inline QByteArray ClassicHeader(qsizetype length, const QByteArray& type = "text/xml") {
    // The length is the caller's figure, not measured here, so a header can announce more or fewer
    // bytes than follow.
    return "POST /RPC2 HTTP/1.0\r\nHost: 127.0.0.1:7654\r\nUser-Agent: xmlrpclib.py/1.0.1 (by "
           "www.pythonware.com)\r\n"
           "Content-Type: " +
           type + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// Python 3's xmlrpc.client: User-Agent between Content-Type and Content-Length.
inline QByteArray Python3Header(qsizetype length) {
    return "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1:7654\r\nAccept-Encoding: gzip\r\nContent-Type: "
           "text/xml\r\n"
           "User-Agent: Python-xmlrpc/3.11\r\nContent-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
}

// Content-Length counts the body's bytes alone, without the header.
inline QByteArray Classic(const QByteArray& body) {
    return ClassicHeader(body.size()) + body;
}

} // namespace req
