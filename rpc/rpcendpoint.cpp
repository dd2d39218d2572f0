#include "rpc/rpcendpoint.h"

#include "core/constants.h"
#include "core/credit.h"
#include "core/hostaddr.h"
#include "core/logger.h"
#include "core/textutil.h"
#include "net/tcpconnection.h"
#include "net/tcplistener.h"

namespace {
// How many received pieces of one connection the log shows one by one; a peer
// that sends its request in thousands of small pieces gets one line for the rest.
constexpr int kLoggedPiecesPerConnection = 64;

// An admitted connection's framer, kept with the connection itself, and what
// its log lines have shown of the pieces it received.
struct FramerAttachment : TcpConnection::Attachment {
    explicit FramerAttachment(Logger* log) : framer(log) {}
    RequestFramer framer;
    int loggedPieces = 0;
    qint64 unloggedPieces = 0;
    qint64 unloggedBytes = 0;

    // Counts one received piece; false once it is past the pieces that are logged.
    bool logsPiece(qsizetype bytes) {
        if (loggedPieces < kLoggedPiecesPerConnection) {
            ++loggedPieces;
            return true;
        }
        if (unloggedPieces++ == 0)
            framer.quietChunkLines();
        unloggedBytes += bytes;
        return false;
    }
};

FramerAttachment* attachmentOf(const TcpConnection* socket) {
    // The endpoint is the only one that attaches anything to a connection.
    return static_cast<FramerAttachment*>(socket->attachment());
}
} // namespace

RpcEndpoint::RpcEndpoint(TcpListener& listener, Logger& log, QObject* parent)
    : QObject(parent), m_listener(listener), m_log(log), m_hostAddresses(QString::fromLatin1(kIfconfigPath)) {
    connect(&listener, &TcpListener::accepted, this, &RpcEndpoint::onAccepted);
    connect(&listener, &TcpListener::dataReceived, this, &RpcEndpoint::onDataReceived);
    connect(&listener, &TcpListener::disconnected, this, &RpcEndpoint::onDisconnected);
    connect(&listener, &TcpListener::answerUndelivered, this, [this](TcpConnection* socket) {
        m_log.log([&] {
            return "Die Antwort an " + socket->peerAddress().toUtf8() +
                   " konnte nicht zugestellt werden: der Rechner hat sie nicht vollständig angenommen.";
        });
    });
    connect(&listener, &TcpListener::errorOccurred, this, &RpcEndpoint::onError);
    // A call's lines reach the file with one write, before its answer leaves.
    m_log.holdLinesUntilIdle();
    connect(&listener, &TcpListener::tlsFailed, this, [this](const QString& reason, TcpConnection* socket) {
        m_log.log(
            [&] { return "TLS-Fehler bei " + socket->peerAddress().toUtf8() + ": " + reason.toUtf8(); });
    });
    connect(&listener, &TcpListener::requestTimedOut, this, [this](TcpConnection* socket) {
        m_log.log([&] {
            return "Anfrage von " + socket->peerAddress().toUtf8() + " nach " +
                   QByteArray::number(m_listener.timings().requestLimitMs / 1000.0) +
                   " s nicht vollständig: Verbindung geschlossen.";
        });
        m_log.flushLines(); // the line is in the file before the peer sees the end
    });
}

void RpcEndpoint::onAccepted(TcpConnection* socket) {
    const QString peer = socket->peerAddress();
    m_log.log("Accept, Adresse: ", peer);
    if (m_quitting) {
        m_log.flushLines();
        socket->abort();
        return;
    }
    if (isAddressAdmitted(peer, m_allowedPeerAddress)) {
        // Only an admitted peer gets a framer; a rejected one has nothing read.
        auto attachment = std::make_unique<FramerAttachment>(&m_log);
        attachment->framer.admitPeer(peer);
        socket->setAttachment(std::move(attachment));
        return;
    }
    m_log.log("Die sendente Client IP (", peer, ") stimmt nicht mit dem erwarteten Wert (",
              m_allowedPeerAddress, ") überein. Die Verbindung wird deshalb beendet.");
    // Cut off for good: a host that never closes cannot pile up open sockets.
    m_log.flushLines();
    socket->abort();
}

void RpcEndpoint::onDisconnected(TcpConnection* socket) {
    if (const FramerAttachment* attachment = attachmentOf(socket);
        attachment && attachment->unloggedPieces > 0)
        m_log.log([&] {
            return "Von " + socket->peerAddress().toUtf8() + " kamen danach noch " +
                   QByteArray::number(attachment->unloggedBytes) + " Bytes in " +
                   QByteArray::number(attachment->unloggedPieces) + " Teilen, nicht einzeln protokolliert.";
        });
    // Never inside the connection's own receive handler: the framer is not in use.
    socket->setAttachment(nullptr);
    m_log.log("TCP disconnect");
}

void RpcEndpoint::onError(const QString& message, TcpConnection*) {
    // ifconfig runs only for the line that shows its output, and at most once a minute.
    m_log.log([&] { return "TCP-Fehler (" + m_hostAddresses.addresses() + "): " + message.toUtf8() + "\n"; });
    // 10048 is the Winsock number of an address in use, 98 the Linux one: the
    // port is held by another process and no call can reach this workstation.
    if ((message.contains(QLatin1String("10048")) || message.contains(QLatin1String(" [98]: "))) && m_handler)
        m_handler->showSocketError(message + QStringLiteral("\n") + QStringLiteral("\n") +
                                   QStringLiteral("Drucküberwachung ist ausgefallen - bitte neu anmelden!"));
}

void RpcEndpoint::onDataReceived(TcpConnection* socket) {
    QByteArray text;
    if (socket->readAll(text) == 0) {
        m_log.log("Warning: Received mit a.Socket.GetMessage aber Puffergröße a=0 !!!\n");
        return;
    }
    // Only an admitted peer has a framer: what a rejected one sent is dropped.
    FramerAttachment* const attachment = attachmentOf(socket);
    if (!attachment)
        return;
    RequestFramer* const framer = &attachment->framer;
    if (!framer->countReceived(text.size())) {
        m_log.flushLines();
        socket->abort();
        return;
    }
    const bool logged = attachment->logsPiece(text.size());
    if (logged)
        m_log.log("Received: \n{{", text, "}}");
    const bool ok = framer->processReceived(text);
    if (framer->isRefused()) {
        m_log.flushLines();
        socket->abort();
        return;
    }
    if (!ok) {
        if (logged)
            m_log.log("Datenfehler bei TCP-Receive");
        return;
    }
    if (framer->isDecoded())
        dispatch(socket, framer->call());
}

void RpcEndpoint::dispatch(TcpConnection* socket, const RpcCall& call) {
    socket->setRequestComplete(); // its answer may wait for the user as long as that takes
    // The same answer every time: header and document made once.
    static const QByteArray kTrueReply = RpcCall::makeReply(RpcCall::makeResponse("boolean", "1"));
    if (call.methodName == "nop") {
        sendReply(socket, call, kTrueReply);
        return;
    }
    if (call.methodName == "quitApplication") {
        sendReply(socket, call, kTrueReply);
        m_quitting = true;
        for (const Job& job : std::as_const(m_queue)) {
            if (job.socket)
                job.socket->abort(); // waiting calls end without an answer
        }
        m_queue.clear();
        m_handler->quitApplication();
        return;
    }
    // showDialog and askDatas need the user: one at a time, in order of arrival.
    // The job keeps its own copy of the call, so nothing that arrives later can change it.
    m_queue.append(Job{socket, std::make_shared<RpcCall>(call)});
    if (!m_serving && !m_holdingUserCalls)
        QMetaObject::invokeMethod(this, &RpcEndpoint::serveQueue, Qt::QueuedConnection);
}

void RpcEndpoint::setHoldingUserCalls(bool holding) {
    m_holdingUserCalls = holding;
    if (!holding && !m_queue.isEmpty() && !m_serving)
        QMetaObject::invokeMethod(this, &RpcEndpoint::serveQueue, Qt::QueuedConnection);
}

void RpcEndpoint::serveQueue() {
    if (m_serving || m_holdingUserCalls)
        return;
    m_serving = true;
    while (!m_queue.isEmpty() && !m_quitting) {
        // Every complete call is carried out, also when its peer has closed
        // meanwhile (as a peer does that ends its request with the end of its
        // stream): the user sees the message and the credit is read from it.
        // Whether the answer still reaches the peer is up to answer.
        serve(m_queue.takeFirst());
    }
    m_serving = false;
}

void RpcEndpoint::serve(const Job& job) {
    if (job.call->methodName == "showDialog")
        serveShowDialog(job);
    else if (job.call->methodName == "askDatas")
        serveAskDatas(job);
}

void RpcEndpoint::serveShowDialog(const Job& job) {
    RpcCall& call = *job.call;
    m_handler->prepareForMessage(call.dialogText);
    // The credit reads itself from the text, which it may rewrite to the configured unit word.
    const qint32 cost = m_credit ? m_credit->analyseMessage(call.dialogText) : 0;
    if (call.confirmFlag == "0") {
        m_handler->showMessage(call.dialogText);
        if (!m_quitting)
            answer(job.socket, call, RpcCall::makeResponse("base64", "OK"));
        return;
    }
    const CostConfirmation result =
        m_allFollowingCostsConfirmed ? CostConfirmation::Yes : m_handler->confirmCost(call.dialogText);
    if (m_quitting)
        return;
    if (result == CostConfirmation::Yes || result == CostConfirmation::YesToAll) {
        m_log.log(result == CostConfirmation::Yes ? "Benutzer: OK" : "Benutzer: OK + alle folgenden");
        // The credit drops only when the confirmation was handed to the socket.
        if (answer(job.socket, call, RpcCall::makeResponse("base64", "OK")) && m_credit)
            m_credit->deduct(cost);
        if (result == CostConfirmation::YesToAll)
            m_allFollowingCostsConfirmed = true;
    } else if (result == CostConfirmation::Cancel) {
        m_log.log("Benutzer: CANCEL");
        answer(job.socket, call, RpcCall::makeResponse("base64", "CANCEL"));
    } else if (job.socket) {
        job.socket->disconnectFromHost();
    }
}

void RpcEndpoint::serveAskDatas(const Job& job) {
    m_log.trace("... Starte Application.Restore ...");
    m_log.trace("... Starte AskForm.ShowModal ...");
    m_handler->askForData(job.call->askItems);
    m_log.trace("... Beende AskForm.ShowModal ...");
    if (!m_quitting)
        answer(job.socket, *job.call, job.call->makeAskDatasResponse());
}

bool RpcEndpoint::answer(TcpConnection* socket, const RpcCall& call, const QByteArray& document) {
    return sendReply(socket, call, RpcCall::makeReply(document));
}

bool RpcEndpoint::sendReply(TcpConnection* socket, const RpcCall& call, const QByteArray& reply) {
    if (!socket || !socket->isConnected()) {
        m_log.log([&] {
            return "Die Antwort an " + call.peerAddress.toUtf8() +
                   " konnte nicht zugestellt werden: die Verbindung ist bereits beendet.";
        });
        return false;
    }
    m_log.flushLines(); // the log has the call before its caller has the answer
    const bool sent = socket->writeAndDisconnect(reply);
    if (!sent)
        m_log.log(
            [&] { return "Die Antwort an " + call.peerAddress.toUtf8() + " konnte nicht gesendet werden."; });
    return sent;
}

void RpcEndpoint::shutDown() {
    m_quitting = true;
    m_queue.clear();
    m_listener.abortAll();
}
