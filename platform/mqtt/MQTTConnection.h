// The TCP connection of an MQTT client: one socket shared by a reading and a writing thread,
// in the clear or through a TLS session (MQTTTls.h). Reads wait at most the read time-out;
// writes of whole packets are kept apart by the write lock. The first failure of a socket (or
// a protocol error found by the reader) breaks the connection: it is reported once, and later
// reads return nothing.
#pragma once

#include "rtl/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

// A socket error: name resolution, connect, read or write failed, or the peer closed.
class EIdSocketError : public Exception
{
public:
    using Exception::Exception;
};

class TMQTTTlsSession;

// What a reading thread waits with: an epoll set that holds its wake-up event (registered once)
// and the socket of the connection it reads (registered again whenever the socket changes), so
// that a wait costs one wake-up and no registration of its descriptors each time.
class TMQTTReadWaiter
{
public:
    // Raises EIdSocketError when the descriptors cannot be made.
    TMQTTReadWaiter();
    ~TMQTTReadWaiter();
    TMQTTReadWaiter(const TMQTTReadWaiter &) = delete;
    TMQTTReadWaiter &operator=(const TMQTTReadWaiter &) = delete;

    // Ends the current or next wait (any thread).
    void Wake();
    // Takes back the wake-ups given so far (the waiting thread).
    void Drain();

private:
    friend class TTMSMQTTConnection;
    // Waits on the wake-up and on ASocket (-1: none) of AGeneration.
    int Wait(int ASocket, uint64_t AGeneration, int64_t ATimeoutUs, bool &AWoken);

    int FEpoll = -1;
    int FWake = -1;
    int FSocket = -1;
    uint64_t FGeneration = 0;
};

// Largest incoming packet (remaining length) accepted unless the client sets another limit.
constexpr uint32_t DefaultMaxIncomingPacketSize = 64u * 1024 * 1024;

class TTMSMQTTConnection
{
public:
    // Runs on the thread that found the fault, once per opened socket, never for a close
    // that was asked for.
    using TBrokenEvent = std::function<void(uint64_t AGeneration, const QString &AReason)>;

    TTMSMQTTConnection();
    ~TTMSMQTTConnection();
    TTMSMQTTConnection(const TTMSMQTTConnection &) = delete;
    TTMSMQTTConnection &operator=(const TTMSMQTTConnection &) = delete;

    // Resolves AHost (name, IPv4 or IPv6 address, with or without brackets) and connects to
    // the first address that answers within ATimeoutMs. Blocks: run it on a worker thread.
    // Gives the connected, non-blocking socket; raises EIdSocketError.
    static int OpenSocket(const QString &AHost, uint16_t APort, int ATimeoutMs);

    void SetOnBroken(TBrokenEvent AEvent) { FOnBroken = std::move(AEvent); }

    // Takes over a socket from OpenSocket, with its TLS session when there is one; every
    // attach starts a new generation.
    uint64_t Attach(int ASocket, int AKeepAliveMs);
    uint64_t Attach(int ASocket, int AKeepAliveMs, std::unique_ptr<TMQTTTlsSession> ATls);
    bool Secure() const { return FSecure.load(); }
    uint64_t Generation() const { return FGeneration.load(); }
    bool IsOpen() const { return FSocket.load() >= 0 && !FBroken.load(); }

    // The largest remaining length of an incoming packet; a larger one breaks the connection.
    void SetMaxIncomingPacketSize(uint32_t ABytes) { FMaxIncomingPacketSize.store(ABytes); }
    uint32_t MaxIncomingPacketSize() const { return FMaxIncomingPacketSize.load(); }

    void SetReadTimeout(int AMilliseconds) { FReadTimeout.store(AMilliseconds); }
    int ReadTimeout() const { return FReadTimeout.load(); }
    // Reader side (one reading thread): false when no byte came within the read time-out.
    bool ReadByte(uint8_t &AByte);
    // Appends at most AMax bytes to ATarget; 0 when none came within the read time-out.
    int ReadInto(QByteArray &ATarget, int AMax);
    // Reader side: waits at most ATimeoutUs microseconds until there are bytes to read (received
    // and not yet taken, held decrypted by the TLS session, or readable on the socket, where a
    // closed or failed socket counts so that the read finds out: rwData) or AWaiter is woken
    // (rwWoken; not drained). Without an open socket, or after a fault, only the wake-up is
    // waited for. rwNone when the time ran out or a signal came.
    enum TReadWait { rwData, rwWoken, rwNone };
    TReadWait WaitReadable(int64_t ATimeoutUs, TMQTTReadWaiter &AWaiter);

    // Writer side: hold WriteLock() around taking a packet off the queue and WriteLocked, so
    // that a close sees either the whole packet sent or still queued. A write that finds no
    // room in the socket for ATimeoutMs breaks the connection.
    static constexpr int DefaultWriteTimeout = 10000;
    std::mutex &WriteLock() { return FWriteLock; }
    void WriteLocked(const QByteArray &ABytes, int ATimeoutMs = DefaultWriteTimeout);

    // Declares the connection lost (once per generation) and wakes the threads that wait on it.
    void Break(const QString &AReason);
    // The close that follows is wanted: it is not reported as broken.
    void SetClosing() { FClosing.store(true); }
    bool Closing() const { return FClosing.load(); }
    void Close();

    // Keep-alive bookkeeping, in milliseconds of the steady clock.
    static int64_t NowMs();
    int KeepAliveMs() const { return FKeepAliveMs.load(); }
    int64_t LastSentMs() const { return FLastSentMs.load(); }
    int64_t PingSentMs() const { return FPingSentMs.load(); }
    void SetPingSent(int64_t AMs) { FPingSentMs.store(AMs); }
    void PingAnswered() { FPingSentMs.store(0); }
    // Set once the broker accepted the session (CONNACK 0).
    void SetSessionOpen(bool AValue) { FSessionOpen.store(AValue); }
    bool SessionOpen() const { return FSessionOpen.load() && IsOpen(); }

private:
    bool FillBuffer();
    // Drops bytes received on an earlier generation; true when unread bytes are left.
    bool BufferHasBytes();
    [[noreturn]] void FailPoll(std::shared_lock<std::shared_mutex> &ALock);
    // Reads what the socket has into FBuffer: its size, 0 when nothing came, -1 when the peer
    // closed; raises EIdSocketError after breaking the connection on a failure.
    ssize_t Receive(int AFd, std::shared_lock<std::shared_mutex> &ALock);
    void WritePlain(int AFd, const QByteArray &ABytes, int ATimeoutMs);
    void WriteSecure(int AFd, const QByteArray &ABytes, int ATimeoutMs);
    [[noreturn]] void FailWrite(const QString &AReason);
    void ShutdownSocket();

    std::atomic<int> FSocket {-1};
    // Replaced only under both locks, like the socket.
    std::unique_ptr<TMQTTTlsSession> FTls;
    std::atomic<bool> FSecure {false};
    std::atomic<uint64_t> FGeneration {0};
    std::atomic<bool> FBroken {false};
    std::atomic<bool> FClosing {false};
    std::atomic<bool> FSessionOpen {false};
    std::atomic<int> FReadTimeout {100};
    std::atomic<uint32_t> FMaxIncomingPacketSize {DefaultMaxIncomingPacketSize};
    std::atomic<int> FKeepAliveMs {0};
    std::atomic<int64_t> FLastSentMs {0};
    std::atomic<int64_t> FPingSentMs {0};
    // Held shared while a thread waits on or uses the socket, exclusively to close it.
    std::shared_mutex FSocketLock;
    std::mutex FWriteLock;
    TBrokenEvent FOnBroken;

    // Reader-thread state: bytes received but not yet taken, of the generation they came on.
    QByteArray FBuffer;
    int FBufferPos = 0;
    uint64_t FBufferGeneration = 0;
};
