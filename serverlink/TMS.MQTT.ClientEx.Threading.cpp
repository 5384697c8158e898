#include "TMS.MQTT.ClientEx.Threading.h"

#include <pthread.h>

#include <algorithm>

TTMSMQTTCommThreadEx::TTMSMQTTCommThreadEx(TTMSMQTTConnection *AConnection, bool ASyncedEvents,
    TTMSMQTTLogger *ALogger, TMQTTCommThreadModes AMode, TTMSMQTTSession *ASession)
    : TTMSMQTTCommThread(AConnection, ASyncedEvents, ALogger, ASession)
    , FMode(AMode)
{ }

TTMSMQTTCommThreadEx::~TTMSMQTTCommThreadEx()
{
    // Work is ours: the thread must end before this part of the object goes.
    Terminate();
    WaitFor();
}

void TTMSMQTTCommThreadEx::Work()
{
    // Named for per-thread views (top -H, /proc).
    pthread_setname_np(pthread_self(),
        FMode == ThreadMode_Read        ? "mqtt-reader"
            : FMode == ThreadMode_Write ? "mqtt-writer"
                                        : "mqtt-dual");
    const bool writerOnly = FMode == ThreadMode_Write;
    int32_t counter = 0;
    while (!Terminated()) {
        ++counter;
        FPasses.fetch_add(1);
        FCanSleep = true;
        FPassSleep = TPassSleep::Interval;
        // A pass that sends a packet ends with the sleep, so packets leave one per interval.
        const bool sending = writerOnly && Session()->QueuedCount() > 0;
        if (!Terminated() && !Paused() && FMode.Contains(ctmWrite))
            DoWrite();
        if (!Terminated() && !Paused() && FMode.Contains(ctmRead))
            DoRead();
        if (writerOnly && !sending && !Paused() && Session()->QueuedCount() == 0) {
            Session()->WaitForPacket(IdleWriterWait(), [this] { return Terminated(); });
            counter = 0;
        } else if (FCanSleep || counter > FNonSleepWorkLimit) {
            if (FPassSleep == TPassSleep::Interval)
                Sleep(FSleepInterval);
            else if (FPassSleep == TPassSleep::Until)
                SleepUntil(FNextPassAt);
            counter = 0;
        }
    }
}

int TTMSMQTTCommThreadEx::IdleWriterWait() const
{
    const int keepAlive = Connection()->KeepAliveMs();
    if (keepAlive <= 0)
        return -1;
    return std::clamp(keepAlive / 10, FSleepInterval, 1000);
}

void TTMSMQTTCommThreadEx::DoRead()
{
    // A packet whose bytes paused longer than the packet read time-out in an earlier pass is
    // taken up where it stopped; otherwise a new packet starts with its first byte. After a
    // whole packet the next one is read only when its first byte has already arrived, so a
    // burst is taken in one pass and an idle pass still waits only for the first byte (and,
    // in the same wait, through the sleep after it).
    BeginPacketRead();
    int firstByteTimeout = SocketReadTimeout();
    try {
        if (ReaderState() == rsReadFirstByte && !WaitForFirstByte())
            return;
        while (!Terminated()) {
            if (ReaderState() == rsEnd) {
                if (Paused())
                    break;
                BeginPacketRead();
                firstByteTimeout = 0;
            }
            Connection()->SetReadTimeout(
                ReaderState() == rsReadFirstByte ? firstByteTimeout : PacketReadTimeout());
            if (!RunReaderStep())
                break;
        }
    } catch (const Exception &error) {
        LogException(error);
    }
    // Inside a packet: the next pass follows at once.
    if (ReaderState() != rsEnd && ReaderState() != rsReadFirstByte)
        FCanSleep = false;
}

bool TTMSMQTTCommThreadEx::WaitForFirstByte()
{
    // The clock is read once per wait: an idle pass costs as little as one wake-up can.
    int64_t now = Now();
    const int64_t firstByteEnd = now + int64_t(std::max(0, SocketReadTimeout())) * 1000;
    const int64_t passEnd = firstByteEnd + int64_t(FSleepInterval) * 1000;
    while (!Terminated() && !Paused() && now < passEnd) {
        const TTMSMQTTConnection::TReadWait result = WaitForBytes(passEnd - now);
        now = Now();
        if (result != TTMSMQTTConnection::rwData)
            continue;
        if (now <= firstByteEnd)
            return true; // the pass reads and then sleeps its interval
        // The specified pass had stopped waiting and was asleep when this byte came.
        FLateFirstBytes.fetch_add(1);
        break;
    }
    FNextPassAt = passEnd;
    FPassSleep = now < passEnd ? TPassSleep::Until : TPassSleep::None;
    return false;
}
