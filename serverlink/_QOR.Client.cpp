/*
 * Takes the station from no connection to a running application, one tick at a time. ProcessState
 * copies the stored state, lets RunTickSteps carry the copy forward and commits it at the end. The
 * steps send MQTT requests, and the event handlers installed by mqtt_reset move the stored state
 * on when the broker answers. FStateElapsed limits how long an answer may take; when it runs out
 * the machine goes to STATE_ABORT, which builds a new link and starts over. The system user
 * connects first to send the login request, then that link is replaced by one under the person's
 * own name. Ticks have no effect until Start is called.
 */
#include "_QOR.Client.h"
#include "_QOR.Client.Internal.h"

#include "BREL.Aux.h"
#include "DAX.SysUtils.h"
#include "Ostrel.Environment.h"
#include "Ostrel.IO.h"
#include "Zel.Logging.Net.h"
#include "Zel.Logging.h"
#include "device/DeviceInfo.h"

#include <QCoreApplication>
#include <QThread>

#include <optional>

namespace {

// A waiting state gives up after this many ticks (5 s at the host's 100 ms).
constexpr int32_t WAIT_TICKS = 50;
// Works because ProcessState counts down only values above zero and RunTickSteps reacts only to
// exactly zero, so -1 stays put.
constexpr int32_t NO_TIMEOUT = -1;
// Needs the 64-bit type: an unsigned 32-bit integer ends at 4294967295.
constexpr int64_t SESSION_ID_LIMIT = 8000000000;

} // namespace

// MqttFactory and Clock stay empty here; the constructor that takes the configuration fills them
// in.
TQorClientConfig StationClientConfig()
{
    if (!OSTREL_IO)
        RaiseQorError("The station's folders are not set up");
    const TServerSettings &server = OSTREL_IO->Server();
    TQorClientConfig config;
    config.BrokerHost = server.BrokerHost;
    config.BrokerPort = server.BrokerPort;
    config.BrokerTLS = server.BrokerTLS;
    config.BrokerCaFile = server.BrokerCaFile;
    config.SystemPassword = server.SystemPassword;
    config.MachineID = MachineUniqueId(OSTREL_IO->DeviceIdFile());
    return config;
}

// ---------------------------------------------------------------------------------------------
// Creation

TQorClient::TQorClient(const QString &ADeviceName)
    : TQorClient(ADeviceName, StationClientConfig())
{ }

TQorClient::TQorClient(const QString &ADeviceName, TQorClientConfig AConfig)
    : FConfig(std::move(AConfig))
{
    // Both defaults must be in place before Init, whose mqtt_reset calls the factory and reads the
    // clock for the MQTT client id.
    if (!FConfig.Clock)
        FConfig.Clock = SystemClock();
    if (!FConfig.MqttFactory)
        FConfig.MqttFactory = CreateStationMqttLink;
    Init(ADeviceName);
}

// The order matters: mqtt_reset at the end uses FDeviceID for the client id and FContext as the
// receiver of the logger's lines, so both are set before it.
void TQorClient::Init(const QString &ADeviceName)
{
    FDeviceID = DeviceIDOf(FConfig.MachineID);
    FDeviceName = ADeviceName.isEmpty() ? MachineName() : ADeviceName;
    FSessionID = GenerateSID(SESSION_ID_LIMIT);

    // Receiver of both timers and of the queued log lines. Qt drops pending calls when their
    // receiver dies, so deleting this one object cuts off callbacks that captured this.
    FContext = std::make_unique<QObject>();
    FCallbackTimer = new QTimer(FContext.get());
    FCallbackTimer->setInterval(1000);
    QObject::connect(FCallbackTimer, &QTimer::timeout, FContext.get(), [this] {
        // An exception must not leave a slot and enter Qt's event loop, so both timer handlers log
        // it and end here.
        try {
            CallbackTimerProc();
        } catch (const std::exception &e) {
            __err("Error %s expiring reply callbacks: %s", ExceptionClass(e), ExceptionMessage(e));
        }
    });
    FCallbackTimer->start();
    FResumeTimer = new QTimer(FContext.get());
    FResumeTimer->setSingleShot(true);
    // An interval of 0 fires on the next turn of the event loop. The timer is created stopped.
    FResumeTimer->setInterval(0);
    QObject::connect(FResumeTimer, &QTimer::timeout, FContext.get(), [this] {
        try {
            ResumeHeldMessage();
        } catch (const std::exception &e) {
            __err("Error %s processing message: %s", ExceptionClass(e), ExceptionMessage(e));
        }
    });

    mqtt_reset();
    FSystemHost = FConfig.BrokerHost;
    FUserHost = FConfig.BrokerHost;
}

// The link goes first because it holds a plain pointer to FLogger and handlers that captured this.
// FContext follows, and the logger is freed once no link can write to it.
TQorClient::~TQorClient()
{
    mqtt_release();
    FContext.reset(); // the timer and every hand-over still pending go with it
    FLogger.reset();
}

// ---------------------------------------------------------------------------------------------
// Host operations

void TQorClient::Start()
{
    // A second call does nothing. STATE_ABORT is the entry point because its step prepares a fresh
    // link and leads on to STATE_DISCONNECTED in the next tick.
    if (ClientState() == STATE_NULL)
        SetClientState(STATE_ABORT);
}

// Stores the credentials; the tick does the work. In STATE_SYSTEM_READY the next tick finds them
// and logs in, while a login that is already under way or complete is dropped through STATE_ABORT,
// so that the machine returns to the system user first. The comparison relies on the order of the
// state values.
void TQorClient::Login(const QString &AUserName, const QString &APassword)
{
    QOR_ASSERT(FAutoLogin && "Manual login is not implemented yet");
    if (AUserName.isEmpty() != APassword.isEmpty())
        RaiseQorError("Invalid credentials");
    // The name becomes a level of every topic of the user.
    if (!IsTopicLevel(AUserName))
        RaiseQorError("Invalid user name: %s", {AUserName});
    FUserName = AUserName;
    FUserPass = APassword;
    if (ClientState() >= STATE_CLIENT_BOOT)
        SetClientState(STATE_ABORT);
}

void TQorClient::Logout()
{
    // Without this the next user to log in would be taken straight into the previous user's
    // application, since STATE_CLIENT_READY starts whatever FAppID names.
    FAppID.clear();
    Login(QString(), QString());
}

// Before an application is started the id is only stored, and the step of STATE_CLIENT_READY picks
// it up. Later the machine goes back to STATE_APP_BOOT, which first drops the subscription of the
// old application. An empty id ends in STATE_CLIENT_READY with no application subscribed.
void TQorClient::SelectApp(const QString &AAppID)
{
    FAppID = AAppID;
    if (ClientState() > STATE_APP_BOOT)
        SetClientState(STATE_APP_BOOT);
}

// True in the resting states, where the machine has no request to the broker outstanding.
// STATE_NULL is not among them, so a client that was not started counts as busy.
bool TQorClient::IsIdle() const
{
    switch (ClientState()) {
    case STATE_DISCONNECTED:
    case STATE_SYSTEM_READY:
    case STATE_CLIENT_READY:
    case STATE_APP_READY:
        return true;
    default:
        return false;
    }
}

// Not the id given to the broker: mqtt_reset builds that one from the device id and the time.
QString TQorClient::GetClientID() const
{
    return FDeviceName + QLatin1Char('-') + FSessionID;
}

// ---------------------------------------------------------------------------------------------
// State

void TQorClient::SetClientState(TQorClientState AValue)
{
    {
        // The mutex is recursive because a tick already holds it when CommitState, or a host
        // callback on the same thread, comes through here.
        std::lock_guard guard(FStateGuard);
        FClientState.exchange(AValue);
    }
    AfterStateChange();
}

void TQorClient::StoreState(TQorClientState AValue)
{
    SetClientState(AValue);
}

// Changes the state only if it is still AOldValue, in one atomic step. The event handlers use it
// so that a late answer, for a wait that has already expired, changes nothing.
bool TQorClient::ShiftClientState(TQorClientState AOldValue, TQorClientState ANewValue)
{
    int32_t expected = AOldValue;
    return FClientState.compare_exchange_strong(expected, ANewValue);
}

// Claims the tick: only the caller that turns 0 into 1 may proceed, so a tick started from within
// a running one returns at once. The recursive mutex alone would let the same thread in again.
bool TQorClient::BeginUpdateState()
{
    int32_t expected = 0;
    return FUpdatingState.compare_exchange_strong(expected, 1);
}

void TQorClient::EndUpdateState()
{
    FUpdatingState.store(0);
}

void TQorClient::AfterStateChange() { }

void TQorClient::ReportState(TQorClientState AState, const QString &ADetails)
{
    if (FOnStateChange)
        Exec([&] { FOnStateChange(this, AState, ADetails); });
}

// With FSynchronousEvents set, a call from another thread waits until the UI thread has run the
// procedure. The caller must then hold no lock the UI thread may want, or both wait for ever.
void TQorClient::Exec(const std::function<void()> &AProcedure)
{
    try {
        QCoreApplication *app = QCoreApplication::instance();
        if (FSynchronousEvents && app && QThread::currentThread() != app->thread())
            QMetaObject::invokeMethod(app, AProcedure, Qt::BlockingQueuedConnection);
        else
            AProcedure();
    } catch (...) {
        // What a host callback raises stays with it.
    }
}

void TQorClient::Log(const QString &AMessage)
{
    if (!LogWanted())
        return;
    if (TRACE_OPTIONS.Contains(Trace_Client_State))
        LogEx(Format("[%s] %s", TQorClientState_::GetName(ClientState()), AMessage));
    else
        LogEx(AMessage);
}

// Asks only for a log event, not for LogWanted, so direct callers also pass lines that Log would
// hold back.
void TQorClient::LogEx(const QString &AMessage)
{
    if (FOnLog)
        Exec([&] { FOnLog(this, AMessage); });
}

// ---------------------------------------------------------------------------------------------
// The tick

QString TQorClient::TickPrefix(const TTick &ATick)
{
    return Format("~~~ STATE MACHINE @ %s", TQorClientState_::GetDescription(ATick.CurrentState));
}

void TQorClient::TickLog(const TTick &ATick, const QString &AMessage)
{
    if (AMessage.isEmpty())
        Log(TickPrefix(ATick) + QLatin1String(" ~~~"));
    else
        Log(TickPrefix(ATick) + QLatin1String(": ") + AMessage);
}

// Changes the tick's copy of the state, but the counter itself at once. The stored state stays the
// old one until CommitState, so an answer delivered while a step is still running would not match
// the waiting state its handler looks for.
void TQorClient::SetCurrentState(TTick &ATick, TQorClientState AState, int32_t ACounter)
{
    ATick.CurrentState = AState;
    FStateElapsed = ACounter;
}

void TQorClient::ProcessState()
{
    if (!BeginUpdateState())
        return;
    {
        std::lock_guard guard(FStateGuard);
        TTick tick;
        tick.OldState = ClientState();
        tick.CurrentState = tick.OldState;
        // A wait set to 50 in one tick reads 49 in the next and reaches 0 in the fiftieth, where
        // RunTickSteps treats it as expired.
        if (FStateElapsed > 0)
            --FStateElapsed;
        try {
            RunTickSteps(tick);
        } catch (const std::exception &e) {
            TickLog(tick, QStringLiteral("ERROR: ") + ExceptionMessage(e));
            // Replaces whatever the steps had reached, so a failed step restarts the connection.
            // If the tick began in STATE_ABORT nothing is stored, and the next tick tries the
            // abort again.
            tick.CurrentState = STATE_ABORT;
        } catch (...) {
            TickLog(tick, QStringLiteral("ERROR: unknown exception"));
            tick.CurrentState = STATE_ABORT;
        }
        CommitState(tick.OldState, tick.CurrentState);
    }
    EndUpdateState();
}

void TQorClient::CommitState(TQorClientState AOldState, TQorClientState ACurrentState)
{
    // A state that an event handler stored while the tick ran wins over the tick's own.
    if (ACurrentState != AOldState && ClientState() == AOldState)
        StoreState(ACurrentState);
}

// The blocks stand in the order of the machine, so one tick can pass through several. From
// STATE_ABORT, with a broker host and FAutoConnect set, a single tick goes through
// STATE_DISCONNECTED and STATE_SYSTEM_BOOT to STATE_SYSTEM_CONNECTING and calls Connect. A block
// that sets a state handled further up takes effect in the next tick.
void TQorClient::RunTickSteps(TTick &ATick)
{
    if (FStateElapsed == 0) {
        TickLog(ATick, QStringLiteral("WAIT_EXPIRED"));
        if (ATick.CurrentState == STATE_RESTORING)
            ATick.CurrentState = STATE_DISCONNECTED;
        else if (ATick.CurrentState == STATE_CLIENT_READY)
            ATick.CurrentState = STATE_CLIENT_BOOT;
        else
            ATick.CurrentState = STATE_ABORT;
    }

    if (ATick.CurrentState == STATE_ABORT) {
        TickLog(ATick, QString());
        mqtt_reset();
        SetCurrentState(ATick, STATE_DISCONNECTED, WAIT_TICKS);
    }
    // STATE_ABORT is the one step that can run without a link, because it builds one. The steps
    // below use FMqtt unchecked, so after mqtt_release they must not be reached.
    if (!FMqtt)
        return;

    // The abort step has just set a wait of 50 ticks. Left running, it would expire and rebuild
    // the link every 5 s with nowhere to connect, hence NO_TIMEOUT. A host of blanks counts as
    // none.
    if (ATick.CurrentState == STATE_DISCONNECTED && FSystemHost.trimmed().isEmpty()) {
        // Nothing to connect to: said once, then the machine waits instead of retrying.
        SetCurrentState(ATick, STATE_DISCONNECTED, NO_TIMEOUT);
        if (!FNoBrokerReported) {
            FNoBrokerReported = true;
            TickLog(ATick, QStringLiteral("ERROR: No MQTT broker host given"));
            ReportState(STATE_DISCONNECTED, QString::fromLatin1(NO_BROKER_DETAILS));
        }
        return;
    }
    if (ATick.CurrentState == STATE_DISCONNECTED) {
        TickLog(ATick, QStringLiteral("Waiting for STATE_SYSTEM_BOOT..."));
        if (FAutoConnect)
            SetCurrentState(ATick, STATE_SYSTEM_BOOT, WAIT_TICKS);
    }
    if (ATick.CurrentState == STATE_SYSTEM_BOOT) {
        SetCurrentState(ATick, STATE_SYSTEM_CONNECTING, WAIT_TICKS);
        TickLog(ATick, "Connecting %s @ %s...", SYSTEM_USER, FSystemHost);
        DoSystemConnect();
    }
    if (ATick.CurrentState == STATE_SYSTEM_CONNECTED) {
        SetCurrentState(ATick, STATE_SYSTEM_SUBSCRIBING, WAIT_TICKS);
        TickLog(ATick, "Subscribing %s @ %s...", SYSTEM_USER, FDeviceID);
        DoSystemSubscribe();
    }
    if (ATick.CurrentState == STATE_SYSTEM_SUBSCRIBED) {
        SetCurrentState(ATick, STATE_SYSTEM_READY, NO_TIMEOUT);
        TickLog(ATick,
            QStringLiteral(
                "Phase 1 completed, system is active. Waiting for STATE_CLIENT_CONNECT..."));
        // A host that calls Login from this report is served in the same tick, because the next
        // block reads the credentials afterwards.
        ReportState(STATE_SYSTEM_READY, QStringLiteral("System is active"));
    }
    // Rests here without time-out until both name and password are present. Refused or logged-out
    // credentials are empty, which keeps the machine from logging in again by itself.
    if (ATick.CurrentState == STATE_SYSTEM_READY) {
        if (FAutoLogin && !FUserName.isEmpty() && !FUserPass.isEmpty())
            ATick.CurrentState = STATE_CLIENT_BOOT;
    }
    if (ATick.CurrentState == STATE_CLIENT_BOOT) {
        SetCurrentState(ATick, STATE_CLIENT_VERIFYING, WAIT_TICKS);
        TickLog(ATick, "Logging in %s...", FUserName);
        DoClientVerify();
    }
    if (ATick.CurrentState == STATE_CLIENT_VERIFIED) {
        SetCurrentState(ATick, STATE_CLIENT_CONNECTING, WAIT_TICKS);
        TickLog(ATick, "Connecting %s @ %s...", FUserName, FUserHost);
        DoClientConnect();
    }
    if (ATick.CurrentState == STATE_CLIENT_CONNECTED) {
        SetCurrentState(ATick, STATE_CLIENT_READY, NO_TIMEOUT);
        TickLog(ATick,
            QStringLiteral(
                "Phase 2 completed, user is connected. Waiting for STATE_APP_CONNECT..."));
        // If the host calls SelectApp from this report, the next block already sees the new FAppID
        // and starts the application in this tick.
        ReportState(STATE_CLIENT_READY, QStringLiteral("User is logged in"));
        DoClientActivate();
    }
    if (ATick.CurrentState == STATE_CLIENT_READY) {
        if (FAutoStart && !FAppID.isEmpty())
            ATick.CurrentState = STATE_APP_BOOT;
    }
    if (ATick.CurrentState == STATE_APP_BOOT) {
        TickLog(ATick, QStringLiteral("Starting application..."));
        // FLastAppID outlives the link, so the first start after a reconnect also takes this
        // branch. The MQTT standard has the broker acknowledge an unsubscribe that matches
        // nothing, so the wait still ends.
        if (!FLastAppID.isEmpty()) {
            TickLog(ATick, "Unsubscribing %s to %s", FMqtt->UserName(),
                mqtt_client_topic(FUserName, FLastAppID, QStringLiteral("#")));
            SetCurrentState(ATick, STATE_APP_RESETTING, WAIT_TICKS);
            DoAppUnsubscribe(FLastAppID);
        } else {
            ATick.CurrentState = STATE_APP_RESET;
        }
    }
    // Reached by the broker's acknowledgement or directly when nothing was subscribed. Switching
    // from A to B runs: unsubscribe A, STATE_APP_RESETTING, acknowledgement, this step, subscribe
    // B, STATE_APP_SUBSCRIBING.
    if (ATick.CurrentState == STATE_APP_RESET) {
        FLastAppID.clear();
        if (!FAppID.isEmpty()) {
            SetCurrentState(ATick, STATE_APP_SUBSCRIBING, WAIT_TICKS);
            const QString level = GetUserTopic();
            TickLog(ATick, "Subscribing %s to %s", FMqtt->UserName(),
                mqtt_client_topic(FUserName, FAppID, level));
            DoAppSubscribe(FAppID);
        } else {
            ATick.CurrentState = STATE_CLIENT_READY;
        }
    }
    if (ATick.CurrentState == STATE_APP_SUBSCRIBED) {
        SetCurrentState(ATick, STATE_APP_READY, NO_TIMEOUT);
        TickLog(ATick, QStringLiteral("Ostrel is active and running."));
        ReportState(STATE_APP_READY, QStringLiteral("Ready"));
        DoAppRefresh();
    }
    if (ATick.CurrentState == STATE_APP_READY) {
        // Inbound messages come first, so events queued while handling them leave in the same
        // tick. In earlier states the tick leaves the outbound queue alone, and envelopes wait in
        // it.
        ProcessMQTTMessages();
        if (OutBufferCount() > 0)
            PackAndSendOutBuffer();
    }
    if (ATick.CurrentState == STATE_CLIENT_LOGIN_ERROR) {
        FUserApps.clear();
        // The block for STATE_ABORT lies above, so the new link is made in the next tick.
        SetCurrentState(ATick, STATE_ABORT, WAIT_TICKS);
    }
}

// ---------------------------------------------------------------------------------------------
// Connection steps

void TQorClient::DoSystemConnect()
{
    mqtt_connect(FSystemHost, SYSTEM_USER, FConfig.SystemPassword, false);
}

void TQorClient::DoSystemSubscribe()
{
    mqtt_subscribe(LOGIN_APP, FDeviceID);
}

// The request goes out on the system user's link and carries FDeviceID as requestId, the same id
// DoSystemSubscribe has subscribed to under LOGIN_APP. That subscription must therefore come
// first.
void TQorClient::DoClientVerify()
{
    const QString topic = mqtt_server_topic(FMqtt->UserName(), LOGIN_APP);
    const TQorPairs parameters = {{QStringLiteral("password"), PasswordDigest(FUserPass)},
        {QStringLiteral("requestId"), FDeviceID}, {QStringLiteral("username"), FUserName}};
    TJSONObject json;
    CompileEvent(json, QString(), {}, {}, parameters, {});
    PreprocessEvent(QStringLiteral("Login"), json);
    // The request carries the password's digest: it never reaches a log line.
    PublishQuietly(topic, json.GetJsonUtf8());
}

// The client has one link at a time: resetting ends the system user's connection and its
// subscription before the person connects. The fresh link also makes this step repeatable after a
// lost connection.
void TQorClient::DoClientConnect()
{
    mqtt_reset();
    mqtt_connect(FUserHost, FUserName, FUserPass, true);
}

void TQorClient::DoClientActivate() { }

void TQorClient::DoAppUnsubscribe(const QString &AAppID)
{
    mqtt_unsubscribe(AAppID, GetUserTopic());
}

void TQorClient::DoAppSubscribe(const QString &AAppID)
{
    // Remembered when the request is sent, not when it is acknowledged, so a later STATE_APP_BOOT
    // unsubscribes even if the answer never came.
    FLastAppID = FAppID;
    mqtt_subscribe(AAppID, GetUserTopic());
}

void TQorClient::DoAppRefresh()
{
    SendEvent(QStringLiteral("RequestUi.sy"), TQorPairs());
}

QString TQorClient::GetUserTopic() const
{
    return QStringLiteral("#");
}

// ---------------------------------------------------------------------------------------------
// The MQTT object

void TQorClient::mqtt_reset()
{
    mqtt_release();
    std::unique_ptr<IQorMqttLink> link = FConfig.MqttFactory();
    QOR_ASSERT(link != nullptr);
    // Each event handler keeps its failures: none reaches the library's event delivery.
    const auto guarded = [](const std::function<void()> &AHandler) {
        try {
            AHandler();
        } catch (const std::exception &e) {
            __err("Error %s handling an MQTT event: %s", ExceptionClass(e), ExceptionMessage(e));
        } catch (...) {
            __err("Error handling an MQTT event");
        }
    };
    TQorMqttEvents events;
    events.OnConnectedStatusChanged
        = [this, guarded](bool AConnected, TTMSMQTTConnectionStatus AStatus) {
              guarded([&] { MqttConnectedStatusChanged(AConnected, AStatus); });
          };
    // A static function without this, since it runs on the link's reading thread while the other
    // handlers use the client's members.
    events.OnPublishPrepare = &PreparePublication;
    events.OnPublishReceived
        = [this, guarded](uint16_t APacketID, const QString &ATopic, const QByteArray &APayload,
              const std::shared_ptr<void> &APrepared) {
              guarded([&] {
                  MqttPublishReceived(APacketID, ATopic, APayload,
                      static_cast<TPreparedPublication *>(APrepared.get()));
              });
          };
    events.OnSubscriptionAcknowledged
        = [this, guarded](uint16_t APacketID, const QList<TTMSMQTTSubscription> &ASubscriptions) {
              guarded([&] { MqttSubscriptionAcknowledged(APacketID, ASubscriptions); });
          };
    events.OnUnSubscribeAcknowledged = [this, guarded](uint16_t APacketID) {
        guarded([&] { MqttUnSubscribeAcknowledged(APacketID); });
    };
    events.OnRawPacketReceived = [this, guarded](const TTMSMQTTPacket &APacket) {
        guarded([&] { MqttRawPacketReceived(APacket); });
    };
    events.OnRawPacketSent = [this, guarded](const TTMSMQTTPacket &APacket) {
        guarded([&] { MqttRawPacketSent(APacket); });
    };
    link->SetEvents(std::move(events));
    // A broker closes the older connection when a second one arrives with the same client id, so
    // the time is added to tell links apart. At 09:05:07.042 the suffix is 090507-042.
    link->SetClientID(FDeviceID + FormatDateTime(QStringLiteral("hhnnss-zzz"), FConfig.Clock()));

    // Made once and kept over later resets; each new link is only pointed at it.
    if (!FLogger) {
        FLogger = std::make_unique<TTMSMQTTLogger>();
        // The logger writes on the library's threads; its lines are handed to the UI thread.
        QObject *context = FContext.get();
        FLogger->SetOnLogEx([this, context](TTMSMQTTLogger *, TTMSMQTTLogLevel,
                                const QString &AMessage, const TMQTTLogException *AException) {
            if (!TRACE_OPTIONS.Contains(Trace_MQTT_Log))
                return;
            // The exception is copied because the queued call runs after the logger's handler has
            // returned, when the pointer may no longer be valid.
            std::optional<TMQTTLogException> info;
            if (AException)
                info = *AException;
            QMetaObject::invokeMethod(
                context,
                [this, AMessage, info] { MqttLoggerLogEx(AMessage, info ? &*info : nullptr); },
                Qt::QueuedConnection);
        });
    }
    link->SetLogger(FLogger.get());
    FMqtt = std::move(link);
}

// Does nothing without a link. Failures while detaching or disconnecting are swallowed, so the
// link is destroyed in any case.
void TQorClient::mqtt_release()
{
    if (!FMqtt)
        return;
    try {
        // Comes before Disconnect, so that closing the connection no longer writes to the logger.
        FMqtt->SetLogger(nullptr);
    } catch (...) { }
    try {
        FMqtt->Disconnect();
    } catch (...) { }
    // FMqtt is null before the link's destructor runs, so an event raised during destruction finds
    // no link instead of a half-destroyed one.
    std::unique_ptr<IQorMqttLink> released = std::move(FMqtt);
    released.reset();
}

void TQorClient::mqtt_connect(
    const QString &AHost, const QString &AUser, const QString &APass, bool AKeepAlive)
{
    FMqtt->SetBroker(AHost, FConfig.BrokerPort);
    FMqtt->SetTransportSecurity(FConfig.BrokerTLS, FConfig.BrokerCaFile);
    FMqtt->SetCredentials(AUser, APass);
    FMqtt->SetKeepConnectionAlive(AKeepAlive);
    // Connect comes last, after the broker, TLS and credentials it is to use. The outcome arrives
    // later in MqttConnectedStatusChanged.
    FMqtt->Connect(true);
}

void TQorClient::mqtt_subscribe(const QString &AApp, const QString &ATopic)
{
    // Takes the name from the link, not from FUserName, so the same method serves the system
    // user's login topic and the person's application topic.
    const QString topic = mqtt_client_topic(FMqtt->UserName(), AApp, ATopic);
    Log(QStringLiteral("MQTT: SUBSCRIBING TO ") + topic);
    FMqtt->Subscribe(topic, 0);
}

void TQorClient::mqtt_unsubscribe(const QString &AApp, const QString &ATopic)
{
    const QString topic = mqtt_client_topic(FUserName, AApp, ATopic);
    Log(QStringLiteral("MQTT: UNSUBSCRIBING FROM ") + topic);
    FMqtt->Unsubscribe(topic);
}

// ---------------------------------------------------------------------------------------------
// MQTT events (UI thread)

void TQorClient::MqttConnectedStatusChanged(bool AConnected, TTMSMQTTConnectionStatus AStatus)
{
    Log("MQTT: STATUS %d %s (%s @ %s) [%d]", static_cast<int>(AStatus),
        ConnectionStatusName(AStatus), FMqtt ? FMqtt->UserName() : QString(),
        FMqtt ? FMqtt->BrokerHostName() : QString(), AConnected ? 1 : 0);
    switch (AStatus) {
    case csConnectionLost: {
        FLinkLost = true;
        const TQorClientState state = ClientState();
        // From the verified login up to STATE_CLIENT_READY, the credentials have been accepted and
        // no application is running, so connecting again is enough: the next tick calls
        // DoClientConnect. Any other state starts over with the system user.
        if (state >= STATE_CLIENT_VERIFIED && state <= STATE_CLIENT_READY)
            StoreState(STATE_CLIENT_VERIFIED);
        else
            StoreState(STATE_ABORT);
        break;
    }
    case csConnected:
        FLinkLost = false;
        // At most one of the two shifts applies, depending on whether the system user or the
        // person was connecting.
        ShiftClientState(STATE_SYSTEM_CONNECTING, STATE_SYSTEM_CONNECTED);
        ShiftClientState(STATE_CLIENT_CONNECTING, STATE_CLIENT_CONNECTED);
        break;
    case csConnectionRejected_InvalidCredentials:
    case csConnectionRejected_ClientNotAuthorized:
        // A refused system user is not reported here: STATE_SYSTEM_CONNECTING runs out after 50
        // ticks and the machine tries again.
        if (ClientState() == STATE_CLIENT_CONNECTING)
            RefuseUserConnection(AStatus);
        break;
    default:
        break;
    }
}

void TQorClient::RefuseUserConnection(TTMSMQTTConnectionStatus AStatus)
{
    // The broker refused the person: tell the user as a refused login does, instead of
    // reconnecting with the same credentials for ever.
    const QString details = AStatus == csConnectionRejected_InvalidCredentials
        ? QStringLiteral("Login failed: the broker refused the user's credentials")
        : QStringLiteral("Login failed: the broker refused the user access");
    // The refusal is kept before the hooks run, so a failing hook cannot leave it half done.
    FUserName.clear();
    FUserPass.clear();
    StoreState(STATE_CLIENT_LOGIN_ERROR);
    ReportState(STATE_CLIENT_LOGIN_ERROR, details);
    HandleLoginResponse(false, nullptr);
}

void TQorClient::MqttSubscriptionAcknowledged(
    uint16_t APacketID, const QList<TTMSMQTTSubscription> &ASubscriptions)
{
    // One refused topic is enough to leave the state unchanged, even if the others were accepted.
    for (const TTMSMQTTSubscription &subscription : ASubscriptions) {
        if (!subscription.Accepted()) {
            // A refusal is no acknowledgement: the waiting state runs into its time-out.
            Log("MQTT: SUBSCRIPTION REFUSED for %s (#%d)", subscription.Topic, APacketID);
            __err("The broker refused the subscription to %s", subscription.Topic);
            return;
        }
    }
    Log("MQTT: SUBSCRIBED to %s (#%d, 1 of %d)",
        ASubscriptions.isEmpty() ? QString() : ASubscriptions.first().Topic, APacketID,
        static_cast<int>(ASubscriptions.size()));
    ShiftClientState(STATE_SYSTEM_SUBSCRIBING, STATE_SYSTEM_SUBSCRIBED);
    ShiftClientState(STATE_APP_SUBSCRIBING, STATE_APP_SUBSCRIBED);
}

void TQorClient::MqttUnSubscribeAcknowledged(uint16_t APacketID)
{
    Log("MQTT: UNSUBSCRIBED (#%d)", APacketID);
    ShiftClientState(STATE_APP_RESETTING, STATE_APP_RESET);
}

void TQorClient::MqttRawPacketReceived(const TTMSMQTTPacket &APacket)
{
    // Set outside the trace test, so it follows each packet even with tracing off.
    FDroppingPacket = APacket.Retained();
    if (TRACE_OPTIONS.Contains(Trace_MQTT_Packets)) {
        Log("[MQTT] PACKET RECV%s: #%d, %s",
            FDroppingPacket ? QStringLiteral(" (RETAINED)") : QString(), APacket.PacketID,
            PacketTypeName(APacket.PacketType));
    }
}

void TQorClient::MqttRawPacketSent(const TTMSMQTTPacket &APacket)
{
    if (TRACE_OPTIONS.Contains(Trace_MQTT_Packets))
        Log("[MQTT] PACKET SENT: #%d, %s", APacket.PacketID, PacketTypeName(APacket.PacketType));
}

void TQorClient::MqttLoggerLogEx(const QString &AMessage, const TMQTTLogException *AException)
{
    // Tested again because the line waited in the event queue, and the option may have been
    // switched off since.
    if (!TRACE_OPTIONS.Contains(Trace_MQTT_Log))
        return;
    LogEx(QStringLiteral("[MQTT] LOG: ") + AMessage);
    if (AException) {
        LogEx(Format("[MQTT] LOG: ERROR %s: %s", AException->ClassName, AException->Message));
        if (AException->ClassName == QLatin1String("EIdSocketError"))
            StoreState(STATE_ABORT);
    }
}
