// Publications as they are received: told to be JSON, decoded and parsed (on the link's
// reading thread when they can be), logged with the head of their text and queued.
#include "_QOR.Client.Internal.h"
#include "_QOR.Client.h"

#include "QOR.Patches.h"
#include "Zel.Logging.h"
#include "_QOR.JSON.Utf8.h"

namespace {

// A received text that the reader may take: JSON begins with an object or a list.
bool LooksLikeJson(const QString &AText)
{
    for (QChar c : AText) {
        if (c.isSpace())
            continue;
        return c == u'{' || c == u'[';
    }
    return false;
}

// The same for a UTF-8 payload, without decoding it: the decode drops a leading byte-order mark,
// and a space beyond ASCII is a sequence of two or three bytes.
bool LooksLikeJson(QByteArrayView APayload)
{
    const char8_t *bytes = reinterpret_cast<const char8_t *>(APayload.data());
    const qsizetype length = APayload.size();
    qsizetype i = APayload.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < length) {
        const char8_t unit = bytes[i];
        if (unit < 0x80) {
            if (!QChar(unit).isSpace())
                return unit == '{' || unit == '[';
            ++i;
            continue;
        }
        const QString first = QorJsonUtf8::Decode(bytes + i, qMin<qsizetype>(4, length - i));
        if (!first.front().isSpace())
            return false;
        i += unit < 0xE0 ? 2 : 3;
    }
    return false;
}

QString PreprocessRawData(const QString &AData)
{
    return USE_DATASOURCE_PATCH.load() ? PatchDatasources(AData) : AData;
}

// The payload's text parsed; raises on a text that is no JSON object or list.
std::unique_ptr<TJSONObject> ParsePublication(const QString &AText)
{
    const QString data = PreprocessRawData(AText);
    if (!LooksLikeJson(data))
        RaiseQorError("Not a JSON object or list");
    auto json = std::make_unique<TJSONObject>();
    json->Parse(data);
    return json;
}

// The same for the payload as it came: read as UTF-8 without decoding the whole text first,
// unless it holds data-source prefixes to patch (they are patched in the decoded text).
std::unique_ptr<TJSONObject> ParsePublication(const QByteArray &APayload)
{
    if (USE_DATASOURCE_PATCH.load() && APayload.contains("\"__"))
        return ParsePublication(QString::fromUtf8(APayload));
    if (!LooksLikeJson(QByteArrayView(APayload)))
        RaiseQorError("Not a JSON object or list");
    auto json = std::make_unique<TJSONObject>();
    json->ParseUtf8(APayload);
    return json;
}

// The start of a payload's text that its log lines show, one unit over the limit so that a line
// still knows it was cut. Only the bytes it needs are decoded: a unit takes at most three bytes,
// besides a leading byte-order mark and a sequence cut at the end.
QString PublicationHead(const QByteArray &APayload)
{
    constexpr qsizetype units = LOG_PAYLOAD_LIMIT + 1;
    constexpr qsizetype bytes = 3 * units + 8;
    return QString::fromUtf8(APayload.constData(), qMin(APayload.size(), bytes)).left(units);
}

} // namespace

// A publication decoded and parsed on the link's reading thread, so that a large message costs
// the UI thread no parsing; a retained one is left alone (it is never parsed). Only the head of
// the text that a log line shows is kept beside the tree: the whole text goes once parsed.
struct TQorClient::TPreparedPublication
{
    QString Head;
    std::unique_ptr<TJSONObject> Json; // null when the text is no JSON
};

std::shared_ptr<void> TQorClient::PreparePublication(const QByteArray &APayload, bool ARetained)
{
    if (ARetained)
        return nullptr;
    try {
        auto prepared = std::make_shared<TPreparedPublication>();
        try {
            prepared->Json = ParsePublication(APayload);
        } catch (const std::exception &) {
            prepared->Json.reset();
        }
        prepared->Head = PublicationHead(APayload);
        return prepared;
    } catch (...) {
        return nullptr; // out of memory: the UI thread decodes and parses it again
    }
}

void TQorClient::MqttPublishReceived(uint16_t APacketID, const QString &ATopic,
    const QByteArray &APayload, TPreparedPublication *APrepared)
{
    // A prepared publication brings only the head of its text: enough for the log lines.
    const QString text = APrepared ? std::move(APrepared->Head) : PublicationHead(APayload);
    if (LogWanted()) {
        Log("MQTT: PUBLISH RECV%s ON %s: #%d = %s",
            FDroppingPacket ? QStringLiteral(" (DROPPED)") : QString(), ATopic, APacketID,
            LoggedPayload(text, APayload.size()));
    }
    if (FDroppingPacket)
        return;
    try {
        ReceivePublication(ATopic, text, APayload, APrepared);
    } catch (const std::exception &e) {
        __err("Error %s handling a message: %s", ExceptionClass(e), ExceptionMessage(e));
        Log(QStringLiteral("MQTT: MESSAGE REFUSED: ") + ExceptionMessage(e));
    } catch (...) {
        __err("Error handling a message");
    }
}

void TQorClient::ReceivePublication(const QString &ATopic, const QString &AHead,
    const QByteArray &APayload, TPreparedPublication *APrepared)
{
    const qsizetype bytes = APayload.size();
    std::unique_ptr<TJSONObject> parsed;
    TQorClientState state = STATE_NULL;
    try {
        if (APrepared && !APrepared->Json)
            RaiseQorError("Not a JSON object or list");
        parsed = APrepared ? std::move(APrepared->Json) : ParsePublication(APayload);
        state = ClientState();
    } catch (const std::exception &) {
        if (LogWanted())
            Log(QStringLiteral("MQTT: WRONG JSON: ") + LoggedPayload(AHead, bytes));
        return;
    }

    TJSONObject &json = *parsed;
    if (state == STATE_CLIENT_VERIFYING) {
        if (!ValidateQMXVersion(MessageVersion(json)))
            return;
        if (MessageType(json, TQorMessageVersion::QOR3) == TQorMessageType::LoginResponse)
            ProcessLoginResponse(json, TQorMessageVersion::QOR3);
        else
            Log(QStringLiteral("INCORRECT state, message ignored"));
    } else if (state == STATE_APP_READY) {
        // The queue takes the parsed messages over; nothing is copied.
        if (json.IsList()) {
            for (int i = 0; i < json.ItemCount(); ++i) {
                std::unique_ptr<TJSONObject> item = json.Items(i).TakeObject();
                EnqueueMessage(ATopic, item ? std::move(item) : std::make_unique<TJSONObject>());
            }
            Log("enqueued %d message(s)", json.ItemCount());
        } else {
            EnqueueMessage(ATopic, std::move(parsed), bytes);
            Log(QStringLiteral("enqueued 1 message"));
        }
    } else {
        Log(QStringLiteral("INCORRECT state, message ignored"));
    }
}

void TQorClient::EnqueueMessage(
    const QString &ATopic, std::unique_ptr<TJSONObject> AJSON, qsizetype ABytes)
{
    PreprocessMessage(ATopic, *AJSON);
    FInBuffer.push_back({std::move(AJSON), ABytes});
}

void TQorClient::PreprocessMessage(const QString &, TJSONObject &) { }
