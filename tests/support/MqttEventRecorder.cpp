/*
 * Hooks into the client's events and turns each into a short text in one ordered list, keeping
 * statuses and publications as values too. The wait methods run the Qt event loop until the
 * recorded lists satisfy a condition. The handlers capture this recorder, so it must live as long
 * as the client can call them.
 */
#include "MqttEventRecorder.h"

#include <QTest>

TMqttEventRecorder::TMqttEventRecorder(TTMSMQTTClient &AClient, bool ARecordSent)
    : FThread(QThread::currentThread())
{
    AClient.SetOnConnectedStatusChanged([this](TTMSMQTTClient *, bool AConnected,
                                            TTMSMQTTConnectionStatus AStatus) {
        statuses.append(AStatus);
        note(
            QStringLiteral("status %1 %2").arg(int(AConnected)).arg(ConnectionStatusName(AStatus)));
    });
    AClient.SetOnRawPacketReceived([this](TTMSMQTTClient *, const TTMSMQTTPacket &APacket) {
        // The publish handler gets no retained flag, so it takes the one stored here. This relies
        // on the raw packet being reported before its publication.
        FLastRawRetained = APacket.Retained();
        note(QStringLiteral("raw ") + PacketTypeName(APacket.PacketType)
            + (APacket.Retained() ? QStringLiteral(" retained") : QString()));
    });
    AClient.SetOnPublishReceived(
        [this](TTMSMQTTClient *, uint16_t AID, const QString &ATopic, const QByteArray &APayload) {
            publishes.append({AID, ATopic, APayload, FLastRawRetained});
            note(QStringLiteral("publish %1 %2").arg(ATopic).arg(APayload.size()));
        });
    AClient.SetOnSubscriptionAcknowledged([this](TTMSMQTTClient *, uint16_t AID,
                                              const QList<TTMSMQTTSubscription> &ASubscriptions) {
        // Topics a/# with code 0 and b with code 1 under ID 1 give "suback 1 a/#=0,b=1".
        QStringList parts;
        for (const TTMSMQTTSubscription &subscription : ASubscriptions)
            parts << QStringLiteral("%1=%2").arg(subscription.Topic).arg(subscription.ReturnCode);
        note(QStringLiteral("suback %1 %2").arg(AID).arg(parts.join(QLatin1Char(','))));
    });
    AClient.SetOnUnSubscribeAcknowledged(
        [this](TTMSMQTTClient *, uint16_t AID, const QStringList &ATopics) {
            note(QStringLiteral("unsuback %1 %2").arg(AID).arg(ATopics.join(QLatin1Char(','))));
        });
    if (ARecordSent)
        AClient.SetOnRawPacketSent([this](TTMSMQTTClient *, const TTMSMQTTPacket &APacket) {
            note(QStringLiteral("sent ") + PacketTypeName(APacket.PacketType)
                + (APacket.Contents.contains("secret") ? QStringLiteral(" with the secret")
                                                       : QString()));
        });
}

void TMqttEventRecorder::note(const QString &AEvent)
{
    // An event from another thread is counted but still recorded; the lists have no lock.
    if (QThread::currentThread() != FThread)
        ++foreignThreadEvents;
    events.append(AEvent);
}

int TMqttEventRecorder::countEvents(const QString &APrefix) const
{
    int count = 0;
    // Adds 1 per match. The prefix "raw PUBLISH" also counts "raw PUBLISH retained".
    for (const QString &event : events)
        count += event.startsWith(APrefix);
    return count;
}

bool TMqttEventRecorder::waitFor(const std::function<bool()> &ACondition, int ATimeoutMs)
{
    return QTest::qWaitFor(ACondition, ATimeoutMs);
}

bool TMqttEventRecorder::waitForStatus(TTMSMQTTConnectionStatus AStatus, int ATimeoutMs)
{
    // Searches the whole history, so a status recorded before the call ends the wait at once.
    return waitFor([this, AStatus] { return statuses.contains(AStatus); }, ATimeoutMs);
}

bool TMqttEventRecorder::waitForPublishes(int ACount, int ATimeoutMs)
{
    // ACount is the total in the list, not the number of new arrivals.
    return waitFor([this, ACount] { return publishes.size() >= ACount; }, ATimeoutMs);
}
