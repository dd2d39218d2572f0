#pragma once

#include "net/intrusivelist.h"
#include "net/readwatch.h"
#include "net/transport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class ConnectionOwner;
class QSocketNotifier;

// One accepted connection: a plain descriptor watched by the GUI loop, with a
// transport (plain or TLS) between the socket and the request and answer. Its
// events are signals of its own and calls to its owner, when it has one; a
// connection handed to a handler stays valid until that handler returns.
//
// Its life: open while the request comes; once answered, it shuts down its
// sending side and drains the peer's data until the peer ends its side (a
// connection whose peer has ended already is closed with its answer); closed.
class TcpConnection : public QObject, public IntrusiveList<TcpConnection>::Node {
    Q_OBJECT
public:
    // Takes over the connected, non-blocking descriptor fd, read through watch
    // (a new one when none is given), speaking plain TCP until setTransport.
    TcpConnection(int fd, const QString& peer, std::unique_ptr<ReadWatch> watch = nullptr);
    ~TcpConnection() override;

    // Who is told of the connection's events besides its signals.
    void setOwner(ConnectionOwner* owner) { m_owner = owner; }
    // From now on what the peer sends passes through transport before it
    // reaches readAll, and what is written passes through it to the peer.
    void setTransport(std::unique_ptr<Transport> transport) { m_transport = std::move(transport); }
    // The read watch, for the next connection, once this one is about to be deleted.
    std::unique_ptr<ReadWatch> takeReadWatch() { return std::move(m_readWatch); }

    // The peer's address as dotted IPv4 text.
    QString peerAddress() const { return m_peerAddress; }
    // All bytes received since the last call; returns their number (0 when
    // nothing could be read, as when the peer has closed).
    int readAll(QByteArray& text);
    // Sends the whole text in one call; what the system cannot take at once
    // goes out as soon as it can. Returns whether all of it was handed over:
    // false when the connection is not open, the transport cannot encode the
    // text (the connection is then aborted) or the system refused to send.
    bool write(const QByteArray& text);
    // The answer is written out completely, then the sending direction is shut
    // down so that the peer sees its end; the socket lingers to drain what the
    // peer still sends until the peer ends its side. Only a connection whose
    // peer has already ended its side (a read found the end of its stream) is
    // closed at once: nothing can arrive any more that would turn the close
    // into a reset under the answer.
    void disconnectFromHost();
    // write, then disconnectFromHost: the answer and the end of the stream.
    bool writeAndDisconnect(const QByteArray& text);
    // Closed at once, both directions, unread data dropped.
    void abort();
    bool isConnected() const { return m_state == State::Open; }

    // The request has arrived in full: from now on the connection may wait
    // for its answer as long as that takes, and the end of the peer's stream
    // only means that no more input comes.
    void setRequestComplete();
    // Whether the connection still waits for the rest of its request (the
    // TLS handshake included): neither complete nor ended.
    bool isAwaitingRequest() const { return m_awaitingRequest && m_state == State::Open; }
    // Milliseconds since the accept (monotonic time).
    qint64 msSinceAccept() const { return m_accepted.elapsed(); }

    // Reads what the peer has sent so far; the listener calls it right after
    // the accept, since the request usually arrives with the connection.
    void readAvailable();
    // What an answered connection that still lingers is to do now, judged by
    // the bytes of its answer the peer has not taken yet: once the peer has
    // taken all of them, it may linger lingerMs for the peer's end; while some
    // wait, it may go stallMs without the peer taking any. Monotonic time.
    enum class LingerVerdict { Keep, Close, Undelivered };
    LingerVerdict judgeLinger(qint64 lingerMs, qint64 stallMs);
    // Closes the descriptor without reporting anything (the program is ending,
    // or the linger is over); what the peer sent and nobody read is drained
    // first, so that the close does not reset the connection for it.
    void closeSilently();

    // What the connection's user keeps with it (its request's framer), so
    // that finding it costs no lookup; released with the connection or when
    // replaced.
    class Attachment {
    public:
        virtual ~Attachment() = default;
    };
    Attachment* attachment() const { return m_attachment.get(); }
    void setAttachment(std::unique_ptr<Attachment> attachment) { m_attachment = std::move(attachment); }

signals:
    void dataReceived();
    // The connection has ended for the program: answered, aborted or closed by the peer.
    void disconnected();
    // An answer handed over in full did not reach the peer: the peer reset the
    // connection or took nothing of it for too long.
    void answerUndelivered();
    void errorOccurred(const QString& message);
    // The descriptor is closed; the connection can be deleted.
    void closed();
    // The TLS connection failed (a plain request, a failed handshake, too
    // many bytes, a broken record or an alert after the handshake); the
    // connection is aborted after this. Also when the peer ended TLS with
    // close_notify: then the connection goes on as at the end of a plain
    // stream. The reason is German.
    void tlsFailed(const QString& reason);
    // The connection no longer waits for its request: the request is complete
    // or the connection has ended. Emitted once.
    void requestWaitEnded();

private:
    enum class State { Open, Disconnecting, Closed };
    void onWritable();
    bool flush();
    qsizetype sendNow(QByteArrayView data);
    bool failSending(int error);
    void failTransport(const QString& reason);
    void waitUntilWritable();
    void endSending();
    qint64 bytesNotTaken() const;
    void drainInput();
    void closeDescriptor();
    void finish();
    void release();
    void endRequestWait();
    void reportDataReceived();
    void reportDisconnected();
    void reportError(const QString& message);
    void reportUndelivered();
    void reportClosed();
    void reportTlsFailure(const QString& reason);

    ConnectionOwner* m_owner = nullptr;
    int m_fd;
    QString m_peerAddress;
    std::unique_ptr<ReadWatch> m_readWatch;
    QSocketNotifier* m_writeNotifier = nullptr;
    std::unique_ptr<Transport> m_transport;
    QByteArray m_inbox;
    QByteArray m_outbox;
    State m_state = State::Open;
    bool m_finished = false;   // reported as disconnected; only drained from now on
    bool m_inHandler = false;  // a receive handler runs for this socket
    bool m_peerEof = false;    // a read found the end of the peer's stream: nothing more can arrive
    bool m_inputEnded = false; // the peer sends nothing more (end of stream or TLS close_notify)
    QElapsedTimer m_accepted;  // since the accept; monotonic
    QElapsedTimer m_progress;  // since the peer last took bytes of the answer; monotonic
    qint64 m_notTaken = -1;    // the answer's bytes the peer had not taken at the last look
    // Neither complete nor ended: the limit on unfinished requests applies.
    bool m_awaitingRequest = true;
    std::unique_ptr<Attachment> m_attachment;
};

// "Error on bind [98]: Address already in use" style texts.
QString socketErrorText(const QString& operation, int errorNumber);
