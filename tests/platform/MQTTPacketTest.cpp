// The packet codec: remaining-length code, encoders and decoders.
#include "mqtt/MQTTPacket.h"

#include <gtest/gtest.h>

namespace {

// Hex is compared with the output of toHex(), so it has to be written in lower case.
struct LengthCase
{
    uint32_t Length;
    const char *Hex;
};

// The values on both sides of each change in byte count. Each byte carries seven bits, lowest
// group first, and its top bit says that another follows: 128 has low bits 0, giving 80, then 1,
// giving 01. Four bytes end at 2^28 - 1 = 268435455.
const LengthCase LengthCases[] = {
    {0, "00"},
    {127, "7f"},
    {128, "8001"},
    {16383, "ff7f"},
    {16384, "808001"},
    {2097151, "ffff7f"},
    {2097152, "80808001"},
    {268435455, "ffffff7f"},
};

// Feeds the bytes to a decoder; gives the result after the last byte fed.
TRemainingLengthDecoder::Result Decode(const QByteArray &ABytes, TRemainingLengthDecoder &ADecoder)
{
    // This is also the answer for empty input.
    TRemainingLengthDecoder::Result result = TRemainingLengthDecoder::NeedMore;
    for (char byte : ABytes) {
        result = ADecoder.Add(uint8_t(byte));
        // Stops at the first final result, complete or malformed, so bytes after it are not fed.
        if (result != TRemainingLengthDecoder::NeedMore)
            break;
    }
    return result;
}

} // namespace

TEST(MQTTPacketTest, RemainingLengthTable)
{
    for (const LengthCase &test : LengthCases) {
        SCOPED_TRACE(test.Length);
        const QByteArray bytes = QByteArray::fromHex(test.Hex);
        EXPECT_EQ(EncodeRemainingLength(test.Length).toHex(), QByteArray(test.Hex));
        TRemainingLengthDecoder decoder;
        ASSERT_EQ(Decode(bytes, decoder), TRemainingLengthDecoder::Complete);
        EXPECT_EQ(decoder.Length(), test.Length);
        // Decode stops as soon as the length is complete, so equal counts show that it took the
        // last byte and no earlier one to finish.
        EXPECT_EQ(decoder.ByteCount(), bytes.size());
    }
}

TEST(MQTTPacketTest, RemainingLengthRefusesAFifthByteAndTooLargeLengths)
{
    TRemainingLengthDecoder decoder;
    EXPECT_EQ(
        Decode(QByteArray::fromHex("ffffffff01"), decoder), TRemainingLengthDecoder::Malformed);
    // Five bytes were offered, but the count stays at the four that a length may have.
    EXPECT_EQ(decoder.ByteCount(), 4);
    // A fresh start after Reset.
    decoder.Reset();
    EXPECT_EQ(Decode(QByteArray::fromHex("8001"), decoder), TRemainingLengthDecoder::Complete);
    EXPECT_EQ(decoder.Length(), 128u);

    // One more than the largest length in the table, 2^28.
    EXPECT_THROW(EncodeRemainingLength(268435456), EMQTTError);
}

TEST(MQTTPacketTest, ConnectCarriesCredentialsCleanSessionAndKeepAlive)
{
    TMQTTConnectOptions options;
    options.ClientID = QStringLiteral("dev-1");
    options.UserName = QStringLiteral("sysuser");
    options.Password = QStringLiteral("pw");
    options.CleanSession = true;
    options.KeepAliveSeconds = 60;
    // The 30 bytes are 10 for the variable header, 2 + 5 for the client id, 2 + 7 for the user
    // name and 2 + 2 for the password. The flags c2 are user name 80, password 40 and clean
    // session 02.
    EXPECT_EQ(EncodeConnect(options).Encode().toHex(),
        QByteArray("101e" // CONNECT, 30 bytes
                   "00044d515454"
                   "04" // "MQTT", level 4
                   "c2"
                   "003c" // user, password, clean session; 60 s
                   "0005"
                   "6465762d31" // client id
                   "0007"
                   "737973757365"
                   "72" // user name
                   "0002"
                   "7077")); // password

    // No user name: neither user nor password flag (3.1.1 forbids a lone password).
    options.UserName.clear();
    // Password still holds "pw", so the zero flags below show that it is dropped along with the
    // user name.
    options.CleanSession = false;
    options.KeepAliveSeconds = 0;
    const QByteArray bytes = EncodeConnect(options).Encode();
    // The flags come after 2 bytes of fixed header, 6 of protocol name and 1 of level, hence index
    // 9.
    EXPECT_EQ(uint8_t(bytes[9]), 0x00);
    EXPECT_EQ(bytes.size(), 2 + 10 + 2 + 5);
}

TEST(MQTTPacketTest, PublishRoundTripKeepsTopicPayloadFlagsAndPacketID)
{
    TMQTTPublishData data;
    data.Topic = QStringLiteral("sysuser/2client/läuft");
    // The explicit size keeps the leading zero byte, at which a plain C string would end.
    data.Payload = QByteArray("\0{\"a\":1}", 8);
    data.Retained = true;
    const TTMSMQTTPacket sent = EncodePublish(data);
    const QByteArray wire = sent.Encode();
    // PUBLISH is 0x30, and the retain flag is its lowest bit.
    EXPECT_EQ(uint8_t(wire[0]), 0x31);

    // Skips the type byte and a single length byte. That holds because the contents are 2 + 22 + 8
    // = 32 bytes, below 128; the "ä" in the topic takes two bytes in UTF-8.
    TTMSMQTTPacket received = MakeReceivedPacket(uint8_t(wire[0]), wire.mid(2));
    EXPECT_TRUE(received.Retained());
    const TMQTTPublishData decoded = DecodePublish(received);
    EXPECT_EQ(decoded.Topic, data.Topic);
    EXPECT_EQ(decoded.Payload, data.Payload);
    // A QoS 0 publish carries no packet id, which is decoded as 0.
    EXPECT_EQ(decoded.PacketID, 0);

    // QoS 1 from a broker: the packet id follows the topic.
    received = MakeReceivedPacket(0x32,
        QByteArray::fromHex("0001"
                            "61"
                            "1234"
                            "7878"));
    // The contents are the topic length 1, "a", the id 1234 and the payload "xx". Without the QoS
    // bits in 0x32 the id would be read as payload.
    EXPECT_EQ(received.PacketID, 0x1234);
    EXPECT_EQ(DecodePublish(received).Payload, QByteArray("xx"));
    EXPECT_EQ(EncodePubAck(0x1234).Encode().toHex(), QByteArray("40021234"));
}

TEST(MQTTPacketTest, ADecodedPayloadSharesThePacketsBytesYetNeverChangesThem)
{
    TMQTTPublishData data;
    data.Topic = QStringLiteral("t");
    data.Payload = QByteArray(100000, 'p') + "end";
    const QByteArray wire = EncodePublish(data).Encode();
    // Here the length takes three bytes: 2 + 1 + 100003 = 100006 lies between 16384 and 2097151.
    // With the type byte, four are skipped.
    const TTMSMQTTPacket received = MakeReceivedPacket(uint8_t(wire[0]), wire.mid(4));
    const QByteArray contents = received.Contents;
    QByteArray payload = DecodePublish(received).Payload;
    EXPECT_EQ(payload, data.Payload);
    // The payload starts after the two bytes of topic length and the one-byte topic.
    EXPECT_EQ(payload.constData(), received.Contents.constData() + 3) << "shared, not copied";
    EXPECT_EQ(payload.constData()[payload.size()], '\0') << "still ends in a zero";
    // Writing makes the payload take its own copy of the bytes, so the pointer check has to come
    // before this.
    payload[0] = 'X';
    payload.append("more");
    EXPECT_EQ(received.Contents, contents) << "writing to the payload leaves the packet alone";
    EXPECT_EQ(payload.left(2), "Xp");
    EXPECT_TRUE(payload.endsWith("endmore"));

    // A packet that ends with its topic has an empty payload.
    EXPECT_TRUE(
        DecodePublish(MakeReceivedPacket(0x30, QByteArray::fromHex("000161"))).Payload.isEmpty());
}

TEST(MQTTPacketTest, SubscribeAndUnsubscribeEncoding)
{
    // The length 0c is 2 for the packet id, 2 + 3 + 1 for "a/#" with its QoS and 2 + 1 + 1 for
    // "b". The low digit 2 of the type byte is fixed by MQTT.
    EXPECT_EQ(
        EncodeSubscribe(7, {{QStringLiteral("a/#"), 0}, {QStringLiteral("b"), 1}}).Encode().toHex(),
        QByteArray("820c"
                   "0007"
                   "0003612f23"
                   "00"
                   "000162"
                   "01"));
    EXPECT_EQ(EncodeUnsubscribe(8, {QStringLiteral("a/#")}).Encode().toHex(),
        QByteArray("a207"
                   "0008"
                   "0003612f23"));
    EXPECT_EQ(EncodePingReq().Encode().toHex(), QByteArray("c000"));
    EXPECT_EQ(EncodeDisconnect().Encode().toHex(), QByteArray("e000"));
    EXPECT_THROW(EncodeSubscribe(1, {}), EMQTTError);
    EXPECT_THROW(EncodeSubscribe(1, {{QStringLiteral("a"), 3}}), EMQTTError);
    // A string's length goes out in two bytes, so 70000 is beyond the limit of 65535.
    EXPECT_THROW(EncodeSubscribe(1, {{QString(70000, QLatin1Char('x')), 0}}), EMQTTError);
}

TEST(MQTTPacketTest, SubAckReportsGrantedQoSAndFailure)
{
    const TTMSMQTTPacket packet = MakeReceivedPacket(0x90,
        QByteArray::fromHex("0007"
                            "00"
                            "80"
                            "01"));
    EXPECT_EQ(packet.PacketID, 7);
    // One code per requested filter, in order; 0x80 is a refusal and does not make the packet
    // malformed.
    EXPECT_EQ(DecodeSubAckCodes(packet), (QList<uint8_t> {0x00, 0x80, 0x01}));
    TTMSMQTTSubscription refused {QStringLiteral("x"), 0, 0x80};
    EXPECT_FALSE(refused.Accepted());
}

TEST(MQTTPacketTest, MalformedPacketsAreProtocolErrors)
{
    // Reserved types, a PUBLISH shorter than its topic, QoS 3, a CONNACK of the wrong size,
    // a SUBACK without codes, an acknowledgement without its packet id.
    EXPECT_THROW(MakeReceivedPacket(0x00, {}), EMQTTProtocolError);
    EXPECT_THROW(MakeReceivedPacket(0xF0, {}), EMQTTProtocolError);
    // The topic claims five bytes but only two follow.
    EXPECT_THROW(MakeReceivedPacket(0x30,
                     QByteArray::fromHex("0005"
                                         "6162")),
        EMQTTProtocolError);
    // In 0x36 both QoS bits are set, which makes QoS 3.
    EXPECT_THROW(MakeReceivedPacket(0x36, QByteArray::fromHex("000161")), EMQTTProtocolError);
    EXPECT_THROW(
        DecodeConnAck(MakeReceivedPacket(0x20, QByteArray::fromHex("00"))), EMQTTProtocolError);
    EXPECT_THROW(DecodeSubAckCodes(MakeReceivedPacket(0x90, QByteArray::fromHex("0001"))),
        EMQTTProtocolError);
    // An UNSUBACK with one byte, where the packet id needs two.
    EXPECT_THROW(MakeReceivedPacket(0xB0, QByteArray::fromHex("01")), EMQTTProtocolError);
}
