// The session of an MQTT client: the queue of packets waiting to be sent, filled by the
// caller's thread and emptied by the writing thread, the packet ids, and the filters of the
// (un)subscriptions that wait for their acknowledgement.
#pragma once

#include "MQTTPacket.h"

#include <QHash>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class TTMSMQTTSession
{
public:
    void Enqueue(TTMSMQTTPacket APacket);
    // Ahead of everything queued (the keep-alive ping must not wait behind a backlog).
    void EnqueueFirst(TTMSMQTTPacket APacket);
    bool TryDequeue(TTMSMQTTPacket &APacket);
    // Waits at most AMaxMs (for ever when negative) until a packet is queued, AStop gives true
    // or WakeWaiters is called; true when a packet is queued.
    bool WaitForPacket(int AMaxMs, const std::function<bool()> &AStop);
    void WakeWaiters();
    // The threads inside WaitForPacket now.
    int Waiters() const;
    int QueuedCount() const;
    // Drops the queue and every pending acknowledgement (a new connection starts clean).
    void Clear();

    // 1 ... 65535, then 1 again.
    uint16_t NextPacketID();

    void AddPendingSubscribe(uint16_t APacketID, QList<TTMSMQTTSubscription> AFilters);
    // The filters of APacketID with the return codes filled in; empty when none was pending.
    QList<TTMSMQTTSubscription> TakePendingSubscribe(
        uint16_t APacketID, const QList<uint8_t> &AReturnCodes);
    void AddPendingUnsubscribe(uint16_t APacketID, QStringList AFilters);
    QStringList TakePendingUnsubscribe(uint16_t APacketID);

private:
    mutable std::mutex FLock;
    std::condition_variable FQueued;
    int FWaiters = 0;
    std::deque<TTMSMQTTPacket> FQueue;
    QHash<uint16_t, QList<TTMSMQTTSubscription>> FPendingSubscribes;
    QHash<uint16_t, QStringList> FPendingUnsubscribes;
    std::atomic<uint32_t> FLastPacketID {0};
};
