// Tick-by-tick tests of the message client: a scripted MQTT connection that records what the
// client asks of it and raises the library's events when the test says so, a client that
// records its hooks, and a fixture that walks the client along its road.
#pragma once

#include "LogCapture.h"
#include "Zel.Logging.h"
#include "_QOR.Client.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the global
// namespace beside QString. Failed comparisons then show readable text in quotes instead of a dump
// of the string's elements.
inline void PrintTo(const QString &AText, std::ostream *AStream)
{
    *AStream << '"' << AText.toStdString() << '"';
}

struct TFakePublication
{
    QString Topic;
    QByteArray Payload;

    QJsonObject Object() const { return QJsonDocument::fromJson(Payload).object(); }
};

// What every link built by one factory shares: the calls made so far and the live link.
struct TFakeMqttWorld
{
    class TLink;

    // Not an owning pointer: whoever called the factory owns the link, and the link sets and
    // clears this pointer itself.
    TLink *Current = nullptr;
    int LinksBuilt = 0;
    QStringList ClientIDs;
    QStringList Connects; // "user@host keepalive"
    QStringList Passwords;
    QStringList Subscribed;
    QStringList Unsubscribed;
    QList<TFakePublication> Published;
    // While set, Publish throws before it records, so Published holds only messages that were
    // accepted. FailSubscribe does the same for Subscribed.
    bool FailPublish = false;
    bool FailSubscribe = false;

    // The factory captures this object by address, and each link keeps a reference to it, so the
    // world must outlive both.
    TQorMqttFactory Factory();

    // Events of the live link, as the library would raise them on the UI thread.
    void Status(bool AConnected, TTMSMQTTConnectionStatus AStatus);
    void Connected() { Status(true, csConnected); }
    void Lost() { Status(false, csConnectionLost); }
    void SubAck(int AReturnCode = 0);
    void UnsubAck();
    void Deliver(const QString &ATopic, const QByteArray &APayload, bool ARetained = false);
};

class TFakeMqttWorld::TLink : public IQorMqttLink
{
public:
    explicit TLink(TFakeMqttWorld &AWorld)
        : FWorld(AWorld)
    {
        ++FWorld.LinksBuilt;
        FWorld.Current = this;
    }
    ~TLink() override
    {
        // A new link may be built before the old one is destroyed. Current then already names the
        // new link, and the old one must not clear it.
        if (FWorld.Current == this)
            FWorld.Current = nullptr;
    }

    void SetEvents(TQorMqttEvents AEvents) override { Events = std::move(AEvents); }
    void SetClientID(const QString &AValue) override
    {
        FClientID = AValue;
        FWorld.ClientIDs.append(AValue);
    }
    QString ClientID() const override { return FClientID; }
    void SetBroker(const QString &AHost, uint16_t) override { FHost = AHost; }
    QString BrokerHostName() const override { return FHost; }
    void SetCredentials(const QString &AUserName, const QString &APassword) override
    {
        FUser = AUserName;
        FPassword = APassword;
    }
    QString UserName() const override { return FUser; }
    void SetKeepConnectionAlive(bool AValue) override { FKeepAlive = AValue; }
    void SetLogger(TTMSMQTTLogger *ALogger) override { Logger = ALogger; }
    // Connecting only notes the settings as they stand at this moment; FConnected stays unchanged
    // until the test calls Status. User "u" on host "h" without keep-alive is recorded as "u@h -".
    void Connect(bool) override
    {
        FWorld.Connects.append(
            QStringLiteral("%1@%2 %3").arg(FUser, FHost, FKeepAlive ? "keepalive" : "-"));
        FWorld.Passwords.append(FPassword);
    }
    // Raises no event, so a test that wants the client to hear of the change must raise it through
    // Status.
    void Disconnect() override { FConnected = false; }
    bool IsConnected() const override { return FConnected; }
    void Subscribe(const QString &ATopic, int) override
    {
        if (FWorld.FailSubscribe)
            throw Exception(QStringLiteral("subscription failed"));
        FWorld.Subscribed.append(ATopic);
        // Reached only when the subscription was accepted, so SubAck answers the latest topic that
        // did not throw.
        FLastTopic = ATopic;
    }
    void Unsubscribe(const QString &ATopic) override { FWorld.Unsubscribed.append(ATopic); }
    void Publish(const QString &ATopic, const QByteArray &APayload, int, bool) override
    {
        if (FWorld.FailPublish)
            throw Exception(QStringLiteral("not connected"));
        FWorld.Published.append({ATopic, APayload});
    }

    TQorMqttEvents Events;
    TTMSMQTTLogger *Logger = nullptr;
    bool FConnected = false;
    QString FLastTopic;

private:
    TFakeMqttWorld &FWorld;
    QString FClientID;
    QString FHost;
    QString FUser;
    QString FPassword;
    bool FKeepAlive = false;
};

inline TQorMqttFactory TFakeMqttWorld::Factory()
{
    return [this] { return std::make_unique<TLink>(*this); };
}

inline void TFakeMqttWorld::Status(bool AConnected, TTMSMQTTConnectionStatus AStatus)
{
    // A fatal assertion leaves just this void function when no link is live. It prevents the null
    // dereference below, but the calling test runs on.
    ASSERT_NE(Current, nullptr);
    // Set before the event, so a handler that asks IsConnected gets the new answer.
    Current->FConnected = AConnected;
    Current->Events.OnConnectedStatusChanged(AConnected, AStatus);
}

inline void TFakeMqttWorld::SubAck(int AReturnCode)
{
    ASSERT_NE(Current, nullptr);
    // The acknowledgement carries the last accepted topic; the packet numbers 7 here and 8 in
    // UnsubAck are fixed values, not tied to an earlier call.
    TTMSMQTTSubscription subscription {Current->FLastTopic, 0, AReturnCode};
    Current->Events.OnSubscriptionAcknowledged(7, {subscription});
}

inline void TFakeMqttWorld::UnsubAck()
{
    ASSERT_NE(Current, nullptr);
    Current->Events.OnUnSubscribeAcknowledged(8);
}

inline void TFakeMqttWorld::Deliver(
    const QString &ATopic, const QByteArray &APayload, bool ARetained)
{
    ASSERT_NE(Current, nullptr);
    TTMSMQTTPacket packet;
    // The publish event has no parameter for the retained flag, so it travels in the raw packet,
    // where bit 0 of an MQTT publish header marks a retained message. The raw event must therefore
    // come first, or the flag would arrive after the message it describes.
    packet.PacketType = mptPUBLISH;
    packet.Flags = ARetained ? 0x01 : 0x00;
    Current->Events.OnRawPacketReceived(packet);
    Current->Events.OnPublishReceived(0, ATopic, APayload);
}

// The client with its protected parts open to the tests and its hooks recorded.
class TTestClient : public TQorClient
{
public:
    using TQorClient::AddCallback;
    using TQorClient::CallbackTimerProc;
    using TQorClient::MessageType;
    using TQorClient::PackAndSendOutBuffer;
    using TQorClient::ProcessMQTTMessages;
    using TQorClient::SetClientState;
    using TQorClient::TQorClient;

    // One entry per recorded hook call, in call order. State changes are only counted, in
    // StateChanges, and leave no entry here.
    QStringList Hooks;
    int StateChanges = 0;
    QString TagsSeen;
    // Runs inside the UI hook after the entry and the tags are stored, so a test can call back
    // into the client in the middle of a message.
    std::function<void()> OnUiMessage;
    bool ThrowInLoginHook = false;

protected:
    void AfterStateChange() override { ++StateChanges; }
    void HandleCommandMessage(const QString &ACommand) override { Hooks << "command " + ACommand; }
    void HandleCustomMessage(TJSONObject &AData) override
    {
        Hooks << "custom " + AData.GetJsonString();
    }
    void HandleLoginResponse(bool ASucceeded, const TQorUserApps *AUserApps) override
    {
        // Flags print as 1 or 0. A count of -1 stands for a null pointer and 0 for an empty list,
        // so a good login with one application reads "login 1 1".
        Hooks << QStringLiteral("login %1 %2")
                     .arg(ASucceeded)
                     .arg(AUserApps ? AUserApps->size() : -1);
        if (ThrowInLoginHook)
            throw Exception(QStringLiteral("hook failed"));
    }
    void HandleLoginUpdate(const TQorUserApps &AUserApps) override
    {
        Hooks << QStringLiteral("login-update %1").arg(AUserApps.size());
    }
    void HandleStatus(const QString &AType, const QString &AText, bool AVisible) override
    {
        Hooks << QStringLiteral("status %1 %2 %3").arg(AType, AText).arg(AVisible);
    }
    void HandleUiMessage(
        const QString &ASessionID, bool AReset, TJSONObject *AForms, TJSONObject *AObjects) override
    {
        Hooks << QStringLiteral("ui %1 reset=%2 forms=%3 objects=%4")
                     .arg(ASessionID)
                     .arg(AReset)
                     .arg(AForms ? AForms->ItemCount() : -1)
                     .arg(AObjects ? AObjects->ItemCount() : -1);
        TagsSeen = Tags() ? Tags()->Text().join(QLatin1Char(',')) : QStringLiteral("<none>");
        if (OnUiMessage)
            OnUiMessage();
    }
    void HandleDataInit(const QString &ADataset, TJSONObject *AFields, TJSONObject *AData) override
    {
        Hooks << QStringLiteral("data-init %1 %2 %3")
                     .arg(ADataset)
                     .arg(AFields ? AFields->ItemCount() : -1)
                     .arg(AData ? AData->ItemCount() : -1);
    }
    void HandleDataSet(
        const QString &ADataset, TDateTime, TJSONObject *, TJSONObject *AData) override
    {
        Hooks
            << QStringLiteral("data-set %1 %2").arg(ADataset).arg(AData ? AData->ItemCount() : -1);
    }
    void HandleDataUpdate(
        const QString &ADataset, TDateTime, TDateTime, TJSONObject *, TJSONObject *) override
    {
        Hooks << QStringLiteral("data-update %1").arg(ADataset);
    }
};

inline const QString TEST_MACHINE_ID = QStringLiteral("4C4C4544-0042-3510-8052-B4C04F4C4E31");
// The same 32 hexadecimal digits as the machine ID in lower case, regrouped from 8-4-4-4-12 to
// four groups of eight: 0042-3510 becomes 00423510.
inline const QString TEST_DEVICE_ID = QStringLiteral("4c4c4544-00423510-8052b4c0-4f4c4e31");

struct TStateReport
{
    TQorClientState State;
    QString Details;
    bool operator==(const TStateReport &) const = default;
};

inline std::ostream &operator<<(std::ostream &AStream, const TStateReport &AReport)
{
    return AStream << TQorClientState_::GetName(AReport.State).toStdString() << " \""
                   << AReport.Details.toStdString() << "\"";
}

class ClientFixture : public ::testing::Test
{
protected:
    ClientFixture()
    {
        TQorClientConfig config;
        config.BrokerHost = QStringLiteral("broker.test");
        config.SystemPassword = QStringLiteral("sys-secret");
        config.MachineID = TEST_MACHINE_ID;
        config.MqttFactory = World.Factory();
        // Read at each call, so a test moves the client's time by assigning ClockTime.
        config.Clock = [this] { return ClockTime; };
        Client = std::make_unique<TTestClient>(QStringLiteral("HALL-3/Desktop"), config);
        Client->SetOnLog([this](TQorClient *, const QString &AMessage) { Lines << AMessage; });
        Client->SetOnStateChange(
            [this](TQorClient *, TQorClientState AState, const QString &ADetails) {
                // Stored before OnReport runs, so that callback finds its own report already at
                // the end of the list.
                Reports.append({AState, ADetails});
                if (OnReport)
                    OnReport(AState);
            });
    }

    void Tick(int ACount = 1)
    {
        for (int i = 0; i < ACount; ++i)
            Client->ProcessState();
    }
    TQorClientState State() const { return Client->ClientState(); }

    // The road of the Parts' normal run, one acknowledgement at a time.
    void ToSystemReady()
    {
        Client->Start();
        // This tick must come before Connected, which needs a live link. From there each library
        // event is followed by a tick that lets the client act on it.
        Tick();
        World.Connected();
        Tick();
        World.SubAck();
        Tick();
        ASSERT_EQ(State(), STATE_SYSTEM_READY);
    }
    // AApps is pasted in as raw JSON, so "[]" gives a successful login with no applications.
    static QByteArray LoginOk(const QString &AApps
        = QStringLiteral(R"([{"name":"crm","screens":["Desktop","TabletLs"]}])"))
    {
        return QStringLiteral(
            R"({"ver":3,"message":"login-response","result":"OK","AppScreens":%1})")
            .arg(AApps)
            .toUtf8();
    }
    QString LoginTopic() const { return QStringLiteral("sysuser/2client/login/") + TEST_DEVICE_ID; }
    void ToClientReady()
    {
        ToSystemReady();
        Client->Login(QStringLiteral("alice"), QStringLiteral("wonder-land"));
        Tick();
        ASSERT_EQ(State(), STATE_CLIENT_VERIFYING);
        // The state changes within the delivery itself, with no tick in between. The tick after it
        // precedes the second Connected, and no SubAck is needed to become ready.
        World.Deliver(LoginTopic(), LoginOk());
        ASSERT_EQ(State(), STATE_CLIENT_VERIFIED);
        Tick();
        World.Connected();
        Tick();
        ASSERT_EQ(State(), STATE_CLIENT_READY);
    }
    void ToAppReady(const QString &AApp = QStringLiteral("crm"))
    {
        ToClientReady();
        Client->SelectApp(AApp);
        Tick();
        ASSERT_EQ(State(), STATE_APP_SUBSCRIBING);
        World.SubAck();
        Tick();
        ASSERT_EQ(State(), STATE_APP_READY);
    }
    QStringList LinesContaining(const QString &AText) const { return Lines.filter(AText); }

    TLogCapture Log {TSeverityLevel::debug};
    // Declared before Client so that it is destroyed after it: the link's destructor still writes
    // to the world.
    TFakeMqttWorld World;
    TDateTime ClockTime = EncodeDate(2026, 12, 21) + EncodeTime(9, 5, 3, 7);
    std::unique_ptr<TTestClient> Client;
    QStringList Lines;
    QList<TStateReport> Reports;
    std::function<void(TQorClientState)> OnReport;
};
