/*
 * Joins the message client's link interface to the MQTT client extension. Operations pass down to
 * the wrapped client, and its callbacks come back up through the handlers stored by SetEvents.
 * SetEvents therefore has to run before Connect, or the first events find no handler. The
 * callbacks hold a plain pointer to the link and look into FEvents at each event; the prepare
 * handler alone is copied into its callback, because it runs on the reading thread.
 */
#include "_QOR.Client.Mqtt.h"

#include "TMS.MQTT.ClientEx.h"

namespace {

class TStationMqttLink : public IQorMqttLink
{
public:
    // The wrapped client is created with the link and kept for its whole life, so the operations
    // below use FClient without a null check.
    TStationMqttLink()
        : FClient(std::make_unique<TTMSMQTTClientEx>(ctmSplit))
    { }

    void SetEvents(TQorMqttEvents AEvents) override
    {
        // Stored before the callbacks are installed, since they read FEvents when an event
        // arrives. A handler left empty is skipped by its own test instead of raising
        // std::bad_function_call.
        FEvents = std::move(AEvents);
        FClient->SetOnConnectedStatusChanged(
            [this](TTMSMQTTClient *, bool AConnected, TTMSMQTTConnectionStatus AStatus) {
                if (FEvents.OnConnectedStatusChanged)
                    FEvents.OnConnectedStatusChanged(AConnected, AStatus);
            });
        if (FEvents.OnPublishPrepare) {
            // Holds its own copy of the handler, so the reading thread does not touch FEvents.
            FClient->SetOnPublishPrepare(
                [prepare = FEvents.OnPublishPrepare](const QString &, const QByteArray &APayload,
                    bool ARetained) { return prepare(APayload, ARetained); });
        }
        FClient->SetOnPreparedPublishReceived(
            [this](TTMSMQTTClient *, uint16_t APacketID, const QString &ATopic,
                const QByteArray &APayload, const std::shared_ptr<void> &APrepared) {
                if (FEvents.OnPublishReceived)
                    FEvents.OnPublishReceived(APacketID, ATopic, APayload, APrepared);
            });
        FClient->SetOnSubscriptionAcknowledged(
            [this](TTMSMQTTClient *, uint16_t APacketID,
                const QList<TTMSMQTTSubscription> &ASubscriptions) {
                if (FEvents.OnSubscriptionAcknowledged)
                    FEvents.OnSubscriptionAcknowledged(APacketID, ASubscriptions);
            });
        // The topic list is dropped here: the owner gets just the packet identifier and has to
        // match the acknowledgement by that.
        FClient->SetOnUnSubscribeAcknowledged(
            [this](TTMSMQTTClient *, uint16_t APacketID, const QStringList &) {
                if (FEvents.OnUnSubscribeAcknowledged)
                    FEvents.OnUnSubscribeAcknowledged(APacketID);
            });
        FClient->SetOnRawPacketReceived([this](TTMSMQTTClient *, const TTMSMQTTPacket &APacket) {
            if (FEvents.OnRawPacketReceived)
                FEvents.OnRawPacketReceived(APacket);
        });
        FClient->SetOnRawPacketSent([this](TTMSMQTTClient *, const TTMSMQTTPacket &APacket) {
            if (FEvents.OnRawPacketSent)
                FEvents.OnRawPacketSent(APacket);
        });
    }

    void SetClientID(const QString &AValue) override { FClient->SetClientID(AValue); }
    QString ClientID() const override { return FClient->ClientID(); }
    void SetBroker(const QString &AHost, uint16_t APort) override
    {
        FClient->SetBrokerHostName(AHost);
        FClient->SetBrokerPort(APort);
    }
    QString BrokerHostName() const override { return FClient->BrokerHostName(); }
    void SetTransportSecurity(bool AUseTLS, const QString &ACaFile) override
    {
        FClient->SetUseSSL(AUseTLS);
        FClient->SetSSLCaFile(ACaFile);
    }
    void SetCredentials(const QString &AUserName, const QString &APassword) override
    {
        // Written in place into the wrapped client's credentials, the same record that UserName()
        // reads back.
        FClient->Credentials().UserName = AUserName;
        FClient->Credentials().Password = APassword;
    }
    QString UserName() const override { return FClient->Credentials().UserName; }
    void SetKeepConnectionAlive(bool AValue) override
    {
        FClient->KeepAliveSettings().KeepConnectionAlive = AValue;
    }
    void SetLogger(TTMSMQTTLogger *ALogger) override { FClient->SetLogger(ALogger); }

    void Connect(bool ACleanSession) override { FClient->Connect(ACleanSession); }
    void Disconnect() override { FClient->Disconnect(); }
    bool IsConnected() const override { return FClient->IsConnected(); }
    void Subscribe(const QString &ATopic, int AQoS) override { FClient->Subscribe(ATopic, AQoS); }
    void Unsubscribe(const QString &ATopic) override { FClient->Unsubscribe(ATopic); }
    void Publish(const QString &ATopic, const QByteArray &APayload, int AQoS, bool ARetain) override
    {
        FClient->Publish(ATopic, APayload, AQoS, ARetain);
    }

private:
    // Sole owner of the wrapped client, which also makes the link impossible to copy; a copy's
    // callbacks would still point to the first link.
    std::unique_ptr<TTMSMQTTClientEx> FClient;
    TQorMqttEvents FEvents;
};

} // namespace

std::unique_ptr<IQorMqttLink> CreateStationMqttLink()
{
    return std::make_unique<TStationMqttLink>();
}
