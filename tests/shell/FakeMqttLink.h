// A scripted MQTT connection for tick-free tests of the station client: it records what the
// client subscribes and publishes and raises no events of its own.
#pragma once

#include "_QOR.Client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <memory>

// The record lives outside the link, so a test can still read it after the client has dropped or
// replaced its connection. The link keeps a plain reference, so the record has to outlive the
// links made on it.
struct TFakeMqttRecord
{
    QStringList Subscribed;
    QStringList Unsubscribed;
    QList<std::pair<QString, QByteArray>> Published;
    bool Connected = false;
    // The client's handlers, for tests that play the library's events.
    TQorMqttEvents Events;

    // Gives an empty object both when nothing was published and when the last payload is not a
    // JSON object; a test that must tell these apart looks at Published first.
    QJsonObject LastPublished() const
    {
        return Published.isEmpty() ? QJsonObject()
                                   : QJsonDocument::fromJson(Published.last().second).object();
    }
};

class TFakeMqttLink : public IQorMqttLink
{
public:
    explicit TFakeMqttLink(TFakeMqttRecord &ARecord)
        : FRecord(ARecord)
    { }

    // The handlers go into the record, so a later link on the same record replaces those of an
    // earlier one.
    void SetEvents(TQorMqttEvents AEvents) override { FRecord.Events = std::move(AEvents); }
    void SetClientID(const QString &AValue) override { FClientID = AValue; }
    QString ClientID() const override { return FClientID; }
    void SetBroker(const QString &AHost, uint16_t) override { FHost = AHost; }
    QString BrokerHostName() const override { return FHost; }
    void SetCredentials(const QString &AUserName, const QString &) override { FUser = AUserName; }
    QString UserName() const override { return FUser; }
    void SetKeepConnectionAlive(bool) override { }
    void SetLogger(TTMSMQTTLogger *) override { }
    // Connecting succeeds or fails just as the test says: this leaves Connected alone, and the
    // test sets the flag or plays the event itself. Disconnect clears the flag but raises no
    // event.
    void Connect(bool) override { }
    void Disconnect() override { FRecord.Connected = false; }
    bool IsConnected() const override { return FRecord.Connected; }
    void Subscribe(const QString &ATopic, int) override { FRecord.Subscribed.append(ATopic); }
    void Unsubscribe(const QString &ATopic) override { FRecord.Unsubscribed.append(ATopic); }
    void Publish(const QString &ATopic, const QByteArray &APayload, int, bool) override
    {
        FRecord.Published.append({ATopic, APayload});
    }

private:
    TFakeMqttRecord &FRecord;
    QString FClientID;
    QString FHost;
    QString FUser;
};

inline TQorClientConfig FakeClientConfig(TFakeMqttRecord &ARecord)
{
    TQorClientConfig config;
    config.BrokerHost = QStringLiteral("127.0.0.1");
    config.SystemPassword = QStringLiteral("system-secret");
    config.MachineID = QStringLiteral("0123abcd-4567-89ef-0123-456789abcdef");
    // The factory captures the record by reference and makes a new link on each call, so
    // reconnecting adds to the same lists.
    config.MqttFactory = [&ARecord] { return std::make_unique<TFakeMqttLink>(ARecord); };
    return config;
}
