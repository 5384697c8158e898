// A scripted MQTT connection for tests of the message client and the station client: every
// link one factory builds records into one world what the client asks of it, and raises the
// library's events (on the calling thread) when the test says so.
#pragma once

#include "_QOR.Client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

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

    TLink *Current = nullptr;
    int LinksBuilt = 0;
    QStringList ClientIDs;
    QStringList Connects; // "user@host keepalive"
    QStringList Passwords;
    QStringList Subscribed;
    QStringList Unsubscribed;
    QList<TFakePublication> Published;
    bool FailPublish = false;
    bool FailSubscribe = false;
    // Like the station's link, run the client's preparation of each publication first (the
    // reader thread's part); off, the UI thread decodes and parses it.
    bool PrepareOnReader = true;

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
    void SetTransportSecurity(bool, const QString &) override { }
    void SetCredentials(const QString &AUserName, const QString &APassword) override
    {
        FUser = AUserName;
        FPassword = APassword;
    }
    QString UserName() const override { return FUser; }
    void SetKeepConnectionAlive(bool AValue) override { FKeepAlive = AValue; }
    void SetLogger(TTMSMQTTLogger *ALogger) override { Logger = ALogger; }
    void Connect(bool) override
    {
        FWorld.Connects.append(
            QStringLiteral("%1@%2 %3").arg(FUser, FHost, FKeepAlive ? "keepalive" : "-"));
        FWorld.Passwords.append(FPassword);
    }
    void Disconnect() override { FConnected = false; }
    bool IsConnected() const override { return FConnected; }
    void Subscribe(const QString &ATopic, int) override
    {
        if (FWorld.FailSubscribe)
            throw Exception(QStringLiteral("subscription failed"));
        FWorld.Subscribed.append(ATopic);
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
    ASSERT_NE(Current, nullptr);
    Current->FConnected = AConnected;
    Current->Events.OnConnectedStatusChanged(AConnected, AStatus);
}

inline void TFakeMqttWorld::SubAck(int AReturnCode)
{
    ASSERT_NE(Current, nullptr);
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
    packet.PacketType = mptPUBLISH;
    packet.Flags = ARetained ? 0x01 : 0x00;
    Current->Events.OnRawPacketReceived(packet);
    std::shared_ptr<void> prepared;
    if (PrepareOnReader && Current->Events.OnPublishPrepare)
        prepared = Current->Events.OnPublishPrepare(APayload, ARetained);
    Current->Events.OnPublishReceived(0, ATopic, APayload, prepared);
}

// A client configuration on the world's links with a fixed broker, system password and machine.
inline TQorClientConfig FakeClientConfig(TFakeMqttWorld &AWorld)
{
    TQorClientConfig config;
    config.BrokerHost = QStringLiteral("127.0.0.1");
    config.SystemPassword = QStringLiteral("system-secret");
    config.MachineID = QStringLiteral("0123abcd-4567-89ef-0123-456789abcdef");
    config.MqttFactory = AWorld.Factory();
    return config;
}
