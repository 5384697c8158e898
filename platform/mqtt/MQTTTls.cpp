/*
 * Runs TLS over a socket the caller owns. Handshake builds the OpenSSL context and connection,
 * sets the checks on the peer's certificate and drives SSL_connect with poll until it succeeds,
 * fails or runs out of time. Read and Write then make one OpenSSL call each under FLock and pass
 * an unsuccessful return to Result, which turns it into a wait direction, a close or an error
 * text. OpenSSL's error queue belongs to the thread, so it is emptied before a call and read on
 * the same thread after it.
 */
#include "MQTTTls.h"

#include <QFile>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

// Owns both OpenSSL handles. Either may still be null when Handshake throws half way; the session
// is then destroyed and only what was made is freed. SSL_set_fd leaves the descriptor with the
// caller, so freeing the connection does not close the socket.
struct TMQTTTlsSession::TState
{
    SSL_CTX *Context = nullptr;
    SSL *Ssl = nullptr;
    ~TState()
    {
        if (Ssl)
            SSL_free(Ssl);
        if (Context)
            SSL_CTX_free(Context);
    }
};

namespace {

// OpenSSL writes to the socket with write(), which raises SIGPIPE once the broker has closed
// the connection. The signal is held back on the calling thread for the duration of one call
// and a SIGPIPE that the call raised is dropped, so a lost broker is an error result, not the
// end of the process.
class TSigPipeGuard
{
public:
    TSigPipeGuard()
    {
        sigemptyset(&FPipe);
        sigaddset(&FPipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // Noted before the signal is blocked, so that the destructor can tell a SIGPIPE that was
        // waiting already from one raised under the guard.
        FWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &FPipe, &FOld);
    }
    ~TSigPipeGuard()
    {
        const int savedErrno = errno;
        sigset_t pending;
        sigemptyset(&pending);
        // A SIGPIPE that was pending before the guard belongs to someone else and stays pending. A
        // new one must be taken out before the old mask returns, as unblocking would deliver it.
        if (!FWasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero {0, 0};
            // The zero time-out makes this a poll that cannot hang; it is repeated only when
            // another signal interrupts it.
            while (sigtimedwait(&FPipe, nullptr, &zero) == -1 && errno == EINTR) { }
        }
        pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
        errno = savedErrno;
    }
    TSigPipeGuard(const TSigPipeGuard &) = delete;
    TSigPipeGuard &operator=(const TSigPipeGuard &) = delete;

private:
    sigset_t FPipe;
    sigset_t FOld;
    bool FWasPending = false;
};

// The texts of OpenSSL's error queue of this thread, oldest first; empties the queue.
QString QueuedErrors()
{
    QStringList texts;
    char buffer[256];
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        ERR_error_string_n(code, buffer, sizeof buffer);
        texts << QString::fromLatin1(buffer);
    }
    return texts.join(QStringLiteral("; "));
}

[[noreturn]] void Fail(const QString &AHost, uint16_t APort, const QString &AReason)
{
    throw EIdSocketError(
        QStringLiteral("TLS handshake with %1:%2 failed: %3").arg(AHost).arg(APort).arg(AReason));
}

// True means the socket has something to report, which includes an error or a hang-up; the next
// SSL_connect then finds out which. A negative time-out would make poll wait for ever, hence the
// lower bound of 0.
bool WaitFor(int AFd, short AEvents, int ATimeoutMs)
{
    pollfd waiter {AFd, AEvents, 0};
    int ready;
    do
        ready = ::poll(&waiter, 1, std::max(0, ATimeoutMs));
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool IsAddress(const QByteArray &AHost)
{
    // Sixteen bytes hold an IPv6 address, the longer of the two forms; the bytes themselves are
    // not used.
    unsigned char address[16];
    return ::inet_pton(AF_INET, AHost.constData(), address) == 1
        || ::inet_pton(AF_INET6, AHost.constData(), address) == 1;
}

int64_t NowMs()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so deadlines computed from it
    // hold.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::unique_ptr<TMQTTTlsSession> TMQTTTlsSession::Handshake(
    int AFd, const QString &AHost, uint16_t APort, const QString &ACaFile, int ATimeoutMs)
{
    QString host = AHost.trimmed();
    // An IPv6 address may come in brackets, as in a URL: "[::1]" becomes "::1", the form that
    // inet_pton and the certificate check accept.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    std::unique_ptr<TMQTTTlsSession> session(new TMQTTTlsSession());
    session->FState = std::make_unique<TState>();
    TState &state = *session->FState;
    ERR_clear_error();
    state.Context = SSL_CTX_new(TLS_client_method());
    if (!state.Context)
        Fail(host, APort, QueuedErrors());
    SSL_CTX_set_min_proto_version(state.Context, TLS1_2_VERSION);
    // With SSL_VERIFY_PEER a certificate that fails the checks ends the handshake itself, so no
    // session is returned for it.
    SSL_CTX_set_verify(state.Context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(state.Context);
    // The extra file adds to the system's authorities and does not replace them. A file that
    // cannot be loaded stops the connection here.
    if (!ACaFile.isEmpty()
        && SSL_CTX_load_verify_locations(
               state.Context, QFile::encodeName(ACaFile).constData(), nullptr)
            != 1)
        Fail(host, APort,
            QStringLiteral("cannot read the certificate authority file %1").arg(ACaFile));
    state.Ssl = SSL_new(state.Context);
    if (!state.Ssl)
        Fail(host, APort, QueuedErrors());
    // A write may take only part of the data, so ACount can be less than ASize. A write repeated
    // after tlsWantRead or tlsWantWrite may pass the same bytes from another address, which
    // OpenSSL otherwise rejects.
    SSL_set_mode(state.Ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const QByteArray name = host.toUtf8();
    X509_VERIFY_PARAM *param = SSL_get0_param(state.Ssl);
    // A wildcard must fill its whole label: "*.example.com" can match, "a*.example.com" cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // The certificate must name the host as it was given: an address as an IP entry, a name
    // as a DNS entry (also sent as the server name).
    const bool isAddress = IsAddress(name);
    // Set before SSL_connect, because the name is compared as part of the certificate verification
    // during the handshake.
    if (isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1
                  : X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) != 1)
        Fail(host, APort, QStringLiteral("invalid host name"));
    if (!isAddress)
        SSL_set_tlsext_host_name(state.Ssl, name.constData());
    SSL_set_fd(state.Ssl, AFd);

    // One deadline covers all rounds: with 5000 ms allowed and 1200 ms used, the next wait gets at
    // most 3800 ms.
    const int64_t deadline = NowMs() + ATimeoutMs;
    for (;;) {
        ERR_clear_error();
        const TSigPipeGuard noSigPipe;
        const int done = SSL_connect(state.Ssl);
        if (done == 1)
            break;
        const int error = SSL_get_error(state.Ssl, done);
        const int left = int(std::max<int64_t>(0, deadline - NowMs()));
        // Not a failure: OpenSSL needs the socket to become readable or writable first, and either
        // can occur at any stage. SSL_connect is then called again and resumes.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (left == 0 || !WaitFor(AFd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left))
                Fail(host, APort, QStringLiteral("no answer in time"));
            continue;
        }
        // Asked before the error queue, since it names the exact certificate fault where the queue
        // holds only a general failure.
        const long verify = SSL_get_verify_result(state.Ssl);
        if (verify != X509_V_OK)
            Fail(host, APort,
                QStringLiteral("certificate verify failed (%1)")
                    .arg(QString::fromLatin1(X509_verify_cert_error_string(verify))));
        QString reason = QueuedErrors();
        if (reason.isEmpty())
            reason = error == SSL_ERROR_SYSCALL && errno != 0
                ? QString::fromLocal8Bit(std::strerror(errno))
                : QStringLiteral("the broker closed the connection");
        Fail(host, APort, reason);
    }
    return session;
}

TMQTTTlsSession::~TMQTTTlsSession() = default;

// Must follow the failed call directly, on the same thread and with FLock still held, because
// SSL_get_error looks at the connection, the thread's error queue and errno.
TMQTTTlsSession::TResult TMQTTTlsSession::Result(int AReturn, QString &AError)
{
    switch (SSL_get_error(FState->Ssl, AReturn)) {
    case SSL_ERROR_WANT_READ:
        return tlsWantRead;
    case SSL_ERROR_WANT_WRITE:
        return tlsWantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return tlsClosed;
    case SSL_ERROR_SYSCALL: {
        // Saved first, as reading the error queue may change errno.
        const int error = errno;
        AError = QueuedErrors();
        if (AError.isEmpty() && error == 0)
            return tlsClosed; // the peer went without a goodbye
        if (AError.isEmpty())
            AError = QString::fromLocal8Bit(std::strerror(error));
        return tlsFailed;
    }
    default:
        AError = QueuedErrors();
        if (AError.isEmpty())
            AError = QStringLiteral("TLS error");
        return tlsFailed;
    }
}

TMQTTTlsSession::TResult TMQTTTlsSession::Read(
    char *ABuffer, int ASize, int &ACount, QString &AError)
{
    std::lock_guard lock(FLock);
    ERR_clear_error();
    // Cleared so that a zero in Result really means that the system reported no error, which is
    // taken as a close by the peer.
    errno = 0;
    size_t count = 0;
    const TSigPipeGuard noSigPipe;
    const int done = SSL_read_ex(FState->Ssl, ABuffer, size_t(ASize), &count);
    if (done == 1) {
        ACount = int(count);
        return tlsDone;
    }
    return Result(done, AError);
}

TMQTTTlsSession::TResult TMQTTTlsSession::Write(
    const char *AData, int ASize, int &ACount, QString &AError)
{
    std::lock_guard lock(FLock);
    ERR_clear_error();
    errno = 0;
    size_t count = 0;
    const TSigPipeGuard noSigPipe;
    const int done = SSL_write_ex(FState->Ssl, AData, size_t(ASize), &count);
    if (done == 1) {
        ACount = int(count);
        return tlsDone;
    }
    return Result(done, AError);
}

// Polling the socket does not show these bytes: OpenSSL may have taken a whole record off it while
// Read asked for less. A reader has to check here before it waits.
bool TMQTTTlsSession::HasPending()
{
    std::lock_guard lock(FLock);
    return SSL_pending(FState->Ssl) > 0;
}

QString TMQTTTlsSession::Protocol()
{
    std::lock_guard lock(FLock);
    return QString::fromLatin1(SSL_get_version(FState->Ssl));
}
