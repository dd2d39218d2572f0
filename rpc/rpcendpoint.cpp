#include "rpc/rpcendpoint.h"

#include "core/constants.h"
#include "core/hostaddr.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "platform/tcplistener.h"
#include "platform/messageboxes.h"

RpcEndpoint::RpcEndpoint(TcpListener* component, CallHandler* host, QObject* parent)
    : QObject(parent), IfconfigCommand(QString::fromLatin1(kIfconfigPath)), host_(host) {
    connect(component, &TcpListener::OnAccept, this, &RpcEndpoint::LTCPComponent1Accept);
    connect(component, &TcpListener::OnReceive, this, &RpcEndpoint::LTCPComponent1Receive);
    connect(component, &TcpListener::OnConnect, this, &RpcEndpoint::LTCPComponent1Connect);
    connect(component, &TcpListener::OnDisconnect, this, &RpcEndpoint::LTCPComponent1Disconnect);
    connect(component, &TcpListener::OnError, this, &RpcEndpoint::LTCPComponent1Error);
}

void RpcEndpoint::LTCPComponent1Accept(TcpConnection* socket) {
    const QString peer = socket->PeerAddress();
    if (DebugOrLog)
        LogMessage("Accept, Adresse: " + peer.toUtf8());
    if (quitting_) {
        socket->Disconnect(true);
        return;
    }
    if (AddressAdmitted(peer, DefClientIP)) {
        // Only an admitted peer gets a record; a rejected one has nothing read.
        auto call = std::make_shared<RpcCall>();
        call->ResetRequest();
        call->PeerIP = peer;
        call->PeerAccepted = true;
        records_.insert(socket, call);
        return;
    }
    if (DebugOrLog)
        LogMessage("Die sendente Client IP (" + peer.toUtf8() + ") stimmt nicht mit dem erwarteten Wert (" +
                   DefClientIP.toUtf8() + ") überein. Die Verbindung wird deshalb beendet.");
    // Cut off for good: a host that never closes cannot pile up open sockets.
    socket->Disconnect(true);
}

void RpcEndpoint::LTCPComponent1Connect(TcpConnection*) {
    if (DebugOrLog)
        LogMessage("TCP connect");
}

void RpcEndpoint::LTCPComponent1Disconnect(TcpConnection* socket) {
    records_.remove(socket);
    if (DebugOrLog)
        LogMessage("TCP disconnect");
}

void RpcEndpoint::LTCPComponent1Error(const QString& message, TcpConnection*) {
    const QByteArray addresses = HostAddresses(IfconfigCommand);
    if (DebugOrLog)
        LogMessage("TCP-Fehler (" + addresses + "): " + message.toUtf8() + "\n");
    // 10048 is the Winsock number of an address in use, 98 the Linux one: the
    // port is held by another process and no call can reach this workstation.
    if (message.contains(QLatin1String("10048")) || message.contains(QLatin1String(" [98]: ")))
        host_->ShowSocketErrorBox(message + QStringLiteral("\n") + QStringLiteral("\n") +
                                  QStringLiteral("Drucküberwachung ist ausgefallen - bitte neu anmelden!"));
}

void RpcEndpoint::LTCPComponent1Receive(TcpConnection* socket) {
    QByteArray text;
    if (socket->GetMessage(text) == 0) {
        if (DebugOrLog)
            LogMessage("Warning: Received mit a.Socket.GetMessage aber Puffergröße a=0 !!!\n");
        return;
    }
    const std::shared_ptr<RpcCall> call = records_.value(socket);
    if (!call || !call->PeerAccepted)
        return;
    if (!call->CountReceived(text.size())) {
        socket->Disconnect(true);
        return;
    }
    if (DebugOrLog)
        LogMessage("Received: \n{{" + text + "}}");
    const bool ok = call->ProcessReceived(text);
    if (call->Refused) {
        socket->Disconnect(true);
        return;
    }
    if (!ok) {
        if (DebugOrLog)
            LogMessage("Datenfehler bei TCP-Receive");
        return;
    }
    if (call->CallDecoded)
        Dispatch(socket, call);
}

void RpcEndpoint::Dispatch(TcpConnection* socket, const std::shared_ptr<RpcCall>& call) {
    if (call->MethodName == "nop") {
        Answer(socket, *call, RpcCall::MakeResponse("boolean", "1"));
        return;
    }
    if (call->MethodName == "quitApplication") {
        Answer(socket, *call, RpcCall::MakeResponse("boolean", "1"));
        quitting_ = true;
        for (const Job& job : std::as_const(queue_)) {
            if (job.socket)
                job.socket->Disconnect(true); // waiting calls end without an answer
        }
        queue_.clear();
        host_->QuitApplication();
        return;
    }
    // showDialog and askDatas need the user: one at a time, in order of arrival.
    // The job keeps its own copy, so nothing that arrives later can change it.
    queue_.append(Job{socket, std::make_shared<RpcCall>(*call)});
    if (!serving_)
        QMetaObject::invokeMethod(this, &RpcEndpoint::ServeQueue, Qt::QueuedConnection);
}

void RpcEndpoint::ServeQueue() {
    if (serving_)
        return;
    serving_ = true;
    while (!queue_.isEmpty() && !quitting_) {
        // Every complete call is carried out, also when its peer has closed
        // meanwhile (as a peer does that ends its request with the end of its
        // stream): the user sees the message and the credit is read from it.
        // Whether the answer still reaches the peer is up to Answer.
        Serve(queue_.takeFirst());
    }
    serving_ = false;
}

void RpcEndpoint::Serve(const Job& job) {
    if (job.call->MethodName == "showDialog")
        ServeShowDialog(job);
    else if (job.call->MethodName == "askDatas")
        ServeAskDatas(job);
}

void RpcEndpoint::ServeShowDialog(const Job& job) {
    RpcCall& call = *job.call;
    const qint32 cost = host_->PrepareShowDialog(call);
    if (call.DialogFlag == "0") {
        host_->ShowMessageBox(call.DialogText);
        if (!quitting_)
            Answer(job.socket, call, RpcCall::MakeResponse("base64", "OK"));
        return;
    }
    const int result = OkAlleFolgenden ? int(mrYes) : host_->ShowConfirmation(call.DialogText);
    if (quitting_)
        return;
    if (result == mrYes || result == mrYesToAll) {
        if (DebugOrLog)
            LogMessage(result == mrYes ? "Benutzer: OK" : "Benutzer: OK + alle folgenden");
        // The credit drops only when the confirmation reached the print server.
        if (Answer(job.socket, call, RpcCall::MakeResponse("base64", "OK")))
            host_->CostConfirmed(cost);
        if (result == mrYesToAll)
            OkAlleFolgenden = true;
    } else if (result == mrCancel) {
        if (DebugOrLog)
            LogMessage("Benutzer: CANCEL");
        Answer(job.socket, call, RpcCall::MakeResponse("base64", "CANCEL"));
    } else if (job.socket) {
        job.socket->Disconnect();
    }
}

void RpcEndpoint::ServeAskDatas(const Job& job) {
    DebugLine("... Starte Application.Restore ...");
    DebugLine("... Starte AskForm.ShowModal ...");
    host_->ShowAskForm(*job.call);
    DebugLine("... Beende AskForm.ShowModal ...");
    if (!quitting_)
        Answer(job.socket, *job.call, job.call->MakeAskResponse());
}

bool RpcEndpoint::Answer(TcpConnection* socket, const RpcCall& call, const QByteArray& document) {
    if (!socket || !socket->Connected()) {
        if (DebugOrLog)
            LogMessage("Die Antwort an " + call.PeerIP.toUtf8() +
                       " konnte nicht zugestellt werden: die Verbindung ist bereits beendet.");
        return false;
    }
    socket->SendMessage(RpcCall::MakeReplyHeader(static_cast<qint32>(document.size())) + document);
    socket->Disconnect();
    return true;
}

void RpcEndpoint::Shutdown() {
    quitting_ = true;
    queue_.clear();
    records_.clear();
}
