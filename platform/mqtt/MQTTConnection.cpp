/*
 * Opens TCP sockets, adopts one per generation and moves raw bytes over it for a reading and a
 * writing thread. A socket goes from OpenSocket to Attach; the reader then pulls bytes through one
 * buffer that FillBuffer and Receive refill, while the writer sends through WriteLocked under the
 * write lock. Readers hold the socket lock shared and Close takes both locks, so a transfer in
 * progress keeps its descriptor. Failures meet in Break, whose flag lets the first one through and
 * leaves later reads empty until the next Attach.
 */
#include "MQTTConnection.h"

#include "MQTTTls.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int ReadChunk = 64 * 1024;

QString ErrorText(int AError)
{
    return QString::fromLocal8Bit(std::strerror(AError));
}

// Connects one resolved address; -1 with AError set when it fails or takes too long.
int ConnectAddress(const addrinfo &AAddress, int ATimeoutMs, int &AError)
{
    const int fd = ::socket(AAddress.ai_family, AAddress.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
        AAddress.ai_protocol);
    if (fd < 0) {
        AError = errno;
        return -1;
    }
    if (::connect(fd, AAddress.ai_addr, AAddress.ai_addrlen) != 0 && errno != EINPROGRESS) {
        AError = errno;
        ::close(fd);
        return -1;
    }
    pollfd waiter {fd, POLLOUT, 0};
    int ready;
    do
        ready = ::poll(&waiter, 1, ATimeoutMs);
    while (ready < 0 && errno == EINTR);
    // Writable only means that the attempt has ended; SO_ERROR tells how. After a refused
    // connection poll returns 1 and result holds ECONNREFUSED.
    int result = 0;
    socklen_t length = sizeof(result);
    if (ready <= 0) {
        AError = ready == 0 ? ETIMEDOUT : errno;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0 || result != 0) {
        AError = result ? result : errno;
    } else {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

TTMSMQTTConnection::TTMSMQTTConnection() = default;

TTMSMQTTConnection::~TTMSMQTTConnection()
{
    // Set first, so that the shutdown in Close is not reported through FOnBroken.
    SetClosing();
    Close();
}

// Tries the addresses in the order getaddrinfo gives them. The time-out counts for each one: with
// 5000 ms and three silent addresses the caller waits about 15 seconds, plus the name resolution.
// The caller owns the returned descriptor until Attach takes it.
int TTMSMQTTConnection::OpenSocket(const QString &AHost, uint16_t APort, int ATimeoutMs)
{
    // getaddrinfo takes no brackets: "[::1]" becomes "::1", while "[]" ends up empty and is
    // refused below.
    QString host = AHost.trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        throw EIdSocketError(QStringLiteral("No MQTT broker host given"));
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int status = ::getaddrinfo(
        host.toUtf8().constData(), QByteArray::number(APort).constData(), &hints, &found);
    if (status != 0)
        throw EIdSocketError(QStringLiteral("Cannot resolve %1: %2")
                                 .arg(host, QString::fromLocal8Bit(::gai_strerror(status))));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    int error = ENOENT;
    for (const addrinfo *address = found; address; address = address->ai_next) {
        const int fd = ConnectAddress(*address, ATimeoutMs, error);
        if (fd >= 0)
            return fd;
    }
    throw EIdSocketError(
        QStringLiteral("Cannot connect to %1:%2: %3").arg(host).arg(APort).arg(ErrorText(error)));
}

uint64_t TTMSMQTTConnection::Attach(int ASocket, int AKeepAliveMs)
{
    return Attach(ASocket, AKeepAliveMs, nullptr);
}

// Ends the previous connection, then resets the state and stores FSocket last: while that is -1,
// IsOpen is false and WriteLocked refuses to send, so the new socket is not used with an old fault
// flag. A null ATls means plain TCP.
uint64_t TTMSMQTTConnection::Attach(
    int ASocket, int AKeepAliveMs, std::unique_ptr<TMQTTTlsSession> ATls)
{
    SetClosing();
    Close();
    {
        std::lock_guard writeLock(FWriteLock);
        std::unique_lock socketLock(FSocketLock);
        FSecure.store(ATls != nullptr);
        FTls = std::move(ATls);
    }
    FKeepAliveMs.store(AKeepAliveMs);
    FLastSentMs.store(NowMs());
    FPingSentMs.store(0);
    FSessionOpen.store(false);
    FBroken.store(false);
    FClosing.store(false);
    // fetch_add gives the old value, so the first attach returns 1. FOnBroken passes the number
    // on, which lets a late report be told from one about the current socket.
    const uint64_t generation = FGeneration.fetch_add(1) + 1;
    FSocket.store(ASocket);
    return generation;
}

// Bytes of an earlier connection must not be taken for the start of a packet on the new one. The
// reader drops them here itself, because the buffer has no lock and Attach may run on another
// thread.
bool TTMSMQTTConnection::BufferHasBytes()
{
    if (FBufferGeneration != FGeneration.load()) {
        FBuffer.clear();
        FBufferPos = 0;
        FBufferGeneration = FGeneration.load();
    }
    return FBufferPos < FBuffer.size();
}

// Needs ALock held and errno still that of the failed wait, so errno is read first. The lock goes
// before Break, which may run FOnBroken on this thread; a Close from there would otherwise wait
// for itself.
void TTMSMQTTConnection::FailPoll(std::shared_lock<std::shared_mutex> &ALock)
{
    const QString reason = QStringLiteral("poll failed: ") + ErrorText(errno);
    ALock.unlock();
    Break(reason);
    throw EIdSocketError(reason);
}

TTMSMQTTConnection::TReadWait TTMSMQTTConnection::WaitReadable(
    int64_t ATimeoutUs, TMQTTReadWaiter &AWaiter)
{
    const bool buffered = BufferHasBytes();
    // Nothing that follows a fault is read: a broken socket stays readable, so it is not
    // waited on.
    if (buffered && !FBroken.load())
        return rwData;
    // Held through the wait, so that Close cannot free the descriptor or the TLS session
    // meanwhile.
    std::shared_lock lock(FSocketLock);
    const int fd = FBroken.load() ? -1 : FSocket.load();
    // Decrypted bytes have left the kernel, so epoll would not report them.
    if (fd >= 0 && FTls && FTls->HasPending())
        return rwData;
    bool woken = false;
    const int ready = AWaiter.Wait(fd, FGeneration.load(), ATimeoutUs, woken);
    if (ready < 0) {
        if (errno == EINTR)
            return rwNone;
        FailPoll(lock);
    }
    if (ready == 0)
        return rwNone;
    // A wake-up wins when both came; unread data keeps the socket readable, so the next wait
    // reports it.
    return woken ? rwWoken : rwData;
}

TMQTTReadWaiter::TMQTTReadWaiter()
    : FEpoll(::epoll_create1(EPOLL_CLOEXEC))
    , FWake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = FWake;
    // A constructor that throws gets no destructor call, so whatever was opened is closed here,
    // after errno has been used.
    if (FEpoll < 0 || FWake < 0 || ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWake, &event) != 0) {
        const QString reason
            = QStringLiteral("Cannot make the wait of a reader: ") + ErrorText(errno);
        if (FEpoll >= 0)
            ::close(FEpoll);
        if (FWake >= 0)
            ::close(FWake);
        throw EIdSocketError(reason);
    }
}

TMQTTReadWaiter::~TMQTTReadWaiter()
{
    ::close(FEpoll);
    ::close(FWake);
}

// The count stays until Drain, so a Wake given before the wait begins is not lost.
void TMQTTReadWaiter::Wake()
{
    (void)::eventfd_write(FWake, 1);
}

void TMQTTReadWaiter::Drain()
{
    eventfd_t count = 0;
    (void)::eventfd_read(FWake, &count);
}

// Returns the number of ready descriptors, 0 on time-out, or -1 with errno set. The generation is
// compared too, because the kernel may give a new socket the number of a closed one: it looks the
// same but is not in the set.
int TMQTTReadWaiter::Wait(int ASocket, uint64_t AGeneration, int64_t ATimeoutUs, bool &AWoken)
{
    if (ASocket != FSocket || AGeneration != FGeneration) {
        // A closed socket has left the set by itself; one that is still open (broken, or
        // replaced) is taken out. A failure to add a new one is a failed wait.
        if (FSocket >= 0)
            (void)::epoll_ctl(FEpoll, EPOLL_CTL_DEL, FSocket, nullptr);
        // Cleared before the add, so that after a failed add the next call tries again.
        FSocket = -1;
        if (ASocket >= 0) {
            epoll_event event {};
            event.events = EPOLLIN;
            event.data.fd = ASocket;
            if (::epoll_ctl(FEpoll, EPOLL_CTL_ADD, ASocket, &event) != 0
                && (errno != EEXIST || ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, ASocket, &event) != 0))
                return -1;
            FSocket = ASocket;
        }
        FGeneration = AGeneration;
    }
    // Split into seconds and nanoseconds: 1500250 microseconds give 1 and 500250000. A negative
    // time-out becomes 0, which only looks.
    const int64_t timeout = std::max<int64_t>(0, ATimeoutUs);
    const timespec span {time_t(timeout / 1000000), long(timeout % 1000000) * 1000};
    epoll_event events[2];
    const int ready = ::epoll_pwait2(FEpoll, events, 2, &span, nullptr);
    for (int i = 0; i < ready; ++i)
        AWoken = AWoken || events[i].data.fd == FWake;
    return ready;
}

bool TTMSMQTTConnection::FillBuffer()
{
    const bool buffered = BufferHasBytes();
    // Nothing that follows a fault is read, not even what was received with it.
    if (FBroken.load())
        return false;
    if (buffered)
        return true;
    std::shared_lock lock(FSocketLock);
    const int fd = FSocket.load();
    if (fd < 0)
        return false;
    // Bytes a TLS session has already decrypted are there without waiting on the socket.
    if (!FTls || !FTls->HasPending()) {
        pollfd waiter {fd, POLLIN, 0};
        const int ready = ::poll(&waiter, 1, std::max(0, FReadTimeout.load()));
        if (ready < 0) {
            if (errno == EINTR)
                return false;
            FailPoll(lock);
        }
        if (ready == 0)
            return false;
    }
    const ssize_t received = Receive(fd, lock);
    if (received > 0)
        return true;
    if (received == 0)
        return false;
    // Receive saw the end of the stream. A shutdown by Break or Close looks the same, so the flags
    // are checked before the broker is blamed.
    lock.unlock();
    if (FBroken.load() || FClosing.load())
        return false;
    const QString reason = QStringLiteral("Connection closed by the broker");
    Break(reason);
    throw EIdSocketError(reason);
}

// Call it only when the buffer is used up, as it is overwritten. Inside, received is 0 for the end
// of the stream, -1 for a failed recv or a TLS session that has to wait, and -2 for a failed
// session; the return value instead uses 0 for nothing yet and -1 for the end.
ssize_t TTMSMQTTConnection::Receive(int AFd, std::shared_lock<std::shared_mutex> &ALock)
{
    FBuffer.resize(ReadChunk);
    FBufferPos = 0;
    ssize_t received = 0;
    int error = 0;
    QString tlsError;
    if (FTls) {
        int count = 0;
        switch (FTls->Read(FBuffer.data(), ReadChunk, count, tlsError)) {
        case TMQTTTlsSession::tlsDone:
            received = count;
            break;
        case TMQTTTlsSession::tlsWantRead:
        case TMQTTTlsSession::tlsWantWrite:
            error = EAGAIN;
            received = -1;
            break;
        case TMQTTTlsSession::tlsClosed:
            received = 0;
            break;
        case TMQTTTlsSession::tlsFailed:
            received = -2;
            break;
        }
    } else {
        received = ::recv(AFd, FBuffer.data(), ReadChunk, MSG_DONTWAIT);
        error = errno;
    }
    if (received > 0) {
        FBuffer.resize(received);
        return received;
    }
    // Otherwise the enlarged buffer would pass for 65536 unread bytes.
    FBuffer.clear();
    if (received == -1 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
        return 0;
    if (received == 0)
        return -1;
    ALock.unlock();
    if (FBroken.load() || FClosing.load())
        return 0;
    const QString reason
        = QStringLiteral("Read failed: ") + (received == -2 ? tlsError : ErrorText(error));
    Break(reason);
    throw EIdSocketError(reason);
}

bool TTMSMQTTConnection::ReadByte(uint8_t &AByte)
{
    if (!FillBuffer())
        return false;
    AByte = uint8_t(FBuffer[FBufferPos++]);
    return true;
}

// Fills at most once, so the caller repeats it for the rest. With 10 bytes buffered, 4 of them
// taken and AMax 100, it appends 6.
int TTMSMQTTConnection::ReadInto(QByteArray &ATarget, int AMax)
{
    if (AMax <= 0 || !FillBuffer())
        return 0;
    const int count = std::min<int>(AMax, int(FBuffer.size()) - FBufferPos);
    ATarget.append(FBuffer.constData() + FBufferPos, count);
    FBufferPos += count;
    return count;
}

// The caller's WriteLock is enough to keep FSocket and FTls in place, since Close and Attach
// replace them under that lock too.
void TTMSMQTTConnection::WriteLocked(const QByteArray &ABytes, int ATimeoutMs)
{
    const int fd = FSocket.load();
    if (fd < 0 || FBroken.load())
        throw EIdSocketError(QStringLiteral("Not connected"));
    if (FTls)
        WriteSecure(fd, ABytes, ATimeoutMs);
    else
        WritePlain(fd, ABytes, ATimeoutMs);
    FLastSentMs.store(NowMs());
}

// Part of a packet may be out already, after which the broker could not find the start of the
// next, so the connection ends. FOnBroken runs while the caller still holds WriteLock and must not
// take it on this thread, as Close would.
void TTMSMQTTConnection::FailWrite(const QString &AReason)
{
    Break(AReason);
    throw EIdSocketError(AReason);
}

// ATimeoutMs bounds each wait for room, not the whole packet, so a slow peer that keeps taking
// bytes is not cut off.
void TTMSMQTTConnection::WritePlain(int AFd, const QByteArray &ABytes, int ATimeoutMs)
{
    qsizetype sent = 0;
    while (sent < ABytes.size()) {
        const ssize_t count
            = ::send(AFd, ABytes.constData() + sent, size_t(ABytes.size() - sent), MSG_NOSIGNAL);
        if (count > 0) {
            sent += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd waiter {AFd, POLLOUT, 0};
            if (::poll(&waiter, 1, std::max(0, ATimeoutMs)) > 0
                && !(waiter.revents & (POLLERR | POLLHUP)))
                continue;
            FailWrite(QStringLiteral("Write timed out"));
        }
        FailWrite(QStringLiteral("Write failed: ") + ErrorText(errno));
    }
}

// Unlike in WritePlain, one deadline covers the whole packet; it is checked whenever the session
// has to wait.
void TTMSMQTTConnection::WriteSecure(int AFd, const QByteArray &ABytes, int ATimeoutMs)
{
    const int64_t deadline = NowMs() + std::max(0, ATimeoutMs);
    qsizetype sent = 0;
    while (sent < ABytes.size()) {
        int count = 0;
        QString error;
        const TMQTTTlsSession::TResult result
            = FTls->Write(ABytes.constData() + sent, int(ABytes.size() - sent), count, error);
        if (result == TMQTTTlsSession::tlsDone) {
            sent += count;
            continue;
        }
        if (result == TMQTTTlsSession::tlsClosed)
            FailWrite(QStringLiteral("Connection closed by the broker"));
        if (result == TMQTTTlsSession::tlsFailed)
            FailWrite(QStringLiteral("Write failed: ") + error);
        // The session waits for room, or (while it renegotiates) for the reader to take what
        // came in: wait a little at a time until the write time-out.
        const int64_t left = deadline - NowMs();
        if (left <= 0)
            FailWrite(QStringLiteral("Write timed out"));
        // With 120 ms left the waits last at most 50, 50 and 20 ms. They are short because the
        // reading thread may take the awaited input, and this poll would then not see it.
        const short events = result == TMQTTTlsSession::tlsWantWrite ? POLLOUT : POLLIN;
        pollfd waiter {AFd, events, 0};
        if (::poll(&waiter, 1, int(std::min<int64_t>(left, 50))) > 0
            && (waiter.revents & (POLLERR | POLLHUP)))
            FailWrite(QStringLiteral("Write failed: the connection is gone"));
    }
}

// Shutting down wakes the threads blocked on the socket, while the descriptor number stays taken
// until Close holds both locks.
void TTMSMQTTConnection::ShutdownSocket()
{
    const int fd = FSocket.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// The exchange lets one caller through even if reader and writer fail together. FBroken is set
// before the shutdown, so a thread woken by it finds the flag and does not report the end of the
// stream as a second fault.
void TTMSMQTTConnection::Break(const QString &AReason)
{
    if (FBroken.exchange(true))
        return;
    FSessionOpen.store(false);
    ShutdownSocket();
    if (!FClosing.load() && FOnBroken)
        FOnBroken(FGeneration.load(), AReason);
}

// Call SetClosing first for a wanted close; otherwise the woken reader reports a loss. Repeating
// the call is harmless: the exchange then gives -1. The lock order, write before socket, is the
// same as in Attach.
void TTMSMQTTConnection::Close()
{
    FSessionOpen.store(false);
    // Wakes a reader in poll and a writer waiting for room before taking the locks they hold.
    ShutdownSocket();
    std::lock_guard writeLock(FWriteLock);
    std::unique_lock socketLock(FSocketLock);
    const int fd = FSocket.exchange(-1);
    FTls.reset();
    FSecure.store(false);
    if (fd >= 0)
        ::close(fd);
}

int64_t TTMSMQTTConnection::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
