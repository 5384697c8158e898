// The station's link to the server: a 24-state connection and login machine driven by the
// host's 100 ms tick, the message envelope of every outbound event, and the inbound queue with
// its dispatch to virtual handlers that derived clients override.
//
// Threads: the tick, the MQTT events and every host call run on the UI thread. PostEvent may
// run on any thread: only the outbound queue is shared, under its own lock, and the client
// never logs or publishes while holding it.
#pragma once

#include "BREL.ADDONS.QOR.System.h"
#include "BREL.ADDONS.QOR.Types.h"
#include "QOR.h"
#include "_QOR.Client.Disposal.h"
#include "_QOR.Client.Mqtt.h"
#include "_QOR.Client.Types.h"
#include "_QOR.JSON.h"
#include "rtl/DateUtils.h"

#include <QMap>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TQorClient;

// The details of the one STATE_DISCONNECTED report made when no broker host is configured.
inline constexpr const char NO_BROKER_DETAILS[]
    = "No MQTT broker host given: set \"broker\" (host:port) in the [server] section of "
      "ostrel.config";

using TQorClientStateChangeEvent
    = std::function<void(TQorClient *ASender, TQorClientState AState, const QString &ADetails)>;
using TQorClientLogEvent = std::function<void(TQorClient *ASender, const QString &AMessage)>;

// The applications of the logged-in user with their screen types; names compare exactly.
using TQorUserApps = QMap<QString, TQorScreenTypes>;

// A reply callback: the reply (null when the wait expired) and a flag that is always true.
using TMqttCallback = std::function<void(TJSONObject *AMsg, bool AFlag)>;
struct TMqttCallbackEntry
{
    TMqttCallback Callback;
    TDateTime Expired = 0;
};

// Where the client connects and who it is. None of it has a built-in value.
struct TQorClientConfig
{
    QString BrokerHost;
    uint16_t BrokerPort = 1883;
    // TLS to the broker, with an optional file of extra certificate authorities.
    bool BrokerTLS = false;
    QString BrokerCaFile;
    // The system user's password; never logged.
    QString SystemPassword;
    // The machine's unique id in the groups 8-4-4-4-12.
    QString MachineID;
    // Builds every MQTT object; empty: the station's MQTT client.
    TQorMqttFactory MqttFactory;
    // The time of the MQTT client ids and of the reply callbacks' expiry.
    TClock Clock;
};

// The configuration of the station: the "server" settings of OSTREL_IO and this machine's id.
// Raises EQorError while OSTREL_IO is not built.
TQorClientConfig StationClientConfig();

class TQorClient : public TQorInterfacedObject, public IQorIO
{
public:
    // ADeviceName empty: the machine's name.
    explicit TQorClient(const QString &ADeviceName = QString());
    TQorClient(const QString &ADeviceName, TQorClientConfig AConfig);
    ~TQorClient() override;

    // Host operations (UI thread).
    void Start();
    void ProcessState();
    // Both texts empty logs out; exactly one empty raises EQorError "Invalid credentials".
    void Login(const QString &AUserName, const QString &APassword);
    void Logout();
    virtual void SelectApp(const QString &AAppID);

    // IQorIO.
    void SendEvent(const QString &AEventID, const QString &AObjectID, const TQorPairs &AHeader,
        const TQorPairs &AProperties, const TQorPairs &AParameters,
        const TQorPairs &ATags) override;
    void PostEvent(const QString &AEventID, const QString &AObjectID, const TQorPairs &AHeader,
        const TQorPairs &AProperties, const TQorPairs &AParameters,
        const TQorPairs &ATags) override;

    virtual void PostEvent(const QString &AEventID, TJSONObject &AJSON);
    virtual void SendEvent(const QString &AEventID, TJSONObject &AJSON);
    virtual void SendEvent(const QString &AEventID, const TQorPairs &AParameters);
    virtual void SendEventEx(
        const QString &ATopic, const QString &AEventID, const TQorPairs &AParameters);
    // Queues {"command": ACommandName} without envelope (ATopic is not used).
    void SendCommand(const QString &ATopic, const QString &ACommandName);
    virtual void DoAppRefresh();

    // Properties.
    const QString &DeviceID() const { return FDeviceID; }
    const QString &DeviceName() const { return FDeviceName; }
    const QString &SessionID() const { return FSessionID; }
    const QString &SystemHost() const { return FSystemHost; }
    const QString &UserHost() const { return FUserHost; }
    const QString &UserName() const { return FUserName; }
    const QString &AppID() const { return FAppID; }
    bool AutoConnect() const { return FAutoConnect; }
    bool AutoLogin() const { return FAutoLogin; }
    bool AutoStart() const { return FAutoStart; }
    bool SynchronousEvents() const { return FSynchronousEvents; }
    const TQorUserApps &UserApps() const { return FUserApps; }
    // The tags of the UI message being handled; null outside its handling.
    const TQorTags *Tags() const { return FTags.get(); }
    IQorMqttLink *MQTT() const { return FMqtt.get(); }
    QString ClientID() const { return GetClientID(); }
    TQorClientState ClientState() const { return TQorClientState(FClientState.load()); }
    bool Connected() const { return ClientState() > STATE_SYSTEM_SUBSCRIBED; }
    // The broker connection was lost and no connection has been made since.
    bool LinkLost() const { return FLinkLost; }
    bool IsIdle() const;
    bool IsBusy() const { return !IsIdle(); }
    int32_t StateElapsed() const { return FStateElapsed; }

    void SetOnStateChange(TQorClientStateChangeEvent AEvent) { FOnStateChange = std::move(AEvent); }
    void SetOnLog(TQorClientLogEvent AEvent) { FOnLog = std::move(AEvent); }
    // Asked before a log line is built: false when the host's log event would drop it. Without
    // one, every line goes to the log event.
    void SetLogWanted(std::function<bool()> AWanted) { FLogWanted = std::move(AWanted); }
    bool LogWanted() const { return FOnLog && (!FLogWanted || FLogWanted()); }

    // The MQTT object: released (unsubscribed by the caller first), or rebuilt.
    void mqtt_release();
    void mqtt_reset();

    // The number of queued envelopes (any thread).
    int OutBufferCount() const;
    int InBufferCount() const { return static_cast<int>(FInBuffer.size()); }

protected:
    virtual QString GetClientID() const;
    virtual TQorMessageType MessageType(TJSONObject &AMsg, TQorMessageVersion AVer);

    // Hooks, empty here.
    virtual void HandleCommandMessage(const QString &ACommand);
    virtual void HandleCustomMessage(TJSONObject &AData);
    virtual void HandleDisplayMessage(const QString &AMessage);
    virtual void HandleErrorMessage(const QString &AError);
    virtual void HandleLoginResponse(bool ASucceeded, const TQorUserApps *AUserApps);
    virtual void HandleLoginUpdate(const TQorUserApps &AUserApps);
    virtual void HandleObjectMessage(const QString &AObjectName, const QString &AObjectType,
        const QString &ASourceDeviceId, TJSONObject *AProperties, TJSONObject &ASourceMsg);
    virtual void HandleStatus(const QString &AType, const QString &AText, bool AVisible);
    virtual void HandleUiMessage(
        const QString &ASessionID, bool AReset, TJSONObject *AForms, TJSONObject *AObjects);
    virtual void HandleDataInit(const QString &ADataset, TJSONObject *AFields, TJSONObject *AData);
    virtual void HandleDataSet(
        const QString &ADataset, TDateTime ACdtTo, TJSONObject *AFields, TJSONObject *AData);
    virtual void HandleDataUpdate(const QString &ADataset, TDateTime ACdtFrom, TDateTime ACdtTo,
        TJSONObject *AUpdates, TJSONObject *ADeletes);

    // Inbound handling (each result is whether the message was handled).
    virtual bool ProcessCallbackMessage(TJSONObject &AMsg);
    virtual bool ProcessError(TJSONObject &AMsg);
    virtual bool ProcessErrorDispMessage(TJSONObject &AMsg);
    virtual bool ProcessObject(TJSONObject &AMsg);
    virtual bool ProcessCommand(TJSONObject &AMsg, TQorMessageVersion AVer);
    virtual bool ProcessLoginResponse(TJSONObject &AMsg, TQorMessageVersion AVer);
    virtual bool ProcessLoginUpdate(TJSONObject &AMsg, TQorMessageVersion AVer);
    virtual bool ProcessStatus(TJSONObject &AMsg, TQorMessageVersion AVer);
    virtual bool ProcessUiMessage(TJSONObject &AMsg, bool AReset, TQorMessageVersion AVer);
    virtual bool ProcessUiLayout(TJSONObject &AMsg, TQorMessageVersion AVer);
    virtual bool ProcessUiUpdate(TJSONObject &AMsg, TQorMessageVersion AVer);
    virtual bool ProcessDataInit(TJSONObject &AMsg, TQorMessageVersion AVer);
    virtual bool ProcessDataSet(TJSONObject &AMsg, TQorMessageVersion AVer);
    virtual bool ProcessDataUpdate(TJSONObject &AMsg, TQorMessageVersion AVer);

    // Called after every stored change of the state.
    virtual void AfterStateChange();
    // The "ClientType" of every envelope; empty here.
    virtual QString ClientType() const;
    // Stamps the envelope: "ver", "event", "deviceId", "clientId", "ClientType".
    virtual void PreprocessEvent(const QString &AEventID, TJSONObject &AJSON) const;
    // Sees each inbound message as it is queued, with its topic.
    virtual void PreprocessMessage(const QString &ATopic, TJSONObject &AJSON);

    // The connection steps of the tick.
    virtual void DoAppSubscribe(const QString &AAppID);
    virtual void DoAppUnsubscribe(const QString &AAppID);
    virtual void DoClientActivate();
    virtual void DoClientConnect();
    virtual void DoClientVerify();
    virtual void DoSystemConnect();
    virtual void DoSystemSubscribe();
    // The last level of the application topic: "#" here.
    virtual QString GetUserTopic() const;

    // Fills AJSON with the object id, header pairs, properties, parameters and tags.
    void CompileEvent(TJSONObject &AJSON, const QString &AObjectID, const TQorPairs &AHeader,
        const TQorPairs &AProperties, const TQorPairs &AParameters, const TQorPairs &ATags) const;
    void AddToOutBuffer(const TJSONObject &AJSON);
    void PackAndSendOutBuffer();
    void ProcessMQTTMessages();

    void SetClientState(TQorClientState AValue);
    bool ShiftClientState(TQorClientState AOldValue, TQorClientState ANewValue);
    void ReportState(TQorClientState AState, const QString &ADetails);
    void Log(const QString &AMessage);
    template<typename... A>
    void Log(const QString &APattern, const A &...AArgs)
    {
        if (LogWanted())
            Log(Format(APattern, AArgs...));
    }
    void LogEx(const QString &AMessage);

    // Sets FUserApps from an "AppScreens" list; a nil list empties it. An unknown screen type
    // refuses the whole list (EQorError "Invalid screen type: ...", the map left as it was).
    void SetAppList(const TJSONObject *AData);

    // The MQTT operations.
    void mqtt_connect(
        const QString &AHost, const QString &AUser, const QString &APass, bool AKeepAlive);
    void mqtt_subscribe(const QString &AApp, const QString &ATopic);
    void mqtt_unsubscribe(const QString &AApp, const QString &ATopic);
    void mqtt_publish_json(const TJSONObject &AJSON);
    void mqtt_publish_json(const QString &ATopic, const TJSONObject &AJSON);
    void mqtt_publish_str(const QString &ATopic, const QString &AData);
    void mqtt_publish_str(const QString &AData);

    // Derived clients and tests may wait for a reply by its "messageId" tag.
    void AddCallback(const QString &AMessageID, TMqttCallback ACallback, TDateTime AExpired);
    void CallbackTimerProc();

    // The message being handled by the queue loop; null between messages.
    TJSONObject *RawMessageData() const { return FRawMessageData; }

    // A handler that returns before its message is done (a large dataset filled in slices)
    // calls HoldMessage: the message stays at the head of the queue and the messages after it
    // wait. ResumeMessage is then called on the next turns of the event loop, and first by the
    // tick's queue handling, until it returns true; its errors are logged as the message's.
    void HoldMessage() { FHeld = true; }
    bool MessageHeld() const { return FHeld; }
    virtual bool ResumeMessage();

    static TQorMessageVersion MessageVersion(const TJSONObject &AMsg);
    static void GuardQMXVersion(TQorMessageVersion AVer, TQorMessageVersion AMinAllowed);
    static bool ValidateQMXVersion(TQorMessageVersion AVer);

private:
    // The tick's working copy of the state; stored once, at the end of the tick.
    struct TTick
    {
        TQorClientState OldState = STATE_NULL;
        TQorClientState CurrentState = STATE_NULL;
    };

    void Init(const QString &ADeviceName);
    bool BeginUpdateState();
    void EndUpdateState();
    void Exec(const std::function<void()> &AProcedure);
    void RunTickSteps(TTick &ATick);
    void SetCurrentState(TTick &ATick, TQorClientState AState, int32_t ACounter);
    // The state machine's lines: "~~~ STATE MACHINE @ <state>: <message>".
    void TickLog(const TTick &ATick, const QString &AMessage);
    template<typename... A>
    void TickLog(const TTick &ATick, const QString &APattern, const A &...AArgs)
    {
        Log(TickPrefix(ATick) + QLatin1Char(' ') + Format(APattern, AArgs...));
    }
    static QString TickPrefix(const TTick &ATick);
    void CommitState(TQorClientState AOldState, TQorClientState ACurrentState);
    void StoreState(TQorClientState AValue);

    // MQTT events.
    void MqttConnectedStatusChanged(bool AConnected, TTMSMQTTConnectionStatus AStatus);
    struct TPreparedPublication;
    // Runs on the link's reading thread (no member is touched there).
    static std::shared_ptr<void> PreparePublication(const QByteArray &APayload, bool ARetained);
    // APrepared, when the link prepared the publication, holds the head of its text (what a log
    // line shows of it) and its parsed tree.
    void MqttPublishReceived(uint16_t APacketID, const QString &ATopic, const QByteArray &APayload,
        TPreparedPublication *APrepared = nullptr);
    void MqttSubscriptionAcknowledged(
        uint16_t APacketID, const QList<TTMSMQTTSubscription> &ASubscriptions);
    void MqttUnSubscribeAcknowledged(uint16_t APacketID);
    void MqttRawPacketReceived(const TTMSMQTTPacket &APacket);
    void MqttRawPacketSent(const TTMSMQTTPacket &APacket);
    void MqttLoggerLogEx(const QString &AMessage, const TMQTTLogException *AException);
    // AHead is the start of the payload's text, as much as a log line shows of it.
    void ReceivePublication(const QString &ATopic, const QString &AHead, const QByteArray &APayload,
        TPreparedPublication *APrepared);
    // Queues a just-parsed message, which the queue takes over; ABytes is the size of the
    // payload when the message came alone.
    void EnqueueMessage(
        const QString &ATopic, std::unique_ptr<TJSONObject> AJSON, qsizetype ABytes = -1);
    // The compact JSON of the message being handled, cut as log lines show payloads.
    QString LoggedMessage(const TJSONObject &AMsg) const;
    void ProcessQueuedMessage(TJSONObject &AMsg);
    // Handles or resumes the message at the head of the queue and drops it once done; false
    // while it is held.
    bool HandleHeadMessage();
    // The held message's turn of the event loop (outside a tick only).
    void ResumeHeldMessage();
    bool DispatchMessage(TQorMessageType ATyp, TJSONObject &AMsg, TQorMessageVersion AVer);
    void RefuseUserConnection(TTMSMQTTConnectionStatus AStatus);

    // Publishes without the publication log line (the login request).
    void PublishQuietly(const QString &ATopic, const QByteArray &AData);
    void Publish(const QString &ATopic, const QString &AData);
    void Publish(const QString &ATopic, const QByteArray &AData);
    // Takes every queued envelope out, under the queue's lock.
    std::deque<std::unique_ptr<TJSONObject>> TakeOutBuffer();
    void RequeueAtHead(std::deque<std::unique_ptr<TJSONObject>> ABatch);

    QString FDeviceID;
    QString FDeviceName;
    QString FSessionID;
    QString FSystemHost;
    QString FUserHost;
    QString FUserName;
    QString FUserPass;
    QString FAppID;
    QString FLastAppID;
    std::atomic<int32_t> FClientState {STATE_NULL};
    int32_t FStateElapsed = -1;
    bool FAutoConnect = true;
    // The missing broker setting was logged and reported; the machine waits without retrying.
    bool FNoBrokerReported = false;
    bool FLinkLost = false;
    bool FAutoLogin = true;
    bool FAutoStart = true;
    bool FSynchronousEvents = false;
    std::unique_ptr<IQorMqttLink> FMqtt;
    std::unique_ptr<TTMSMQTTLogger> FLogger;
    bool FDroppingPacket = false;
    TQorClientLogEvent FOnLog;
    std::function<bool()> FLogWanted;
    TQorClientStateChangeEvent FOnStateChange;
    TQorUserApps FUserApps;
    // A queued message with the size of the payload it came as alone (-1 for an item of a
    // list): its trace line shows that size, and a large one is freed off the UI thread.
    struct TInMessage
    {
        std::unique_ptr<TJSONObject> Json;
        qsizetype Bytes = -1;
    };
    std::deque<TInMessage> FInBuffer;
    std::unique_ptr<TQorDisposer> FDisposer;
    qsizetype FRawMessageBytes = -1;
    std::deque<std::unique_ptr<TJSONObject>> FOutBuffer;
    mutable std::mutex FOutBufferLock;
    std::map<QString, TMqttCallbackEntry> FCallbackQueue;
    std::unique_ptr<QObject> FContext;
    QTimer *FCallbackTimer = nullptr;
    // Fires on the next turn of the event loop while a message is held.
    QTimer *FResumeTimer = nullptr;
    bool FHeld = false;
    bool FCallbackMutex = false;
    TJSONObject *FRawMessageData = nullptr;
    std::recursive_mutex FStateGuard;
    std::atomic<int32_t> FUpdatingState {0};
    std::unique_ptr<TQorTags> FTags;

    TQorClientConfig FConfig;
};
