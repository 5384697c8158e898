// Records the events of an MQTT client in the order they arrive, as short texts:
//   "status 1 csConnected", "raw PUBLISH", "raw PUBLISH retained", "publish a/b 5", "sent CONNECT",
//   "suback 1 a/#=0", "unsuback 2 a/#".
// Publications are also kept whole, and the thread each event arrived on is checked.
#pragma once

#include "mqtt/MQTTClient.h"

#include <QStringList>
#include <QThread>

struct TRecordedPublish
{
    uint16_t PacketID = 0;
    QString Topic;
    QByteArray Payload;
    bool Retained = false;
};

class TMqttEventRecorder
{
public:
    explicit TMqttEventRecorder(TTMSMQTTClient &AClient, bool ARecordSent = false);

    QStringList events;
    QList<TRecordedPublish> publishes;
    QList<TTMSMQTTConnectionStatus> statuses;
    // Events that arrived on another thread than the one that made the recorder.
    int foreignThreadEvents = 0;

    int count(TTMSMQTTConnectionStatus AStatus) const { return int(statuses.count(AStatus)); }
    int countEvents(const QString &APrefix) const;
    // Polls the event loop until the condition holds.
    bool waitFor(const std::function<bool()> &ACondition, int ATimeoutMs = 10000);
    bool waitForStatus(TTMSMQTTConnectionStatus AStatus, int ATimeoutMs = 10000);
    bool waitForPublishes(int ACount, int ATimeoutMs = 10000);

private:
    void note(const QString &AEvent);

    QThread *FThread;
    bool FLastRawRetained = false;
};

// The former names, while branches written against them are in flight.
using MqttEventRecorder = TMqttEventRecorder;
using RecordedPublish = TRecordedPublish;
