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
            Sleep(FSleepInterval);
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
    // burst is taken in one pass and an idle pass still waits only for the first byte.
    BeginPacketRead();
    int firstByteTimeout = SocketReadTimeout();
    try {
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
    if (ReaderState() != rsEnd)
        FCanSleep = false;
}
