// The station's MQTT client: the library's client with a reader thread and a writer thread of
// its own (ctmSplit) or one thread that does both (ctmDual). The threads are created on the
// first connect, paused when the connection closes and resumed by a later connect of the same
// object; settings changed while they run reach every thread.
#pragma once

#include "TMS.MQTT.ClientEx.Threading.h"
#include "mqtt/MQTTClient.h"

#include <functional>
#include <memory>

enum TMQTTClientThreadModel : int32_t {
    ctmSplit = 0,
    ctmDual = 1,
};

inline constexpr int32_t DefaultSocketReadTimeout = 1;
inline constexpr int32_t DefaultPacketReadTimeout = 100;

class TTMSMQTTClientEx : public TTMSMQTTClient
{
public:
    explicit TTMSMQTTClientEx(TMQTTClientThreadModel AThreadModel = ctmSplit);
    ~TTMSMQTTClientEx() override;

    TMQTTClientThreadModel ThreadModel() const { return FThreadModel; }
    int32_t PacketReadTimeout() const { return FPacketReadTimeout; }
    void SetPacketReadTimeout(int32_t AValue);
    int32_t SocketReadTimeout() const { return FSocketReadTimeout; }
    void SetSocketReadTimeout(int32_t AValue);

    void SetSyncedEvents(bool AValue) override;
    void SetSendOnePacketPerCycle(bool AValue) override;
    void SetSendReceiveDelay(int AMilliseconds) override;
    void SetCommThreadInterval(int AMilliseconds) override;
    void SetLogger(TTMSMQTTLogger *ALogger) override;

    // The threads that exist (null before the first connect and for the other model).
    TTMSMQTTCommThreadEx *CommThread() const { return FCommThread.get(); }
    TTMSMQTTCommThreadEx *ReaderThread() const { return FReaderThread.get(); }
    TTMSMQTTCommThreadEx *WriterThread() const { return FWriterThread.get(); }

protected:
    void StartWorkerThreads() override;
    void PauseWorkerThreads() override;
    void CommThreadOnPacketSent() override;

    virtual std::unique_ptr<TTMSMQTTCommThreadEx> CreateThread(TMQTTCommThreadModes AMode);
    virtual void FreeThread(std::unique_ptr<TTMSMQTTCommThreadEx> &AThread);
    // AProc for each existing thread: the dual thread, the reader, the writer.
    void ProcessThreads(const std::function<void(TTMSMQTTCommThreadEx &)> &AProc);

private:
    void StartThread(std::unique_ptr<TTMSMQTTCommThreadEx> &AThread, TMQTTCommThreadModes AMode,
        const char *AName);

    std::unique_ptr<TTMSMQTTCommThreadEx> FCommThread;
    std::unique_ptr<TTMSMQTTCommThreadEx> FReaderThread;
    std::unique_ptr<TTMSMQTTCommThreadEx> FWriterThread;
    TMQTTClientThreadModel FThreadModel;
    int32_t FPacketReadTimeout;
    int32_t FSocketReadTimeout;
};
