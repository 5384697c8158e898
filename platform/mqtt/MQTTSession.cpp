/*
 * Holds what the threads of an MQTT client share: the packet queue, the waiter count and the
 * filters of unanswered requests, each touched only under FLock, beside an atomic packet id
 * counter. Enqueue adds a packet and signals FQueued; a thread in WaitForPacket then wakes and
 * fetches it with TryDequeue, a separate locked step that may still find the queue empty.
 */
#include "MQTTSession.h"

#include <QScopeGuard>

#include <chrono>

void TTMSMQTTSession::Enqueue(TTMSMQTTPacket APacket)
{
    {
        std::lock_guard lock(FLock);
        FQueue.push_back(std::move(APacket));
    }
    FQueued.notify_all();
}

bool TTMSMQTTSession::WaitForPacket(int AMaxMs, const std::function<bool()> &AStop)
{
    std::unique_lock lock(FLock);
    // Runs with FLock held, so AStop must not call a session method that takes the lock, or the
    // thread deadlocks.
    const auto ready = [&] { return !FQueue.empty() || AStop(); };
    ++FWaiters;
    // Declared after the lock and so destroyed before it: the count drops while FLock is still
    // held, also when AStop throws.
    const auto left = qScopeGuard([this] { --FWaiters; });
    if (AMaxMs < 0)
        FQueued.wait(lock, ready);
    else
        FQueued.wait_for(lock, std::chrono::milliseconds(AMaxMs), ready);
    return !FQueue.empty();
}

int TTMSMQTTSession::Waiters() const
{
    std::lock_guard lock(FLock);
    return FWaiters;
}

void TTMSMQTTSession::WakeWaiters()
{
    // Taking the lock orders the wake after a waiter's last look at its stop condition.
    {
        std::lock_guard lock(FLock);
    }
    FQueued.notify_all();
}

void TTMSMQTTSession::EnqueueFirst(TTMSMQTTPacket APacket)
{
    std::lock_guard lock(FLock);
    FQueue.push_front(std::move(APacket));
}

bool TTMSMQTTSession::TryDequeue(TTMSMQTTPacket &APacket)
{
    std::lock_guard lock(FLock);
    if (FQueue.empty())
        return false;
    APacket = std::move(FQueue.front());
    FQueue.pop_front();
    return true;
}

int TTMSMQTTSession::QueuedCount() const
{
    std::lock_guard lock(FLock);
    return int(FQueue.size());
}

void TTMSMQTTSession::Clear()
{
    std::lock_guard lock(FLock);
    FQueue.clear();
    FPendingSubscribes.clear();
    FPendingUnsubscribes.clear();
}

uint16_t TTMSMQTTSession::NextPacketID()
{
    // The old counter value is used: 0 gives 1, 65534 gives 65535 and 65535 gives 1 again, so the
    // id 0, which MQTT forbids, never comes out.
    return uint16_t(FLastPacketID.fetch_add(1) % 65535 + 1);
}

void TTMSMQTTSession::AddPendingSubscribe(uint16_t APacketID, QList<TTMSMQTTSubscription> AFilters)
{
    std::lock_guard lock(FLock);
    FPendingSubscribes.insert(APacketID, std::move(AFilters));
}

QList<TTMSMQTTSubscription> TTMSMQTTSession::TakePendingSubscribe(
    uint16_t APacketID, const QList<uint8_t> &AReturnCodes)
{
    QList<TTMSMQTTSubscription> filters;
    {
        std::lock_guard lock(FLock);
        filters = FPendingSubscribes.take(APacketID);
    }
    // A filter without a code counts as refused: three filters with the codes 1 and 0 end as 1, 0
    // and 0x80. Surplus codes are ignored.
    for (int i = 0; i < filters.size(); ++i)
        filters[i].ReturnCode = i < AReturnCodes.size() ? AReturnCodes[i] : 0x80;
    return filters;
}

void TTMSMQTTSession::AddPendingUnsubscribe(uint16_t APacketID, QStringList AFilters)
{
    std::lock_guard lock(FLock);
    FPendingUnsubscribes.insert(APacketID, std::move(AFilters));
}

QStringList TTMSMQTTSession::TakePendingUnsubscribe(uint16_t APacketID)
{
    std::lock_guard lock(FLock);
    return FPendingUnsubscribes.take(APacketID);
}
