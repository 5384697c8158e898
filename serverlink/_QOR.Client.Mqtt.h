// The message client's view of its MQTT connection: the operations and events it uses, behind
// a small interface so that tests can drive the client with a scripted connection. The
// station's link is the MQTT client extension in its split thread model.
#pragma once

#include "mqtt/MQTTClient.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The events of a link; they arrive on the UI thread, never inside a call of the link.
struct TQorMqttEvents
{
    std::function<void(bool AConnected, TTMSMQTTConnectionStatus AStatus)> OnConnectedStatusChanged;
    // Runs on the link's reading thread, before the publication's event; what it gives comes
    // with OnPublishReceived (null from a link that prepares nothing).
    std::function<std::shared_ptr<void>(const QByteArray &APayload, bool ARetained)>
        OnPublishPrepare;
    std::function<void(uint16_t APacketID, const QString &ATopic, const QByteArray &APayload,
        const std::shared_ptr<void> &APrepared)>
        OnPublishReceived;
    std::function<void(uint16_t APacketID, const QList<TTMSMQTTSubscription> &ASubscriptions)>
        OnSubscriptionAcknowledged;
    std::function<void(uint16_t APacketID)> OnUnSubscribeAcknowledged;
    std::function<void(const TTMSMQTTPacket &APacket)> OnRawPacketReceived;
    std::function<void(const TTMSMQTTPacket &APacket)> OnRawPacketSent;
};

class IQorMqttLink
{
public:
    virtual ~IQorMqttLink() = default;

    virtual void SetEvents(TQorMqttEvents AEvents) = 0;
    virtual void SetClientID(const QString &AValue) = 0;
    virtual QString ClientID() const = 0;
    virtual void SetBroker(const QString &AHost, uint16_t APort) = 0;
    virtual QString BrokerHostName() const = 0;
    // TLS (with the system's authorities and ACaFile, when given) or plain TCP.
    virtual void SetTransportSecurity(bool AUseTLS, const QString &ACaFile) = 0;
    virtual void SetCredentials(const QString &AUserName, const QString &APassword) = 0;
    virtual QString UserName() const = 0;
    virtual void SetKeepConnectionAlive(bool AValue) = 0;
    // Not owned; detached with nullptr before the logger goes.
    virtual void SetLogger(TTMSMQTTLogger *ALogger) = 0;

    // Raise on misuse (not connected, bad topic); the outcome of Connect arrives as events.
    virtual void Connect(bool ACleanSession) = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    virtual void Subscribe(const QString &ATopic, int AQoS) = 0;
    virtual void Unsubscribe(const QString &ATopic) = 0;
    virtual void Publish(const QString &ATopic, const QByteArray &APayload, int AQoS, bool ARetain)
        = 0;
};

using TQorMqttFactory = std::function<std::unique_ptr<IQorMqttLink>()>;

// A link over the station's MQTT client (reader and writer threads of their own, events handed
// to the calling thread). Create it on the UI thread.
std::unique_ptr<IQorMqttLink> CreateStationMqttLink();
