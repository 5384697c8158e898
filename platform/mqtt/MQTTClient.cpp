/*
 * Runs an MQTT session on behalf of the UI thread. Connect starts a detached worker that opens the
 * socket and does the TLS handshake; the gate carries the result to SocketOpened, which attaches
 * it, queues the CONNECT packet and starts the communication thread. Operations only queue packets
 * in FSession, and answers return through CommThreadOnPacketReceived and Emit. FPhase belongs to
 * the UI thread; posted results carry an attempt number or a connection generation and are ignored
 * once that has moved on. A deliberate close marks the connection as closing, pauses the thread
 * and then closes the socket.
 */
#include "MQTTClient.h"

#include "MQTTTls.h"

#include <QMetaObject>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

// The hand-over to the UI thread, shared with the connect worker, which may outlive the client:
// once closed, nothing more is delivered. Actions wait in one queue in the order they were
// posted; one drain event on the UI thread runs them, so a burst of packets costs the reading
// thread a short lock each, not a post into the UI thread's event queue that it would contend
// for with the UI thread working through that queue.
class TMQTTEventGate : public std::enable_shared_from_this<TMQTTEventGate>
{
public:
    // The gate has to be owned by a shared_ptr, because ScheduleLocked calls shared_from_this. The
    // context is not owned.
    explicit TMQTTEventGate(QObject *AContext)
        : FContext(AContext)
    { }

    void Post(std::function<void()> AAction)
    {
        // Testing the context and queueing happen under one lock, so no action can slip in after
        // Close.
        std::lock_guard lock(FLock);
        if (!FContext)
            return;
        FPending.push_back(std::move(AAction));
        ScheduleLocked();
    }
    void Close()
    {
        // Declared before the lock and so destroyed after it is released: the dropped actions may
        // close sockets or free payloads in their destructors, which must not happen while FLock
        // is held.
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(FLock);
        FContext = nullptr;
        dropped.swap(FPending);
    }

private:
    // Posts a drain unless one is already waiting in the event queue.
    void ScheduleLocked()
    {
        // A burst of 1000 posts before the UI thread gets to run puts a single event into its
        // queue.
        if (FScheduled)
            return;
        FScheduled = true;
        // The captured pointer keeps the gate alive until the event has run. FContext is not null
        // here, as both callers check it under the same lock.
        QMetaObject::invokeMethod(
            FContext, [gate = shared_from_this()] { gate->Drain(); }, Qt::QueuedConnection);
    }

    // Runs the actions that wait when it starts, one at a time; later ones go to the next drain,
    // so paints and timers run in between. While actions remain, a drain waits in the event
    // queue: an action that runs a nested event loop sees the next actions run there, in order.
    // An action that closes the gate (the client destroyed) ends the drain.
    void Drain()
    {
        // With three actions waiting and two more posted meanwhile, count stays 3 and the two are
        // left to the next drain.
        size_t count = 0;
        {
            std::lock_guard lock(FLock);
            // Cleared before any action runs, so that a Post during this drain schedules another
            // one.
            FScheduled = false;
            count = FPending.size();
        }
        for (size_t i = 0; i < count; ++i) {
            std::function<void()> action;
            {
                std::lock_guard lock(FLock);
                // Tested again for each action: the one before may have closed the gate, or a
                // nested event loop may have emptied the queue.
                if (!FContext || FPending.empty())
                    return;
                action = std::move(FPending.front());
                FPending.pop_front();
                if (!FPending.empty())
                    ScheduleLocked();
            }
            // Runs without the lock, since an action may itself call Post or Close and the mutex
            // is not recursive.
            action();
        }
    }

    std::mutex FLock;
    // Null once the gate is closed; guarded by FLock like the queue and the flag.
    QObject *FContext;
    std::deque<std::function<void()>> FPending;
    bool FScheduled = false;
};

namespace {

// The time for the whole farewell, shared by all packets still queued and the DISCONNECT.
constexpr int GoodbyeTimeoutMs = 1000;

// A socket on its way from the connect worker to the UI thread; closed if it never arrives.
class TSocketHandover
{
public:
    explicit TSocketHandover(int ASocket)
        : FSocket(ASocket)
    { }
    ~TSocketHandover()
    {
        // The session goes before its socket.
        Tls.reset();
        if (FSocket >= 0)
            ::close(FSocket);
    }
    int Socket() const { return FSocket; }
    // Ownership passes to the caller; the -1 left behind keeps the destructor from closing the
    // socket.
    int Release() { return std::exchange(FSocket, -1); }

    // Uses the socket above, so whoever takes the one must take the other as well.
    std::unique_ptr<TMQTTTlsSession> Tls;

private:
    int FSocket;
};

TTMSMQTTConnectionStatus RefusalStatus(uint8_t ACode)
{
    switch (ACode) {
    case ConnAck_UnacceptableProtocolVersion:
        return csConnectionRejected_UnacceptableProtocolVersion;
    case ConnAck_IdentifierRejected:
        return csConnectionRejected_IdentifierRejected;
    case ConnAck_ServerUnavailable:
        return csConnectionRejected_ServerUnavailable;
    case ConnAck_BadUserNameOrPassword:
        return csConnectionRejected_InvalidCredentials;
    default:
        // Stands for "not authorized": HandleConnAck deals with acceptance itself and throws on
        // higher codes.
        return csConnectionRejected_ClientNotAuthorized;
    }
}

void CheckTopic(const QString &ATopic, bool AFilter)
{
    if (ATopic.isEmpty())
        throw EMQTTError(QStringLiteral("Empty MQTT topic"));
    // MQTT allows "+" and "#" only in the filters of a subscription, not in the topic a message is
    // published to.
    if (!AFilter && (ATopic.contains(QLatin1Char('+')) || ATopic.contains(QLatin1Char('#'))))
        throw EMQTTError(QStringLiteral("Wildcard in the MQTT topic of a publication: ") + ATopic);
}

} // namespace

QString ConnectionStatusName(TTMSMQTTConnectionStatus AStatus)
{
    switch (AStatus) {
    case csNotConnected:
        return QStringLiteral("csNotConnected");
    case csConnectionRejected_UnacceptableProtocolVersion:
        return QStringLiteral("csConnectionRejected_UnacceptableProtocolVersion");
    case csConnectionRejected_IdentifierRejected:
        return QStringLiteral("csConnectionRejected_IdentifierRejected");
    case csConnectionRejected_ServerUnavailable:
        return QStringLiteral("csConnectionRejected_ServerUnavailable");
    case csConnectionRejected_InvalidCredentials:
        return QStringLiteral("csConnectionRejected_InvalidCredentials");
    case csConnectionRejected_ClientNotAuthorized:
        return QStringLiteral("csConnectionRejected_ClientNotAuthorized");
    case csConnecting:
        return QStringLiteral("csConnecting");
    case csConnected:
        return QStringLiteral("csConnected");
    case csConnectionLost:
        return QStringLiteral("csConnectionLost");
    }
    // Reached only for a number that is none of the named states.
    return QStringLiteral("csUnknown");
}

// FContext belongs to the thread that constructs the client, and the gate's drains run there; that
// thread is therefore the UI thread for everything below.
TTMSMQTTClient::TTMSMQTTClient()
    : FContext(std::make_unique<QObject>())
    , FGate(std::make_shared<TMQTTEventGate>(FContext.get()))
{
    // Called on whichever thread finds the connection broken; ConnectionBroken passes the news on
    // through the gate.
    FConnection.SetOnBroken([this](uint64_t AGeneration, const QString &AReason) {
        ConnectionBroken(AGeneration, AReason);
    });
}

TTMSMQTTClient::~TTMSMQTTClient()
{
    // Closed first, so that no queued action reaches a half-destroyed client. A connect worker
    // still running uses the client only inside posted actions, which are now dropped. The
    // communication thread goes before the farewell because both take packets from FSession. No
    // status event is fired from here.
    FGate->Close();
    FCommThread.reset();
    if (FPhase == phAwaitingConnAck || FPhase == phConnected) {
        FConnection.SetClosing();
        FlushAndSayGoodbye();
    }
    FConnection.SetClosing();
    FConnection.Close();
}

uint32_t TTMSMQTTClient::MaxIncomingPacketSize() const
{
    return FConnection.MaxIncomingPacketSize();
}

void TTMSMQTTClient::SetMaxIncomingPacketSize(uint32_t ABytes)
{
    FConnection.SetMaxIncomingPacketSize(ABytes);
}

void TTMSMQTTClient::SetSyncedEvents(bool AValue)
{
    // Atomic because DoPacketSent reads it on the communication thread.
    FSyncedEvents.store(AValue);
    if (FCommThread)
        FCommThread->SetSyncedEvents(AValue);
}

void TTMSMQTTClient::SetSendOnePacketPerCycle(bool AValue)
{
    // Kept here as well, as the communication thread exists only from the first connection on;
    // StartWorkerThreads hands the stored settings to it.
    FSendOnePacketPerCycle = AValue;
    if (FCommThread)
        FCommThread->SetSendOnePacketPerCycle(AValue);
}

void TTMSMQTTClient::SetSendReceiveDelay(int AMilliseconds)
{
    FSendReceiveDelay = AMilliseconds;
    if (FCommThread)
        FCommThread->SetSendReceiveDelay(AMilliseconds);
}

void TTMSMQTTClient::SetCommThreadInterval(int AMilliseconds)
{
    FCommThreadInterval = AMilliseconds;
    if (FCommThread)
        FCommThread->SetInterval(AMilliseconds);
}

void TTMSMQTTClient::SetLogger(TTMSMQTTLogger *ALogger)
{
    // Worker threads read the pointer at any moment, so a logger being replaced must outlive the
    // calls already under way in it.
    FLogger.store(ALogger);
    if (FCommThread)
        FCommThread->SetLogger(ALogger);
}

void TTMSMQTTClient::SetOnConnectedStatusChanged(TConnectedStatusChangedEvent AEvent)
{
    FOnConnectedStatusChanged = std::move(AEvent);
}

void TTMSMQTTClient::SetOnPublishReceived(TPublishReceivedEvent AEvent)
{
    FOnPublishReceived = std::move(AEvent);
}

void TTMSMQTTClient::SetOnPublishPrepare(TPublishPrepareEvent AEvent)
{
    // HandlePublish calls this on the communication thread and reads it without a lock, so set it
    // before Connect.
    FOnPublishPrepare = std::move(AEvent);
}

void TTMSMQTTClient::SetOnPreparedPublishReceived(TPreparedPublishReceivedEvent AEvent)
{
    FOnPreparedPublishReceived = std::move(AEvent);
}

void TTMSMQTTClient::SetOnSubscriptionAcknowledged(TSubscriptionAcknowledgedEvent AEvent)
{
    FOnSubscriptionAcknowledged = std::move(AEvent);
}

void TTMSMQTTClient::SetOnUnSubscribeAcknowledged(TUnSubscribeAcknowledgedEvent AEvent)
{
    FOnUnSubscribeAcknowledged = std::move(AEvent);
}

void TTMSMQTTClient::SetOnRawPacketReceived(TRawPacketEvent AEvent)
{
    FOnRawPacketReceived = std::move(AEvent);
}

void TTMSMQTTClient::SetOnRawPacketSent(TRawPacketEvent AEvent)
{
    FOnRawPacketSent = std::move(AEvent);
}

// --- Connecting and closing (UI thread) ---------------------------------------------------

void TTMSMQTTClient::Connect(bool ACleanSession)
{
    // An attempt still opening its socket counts too; Disconnect ends it and allows a new one.
    if (FPhase != phIdle)
        throw EMQTTError(QStringLiteral("The MQTT client is already connecting or connected"));
    if (FBrokerHostName.trimmed().isEmpty())
        throw EMQTTError(QStringLiteral("No MQTT broker host given"));
    TMQTTConnectOptions options;
    options.ClientID = FClientID;
    options.UserName = FCredentials.UserName;
    options.Password = FCredentials.Password;
    options.CleanSession = ACleanSession;
    // The protocol field has 16 bits: an interval of 100000 becomes 65535, and 0 becomes 1, since
    // 0 on the wire would turn the keep-alive off.
    if (FKeepAliveSettings.KeepConnectionAlive)
        options.KeepAliveSeconds
            = uint16_t(std::clamp(FKeepAliveSettings.KeepAliveInterval, 1, 65535));
    // Encoded now and sent once the socket is open, so credentials changed in between do not
    // affect this attempt.
    FConnectPacket = EncodeConnect(options);

    FPhase = phOpening;
    // Disconnect and CloseSocket raise the number as well, which makes any result still on its way
    // outdated.
    const uint64_t attempt = ++FAttempt;
    Log(llInfo,
        QStringLiteral("Connecting to %1:%2 as \"%3\"")
            .arg(FBrokerHostName)
            .arg(FBrokerPort)
            .arg(FCredentials.UserName));
    FStatus = csConnecting;
    // Posted rather than fired, so the handler runs after Connect has returned, while FStatus
    // already shows the new state.
    Post([this] {
        Fire([this] {
            if (FOnConnectedStatusChanged)
                FOnConnectedStatusChanged(this, false, csConnecting);
        });
    });

    // The worker gets copies of all settings and shares the gate, so it can outlive the client;
    // "this" is only passed on into posted actions.
    std::thread([gate = FGate, host = FBrokerHostName, port = FBrokerPort,
                    timeout = FConnectTimeout, tls = FUseSSL, caFile = FSSLCaFile, attempt, this] {
        try {
            // Shared because std::function needs a copyable action. If the gate drops the action,
            // the last reference closes the socket.
            auto socket = std::make_shared<TSocketHandover>(
                TTMSMQTTConnection::OpenSocket(host, port, timeout));
            if (tls)
                socket->Tls
                    = TMQTTTlsSession::Handshake(socket->Socket(), host, port, caFile, timeout);
            gate->Post([this, attempt, socket] {
                std::unique_ptr<TMQTTTlsSession> session = std::move(socket->Tls);
                SocketOpened(attempt, socket->Release(), std::move(session));
            });
        } catch (const EIdSocketError &error) {
            // The text is copied because the exception does not live beyond this block.
            gate->Post(
                [this, attempt, reason = error.Message()] { SocketFailed(attempt, reason); });
        }
    }).detach();
}

void TTMSMQTTClient::SocketOpened(
    uint64_t AAttempt, int ASocket, std::unique_ptr<TMQTTTlsSession> ATls)
{
    // The phase alone is not enough: Connect makes attempt 6, Disconnect raises it to 7 and a new
    // Connect to 8. The phase is phOpening again when the socket of attempt 6 arrives, and only
    // the number tells it apart.
    if (AAttempt != FAttempt || FPhase != phOpening) {
        ATls.reset();
        ::close(ASocket);
        return;
    }
    if (ATls)
        Log(llInfo,
            QStringLiteral("TLS session with %1:%2 (%3)")
                .arg(FBrokerHostName)
                .arg(FBrokerPort)
                .arg(ATls->Protocol()));
    // In milliseconds, clamped as in Connect so that both sides work with the same interval: 60
    // gives 60000. 0 stands for no keep-alive.
    const int keepAliveMs = FKeepAliveSettings.KeepConnectionAlive
        ? std::clamp(FKeepAliveSettings.KeepAliveInterval, 1, 65535) * 1000
        : 0;
    // From here the socket is closed through FConnection, also when starting the thread fails.
    FConnection.Attach(ASocket, keepAliveMs, std::move(ATls));
    // Emptied before the CONNECT is queued: leftovers of the previous session would otherwise
    // precede it, and MQTT requires CONNECT to be the first packet.
    FSession.Clear();
    FSession.Enqueue(FConnectPacket);
    FPhase = phAwaitingConnAck;
    try {
        StartWorkerThreads();
    } catch (const std::exception &error) {
        if (TTMSMQTTLogger *logger = Logger())
            logger->LogEx(llError, QStringLiteral("Cannot start the MQTT threads"), error);
        // Marked as closing before the close, as in Disconnect, because this end is deliberate and
        // is reported as csNotConnected, not as a loss.
        FConnection.SetClosing();
        CloseConnection();
        ReportStatus(false, csNotConnected);
    }
}

void TTMSMQTTClient::SocketFailed(uint64_t AAttempt, const QString &AReason)
{
    // A failure of an attempt already given up must not end the current one or report a status.
    if (AAttempt != FAttempt || FPhase != phOpening)
        return;
    FPhase = phIdle;
    if (TTMSMQTTLogger *logger = Logger())
        logger->LogEx(llError, QStringLiteral("MQTT connect failed"), EIdSocketError(AReason));
    ReportStatus(false, csNotConnected);
}

void TTMSMQTTClient::SessionAccepted(uint64_t AGeneration)
{
    // A CONNACK posted for an earlier connection must not complete this one.
    if (AGeneration != FConnection.Generation() || FPhase != phAwaitingConnAck)
        return;
    FPhase = phConnected;
    Log(llInfo, QStringLiteral("Connected to %1:%2").arg(FBrokerHostName).arg(FBrokerPort));
    ReportStatus(true, csConnected);
}

void TTMSMQTTClient::SessionRefused(uint64_t AGeneration, uint8_t ACode)
{
    if (AGeneration != FConnection.Generation() || FPhase != phAwaitingConnAck)
        return;
    const TTMSMQTTConnectionStatus status = RefusalStatus(ACode);
    Log(llWarning,
        QStringLiteral("Connection refused by the broker: %1 (%2)")
            .arg(ConnectionStatusName(status))
            .arg(ACode));
    // Closed before the report, so the handler finds the client idle and may call Connect at once.
    CloseConnection();
    ReportStatus(false, status);
}

void TTMSMQTTClient::ConnectionBroken(uint64_t AGeneration, const QString &AReason)
{
    // Runs on the thread that noticed the break, so it leaves phase and socket alone and posts the
    // rest to the UI thread.
    Log(llError, QStringLiteral("MQTT connection lost: ") + AReason);
    Post([this, AGeneration] { ConnectionLost(AGeneration); });
}

void TTMSMQTTClient::ConnectionLost(uint64_t AGeneration)
{
    // A loss posted just before Disconnect arrives after it and is ignored; the disconnect has
    // already been reported.
    if (AGeneration != FConnection.Generation() || FPhase == phIdle || FPhase == phOpening)
        return;
    CloseConnection();
    ReportStatus(false, csConnectionLost);
}

void TTMSMQTTClient::CloseConnection()
{
    // The communication thread has to rest before the socket it reads and writes is closed.
    PauseWorkerThreads();
    CloseSocket();
}

void TTMSMQTTClient::CloseSocket()
{
    FConnection.Close();
    FPhase = phIdle;
    ++FAttempt;
}

void TTMSMQTTClient::Disconnect()
{
    switch (FPhase) {
    case phIdle:
        return;
    case phOpening:
        // The worker cannot be interrupted. Its socket arrives later, no longer matches the
        // attempt and is closed by SocketOpened.
        FPhase = phIdle;
        ++FAttempt;
        break;
    case phAwaitingConnAck:
    case phConnected:
        // The order matters: marked as closing so that the end is not taken for a loss, then the
        // thread paused so that only this one writes, then the farewell, and the socket last.
        FConnection.SetClosing();
        PauseWorkerThreads();
        FlushAndSayGoodbye();
        CloseSocket();
        break;
    }
    Log(llInfo, QStringLiteral("Disconnected from %1:%2").arg(FBrokerHostName).arg(FBrokerPort));
    FStatus = csNotConnected;
    // Posted, unlike ReportStatus, so the handler does not run inside the caller's Disconnect.
    Post([this] {
        Fire([this] {
            if (FOnConnectedStatusChanged)
                FOnConnectedStatusChanged(this, false, csNotConnected);
        });
    });
}

// Sends what is still queued and the DISCONNECT; a broken socket only ends it early.
void TTMSMQTTClient::FlushAndSayGoodbye()
{
    FConnection.SetSessionOpen(false);
    try {
        // Held over the check and all the writes, so no other writer can get between the queued
        // packets and the DISCONNECT.
        std::lock_guard lock(FConnection.WriteLock());
        if (!FConnection.IsOpen())
            return;
        // A stuck network holds the caller (the UI thread) for a second at most.
        const int64_t deadline = TTMSMQTTConnection::NowMs() + GoodbyeTimeoutMs;
        // The remaining share of one common limit: if the first packet takes 700 ms, the next has
        // 300. Once the deadline has passed it is 0, never negative.
        const auto left = [deadline] {
            return int(std::max<int64_t>(0, deadline - TTMSMQTTConnection::NowMs()));
        };
        TTMSMQTTPacket packet;
        while (FSession.TryDequeue(packet))
            FConnection.WriteLocked(packet.Encode(), left());
        FConnection.WriteLocked(EncodeDisconnect().Encode(), left());
    } catch (const Exception &error) {
        // Not passed on: the close goes ahead all the same, and the destructor, which also calls
        // this, must not throw.
        if (TTMSMQTTLogger *logger = Logger())
            logger->LogEx(llWarning, QStringLiteral("MQTT disconnect"), error);
    }
}

// --- Operations -----------------------------------------------------------------------------

void TTMSMQTTClient::CheckSession(const char *AOperation) const
{
    // Operations are allowed before the CONNACK has come; their packets queue up behind the
    // CONNECT.
    if (FPhase != phAwaitingConnAck && FPhase != phConnected)
        throw EMQTTError(
            QStringLiteral("MQTT %1 while not connected").arg(QLatin1String(AOperation)));
    // Found broken but not yet handled here: what would be queued now goes with the session.
    if (!FConnection.IsOpen())
        throw EMQTTError(
            QStringLiteral("MQTT %1 on a broken connection").arg(QLatin1String(AOperation)));
}

uint16_t TTMSMQTTClient::Publish(
    const QString &ATopic, const QByteArray &APayload, int AQoS, bool ARetain)
{
    CheckSession("publish");
    CheckTopic(ATopic, false);
    if (AQoS != 0)
        throw EMQTTError(Format("MQTT publication with QoS %d is not supported", AQoS));
    TMQTTPublishData data;
    data.Topic = ATopic;
    data.Payload = APayload;
    data.Retained = ARetain;
    // Only queued; the communication thread sends it later, so returning does not mean the message
    // has left.
    FSession.Enqueue(EncodePublish(data));
    // QoS 0 publications carry no packet identifier in MQTT, so there is none to return.
    return 0;
}

uint16_t TTMSMQTTClient::Subscribe(const QString &ATopic, int AQoS)
{
    return Subscribe(QList<TTMSMQTTSubscription> {{ATopic, AQoS}});
}

uint16_t TTMSMQTTClient::Subscribe(const QList<TTMSMQTTSubscription> &ATopics)
{
    CheckSession("subscribe");
    // All topics are checked before an identifier is taken, so one bad topic leaves the session
    // unchanged.
    for (const TTMSMQTTSubscription &topic : ATopics) {
        CheckTopic(topic.Topic, true);
        if (topic.QoS < 0 || topic.QoS > 1)
            throw EMQTTError(Format("MQTT subscription with QoS %d is not supported", topic.QoS));
    }
    const uint16_t id = FSession.NextPacketID();
    TTMSMQTTPacket packet = EncodeSubscribe(id, ATopics);
    // Registered before the packet is queued, as the SUBACK may be handled on the other thread
    // before this method returns. Encoding comes earlier still, so a failure there leaves no
    // pending entry.
    FSession.AddPendingSubscribe(id, ATopics);
    FSession.Enqueue(std::move(packet));
    return id;
}

uint16_t TTMSMQTTClient::Unsubscribe(const QString &ATopic)
{
    return Unsubscribe(QStringList {ATopic});
}

uint16_t TTMSMQTTClient::Unsubscribe(const QStringList &ATopics)
{
    CheckSession("unsubscribe");
    for (const QString &topic : ATopics)
        CheckTopic(topic, true);
    const uint16_t id = FSession.NextPacketID();
    TTMSMQTTPacket packet = EncodeUnsubscribe(id, ATopics);
    // Same order as in Subscribe: the entry has to exist before the UNSUBACK can come in.
    FSession.AddPendingUnsubscribe(id, ATopics);
    FSession.Enqueue(std::move(packet));
    return id;
}

// --- The library's own thread -------------------------------------------------------------

void TTMSMQTTClient::StartWorkerThreads()
{
    // The thread is created once and then only paused and resumed from one connection to the next.
    if (FCommThread) {
        FCommThread->Resume();
        return;
    }
    FCommThread
        = std::make_unique<TTMSMQTTCommThread>(&FConnection, SyncedEvents(), Logger(), &FSession);
    // Settings and callbacks are in place before Start, so the first packet already meets them.
    FCommThread->SetSendOnePacketPerCycle(FSendOnePacketPerCycle);
    FCommThread->SetSendReceiveDelay(FSendReceiveDelay);
    FCommThread->SetInterval(FCommThreadInterval);
    FCommThread->SetOnPacketReceived([this](const TTMSMQTTPacket &APacket, bool ASynced) {
        CommThreadOnPacketReceived(APacket, ASynced);
    });
    FCommThread->SetOnPacketSent([this] { CommThreadOnPacketSent(); });
    FCommThread->Start();
}

void TTMSMQTTClient::PauseWorkerThreads()
{
    if (FCommThread)
        FCommThread->Pause();
}

void TTMSMQTTClient::CommThreadOnPacketSent()
{
    if (FCommThread)
        DoPacketSent(FCommThread->LastSentPacket());
}

// --- Packets (communication threads) ---------------------------------------------------------

void TTMSMQTTClient::DoPacketSent(const TTMSMQTTPacket &APacket)
{
    // The CONNECT holds the password: its event shows the packet without its contents.
    TTMSMQTTPacket shown = APacket;
    if (shown.PacketType == mptCONNECT)
        shown.Contents.clear();
    // The event owns its copy of the packet, as it may run later on the UI thread.
    Emit(SyncedEvents(), [this, APacket = std::move(shown)] {
        if (FOnRawPacketSent)
            FOnRawPacketSent(this, APacket);
    });
}

void TTMSMQTTClient::CommThreadOnPacketReceived(const TTMSMQTTPacket &APacket, bool ASynced)
{
    // Emitted before the packet is decoded, so raw handlers also see one that the code below
    // rejects.
    Emit(ASynced, [this, APacket] {
        if (FOnRawPacketReceived)
            FOnRawPacketReceived(this, APacket);
    });
    switch (APacket.PacketType) {
    case mptCONNACK:
        HandleConnAck(APacket);
        break;
    case mptPUBLISH:
        HandlePublish(APacket, ASynced);
        break;
    case mptSUBACK:
        HandleSubAck(APacket, ASynced);
        break;
    case mptUNSUBACK:
        HandleUnsubAck(APacket, ASynced);
        break;
    case mptPINGRESP:
        FConnection.PingAnswered();
        break;
    case mptCONNECT:
    case mptSUBSCRIBE:
    case mptUNSUBSCRIBE:
    case mptPINGREQ:
    case mptDISCONNECT:
        // MQTT lets only a client send these; receiving one means the stream cannot be relied on
        // any more.
        throw EMQTTProtocolError(QStringLiteral("MQTT %1 packet from the broker")
                                     .arg(PacketTypeName(APacket.PacketType)));
    default:
        // Acknowledgements of QoS 1 and 2 publications: the client publishes with QoS 0 only.
        break;
    }
}

void TTMSMQTTClient::HandleConnAck(const TTMSMQTTPacket &APacket)
{
    const TMQTTConnAckData data = DecodeConnAck(APacket);
    // Read on this thread and sent along, so the UI thread can tell whether the answer still
    // concerns the current connection.
    const uint64_t generation = FConnection.Generation();
    if (data.ReturnCode == ConnAck_Accepted) {
        FConnection.SetSessionOpen(true);
        Post([this, generation] { SessionAccepted(generation); });
        return;
    }
    if (data.ReturnCode > ConnAck_NotAuthorized)
        throw EMQTTProtocolError(
            Format("Unknown MQTT CONNACK return code %d", int(data.ReturnCode)));
    // The broker closes the connection next; that close is no loss.
    FConnection.SetClosing();
    Post([this, generation, code = data.ReturnCode] { SessionRefused(generation, code); });
}

void TTMSMQTTClient::HandlePublish(const TTMSMQTTPacket &APacket, bool ASynced)
{
    const TMQTTPublishData data = DecodePublish(APacket);
    // Subscribe asks for QoS 1 at most, and a broker may not deliver above the granted level.
    if (data.QoS == 2)
        throw EMQTTProtocolError(
            QStringLiteral("MQTT PUBLISH with QoS 2 that was never asked for"));
    // Queued before the handlers run, so a handler that is slow or fails does not hold back the
    // acknowledgement.
    if (data.QoS == 1)
        FSession.Enqueue(EncodePubAck(data.PacketID));
    // Prepared here on the communication thread, which spares the UI thread that work. A
    // shared_ptr<void> remembers how to delete its object, so the result is freed correctly even
    // if the gate drops the event.
    std::shared_ptr<void> prepared;
    if (FOnPublishPrepare)
        prepared = FOnPublishPrepare(data.Topic, data.Payload, data.Retained);
    // One handler at most gets the message, the prepared one first; without a prepare callback it
    // receives a null pointer.
    Emit(ASynced, [this, data, prepared] {
        if (FOnPreparedPublishReceived)
            FOnPreparedPublishReceived(this, data.PacketID, data.Topic, data.Payload, prepared);
        else if (FOnPublishReceived)
            FOnPublishReceived(this, data.PacketID, data.Topic, data.Payload);
    });
}

void TTMSMQTTClient::HandleSubAck(const TTMSMQTTPacket &APacket, bool ASynced)
{
    // The topics come from the entry Subscribe stored under this identifier, as a SUBACK holds
    // only codes, in the order of the request.
    QList<TTMSMQTTSubscription> subscriptions
        = FSession.TakePendingSubscribe(APacket.PacketID, DecodeSubAckCodes(APacket));
    Emit(ASynced, [this, id = APacket.PacketID, subscriptions] {
        if (FOnSubscriptionAcknowledged)
            FOnSubscriptionAcknowledged(this, id, subscriptions);
    });
}

void TTMSMQTTClient::HandleUnsubAck(const TTMSMQTTPacket &APacket, bool ASynced)
{
    // An UNSUBACK names no topics, so they are looked up by its identifier.
    QStringList topics = FSession.TakePendingUnsubscribe(APacket.PacketID);
    Emit(ASynced, [this, id = APacket.PacketID, topics] {
        if (FOnUnSubscribeAcknowledged)
            FOnUnSubscribeAcknowledged(this, id, topics);
    });
}

// --- Hand-over ------------------------------------------------------------------------------

void TTMSMQTTClient::Post(std::function<void()> AAction)
{
    FGate->Post(std::move(AAction));
}

void TTMSMQTTClient::Emit(bool ASynced, std::function<void()> AEvent)
{
    // Synced events run later on the UI thread in the order they were posted. The others run at
    // once on the calling thread, so their handlers must not touch the user interface.
    if (ASynced)
        Post([this, event = std::move(AEvent)] { Fire(event); });
    else
        Fire(AEvent);
}

void TTMSMQTTClient::Fire(const std::function<void()> &AEvent)
{
    // Stops whatever a handler throws, so it reaches neither Qt's event loop nor the communication
    // thread.
    try {
        AEvent();
    } catch (const std::exception &error) {
        if (TTMSMQTTLogger *logger = Logger())
            logger->LogEx(llError, QStringLiteral("MQTT event handler failed"), error);
    } catch (...) {
        Log(llError, QStringLiteral("MQTT event handler failed"));
    }
}

void TTMSMQTTClient::ReportStatus(bool AConnected, TTMSMQTTConnectionStatus AStatus)
{
    // Set before the handler runs, so that one asking for the status gets the new value. The
    // handler is called directly, hence only from the UI thread.
    FStatus = AStatus;
    Fire([this, AConnected, AStatus] {
        if (FOnConnectedStatusChanged)
            FOnConnectedStatusChanged(this, AConnected, AStatus);
    });
}

void TTMSMQTTClient::Log(TTMSMQTTLogLevel ALevel, const QString &AMessage)
{
    // The pointer is read once: SetLogger may change it between the test and the call. Without a
    // logger the message is dropped.
    if (TTMSMQTTLogger *logger = Logger())
        logger->Log(ALevel, AMessage);
}
