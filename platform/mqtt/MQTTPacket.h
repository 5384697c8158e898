// MQTT 3.1.1 control packets: their types, the remaining-length code, and the encoders and
// decoders of the packets the client sends and receives.
#pragma once

#include "rtl/SysUtils.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// Any fault of the MQTT library that is not a socket error: bad arguments, a call in the
// wrong connection state.
class EMQTTError : public Exception
{
public:
    using Exception::Exception;
};

// The peer broke the protocol: a reserved packet type, a malformed length, a packet too large
// or a packet whose contents do not match its type. The connection is closed as lost.
class EMQTTProtocolError : public EMQTTError
{
public:
    using EMQTTError::EMQTTError;
};

enum TMQTTPacketType : uint8_t {
    mptReserved = 0,
    mptCONNECT = 1,
    mptCONNACK = 2,
    mptPUBLISH = 3,
    mptPUBACK = 4,
    mptPUBREC = 5,
    mptPUBREL = 6,
    mptPUBCOMP = 7,
    mptSUBSCRIBE = 8,
    mptSUBACK = 9,
    mptUNSUBSCRIBE = 10,
    mptUNSUBACK = 11,
    mptPINGREQ = 12,
    mptPINGRESP = 13,
    mptDISCONNECT = 14,
    mptReserved15 = 15,
};

// "CONNECT", "PUBLISH" ...; "RESERVED" for 0 and 15.
QString PacketTypeName(TMQTTPacketType AType);

// The largest remaining length the four length bytes can carry.
constexpr uint32_t MaxRemainingLength = 268435455;

// The remaining length as one to four bytes, seven bits each, least significant first.
QByteArray EncodeRemainingLength(uint32_t ALength);

// Decodes the remaining length one byte at a time, as the bytes arrive.
class TRemainingLengthDecoder
{
public:
    enum Result { NeedMore, Complete, Malformed };

    void Reset();
    Result Add(uint8_t AByte);
    uint32_t Length() const { return FLength; }
    int ByteCount() const { return FCount; }

private:
    uint32_t FLength = 0;
    int FCount = 0;
};

// One control packet: its first byte split into type and flags, the packet id where the type
// carries one, and the remaining contents (variable header and payload).
struct TTMSMQTTPacket
{
    TMQTTPacketType PacketType = mptReserved;
    uint8_t Flags = 0;
    uint16_t PacketID = 0;
    QByteArray Contents;

    uint8_t FirstByte() const { return uint8_t(PacketType << 4 | (Flags & 0x0F)); }
    // Only PUBLISH packets carry these flags.
    bool Retained() const { return PacketType == mptPUBLISH && (Flags & 0x01); }
    int QoS() const { return PacketType == mptPUBLISH ? (Flags >> 1) & 0x03 : 0; }
    bool Duplicate() const { return PacketType == mptPUBLISH && (Flags & 0x08); }
    // The whole packet as it goes on the wire.
    QByteArray Encode() const;
};

// A packet read from the wire: takes the packet id out of the contents where the type has one.
// Raises EMQTTProtocolError for a reserved type or contents too short for their packet id.
TTMSMQTTPacket MakeReceivedPacket(uint8_t AFirstByte, QByteArray AContents);

struct TMQTTConnectOptions
{
    QString ClientID;
    QString UserName;
    QString Password;
    bool CleanSession = true;
    uint16_t KeepAliveSeconds = 0;
};

// One topic filter of a SUBSCRIBE with the QoS asked for; after the SUBACK, ReturnCode holds
// the granted QoS or 0x80 for a refused filter.
struct TTMSMQTTSubscription
{
    QString Topic;
    int QoS = 0;
    int ReturnCode = -1;

    bool Accepted() const { return ReturnCode >= 0 && ReturnCode <= 2; }
};

struct TMQTTPublishData
{
    QString Topic;
    QByteArray Payload;
    uint16_t PacketID = 0;
    int QoS = 0;
    bool Retained = false;
    bool Duplicate = false;
};

// CONNACK return codes of MQTT 3.1.1.
enum TMQTTConnAckCode : uint8_t {
    ConnAck_Accepted = 0,
    ConnAck_UnacceptableProtocolVersion = 1,
    ConnAck_IdentifierRejected = 2,
    ConnAck_ServerUnavailable = 3,
    ConnAck_BadUserNameOrPassword = 4,
    ConnAck_NotAuthorized = 5,
};

struct TMQTTConnAckData
{
    bool SessionPresent = false;
    uint8_t ReturnCode = 0;
};

// Encoders; each raises EMQTTError for a text longer than 65535 UTF-8 bytes or an invalid QoS.
TTMSMQTTPacket EncodeConnect(const TMQTTConnectOptions &AOptions);
TTMSMQTTPacket EncodePublish(const TMQTTPublishData &AData);
TTMSMQTTPacket EncodeSubscribe(uint16_t APacketID, const QList<TTMSMQTTSubscription> &AFilters);
TTMSMQTTPacket EncodeUnsubscribe(uint16_t APacketID, const QStringList &AFilters);
TTMSMQTTPacket EncodePubAck(uint16_t APacketID);
TTMSMQTTPacket EncodePingReq();
TTMSMQTTPacket EncodeDisconnect();

// Decoders of received packets; each raises EMQTTProtocolError for malformed contents.
TMQTTConnAckData DecodeConnAck(const TTMSMQTTPacket &APacket);
TMQTTPublishData DecodePublish(const TTMSMQTTPacket &APacket);
// The return codes of a SUBACK, one per filter.
QList<uint8_t> DecodeSubAckCodes(const TTMSMQTTPacket &APacket);
