/*
 * Turns MQTT 3.1.1 packets into bytes and back, without touching a socket. The Encode functions
 * build the contents of a packet, and TTMSMQTTPacket::Encode puts the first byte and the length
 * before them. On the way in, TRemainingLengthDecoder finds the length, MakeReceivedPacket splits
 * the first byte and checks the leading fields, and the Decode functions read the rest through a
 * bounds-checked reader. Unusable arguments raise EMQTTError, bad input from the peer
 * EMQTTProtocolError.
 */
#include "MQTTPacket.h"

namespace {

constexpr int MaxStringBytes = 65535;

// High byte first, as MQTT wants it: 300 is sent as 0x01 0x2C.
void AppendUInt16(QByteArray &AOut, uint16_t AValue)
{
    AOut.append(char(AValue >> 8));
    AOut.append(char(AValue & 0xFF));
}

void AppendString(QByteArray &AOut, const QString &AText)
{
    // The limit counts UTF-8 bytes, not characters: 40000 characters of two bytes each are
    // refused. Without the check the cast to 16 bits would wrap and the length would not match the
    // text.
    const QByteArray bytes = AText.toUtf8();
    if (bytes.size() > MaxStringBytes)
        throw EMQTTError(QStringLiteral("MQTT text longer than 65535 bytes"));
    AppendUInt16(AOut, uint16_t(bytes.size()));
    AOut.append(bytes);
}

void CheckQoS(int AQoS)
{
    if (AQoS < 0 || AQoS > 2)
        throw EMQTTError(Format("Invalid MQTT QoS %d", AQoS));
}

// Reads the contents of a received packet front to back; every overrun is a protocol error.
class TContentsReader
{
public:
    // Keeps a reference to the contents, so the packet must outlive the reader and already hold
    // its contents and type.
    TContentsReader(const TTMSMQTTPacket &APacket)
        : FData(APacket.Contents)
        , FType(APacket.PacketType)
    { }

    uint8_t Byte()
    {
        Need(1);
        return uint8_t(FData[FPos++]);
    }
    uint16_t UInt16()
    {
        Need(2);
        // The casts to uint8_t keep bytes from 0x80 up from turning negative where char is signed.
        const uint16_t value = uint16_t(uint8_t(FData[FPos]) << 8 | uint8_t(FData[FPos + 1]));
        FPos += 2;
        return value;
    }
    QString String()
    {
        const int length = UInt16();
        Need(length);
        const QString text = QString::fromUtf8(FData.constData() + FPos, length);
        FPos += length;
        return text;
    }
    // The rest shares the contents' bytes instead of copying them: a payload may be megabytes.
    // Writing to it detaches it, so the packet never changes.
    QByteArray Rest()
    {
        const qsizetype offset = FPos;
        FPos = int(FData.size());
        // Moves only the start and size of this copy: with 12 bytes and offset 7, rest begins at
        // byte 7 and is 5 long. The whole block stays allocated as long as rest shares it. Offset
        // 0, an empty rest and bytes without an owned block go through mid instead.
        QByteArray rest = FData;
        QByteArray::DataPointer &shared = rest.data_ptr();
        if (offset == 0 || offset >= rest.size() || !shared.d_ptr())
            return FData.mid(offset);
        shared.setBegin(shared.data() + offset);
        shared.size -= offset;
        return rest;
    }
    int Left() const { return int(FData.size()) - FPos; }

private:
    // Called before each access; FPos moves only after it has passed.
    void Need(int ACount)
    {
        if (Left() < ACount)
            throw EMQTTProtocolError(
                QStringLiteral("Malformed MQTT %1 packet").arg(PacketTypeName(FType)));
    }

    const QByteArray &FData;
    TMQTTPacketType FType;
    int FPos = 0;
};

// APacketID is only noted in the packet; the encoders write it into the contents themselves.
TTMSMQTTPacket MakePacket(TMQTTPacketType AType, uint8_t AFlags, uint16_t APacketID = 0)
{
    TTMSMQTTPacket packet;
    packet.PacketType = AType;
    packet.Flags = AFlags;
    packet.PacketID = APacketID;
    return packet;
}

} // namespace

QString PacketTypeName(TMQTTPacketType AType)
{
    static const char *const Names[16] = {"RESERVED", "CONNECT", "CONNACK", "PUBLISH", "PUBACK",
        "PUBREC", "PUBREL", "PUBCOMP", "SUBSCRIBE", "SUBACK", "UNSUBSCRIBE", "UNSUBACK", "PINGREQ",
        "PINGRESP", "DISCONNECT", "RESERVED"};
    return QString::fromLatin1(Names[AType & 0x0F]);
}

// Seven bits per byte, lowest first, with the top bit set while more follow. 1000 is 104 + 7 *
// 128, which gives 0xE8 0x07. Zero still yields one byte, hence the do loop.
QByteArray EncodeRemainingLength(uint32_t ALength)
{
    if (ALength > MaxRemainingLength)
        throw EMQTTError(Format("MQTT packet too large: %u bytes", ALength));
    QByteArray bytes;
    do {
        uint8_t digit = ALength % 128;
        ALength /= 128;
        if (ALength > 0)
            digit |= 0x80;
        bytes.append(char(digit));
    } while (ALength > 0);
    return bytes;
}

void TRemainingLengthDecoder::Reset()
{
    FLength = 0;
    FCount = 0;
}

// Each byte adds seven bits above the earlier ones: 0xE8 gives 104 and NeedMore, then 0x07 adds 7
// * 128 for 1000 and Complete. Call Reset before the next packet, or its bits are mixed into the
// old length.
TRemainingLengthDecoder::Result TRemainingLengthDecoder::Add(uint8_t AByte)
{
    if (FCount >= 4)
        return Malformed;
    FLength |= uint32_t(AByte & 0x7F) << (7 * FCount);
    ++FCount;
    if (!(AByte & 0x80))
        return Complete;
    // A continuation bit on the fourth byte announces a fifth, which the protocol forbids.
    return FCount == 4 ? Malformed : NeedMore;
}

QByteArray TTMSMQTTPacket::Encode() const
{
    QByteArray bytes;
    // Room for the first byte and up to four length bytes.
    bytes.reserve(int(Contents.size()) + 5);
    bytes.append(char(FirstByte()));
    bytes.append(EncodeRemainingLength(uint32_t(Contents.size())));
    bytes.append(Contents);
    return bytes;
}

TTMSMQTTPacket MakeReceivedPacket(uint8_t AFirstByte, QByteArray AContents)
{
    TTMSMQTTPacket packet;
    packet.PacketType = TMQTTPacketType(AFirstByte >> 4);
    packet.Flags = AFirstByte & 0x0F;
    packet.Contents = std::move(AContents);
    // Made after the contents have been moved in, since it refers to them.
    TContentsReader reader(packet);
    switch (packet.PacketType) {
    case mptReserved:
    case mptReserved15:
        throw EMQTTProtocolError(Format("Reserved MQTT packet type %d", int(packet.PacketType)));
    case mptPUBLISH:
        if (packet.QoS() == 3)
            throw EMQTTProtocolError(QStringLiteral("MQTT PUBLISH packet with QoS 3"));
        // The topic is read only to check its length and to reach the packet ID behind it;
        // DecodePublish reads it again.
        reader.String();
        if (packet.QoS() > 0)
            packet.PacketID = reader.UInt16();
        break;
    case mptPUBACK:
    case mptPUBREC:
    case mptPUBREL:
    case mptPUBCOMP:
    case mptSUBSCRIBE:
    case mptSUBACK:
    case mptUNSUBSCRIBE:
    case mptUNSUBACK:
        packet.PacketID = reader.UInt16();
        break;
    default:
        break;
    }
    return packet;
}

// The flags announce which fields follow, so their order must stay client ID, user name, password.
// With both names set and a clean session the flags are 0x80 + 0x40 + 0x02 = 0xC2. A password
// without a user name is left out, not refused.
TTMSMQTTPacket EncodeConnect(const TMQTTConnectOptions &AOptions)
{
    TTMSMQTTPacket packet = MakePacket(mptCONNECT, 0);
    QByteArray &out = packet.Contents;
    AppendString(out, QStringLiteral("MQTT"));
    out.append(char(4)); // protocol level of 3.1.1
    // A password without a user name is not allowed by 3.1.1.
    const bool withUser = !AOptions.UserName.isEmpty();
    const bool withPassword = withUser && !AOptions.Password.isEmpty();
    uint8_t flags = 0;
    if (withUser)
        flags |= 0x80;
    if (withPassword)
        flags |= 0x40;
    if (AOptions.CleanSession)
        flags |= 0x02;
    out.append(char(flags));
    AppendUInt16(out, AOptions.KeepAliveSeconds);
    AppendString(out, AOptions.ClientID);
    if (withUser)
        AppendString(out, AOptions.UserName);
    if (withPassword)
        AppendString(out, AOptions.Password);
    return packet;
}

TTMSMQTTPacket EncodePublish(const TMQTTPublishData &AData)
{
    // Checked before the shift: a QoS of 4 would land on the duplicate bit 0x08.
    CheckQoS(AData.QoS);
    const uint8_t flags
        = uint8_t((AData.Duplicate ? 0x08 : 0) | AData.QoS << 1 | (AData.Retained ? 0x01 : 0));
    // At QoS 0 a packet ID in AData is ignored, because the protocol has no field for it there. A
    // duplicate at QoS 1 gets the flags 0x0A.
    TTMSMQTTPacket packet = MakePacket(mptPUBLISH, flags, AData.QoS > 0 ? AData.PacketID : 0);
    AppendString(packet.Contents, AData.Topic);
    if (AData.QoS > 0)
        AppendUInt16(packet.Contents, AData.PacketID);
    packet.Contents.append(AData.Payload);
    return packet;
}

TTMSMQTTPacket EncodeSubscribe(uint16_t APacketID, const QList<TTMSMQTTSubscription> &AFilters)
{
    if (AFilters.isEmpty())
        throw EMQTTError(QStringLiteral("SUBSCRIBE without a topic filter"));
    // The protocol fixes the flag bits of SUBSCRIBE and UNSUBSCRIBE at 0x02; a broker closes the
    // connection on other values.
    TTMSMQTTPacket packet = MakePacket(mptSUBSCRIBE, 0x02, APacketID);
    AppendUInt16(packet.Contents, APacketID);
    for (const TTMSMQTTSubscription &filter : AFilters) {
        CheckQoS(filter.QoS);
        AppendString(packet.Contents, filter.Topic);
        packet.Contents.append(char(filter.QoS));
    }
    return packet;
}

TTMSMQTTPacket EncodeUnsubscribe(uint16_t APacketID, const QStringList &AFilters)
{
    if (AFilters.isEmpty())
        throw EMQTTError(QStringLiteral("UNSUBSCRIBE without a topic filter"));
    TTMSMQTTPacket packet = MakePacket(mptUNSUBSCRIBE, 0x02, APacketID);
    AppendUInt16(packet.Contents, APacketID);
    for (const QString &filter : AFilters)
        AppendString(packet.Contents, filter);
    return packet;
}

TTMSMQTTPacket EncodePubAck(uint16_t APacketID)
{
    TTMSMQTTPacket packet = MakePacket(mptPUBACK, 0, APacketID);
    AppendUInt16(packet.Contents, APacketID);
    return packet;
}

TTMSMQTTPacket EncodePingReq()
{
    return MakePacket(mptPINGREQ, 0);
}

TTMSMQTTPacket EncodeDisconnect()
{
    return MakePacket(mptDISCONNECT, 0);
}

TMQTTConnAckData DecodeConnAck(const TTMSMQTTPacket &APacket)
{
    if (APacket.Contents.size() != 2)
        throw EMQTTProtocolError(QStringLiteral("Malformed MQTT CONNACK packet"));
    TContentsReader reader(APacket);
    TMQTTConnAckData data;
    data.SessionPresent = reader.Byte() & 0x01;
    data.ReturnCode = reader.Byte();
    return data;
}

// Reads the fields in wire order; what is left after the topic and the packet ID is the payload,
// which may be empty.
TMQTTPublishData DecodePublish(const TTMSMQTTPacket &APacket)
{
    TContentsReader reader(APacket);
    TMQTTPublishData data;
    data.Topic = reader.String();
    data.QoS = APacket.QoS();
    if (data.QoS > 0)
        data.PacketID = reader.UInt16();
    data.Payload = reader.Rest();
    data.Retained = APacket.Retained();
    data.Duplicate = APacket.Duplicate();
    return data;
}

QList<uint8_t> DecodeSubAckCodes(const TTMSMQTTPacket &APacket)
{
    TContentsReader reader(APacket);
    // Skips the packet ID. The codes then follow in the order of the filters in the SUBSCRIBE;
    // 0x80 marks a refused filter and is returned like the others, for the caller to check.
    reader.UInt16();
    QList<uint8_t> codes;
    while (reader.Left() > 0)
        codes.append(reader.Byte());
    if (codes.isEmpty())
        throw EMQTTProtocolError(QStringLiteral("Malformed MQTT SUBACK packet"));
    return codes;
}
