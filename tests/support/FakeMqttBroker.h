// A scripted MQTT peer on a loopback socket for tests of the client's framing and error paths:
// it answers CONNECT with a CONNACK of the chosen code and PINGREQ with PINGRESP (unless told
// not to), records every packet the client sends, and writes whatever bytes the test gives it,
// in whatever pieces.
#pragma once

#include "mqtt/MQTTPacket.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class TFakeMqttBroker
{
public:
    explicit TFakeMqttBroker(const QHostAddress &AAddress = QHostAddress(QHostAddress::LocalHost));
    ~TFakeMqttBroker();

    quint16 port() const { return FServer.serverPort(); }
    QString host() const { return FServer.serverAddress().toString(); }
    bool isListening() const { return FServer.isListening(); }

    void setConnAckCode(int ACode) { FConnAckCode = ACode; }
    void setAnswerPings(bool AValue) { FAnswerPings = AValue; }

    // Polls the event loop until the client is connected and its CONNECT was answered.
    bool waitForSession(int ATimeoutMs = 10000);
    bool waitForPacket(TMQTTPacketType AType, int ATimeoutMs = 10000);
    int packetCount(TMQTTPacketType AType) const;
    const QList<TTMSMQTTPacket> &received() const { return FReceived; }

    // Writes ABytes at once and pushes them to the socket.
    void send(const QByteArray &ABytes);
    // Closes the client's connection.
    void dropClient();
    bool hasClient() const
    {
        return FClient && FClient->state() == QAbstractSocket::ConnectedState;
    }

private:
    void acceptClient();
    void readClient();
    void answer(const TTMSMQTTPacket &APacket);

    QTcpServer FServer;
    QPointer<QTcpSocket> FClient;
    QByteArray FInput;
    QList<TTMSMQTTPacket> FReceived;
    int FConnAckCode = 0;
    bool FAnswerPings = true;
    bool FSessionAnswered = false;
};

// The former names, while branches written against them are in flight.
using FakeMqttBroker = TFakeMqttBroker;
