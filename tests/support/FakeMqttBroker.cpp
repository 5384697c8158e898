/*
 * Plays the broker's side of MQTT for one client at a time. It is driven by socket signals, so
 * nothing happens unless the event loop runs, as it does inside the two wait methods. Incoming
 * bytes gather in FInput, whole packets are cut off its front and recorded, and some of them are
 * answered at once.
 */
#include "FakeMqttBroker.h"

#include <QTest>

TFakeMqttBroker::TFakeMqttBroker(const QHostAddress &AAddress)
{
    // Port 0 lets the system pick a free one; port() reports it.
    FServer.listen(AAddress, 0);
    QObject::connect(&FServer, &QTcpServer::newConnection, [this] { acceptClient(); });
}

TFakeMqttBroker::~TFakeMqttBroker()
{
    // This is QObject's disconnect: it cuts the signal connections, so no new client is accepted
    // during destruction.
    FServer.disconnect();
    if (FClient)
        FClient->abort();
}

void TFakeMqttBroker::acceptClient()
{
    // The newest client replaces the former one. Input and session state start afresh, but
    // FReceived is kept, so packet counts span reconnects.
    while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        if (FClient)
            FClient->abort();
        FClient = socket;
        FInput.clear();
        FSessionAnswered = false;
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
            if (socket == FClient)
                readClient();
        });
    }
}

void TFakeMqttBroker::readClient()
{
    FInput.append(FClient->readAll());
    // Take every complete packet off the front of the input.
    for (;;) {
        // The length field starts at byte 1. A partial packet stays in FInput and is decoded from
        // its start again when more arrives. For c0 00, pos ends at 2 and the length is 0, so the
        // packet is complete.
        TRemainingLengthDecoder length;
        int pos = 1;
        TRemainingLengthDecoder::Result result = TRemainingLengthDecoder::NeedMore;
        while (result == TRemainingLengthDecoder::NeedMore && pos < FInput.size())
            result = length.Add(uint8_t(FInput[pos++]));
        if (result != TRemainingLengthDecoder::Complete
            || FInput.size() < pos + qsizetype(length.Length()))
            return;
        const TTMSMQTTPacket packet
            = MakeReceivedPacket(uint8_t(FInput[0]), FInput.mid(pos, length.Length()));
        FInput.remove(0, pos + length.Length());
        FReceived.append(packet);
        answer(packet);
    }
}

void TFakeMqttBroker::answer(const TTMSMQTTPacket &APacket)
{
    if (APacket.PacketType == mptCONNECT) {
        // With code 5 this sends 20 02 00 05. A refusal also counts as an answered session.
        send(QByteArray::fromHex("2002") + QByteArray(1, 0) + QByteArray(1, char(FConnAckCode)));
        FSessionAnswered = true;
    } else if (APacket.PacketType == mptPINGREQ && FAnswerPings) {
        send(QByteArray::fromHex("d000"));
    }
}

bool TFakeMqttBroker::waitForSession(int ATimeoutMs)
{
    return QTest::qWaitFor([this] { return FSessionAnswered; }, ATimeoutMs);
}

bool TFakeMqttBroker::waitForPacket(TMQTTPacketType AType, int ATimeoutMs)
{
    return QTest::qWaitFor([this, AType] { return packetCount(AType) > 0; }, ATimeoutMs);
}

int TFakeMqttBroker::packetCount(TMQTTPacketType AType) const
{
    int count = 0;
    for (const TTMSMQTTPacket &packet : FReceived)
        count += packet.PacketType == AType;
    return count;
}

void TFakeMqttBroker::send(const QByteArray &ABytes)
{
    if (!FClient)
        return;
    FClient->write(ABytes);
    FClient->flush();
}

void TFakeMqttBroker::dropClient()
{
    if (FClient)
        FClient->disconnectFromHost();
}
