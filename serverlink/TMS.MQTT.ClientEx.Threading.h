// The communication thread of the station's MQTT client: it runs the write step, the read step
// or both, reads the first byte of a packet with a very short time-out and the rest with a
// longer one, and sleeps between passes unless a packet is still coming in (then at most
// FNonSleepWorkLimit busy passes follow each other). A read pass takes every packet whose
// bytes have already arrived before it sleeps. A pass that finds no first byte within its
// time-out waits through the sleep that follows in the same wait, so an idle reader wakes once
// per pass; a byte that comes after the time-out is still read only by the next pass, when
// that pass would have started after the sleep. A writer alone does not poll: with nothing
// queued it waits on the session's queue (woken at once by a queued packet, and in time for
// the keep-alive), and it still sends at most one packet per pass with its sleep after it.
#pragma once

#include "mqtt/MQTTCommThread.h"
#include "rtl/Sets.h"

#include <atomic>

enum TMQTTCommThreadMode : int32_t {
    ctmRead = 0,
    ctmWrite = 1,
};
using TMQTTCommThreadModes = TSet<TMQTTCommThreadMode>;

inline constexpr TMQTTCommThreadModes ThreadMode_Read {ctmRead};
inline constexpr TMQTTCommThreadModes ThreadMode_Write {ctmWrite};
inline constexpr TMQTTCommThreadModes ThreadMode_Dual {ctmRead, ctmWrite};

class TTMSMQTTCommThreadEx : public TTMSMQTTCommThread
{
public:
    TTMSMQTTCommThreadEx(TTMSMQTTConnection *AConnection, bool ASyncedEvents,
        TTMSMQTTLogger *ALogger, TMQTTCommThreadModes AMode, TTMSMQTTSession *ASession);
    ~TTMSMQTTCommThreadEx() override;

    TMQTTCommThreadModes Mode() const { return FMode; }
    int32_t PacketReadTimeout() const { return FPacketReadTimeout.load(); }
    void SetPacketReadTimeout(int32_t AValue) { FPacketReadTimeout.store(AValue); }
    int32_t SocketReadTimeout() const { return FSocketReadTimeout.load(); }
    void SetSocketReadTimeout(int32_t AValue) { FSocketReadTimeout.store(AValue); }
    int32_t NonSleepWorkLimit() const { return FNonSleepWorkLimit; }
    int32_t SleepInterval() const { return FSleepInterval; }
    // The passes made so far (any thread).
    uint64_t Passes() const { return FPasses.load(); }
    // First bytes that came after the first-byte time-out of a pass and were left for the
    // next pass (any thread).
    uint64_t LateFirstBytes() const { return FLateFirstBytes.load(); }

protected:
    void Work() override;
    void DoRead() override;

private:
    // How long an idle writer may wait for a packet: for ever without keep-alive, else a tenth
    // of its interval (at most a second), so the keep-alive ping is never late by much.
    int IdleWriterWait() const;
    // Waits for the first byte of a new packet; true when it came within the first-byte
    // time-out. Otherwise the next pass starts at the end of the sleep that follows a pass
    // without a packet (FPassSleep and FNextPassAt say whether that time has come).
    bool WaitForFirstByte();

    const TMQTTCommThreadModes FMode;
    std::atomic<uint64_t> FPasses {0};
    std::atomic<uint64_t> FLateFirstBytes {0};
    // How the current pass ends: with the sleep interval, with a sleep until FNextPassAt (the
    // thread's clock), or at once because a read pass has already waited through its sleep.
    enum class TPassSleep { Interval, Until, None };
    TPassSleep FPassSleep = TPassSleep::Interval;
    int64_t FNextPassAt = 0;
    std::atomic<int32_t> FPacketReadTimeout {100};
    std::atomic<int32_t> FSocketReadTimeout {1};
    bool FCanSleep = true;
    const int32_t FNonSleepWorkLimit = 100;
    const int32_t FSleepInterval = 10;
};
