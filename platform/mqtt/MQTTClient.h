// An MQTT 3.1.1 client. Name resolution and connect run on a worker thread; a communication
// thread moves the packets. Every event is handed to the thread that created the client (the
// UI thread) in wire order, through a context object that dies with the client, so nothing is
// delivered after the client is destroyed, and no event is ever raised inside an API call.
//
// Events: connection status (connecting, connected, each CONNACK refusal, connection lost,
// disconnected; a disconnect asked for is never reported as lost), publish received (after the
// raw packet of the PUBLISH), (un)subscription acknowledged, raw packet received and sent.
// The logger runs on the thread that writes, and never sees the password.
#pragma once

#include "MQTTCommThread.h"
#include "MQTTConnection.h"
#include "MQTTLogger.h"
#include "MQTTPacket.h"
#include "MQTTSession.h"

#include <QObject>
#include <functional>
#include <memory>

enum TTMSMQTTConnectionStatus : int {
    csNotConnected,
    csConnectionRejected_UnacceptableProtocolVersion,
    csConnectionRejected_IdentifierRejected,
    csConnectionRejected_ServerUnavailable,
    csConnectionRejected_InvalidCredentials,
    csConnectionRejected_ClientNotAuthorized,
    csConnecting,
    csConnected,
    csConnectionLost,
};

// "csNotConnected", "csConnected" ...
QString ConnectionStatusName(TTMSMQTTConnectionStatus AStatus);

struct TTMSMQTTCredentials
{
    QString UserName;
    QString Password;
};

struct TTMSMQTTKeepAliveSettings
{
    // Off: the CONNECT asks for no keep-alive (0) and no ping is ever sent.
    bool KeepConnectionAlive = false;
    // Seconds the broker may wait for a packet; a PINGREQ goes out after three quarters of
    // it without an outgoing packet, and a PINGRESP missing for a whole interval is a lost
    // connection.
    int KeepAliveInterval = 60;
};

class TMQTTEventGate;

class TTMSMQTTClient
{
public:
    using TConnectedStatusChangedEvent = std::function<void(
        TTMSMQTTClient *ASender, bool AConnected, TTMSMQTTConnectionStatus AStatus)>;
    using TPublishReceivedEvent = std::function<void(TTMSMQTTClient *ASender, uint16_t APacketID,
        const QString &ATopic, const QByteArray &APayload)>;
    // Runs on the reading thread for every publication before its event is handed over; what
    // it gives travels with the event. It must not throw and must not touch the client.
    using TPublishPrepareEvent = std::function<std::shared_ptr<void>(
        const QString &ATopic, const QByteArray &APayload, bool ARetained)>;
    using TPreparedPublishReceivedEvent
        = std::function<void(TTMSMQTTClient *ASender, uint16_t APacketID, const QString &ATopic,
            const QByteArray &APayload, const std::shared_ptr<void> &APrepared)>;
    using TSubscriptionAcknowledgedEvent = std::function<void(TTMSMQTTClient *ASender,
        uint16_t APacketID, const QList<TTMSMQTTSubscription> &ASubscriptions)>;
    using TUnSubscribeAcknowledgedEvent = std::function<void(
        TTMSMQTTClient *ASender, uint16_t APacketID, const QStringList &ATopics)>;
    using TRawPacketEvent
        = std::function<void(TTMSMQTTClient *ASender, const TTMSMQTTPacket &APacket)>;

    // Create it on the thread that runs the Qt event loop the events are to arrive on.
    TTMSMQTTClient();
    virtual ~TTMSMQTTClient();
    TTMSMQTTClient(const TTMSMQTTClient &) = delete;
    TTMSMQTTClient &operator=(const TTMSMQTTClient &) = delete;

    const QString &BrokerHostName() const { return FBrokerHostName; }
    void SetBrokerHostName(const QString &AValue) { FBrokerHostName = AValue; }
    uint16_t BrokerPort() const { return FBrokerPort; }
    void SetBrokerPort(uint16_t AValue) { FBrokerPort = AValue; }
    // Transport security (off by default): TLS 1.2 or later, the broker's certificate checked
    // against the system's authorities and SSLCaFile (when set), and against the host name.
    // A failed handshake or certificate ends the attempt like a refused connection, logged
    // with its reason.
    bool UseSSL() const { return FUseSSL; }
    void SetUseSSL(bool AValue) { FUseSSL = AValue; }
    const QString &SSLCaFile() const { return FSSLCaFile; }
    void SetSSLCaFile(const QString &AValue) { FSSLCaFile = AValue; }
    const QString &ClientID() const { return FClientID; }
    void SetClientID(const QString &AValue) { FClientID = AValue; }
    TTMSMQTTCredentials &Credentials() { return FCredentials; }
    TTMSMQTTKeepAliveSettings &KeepAliveSettings() { return FKeepAliveSettings; }
    uint32_t MaxIncomingPacketSize() const;
    void SetMaxIncomingPacketSize(uint32_t ABytes);
    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int AMilliseconds) { FConnectTimeout = AMilliseconds; }

    bool SyncedEvents() const { return FSyncedEvents.load(); }
    virtual void SetSyncedEvents(bool AValue);
    bool SendOnePacketPerCycle() const { return FSendOnePacketPerCycle; }
    virtual void SetSendOnePacketPerCycle(bool AValue);
    int SendReceiveDelay() const { return FSendReceiveDelay; }
    virtual void SetSendReceiveDelay(int AMilliseconds);
    int CommThreadInterval() const { return FCommThreadInterval; }
    virtual void SetCommThreadInterval(int AMilliseconds);
    TTMSMQTTLogger *Logger() const { return FLogger.load(); }
    // Not owned; it must outlive the client or be detached with SetLogger(nullptr).
    virtual void SetLogger(TTMSMQTTLogger *ALogger);

    // Starts connecting; the outcome arrives as connection status events. Raises EMQTTError
    // while connecting or connected, or without a broker host.
    void Connect(bool ACleanSession = true);
    // Sends what is queued and a DISCONNECT, then closes; reported as csNotConnected.
    void Disconnect();
    bool IsConnected() const { return FPhase == phConnected; }
    TTMSMQTTConnectionStatus ConnectionStatus() const { return FStatus; }

    // Each queues its packet and gives its packet id (0 for a QoS 0 publication). Raise
    // EMQTTError when not connected (a connection found broken counts as not connected even
    // before its loss is reported), for an empty topic, a wildcard in a published topic,
    // a publication with QoS above 0 or a subscription with QoS above 1.
    uint16_t Publish(
        const QString &ATopic, const QByteArray &APayload, int AQoS = 0, bool ARetain = false);
    uint16_t Subscribe(const QString &ATopic, int AQoS = 0);
    uint16_t Subscribe(const QList<TTMSMQTTSubscription> &ATopics);
    uint16_t Unsubscribe(const QString &ATopic);
    uint16_t Unsubscribe(const QStringList &ATopics);

    void SetOnConnectedStatusChanged(TConnectedStatusChangedEvent AEvent);
    void SetOnPublishReceived(TPublishReceivedEvent AEvent);
    // Set both before Connect; the prepared event then takes the place of OnPublishReceived.
    void SetOnPublishPrepare(TPublishPrepareEvent AEvent);
    void SetOnPreparedPublishReceived(TPreparedPublishReceivedEvent AEvent);
    void SetOnSubscriptionAcknowledged(TSubscriptionAcknowledgedEvent AEvent);
    void SetOnUnSubscribeAcknowledged(TUnSubscribeAcknowledgedEvent AEvent);
    void SetOnRawPacketReceived(TRawPacketEvent AEvent);
    void SetOnRawPacketSent(TRawPacketEvent AEvent);

protected:
    // Called when the socket is open and the CONNECT is queued: start or resume the threads.
    virtual void StartWorkerThreads();
    // Called just before the socket closes.
    virtual void PauseWorkerThreads();
    // The writing thread sent a packet; hand its last-sent packet to DoPacketSent.
    virtual void CommThreadOnPacketSent();

    // The library's handling of a received packet, on the reading thread.
    void CommThreadOnPacketReceived(const TTMSMQTTPacket &APacket, bool ASynced);
    // The library's handling of a sent packet, on the writing thread.
    void DoPacketSent(const TTMSMQTTPacket &APacket);

    TTMSMQTTConnection *Connection() { return &FConnection; }
    TTMSMQTTSession *Session() { return &FSession; }

private:
    enum TPhase { phIdle, phOpening, phAwaitingConnAck, phConnected };

    void SocketOpened(uint64_t AAttempt, int ASocket, std::unique_ptr<TMQTTTlsSession> ATls);
    void SocketFailed(uint64_t AAttempt, const QString &AReason);
    void SessionAccepted(uint64_t AGeneration);
    void SessionRefused(uint64_t AGeneration, uint8_t ACode);
    void ConnectionBroken(uint64_t AGeneration, const QString &AReason);
    void ConnectionLost(uint64_t AGeneration);
    // Pauses the threads, then closes the socket; CloseSocket only closes it.
    void CloseConnection();
    void CloseSocket();
    void FlushAndSayGoodbye();
    void CheckSession(const char *AOperation) const;

    void HandleConnAck(const TTMSMQTTPacket &APacket);
    void HandlePublish(const TTMSMQTTPacket &APacket, bool ASynced);
    void HandleSubAck(const TTMSMQTTPacket &APacket, bool ASynced);
    void HandleUnsubAck(const TTMSMQTTPacket &APacket, bool ASynced);

    // Runs AAction on the UI thread, later; dropped once the client is gone.
    void Post(std::function<void()> AAction);
    // Hands a user event over: posted when ASynced, else called on the current thread.
    void Emit(bool ASynced, std::function<void()> AEvent);
    // Calls a user event here and now; what it raises is logged, never passed on.
    void Fire(const std::function<void()> &AEvent);
    void ReportStatus(bool AConnected, TTMSMQTTConnectionStatus AStatus);
    void Log(TTMSMQTTLogLevel ALevel, const QString &AMessage);

    QString FBrokerHostName;
    uint16_t FBrokerPort = 1883;
    bool FUseSSL = false;
    QString FSSLCaFile;
    QString FClientID;
    TTMSMQTTCredentials FCredentials;
    TTMSMQTTKeepAliveSettings FKeepAliveSettings;
    int FConnectTimeout = 10000;
    std::atomic<bool> FSyncedEvents {true};
    bool FSendOnePacketPerCycle = true;
    int FSendReceiveDelay = 0;
    int FCommThreadInterval = 10;
    std::atomic<TTMSMQTTLogger *> FLogger {nullptr};

    TConnectedStatusChangedEvent FOnConnectedStatusChanged;
    TPublishReceivedEvent FOnPublishReceived;
    TPublishPrepareEvent FOnPublishPrepare;
    TPreparedPublishReceivedEvent FOnPreparedPublishReceived;
    TSubscriptionAcknowledgedEvent FOnSubscriptionAcknowledged;
    TUnSubscribeAcknowledgedEvent FOnUnSubscribeAcknowledged;
    TRawPacketEvent FOnRawPacketReceived;
    TRawPacketEvent FOnRawPacketSent;

    // UI-thread state.
    TPhase FPhase = phIdle;
    TTMSMQTTConnectionStatus FStatus = csNotConnected;
    uint64_t FAttempt = 0;
    TTMSMQTTPacket FConnectPacket;

    std::unique_ptr<QObject> FContext;
    std::shared_ptr<TMQTTEventGate> FGate;
    TTMSMQTTSession FSession;
    TTMSMQTTConnection FConnection;
    // The library's own thread; a derived client that runs threads of its own leaves it unset.
    std::unique_ptr<TTMSMQTTCommThread> FCommThread;
};
