#include "TMS.MQTT.ClientEx.Threading.h"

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
    int32_t counter = 0;
    while (!Terminated()) {
        ++counter;
        FCanSleep = true;
        if (!Terminated() && !Paused() && FMode.Contains(ctmWrite))
            DoWrite();
        if (!Terminated() && !Paused() && FMode.Contains(ctmRead))
            DoRead();
        if (FCanSleep || counter > FNonSleepWorkLimit) {
            Sleep(FSleepInterval);
            counter = 0;
        }
    }
}

void TTMSMQTTCommThreadEx::DoRead()
{
    // A packet whose bytes paused longer than the packet read time-out in an earlier pass is
    // taken up where it stopped; otherwise a new packet starts with its first byte.
    BeginPacketRead();
    try {
        while (!Terminated() && ReaderState() != rsEnd) {
            Connection()->SetReadTimeout(
                ReaderState() == rsReadFirstByte ? SocketReadTimeout() : PacketReadTimeout());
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
