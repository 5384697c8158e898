#include "MQTTSession.h"

void TTMSMQTTSession::Enqueue(TTMSMQTTPacket APacket)
{
    std::lock_guard lock(FLock);
    FQueue.push_back(std::move(APacket));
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
