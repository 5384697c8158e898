// The communication thread of the MQTT client: each pass writes the waiting packets (one per
// pass by default, with the keep-alive ping when it is due) and reads at most one packet.
// The reader keeps a packet that arrives in pieces across passes, so the byte stream is never
// read from the middle of a packet. The passes are timed on the thread's clock (a steady clock
// unless a test gives its own); Terminate and Pause wake every wait of the thread at once.
#pragma once

#include "MQTTConnection.h"
#include "MQTTLogger.h"
#include "MQTTSession.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

enum TMQTTReaderState : int {
    rsReadFirstByte,
    rsReadPacketLength0,
    rsReadPacketLength1,
    rsReadPacketLength2,
    rsReadPacketLength3,
    rsReadRemainingPacketContents,
    rsEnd,
};

// The library thread's own read time-outs: for the first byte of a packet and inside one.
constexpr int LibraryFirstByteTimeout = 1;
constexpr int LibraryPacketTimeout = 100;

// What the keep-alive asks for at ANowMs (all times in milliseconds of one clock): a PINGREQ
// once three quarters of the interval have passed since the last packet went out, so that the
// broker never sees a silence as long as the interval even when a pass comes late; a lost
// connection when a PINGREQ had the whole interval to be answered.
enum class TKeepAliveAction { None, SendPing, Break };
TKeepAliveAction KeepAliveDue(
    int64_t ANowMs, int AKeepAliveMs, int64_t ALastSentMs, int64_t APingSentMs);

class TTMSMQTTCommThread
{
public:
    // Both run on this thread. ASynced is the thread's synced-events flag at that moment.
    using TPacketReceivedEvent = std::function<void(const TTMSMQTTPacket &APacket, bool ASynced)>;
    using TPacketSentEvent = std::function<void()>;

    TTMSMQTTCommThread(TTMSMQTTConnection *AConnection, bool ASyncedEvents, TTMSMQTTLogger *ALogger,
        TTMSMQTTSession *ASession);
    // Terminates and waits; a derived thread must do the same in its own destructor.
    virtual ~TTMSMQTTCommThread();
    TTMSMQTTCommThread(const TTMSMQTTCommThread &) = delete;
    TTMSMQTTCommThread &operator=(const TTMSMQTTCommThread &) = delete;

    // Set the events before Start.
    void SetOnPacketReceived(TPacketReceivedEvent AEvent) { FOnPacketReceived = std::move(AEvent); }
    void SetOnPacketSent(TPacketSentEvent AEvent) { FOnPacketSent = std::move(AEvent); }
    void Start();
    void Terminate();
    void WaitFor();
    bool Terminated() const { return FTerminated.load(); }
    bool Started() const { return FThread.joinable(); }

    // A paused thread keeps looping; its passes do no work.
    void Pause();
    void Resume() { FPaused.store(false); }
    bool Paused() const { return FPaused.load(); }

    // Settings that may change while the thread runs.
    void SetSyncedEvents(bool AValue) { FSyncedEvents.store(AValue); }
    bool SyncedEvents() const { return FSyncedEvents.load(); }
    void SetSendOnePacketPerCycle(bool AValue) { FSendOnePacketPerCycle.store(AValue); }
    bool SendOnePacketPerCycle() const { return FSendOnePacketPerCycle.load(); }
    void SetSendReceiveDelay(int AMilliseconds) { FSendReceiveDelay.store(AMilliseconds); }
    int SendReceiveDelay() const { return FSendReceiveDelay.load(); }
    void SetInterval(int AMilliseconds) { FInterval.store(AMilliseconds); }
    int Interval() const { return FInterval.load(); }
    void SetLogger(TTMSMQTTLogger *ALogger) { FLogger.store(ALogger); }
    TTMSMQTTLogger *Logger() const { return FLogger.load(); }

    // The packet this thread sent last.
    TTMSMQTTPacket LastSentPacket() const;

    // Microseconds of a steady clock. Set it before Start.
    using TClock = std::function<int64_t()>;
    void SetClock(TClock AClock) { FClock = std::move(AClock); }
    int64_t Now() const { return FClock(); }
    // The blocking waits of the thread so far (sleeps and waits for incoming bytes), counted as
    // each begins (any thread).
    uint64_t Waits() const { return FWaits.load(); }

protected:
    // The thread's loop; returns once the thread is terminated.
    virtual void Work();
    // Reads at most one packet.
    virtual void DoRead();
    // Sends the waiting packets, one per call with the send-one-packet-per-cycle setting.
    void DoWrite();

    // Starts a new packet unless a partial packet of the current connection is kept.
    void BeginPacketRead();
    // Runs the step of the reader state; false when no byte came within the connection's read
    // time-out (in rsReadFirstByte the state then becomes rsEnd). The last step hands the packet
    // to the packet-received event. A protocol error breaks the connection and raises.
    bool RunReaderStep();
    TMQTTReaderState ReaderState() const { return FReaderState; }

    // Sleeps, woken early by Terminate.
    void Sleep(int AMilliseconds);
    // Sleeps until ADeadline (microseconds of the thread's clock), woken early by Terminate;
    // returns at once when that time has come.
    void SleepUntil(int64_t ADeadline);
    // Waits at most ATimeoutUs microseconds for bytes to read on the connection; Terminate and
    // Pause end the wait early (rwWoken).
    TTMSMQTTConnection::TReadWait WaitForBytes(int64_t ATimeoutUs);
    void LogException(const std::exception &AException);
    TTMSMQTTConnection *Connection() const { return FConnection; }
    TTMSMQTTSession *Session() const { return FSession; }

private:
    void ThreadProc();
    void CheckKeepAlive();
    void ReadFirstByte();
    bool ReadLengthByte();
    bool ReadContents();
    void DeliverPacket();
    [[noreturn]] void ProtocolError(const QString &AReason);

    TTMSMQTTConnection *FConnection;
    TTMSMQTTSession *FSession;
    std::atomic<TTMSMQTTLogger *> FLogger;
    std::atomic<bool> FSyncedEvents;
    std::atomic<bool> FSendOnePacketPerCycle {true};
    std::atomic<int> FSendReceiveDelay {0};
    std::atomic<int> FInterval {10};
    std::atomic<bool> FPaused {false};
    std::atomic<bool> FTerminated {false};
    std::mutex FSleepLock;
    std::condition_variable FWake;
    // Woken by Terminate and Pause.
    TMQTTReadWaiter FReadWaiter;
    TClock FClock;
    std::atomic<uint64_t> FWaits {0};
    std::thread FThread;
    TPacketReceivedEvent FOnPacketReceived;
    TPacketSentEvent FOnPacketSent;
    mutable std::mutex FLastSentLock;
    TTMSMQTTPacket FLastSentPacket;

    // Reader state, touched by this thread only.
    TMQTTReaderState FReaderState = rsEnd;
    uint64_t FReadGeneration = 0;
    uint8_t FFirstByte = 0;
    TRemainingLengthDecoder FLength;
    QByteArray FContents;
};
