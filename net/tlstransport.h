#pragma once

#include "net/transport.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

// TLS as the server side of a context, through memory buffers: the socket's
// bytes pass through them, so that the connection reads and writes its
// descriptor the same way for plain and TLS connections. A connection that
// does not begin with a handshake record, sends more than the limit in all
// (handshake included), fails its handshake or sends a broken record fails.
class TlsTransport final : public Transport {
public:
    explicit TlsTransport(SSL_CTX* context);
    ~TlsTransport() override;
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    Input takeInput(QByteArrayView raw, QByteArray& plain, QByteArray& out, QString& reason) override;
    bool isPlain() const override { return false; }
    bool encode(QByteArrayView text, QByteArray& out, QString& reason) override;
    void endOutput(QByteArray& out) override;

private:
    void takeOutput(QByteArray& out);
    Input handshake(QString& reason);

    SSL* m_tls;
    bool m_handshakeDone = false;
    bool m_closedByPeer = false;
    qint64 m_rawReceived = 0;
};
