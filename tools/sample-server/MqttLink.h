// The server's connection to the broker over libmosquitto: connects (and reconnects after a
// loss), subscribes the server topics, hands every received message to a handler and publishes
// what the handler returns. Runs on the calling thread until asked to stop.
#pragma once

#include "Responder.h"

#include <QString>
#include <csignal>
#include <functional>

struct mosquitto;
struct mosquitto_message;

namespace sample_server {

struct LinkSettings
{
    QString host;
    int port = 1883;
    QString username, password, clientId;
    int keepAliveSeconds = 30;
    // TLS with this certificate authority file (host name checked); empty: plain TCP.
    QString caFile;
};

class MqttLink
{
public:
    using MessageHandler
        = std::function<QList<Publication>(const QString &topic, const QByteArray &payload)>;

    MqttLink(LinkSettings settings, QString subscription, MessageHandler handler,
        Diagnostics diagnostics);
    ~MqttLink();
    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // Runs until stop becomes non-zero (0 then) or the broker refuses the credentials (3).
    int run(const volatile std::sig_atomic_t &stop);

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    bool connectOnce(bool first);
    void waitBeforeRetry(const volatile std::sig_atomic_t &stop);

    LinkSettings FSettings;
    QString FSubscription;
    MessageHandler FHandler;
    Diagnostics FDiagnostics;
    mosquitto *FMosq = nullptr;
    bool FRefused = false;
    bool FUnreachableReported = false;
};

} // namespace sample_server
