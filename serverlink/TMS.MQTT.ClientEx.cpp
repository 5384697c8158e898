/*
 * Keeps up to three communication threads behind one client and steers them as a group. A connect
 * reaches StartThread through StartWorkerThreads, which resumes a paused thread or builds one
 * through CreateThread, attaches its handlers and starts it. A setting takes two ways to a thread:
 * CreateThread copies the current value into a new one, and the setters pass a change to those
 * that exist through ProcessThreads. The destructor ends the threads through FreeThread while the
 * client they call back into is still whole.
 */
#include "TMS.MQTT.ClientEx.h"

#include "Zel.Logging.h"

namespace {

void TraceComm(const QString &APattern, const char *AName)
{
    if (TRACE_OPTIONS.Contains(Trace_MQTT_Comm))
        __trace(APattern, AName);
}

} // namespace

TTMSMQTTClientEx::TTMSMQTTClientEx(TMQTTClientThreadModel AThreadModel)
    : FThreadModel(AThreadModel)
    , FPacketReadTimeout(DefaultPacketReadTimeout)
    , FSocketReadTimeout(DefaultSocketReadTimeout)
{ }

TTMSMQTTClientEx::~TTMSMQTTClientEx()
{
    // Inside the destructor this virtual call runs this class's FreeThread, not an override in a
    // derived class.
    FreeThread(FWriterThread);
    FreeThread(FReaderThread);
    FreeThread(FCommThread);
}

std::unique_ptr<TTMSMQTTCommThreadEx> TTMSMQTTClientEx::CreateThread(TMQTTCommThreadModes AMode)
{
    auto thread = std::make_unique<TTMSMQTTCommThreadEx>(
        Connection(), SyncedEvents(), Logger(), AMode, Session());
    // The settings go in before the caller starts the thread, so its first pass already works with
    // them.
    thread->SetSendReceiveDelay(SendReceiveDelay());
    thread->SetInterval(CommThreadInterval());
    thread->SetPacketReadTimeout(FPacketReadTimeout);
    thread->SetSocketReadTimeout(FSocketReadTimeout);
    return thread;
}

void TTMSMQTTClientEx::FreeThread(std::unique_ptr<TTMSMQTTCommThreadEx> &AThread)
{
    if (!AThread)
        return;
    // The pointer stays in its member until the thread has ended, because CommThreadOnPacketSent
    // may still look it up there.
    AThread->Terminate();
    AThread->WaitFor();
    std::unique_ptr<TTMSMQTTCommThreadEx> thread = std::move(AThread);
    thread.reset();
}

void TTMSMQTTClientEx::StartThread(
    std::unique_ptr<TTMSMQTTCommThreadEx> &AThread, TMQTTCommThreadModes AMode, const char *AName)
{
    // A thread that exists is not rebuilt: it keeps its handlers, and one that is not paused is
    // left as it is.
    if (AThread) {
        if (AThread->Paused()) {
            AThread->Resume();
            TraceComm(QStringLiteral("MQTT: %s thread resumed"), AName);
        }
        return;
    }
    AThread = CreateThread(AMode);
    // Handlers are attached before Start, so no packet can pass without them. ThreadMode_Dual
    // contains both modes and gets both handlers.
    if (AMode.Contains(ctmRead))
        AThread->SetOnPacketReceived([this](const TTMSMQTTPacket &APacket, bool ASynced) {
            CommThreadOnPacketReceived(APacket, ASynced);
        });
    if (AMode.Contains(ctmWrite)) {
        AThread->SetOnPacketSent([this] { CommThreadOnPacketSent(); });
        AThread->SetSendOnePacketPerCycle(SendOnePacketPerCycle());
    }
    AThread->Start();
    TraceComm(QStringLiteral("MQTT: %s thread created"), AName);
}

void TTMSMQTTClientEx::StartWorkerThreads()
{
    if (FThreadModel == ctmSplit) {
        StartThread(FReaderThread, ThreadMode_Read, "reader");
        StartThread(FWriterThread, ThreadMode_Write, "writer");
    } else {
        StartThread(FCommThread, ThreadMode_Dual, "dual");
    }
}

void TTMSMQTTClientEx::PauseWorkerThreads()
{
    ProcessThreads([](TTMSMQTTCommThreadEx &AThread) { AThread.Pause(); });
    TraceComm(
        QStringLiteral("MQTT: %s threads paused"), FThreadModel == ctmSplit ? "split" : "dual");
}

void TTMSMQTTClientEx::CommThreadOnPacketSent()
{
    // StartThread fills the member before it starts the thread, so a handler run by the writing
    // thread finds its own thread here.
    TTMSMQTTCommThreadEx *writer
        = FThreadModel == ctmSplit ? FWriterThread.get() : FCommThread.get();
    if (writer)
        DoPacketSent(writer->LastSentPacket());
}

void TTMSMQTTClientEx::ProcessThreads(const std::function<void(TTMSMQTTCommThreadEx &)> &AProc)
{
    for (TTMSMQTTCommThreadEx *thread :
        {FCommThread.get(), FReaderThread.get(), FWriterThread.get()})
        if (thread)
            AProc(*thread);
}

void TTMSMQTTClientEx::SetSyncedEvents(bool AValue)
{
    // The base class takes the value first, since CreateThread reads it from there for threads
    // made later.
    TTMSMQTTClient::SetSyncedEvents(AValue);
    ProcessThreads([AValue](TTMSMQTTCommThreadEx &AThread) { AThread.SetSyncedEvents(AValue); });
}

void TTMSMQTTClientEx::SetSendOnePacketPerCycle(bool AValue)
{
    if (AValue == SendOnePacketPerCycle())
        return;
    TTMSMQTTClient::SetSendOnePacketPerCycle(AValue);
    ProcessThreads(
        [AValue](TTMSMQTTCommThreadEx &AThread) { AThread.SetSendOnePacketPerCycle(AValue); });
}

void TTMSMQTTClientEx::SetSendReceiveDelay(int AMilliseconds)
{
    if (AMilliseconds == SendReceiveDelay())
        return;
    TTMSMQTTClient::SetSendReceiveDelay(AMilliseconds);
    ProcessThreads([AMilliseconds](TTMSMQTTCommThreadEx &AThread) {
        AThread.SetSendReceiveDelay(AMilliseconds);
    });
}

void TTMSMQTTClientEx::SetCommThreadInterval(int AMilliseconds)
{
    if (AMilliseconds == CommThreadInterval())
        return;
    TTMSMQTTClient::SetCommThreadInterval(AMilliseconds);
    ProcessThreads(
        [AMilliseconds](TTMSMQTTCommThreadEx &AThread) { AThread.SetInterval(AMilliseconds); });
}

void TTMSMQTTClientEx::SetLogger(TTMSMQTTLogger *ALogger)
{
    // Passed on without comparing, unlike the time-outs and delays: setting the same logger again
    // still reaches the threads.
    TTMSMQTTClient::SetLogger(ALogger);
    ProcessThreads([ALogger](TTMSMQTTCommThreadEx &AThread) { AThread.SetLogger(ALogger); });
}

void TTMSMQTTClientEx::SetPacketReadTimeout(int32_t AValue)
{
    // With the default of 100, setting 100 ends here and setting 250 is stored and passed on.
    if (AValue == FPacketReadTimeout)
        return;
    FPacketReadTimeout = AValue;
    ProcessThreads(
        [AValue](TTMSMQTTCommThreadEx &AThread) { AThread.SetPacketReadTimeout(AValue); });
}

void TTMSMQTTClientEx::SetSocketReadTimeout(int32_t AValue)
{
    if (AValue == FSocketReadTimeout)
        return;
    FSocketReadTimeout = AValue;
    ProcessThreads(
        [AValue](TTMSMQTTCommThreadEx &AThread) { AThread.SetSocketReadTimeout(AValue); });
}
