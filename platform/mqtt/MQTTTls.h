// TLS for the MQTT connection (OpenSSL): TLS 1.2 or later over an already connected socket,
// the peer checked against the system's certificate authorities and an optional extra CA
// file, and the broker's host name (or IP address) checked against its certificate.
// A session is driven on a non-blocking socket: Read and Write never block and say what they
// wait for. One reading and one writing thread may use a session at once (a lock keeps their
// calls apart); the handshake runs on the thread that connects.
#pragma once

#include "MQTTConnection.h"

#include <QString>

#include <memory>
#include <mutex>

class TMQTTTlsSession
{
public:
    enum TResult { tlsDone, tlsWantRead, tlsWantWrite, tlsClosed, tlsFailed };

    // Runs the handshake with AHost (the name the certificate must carry) on the connected,
    // non-blocking socket AFd within ATimeoutMs. Raises EIdSocketError naming the reason (an
    // unknown authority, a wrong host name, a refused protocol version, a time-out); the socket
    // stays open for the caller to close.
    static std::unique_ptr<TMQTTTlsSession> Handshake(
        int AFd, const QString &AHost, uint16_t APort, const QString &ACaFile, int ATimeoutMs);

    ~TMQTTTlsSession();
    TMQTTTlsSession(const TMQTTTlsSession &) = delete;
    TMQTTTlsSession &operator=(const TMQTTTlsSession &) = delete;

    // ACount: the bytes read or written when the result is tlsDone; AError: the reason of
    // tlsFailed.
    TResult Read(char *ABuffer, int ASize, int &ACount, QString &AError);
    TResult Write(const char *AData, int ASize, int &ACount, QString &AError);
    // Decrypted bytes already waiting inside the session (no socket read needed).
    bool HasPending();
    // "TLSv1.3" and the like.
    QString Protocol();

private:
    TMQTTTlsSession() = default;
    TResult Result(int AReturn, QString &AError);

    struct TState;
    std::unique_ptr<TState> FState;
    std::mutex FLock;
};
