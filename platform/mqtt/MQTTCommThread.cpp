/*
 * Moves MQTT packets between a session queue and a connection on one worker thread. On the way
 * out, DoWrite queues a ping when one is due, then dequeues, encodes and writes under the
 * connection's write lock. On the way in, a state machine gathers first byte, length and contents
 * in fields that survive between passes, then passes the finished packet to the received event.
 * Settings and stop flags are atomics, so other threads can change them while the loop runs.
 * Callbacks and clock must be in place before Start, and Terminate must come before WaitFor.
 */
#include "MQTTCommThread.h"

#include <chrono>

namespace {

int64_t SteadyMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TTMSMQTTCommThread::TTMSMQTTCommThread(TTMSMQTTConnection *AConnection, bool ASyncedEvents,
    TTMSMQTTLogger *ALogger, TTMSMQTTSession *ASession)
    : FConnection(AConnection)
    , FSession(ASession)
    , FLogger(ALogger)
    , FSyncedEvents(ASyncedEvents)
    , FClock(&SteadyMicroseconds)
{ }

TTMSMQTTCommThread::~TTMSMQTTCommThread()
{
    // Without this the loop would go on and the join below would not return.
    Terminate();
    WaitFor();
}

void TTMSMQTTCommThread::Start()
{
    if (!FThread.joinable())
        FThread = std::thread(&TTMSMQTTCommThread::ThreadProc, this);
}

void TTMSMQTTCommThread::Terminate()
{
    {
        // Setting the flag under the sleeper's lock keeps it from falling between the sleeper's
        // check and its wait, where the notification would be missed.
        std::lock_guard lock(FSleepLock);
        FTerminated.store(true);
    }
    FWake.notify_all();
    // A wait for incoming bytes does not listen to the condition variable, so it needs its own
    // wake.
    FReadWaiter.Wake();
    if (FSession)
        FSession->WakeWaiters();
}

void TTMSMQTTCommThread::Pause()
{
    // The flag goes first, so a reader that is woken finds the thread already paused.
    FPaused.store(true);
    // A reader waiting for bytes stops waiting on the socket that is about to close.
    FReadWaiter.Wake();
}

void TTMSMQTTCommThread::WaitFor()
{
    // A thread cannot join itself, so a call from one of its own callbacks returns at once.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TTMSMQTTCommThread::ThreadProc()
{
    // An exception leaving a thread function would end the process; one caught here ends only the
    // loop.
    try {
        Work();
    } catch (const std::exception &error) {
        LogException(error);
    } catch (...) { }
}

void TTMSMQTTCommThread::Sleep(int AMilliseconds)
{
    // Widened before multiplying so long sleeps don't overflow; 10 ms becomes 10000 microseconds,
    // and negative values count as zero.
    SleepUntil(Now() + int64_t(std::max(0, AMilliseconds)) * 1000);
}

void TTMSMQTTCommThread::SleepUntil(int64_t ADeadline)
{
    std::unique_lock lock(FSleepLock);
    // A clock of a test may stand still: the time left is looked at again after each wait.
    for (int64_t now = Now(); now < ADeadline && !FTerminated.load(); now = Now()) {
        FWaits.fetch_add(1);
        FWake.wait_for(lock, std::chrono::microseconds(ADeadline - now),
            [this] { return FTerminated.load(); });
    }
}

TTMSMQTTConnection::TReadWait TTMSMQTTCommThread::WaitForBytes(int64_t ATimeoutUs)
{
    FWaits.fetch_add(1);
    const TTMSMQTTConnection::TReadWait result = FConnection->WaitReadable(ATimeoutUs, FReadWaiter);
    if (result == TTMSMQTTConnection::rwWoken)
        FReadWaiter.Drain();
    return result;
}

void TTMSMQTTCommThread::LogException(const std::exception &AException)
{
    if (TTMSMQTTLogger *logger = Logger())
        logger->LogEx(llError, QStringLiteral("exception"), AException);
}

TTMSMQTTPacket TTMSMQTTCommThread::LastSentPacket() const
{
    std::lock_guard lock(FLastSentLock);
    return FLastSentPacket;
}

void TTMSMQTTCommThread::Work()
{
    while (!Terminated()) {
        if (!Paused()) {
            DoWrite();
            DoRead();
        }
        Sleep(Interval());
    }
}

void TTMSMQTTCommThread::DoRead()
{
    BeginPacketRead();
    try {
        while (!Terminated() && FReaderState != rsEnd) {
            // The short first-byte time-out keeps an idle connection from holding up writes. A
            // time-out inside a packet keeps the state, and the next pass carries on from there.
            FConnection->SetReadTimeout(
                FReaderState == rsReadFirstByte ? LibraryFirstByteTimeout : LibraryPacketTimeout);
            if (!RunReaderStep())
                break;
        }
    } catch (const Exception &error) {
        LogException(error);
    }
}

void TTMSMQTTCommThread::DoWrite()
{
    try {
        CheckKeepAlive();
        do {
            TTMSMQTTPacket packet;
            {
                // Dequeuing and writing under one lock keeps the wire order equal to the queue
                // order. It is released before the callback and the delay, so neither blocks other
                // writers.
                std::lock_guard lock(FConnection->WriteLock());
                if (!FConnection->IsOpen() || !FSession->TryDequeue(packet))
                    return;
                FConnection->WriteLocked(packet.Encode());
            }
            {
                // Stored before the event, because its handler may ask for LastSentPacket.
                std::lock_guard lock(FLastSentLock);
                FLastSentPacket = std::move(packet);
            }
            if (FOnPacketSent)
                FOnPacketSent();
            if (const int delay = SendReceiveDelay(); delay > 0)
                Sleep(delay);
        } while (!SendOnePacketPerCycle() && !Terminated());
    } catch (const Exception &error) {
        LogException(error);
    }
}

void TTMSMQTTCommThread::CheckKeepAlive()
{
    const int keepAlive = FConnection->KeepAliveMs();
    if (keepAlive <= 0 || !FConnection->SessionOpen())
        return;
    const int64_t now = TTMSMQTTConnection::NowMs();
    switch (KeepAliveDue(now, keepAlive, FConnection->LastSentMs(), FConnection->PingSentMs())) {
    case TKeepAliveAction::Break:
        FConnection->Break(QStringLiteral("No PINGRESP within the keep-alive interval"));
        break;
    case TKeepAliveAction::SendPing:
        // Marking the ping before it is queued stops later passes from adding another, and the
        // wait for its answer counts from here. It goes to the front so that waiting publications
        // cannot delay it.
        FConnection->SetPingSent(now);
        FSession->EnqueueFirst(EncodePingReq());
        break;
    case TKeepAliveAction::None:
        break;
    }
}

TKeepAliveAction KeepAliveDue(
    int64_t ANowMs, int AKeepAliveMs, int64_t ALastSentMs, int64_t APingSentMs)
{
    if (AKeepAliveMs <= 0)
        return TKeepAliveAction::None;
    // A ping time of 0 means none is outstanding. While one is, other outgoing traffic does not
    // postpone the break.
    if (APingSentMs != 0)
        return ANowMs - APingSentMs >= AKeepAliveMs ? TKeepAliveAction::Break
                                                    : TKeepAliveAction::None;
    // With 60000 ms the ping is due 45000 ms after the last packet sent; once it is marked, the
    // break follows 60000 ms later.
    const int64_t pingAfter = int64_t(AKeepAliveMs) * 3 / 4;
    return ANowMs - ALastSentMs >= pingAfter ? TKeepAliveAction::SendPing : TKeepAliveAction::None;
}

void TTMSMQTTCommThread::BeginPacketRead()
{
    const uint64_t generation = FConnection->Generation();
    // A partial packet is continued only on the connection it began on; a new generation discards
    // it, since its remaining bytes will never come.
    if (FReaderState == rsEnd || FReadGeneration != generation) {
        FReaderState = rsReadFirstByte;
        FReadGeneration = generation;
        FContents.clear();
    }
}

bool TTMSMQTTCommThread::RunReaderStep()
{
    switch (FReaderState) {
    case rsReadFirstByte:
        ReadFirstByte();
        return FReaderState != rsEnd;
    case rsReadPacketLength0:
    case rsReadPacketLength1:
    case rsReadPacketLength2:
    case rsReadPacketLength3:
        return ReadLengthByte();
    case rsReadRemainingPacketContents:
        return ReadContents();
    case rsEnd:
        break;
    }
    return false;
}

void TTMSMQTTCommThread::ReadFirstByte()
{
    uint8_t byte = 0;
    if (!FConnection->ReadByte(byte)) {
        FReaderState = rsEnd;
        return;
    }
    // The high four bits hold the packet type: 0x30 gives 3, while 0x0n and 0xFn are reserved.
    const int type = byte >> 4;
    if (type == mptReserved || type == mptReserved15)
        ProtocolError(Format("Reserved MQTT packet type %d (first byte 0x%.2x)", type, int(byte)));
    FFirstByte = byte;
    FLength.Reset();
    FReaderState = rsReadPacketLength0;
}

bool TTMSMQTTCommThread::ReadLengthByte()
{
    uint8_t byte = 0;
    if (!FConnection->ReadByte(byte))
        return false;
    switch (FLength.Add(byte)) {
    case TRemainingLengthDecoder::Malformed:
        ProtocolError(QStringLiteral("Malformed MQTT remaining length"));
    case TRemainingLengthDecoder::NeedMore:
        // Relies on the length states being consecutive in the enum. Length 321 arrives as 0xC1
        // 0x02: the first byte moves on to rsReadPacketLength1, the second completes 65 + 2 * 128.
        FReaderState = TMQTTReaderState(FReaderState + 1);
        return true;
    case TRemainingLengthDecoder::Complete:
        break;
    }
    const uint32_t limit = FConnection->MaxIncomingPacketSize();
    // Checked before any content is read or memory reserved for it.
    if (FLength.Length() > limit)
        ProtocolError(Format("Incoming MQTT packet of %u bytes exceeds the limit of %u bytes",
            FLength.Length(), limit));
    FContents.clear();
    // Capped so that a large announced length costs memory only as its bytes arrive.
    FContents.reserve(int(std::min<uint32_t>(FLength.Length(), 64 * 1024)));
    // An empty packet, such as a PINGRESP, must be delivered here: ReadContents would ask for 0
    // bytes and take the 0 it gets for a time-out.
    if (FLength.Length() == 0)
        DeliverPacket();
    else
        FReaderState = rsReadRemainingPacketContents;
    return true;
}

bool TTMSMQTTCommThread::ReadContents()
{
    // Asks only for what this packet still lacks, so bytes of the next one stay unread: with 120
    // of 300 bytes held, it asks for 180.
    const int missing = int(FLength.Length()) - int(FContents.size());
    if (FConnection->ReadInto(FContents, missing) == 0)
        return false;
    if (FContents.size() == qsizetype(FLength.Length()))
        DeliverPacket();
    return true;
}

void TTMSMQTTCommThread::DeliverPacket()
{
    // Set before parsing and the callback, so an exception from either still leaves the reader
    // ready for a new packet.
    FReaderState = rsEnd;
    TTMSMQTTPacket packet;
    try {
        packet = MakeReceivedPacket(FFirstByte, std::move(FContents));
        FContents = QByteArray();
        if (FOnPacketReceived)
            FOnPacketReceived(packet, SyncedEvents());
    } catch (const EMQTTProtocolError &error) {
        ProtocolError(error.Message());
    }
}

void TTMSMQTTCommThread::ProtocolError(const QString &AReason)
{
    FReaderState = rsEnd;
    // The position in the byte stream can no longer be relied on, so the connection is broken
    // first; the exception then unwinds to DoRead, which logs it and lets the thread go on.
    FConnection->Break(AReason);
    throw EMQTTProtocolError(AReason);
}
