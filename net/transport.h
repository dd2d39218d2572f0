#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// What lies between a connection's socket and its request and answer: plain
// TCP passes the bytes as they are, TLS decrypts and encrypts them. The
// connection's life (open, answered, draining, closed) is the same for both.
class Transport {
public:
    virtual ~Transport() = default;

    enum class Input {
        Taken,  // the bytes were taken; more may follow
        Ended,  // the peer ended its side within the transport (TLS close_notify)
        Failed, // the connection is unusable and is to be aborted
    };
    // Takes bytes read from the socket: what they carry goes to plain, what
    // the transport must send back (handshake records, alerts) to out. With
    // Ended or Failed, reason says why, in German, for the log.
    virtual Input takeInput(QByteArrayView raw, QByteArray& plain, QByteArray& out, QString& reason) = 0;
    // Whether text goes to the socket as it is, so that it need not be copied.
    virtual bool isPlain() const = 0;
    // Appends the socket's bytes for text to out; false, with reason, when
    // it cannot be sent (the connection is then aborted).
    virtual bool encode(QByteArrayView text, QByteArray& out, QString& reason) = 0;
    // Appends what ends this side's stream before the socket's shutdown.
    virtual void endOutput(QByteArray& out) = 0;
};

// Plain TCP: the bytes are the request and the answer.
class PlainTransport final : public Transport {
public:
    Input takeInput(QByteArrayView raw, QByteArray& plain, QByteArray&, QString&) override {
        plain.append(raw);
        return Input::Taken;
    }
    bool isPlain() const override { return true; }
    bool encode(QByteArrayView text, QByteArray& out, QString&) override {
        out.append(text);
        return true;
    }
    void endOutput(QByteArray&) override {}
};
