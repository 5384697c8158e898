/*
 * Drives one libmosquitto client from a single loop on the caller's thread. The constructor sets
 * the client up, then run connects, pumps the network and reconnects after a loss. The library
 * calls the static callbacks from inside that pump, so they share the flags with run without a
 * lock. A received message goes through the handler and its answers are published before the
 * callback returns, so a slow handler holds up the connection.
 */
#include "MqttLink.h"

#include <chrono>
#include <mosquitto.h>
#include <thread>

namespace sample_server {

namespace {

constexpr int LoopTimeoutMs = 100;
constexpr int RetryDelayMs = 500;

// The CONNACK codes that no retry can mend: bad protocol, bad client id, bad credentials,
// not authorised.
bool isFinalRefusal(int rc)
{
    // Code 3, server unavailable, is left out because it can pass, so run keeps trying after it.
    return rc == 1 || rc == 2 || rc == 4 || rc == 5;
}

} // namespace

MqttLink::MqttLink(
    LinkSettings settings, QString subscription, MessageHandler handler, Diagnostics diagnostics)
    : FSettings(std::move(settings))
    , FSubscription(std::move(subscription))
    , FHandler(std::move(handler))
    , FDiagnostics(std::move(diagnostics))
{
    // Paired with mosquitto_lib_cleanup in the destructor, which runs even when no client could be
    // created.
    mosquitto_lib_init();
    const QByteArray id = FSettings.clientId.toUtf8();
    // The last argument comes back as self in every callback. A null id makes the library generate
    // one, which it allows only with a clean session, the true here.
    FMosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!FMosq)
        return;
    mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!FSettings.username.isEmpty()) {
        mosquitto_username_pw_set(FMosq, FSettings.username.toUtf8().constData(),
            FSettings.password.isEmpty() ? nullptr : FSettings.password.toUtf8().constData());
    }
    if (!FSettings.caFile.isEmpty()) {
        const int rc = mosquitto_tls_set(
            FMosq, FSettings.caFile.toUtf8().constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            FDiagnostics(QStringLiteral("cannot use the certificate authority file %1: %2")
                             .arg(FSettings.caFile, QString::fromUtf8(mosquitto_strerror(rc))));
    }
    // Set before run connects, so that the first CONNACK already finds its callback.
    mosquitto_connect_callback_set(FMosq, &MqttLink::onConnect);
    mosquitto_disconnect_callback_set(FMosq, &MqttLink::onDisconnect);
    mosquitto_subscribe_callback_set(FMosq, &MqttLink::onSubscribe);
    mosquitto_message_callback_set(FMosq, &MqttLink::onMessage);
}

MqttLink::~MqttLink()
{
    if (FMosq) {
        mosquitto_disconnect(FMosq);
        mosquitto_destroy(FMosq);
    }
    mosquitto_lib_cleanup();
}

// Returns 2 without a client, 3 after a final refusal and 0 when asked to stop. If both happen,
// the refusal wins.
int MqttLink::run(const volatile std::sig_atomic_t &stop)
{
    if (!FMosq) {
        FDiagnostics(QStringLiteral("cannot create the MQTT client"));
        return 2;
    }
    bool connected = false;
    bool reachedOnce = false;
    while (!stop && !FRefused) {
        if (!connected) {
            // mosquitto_reconnect reuses the host and port of an earlier connect, so the full
            // connect is repeated until one attempt has succeeded.
            connected = connectOnce(!reachedOnce);
            reachedOnce = reachedOnce || connected;
            if (!connected) {
                waitBeforeRetry(stop);
                continue;
            }
        }
        // Waits up to 100 ms for traffic and runs the callbacks, so stop is looked at about ten
        // times a second on a quiet link.
        const int rc = mosquitto_loop(FMosq, LoopTimeoutMs, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            connected = false;
            // After a final refusal the loop ends anyway, so there is nothing to wait for.
            if (!FRefused)
                waitBeforeRetry(stop);
        }
    }
    return FRefused ? 3 : 0;
}

bool MqttLink::connectOnce(bool first)
{
    const QByteArray host = FSettings.host.toUtf8();
    const int rc = first
        ? mosquitto_connect(FMosq, host.constData(), FSettings.port, FSettings.keepAliveSeconds)
        : mosquitto_reconnect(FMosq);
    // Success means only that the connection was opened and the request sent. The broker's verdict
    // arrives later, in onConnect.
    if (rc == MOSQ_ERR_SUCCESS) {
        FUnreachableReported = false;
        return true;
    }
    // One line per outage: further failures stay silent until an attempt succeeds and clears the
    // flag.
    if (FUnreachableReported)
        return false;
    FUnreachableReported = true;
    FDiagnostics(QStringLiteral("cannot reach the broker at %1:%2 (%3), retrying")
                     .arg(FSettings.host)
                     .arg(FSettings.port)
                     .arg(QString::fromUtf8(mosquitto_strerror(rc))));
    return false;
}

void MqttLink::waitBeforeRetry(const volatile std::sig_atomic_t &stop)
{
    // Sleeps in slices of 100 ms, at most five for the 500 ms delay, so that a stop request is
    // noticed within about one slice.
    for (int waited = 0; waited < RetryDelayMs && !stop; waited += LoopTimeoutMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(LoopTimeoutMs));
}

void MqttLink::onConnect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<MqttLink *>(self);
    if (rc != 0) {
        link->FDiagnostics(QStringLiteral("the broker refused the connection: %1")
                               .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        if (isFinalRefusal(rc))
            link->FRefused = true;
        // Ends the refused session. Unless the code was final, FRefused stays false and run goes
        // on trying.
        mosquitto_disconnect(link->FMosq);
        return;
    }
    link->FDiagnostics(QStringLiteral("connected to %1:%2 as \"%3\"")
                           .arg(link->FSettings.host)
                           .arg(link->FSettings.port)
                           .arg(link->FSettings.username));
    // Done on every connect, since a clean session leaves no subscription behind at the broker.
    mosquitto_subscribe(link->FMosq, nullptr, link->FSubscription.toUtf8().constData(), 0);
}

void MqttLink::onDisconnect(mosquitto *, void *self, int rc)
{
    // Code 0 means this side asked for the disconnect, which is no loss to report.
    if (rc != 0)
        static_cast<MqttLink *>(self)->FDiagnostics(QStringLiteral("connection lost"));
}

void MqttLink::onSubscribe(mosquitto *, void *self, int, int count, const int *granted)
{
    auto *link = static_cast<MqttLink *>(self);
    // A granted value of 0 to 2 is a quality of service, while 128 is the broker's refusal.
    if (count < 1 || granted[0] > 2) {
        link->FDiagnostics(
            QStringLiteral("the broker refused the subscription to %1").arg(link->FSubscription));
        return;
    }
    // Tests wait for this line before they play the station.
    link->FDiagnostics(QStringLiteral("ready: subscribed to %1").arg(link->FSubscription));
}

void MqttLink::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *link = static_cast<MqttLink *>(self);
    // Retained messages are old news, like the station treats them.
    if (message->retain)
        return;
    const QString topic = QString::fromUtf8(message->topic);
    // Copies the bytes, because the library frees the message once the callback returns.
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    // Answers go out in the handler's order, at quality of service 0 and not retained. One that
    // fails is reported and the rest are still sent.
    for (const Publication &out : link->FHandler(topic, payload)) {
        const int rc = mosquitto_publish(link->FMosq, nullptr, out.topic.toUtf8().constData(),
            static_cast<int>(out.payload.size()), out.payload.constData(), 0, false);
        if (rc != MOSQ_ERR_SUCCESS)
            link->FDiagnostics(QStringLiteral("cannot publish to %1: %2")
                                   .arg(out.topic, QString::fromUtf8(mosquitto_strerror(rc))));
    }
}

} // namespace sample_server
