// The client's outbound side: the envelope, posted and sent events, commands and the login
// request.
#include "_QOR.Client.h"

#include "BREL.Aux.h"
#include "DAX.SysUtils.h"
#include "Ostrel.Environment.h"
#include "Ostrel.IO.h"
#include "QOR.Patches.h"
#include "Zel.Logging.Net.h"
#include "Zel.Logging.h"
#include "device/DeviceInfo.h"

#include <QCoreApplication>
#include <QThread>

#include <optional>

// ---------------------------------------------------------------------------------------------
// Outbound

QString TQorClient::ClientType() const
{
    return QString();
}

// Fills the body of an event; PreprocessEvent adds the envelope fields afterwards. The pairs land
// in the section named by the second argument of JSONSetField, and the header pairs are given no
// section name.
void TQorClient::CompileEvent(TJSONObject &AJSON, const QString &AObjectID,
    const TQorPairs &AHeader, const TQorPairs &AProperties, const TQorPairs &AParameters,
    const TQorPairs &ATags) const
{
    // An event without an object gets no "object" member at all, rather than an empty one.
    if (!AObjectID.isEmpty())
        AJSON.Values(QStringLiteral("object")).SetAsString(AObjectID);
    for (const TQorPair &pair : AHeader)
        JSONSetField(AJSON, QString(), pair.Name, pair.Value);
    for (const TQorPair &pair : AProperties)
        JSONSetField(AJSON, QStringLiteral("properties"), pair.Name, pair.Value);
    for (const TQorPair &pair : AParameters)
        JSONSetField(AJSON, QStringLiteral("parameters"), pair.Name, pair.Value);
    for (const TQorPair &pair : ATags)
        JSONSetField(AJSON, QStringLiteral("tags"), pair.Name, pair.Value);
    // Written after the caller's tags, so a "clientId" tag passed in does not replace the client's
    // own identifier.
    AJSON.Values(QStringLiteral("tags"))
        .Values(QStringLiteral("clientId"))
        .SetAsString(GetClientID());
}

// Runs after the body is compiled, so these fields win over header pairs of the same name. It
// writes into the caller's tree.
void TQorClient::PreprocessEvent(const QString &AEventID, TJSONObject &AJSON) const
{
    AJSON.Values(QStringLiteral("ver")).SetAsInteger(VersionSignature(TQorMessageVersion::QOR3));
    AJSON.Values(QStringLiteral("event")).SetAsString(AEventID);
    AJSON.Values(QStringLiteral("deviceId")).SetAsString(FDeviceID);
    AJSON.Values(QStringLiteral("clientId")).SetAsString(GetClientID());
    AJSON.Values(QStringLiteral("ClientType")).SetAsString(ClientType());
}

void TQorClient::SendEvent(const QString &AEventID, const QString &AObjectID,
    const TQorPairs &AHeader, const TQorPairs &AProperties, const TQorPairs &AParameters,
    const TQorPairs &ATags)
{
    TJSONObject json;
    CompileEvent(json, AObjectID, AHeader, AProperties, AParameters, ATags);
    SendEvent(AEventID, json);
}

void TQorClient::PostEvent(const QString &AEventID, const QString &AObjectID,
    const TQorPairs &AHeader, const TQorPairs &AProperties, const TQorPairs &AParameters,
    const TQorPairs &ATags)
{
    TJSONObject json;
    CompileEvent(json, AObjectID, AHeader, AProperties, AParameters, ATags);
    PostEvent(AEventID, json);
}

// Queues the event for the next PackAndSendOutBuffer. The envelope is filled in now, so the event
// keeps the identifiers that were valid when it was posted, even if it waits through a lost
// connection.
void TQorClient::PostEvent(const QString &AEventID, TJSONObject &AJSON)
{
    PreprocessEvent(AEventID, AJSON);
    AddToOutBuffer(AJSON);
}

// Publishes at once, past the buffer: a sent event can overtake events posted earlier, and a
// failure is raised to the caller with nothing kept for a retry.
void TQorClient::SendEvent(const QString &AEventID, TJSONObject &AJSON)
{
    PreprocessEvent(AEventID, AJSON);
    mqtt_publish_json(AJSON);
}

void TQorClient::SendEvent(const QString &AEventID, const TQorPairs &AParameters)
{
    SendEvent(AEventID, QString(), {}, {}, AParameters, {});
}

// Like SendEvent, but to a topic of the caller's choice instead of the server topic of the current
// user and application.
void TQorClient::SendEventEx(
    const QString &ATopic, const QString &AEventID, const TQorPairs &AParameters)
{
    TJSONObject json;
    CompileEvent(json, QString(), {}, {}, AParameters, {});
    PreprocessEvent(AEventID, json);
    mqtt_publish_json(ATopic, json);
}

// Queued as a bare "command" member: PreprocessEvent is not called, so the entry carries no
// version, event or client fields.
void TQorClient::SendCommand(const QString &, const QString &ACommandName)
{
    TJSONObject json;
    json.Values(QStringLiteral("command")).SetAsString(ACommandName);
    AddToOutBuffer(json);
}

void TQorClient::AddToOutBuffer(const TJSONObject &AJSON)
{
    // Copied before the lock is taken, which keeps the locked part short and leaves the caller
    // free to change or drop its own tree.
    std::unique_ptr<TJSONObject> copy = JSONCreateObject(&AJSON);
    std::lock_guard lock(FOutBufferLock);
    FOutBuffer.push_back(std::move(copy));
}

int TQorClient::OutBufferCount() const
{
    // The count may be out of date as soon as the lock is released; use it as a hint, not to
    // decide that a later take will find something.
    std::lock_guard lock(FOutBufferLock);
    return static_cast<int>(FOutBuffer.size());
}

std::deque<std::unique_ptr<TJSONObject>> TQorClient::TakeOutBuffer()
{
    std::deque<std::unique_ptr<TJSONObject>> batch;
    std::lock_guard lock(FOutBufferLock);
    // The swap leaves the buffer empty in one step, so an event posted meanwhile goes either into
    // this batch or into the next one, not into both.
    batch.swap(FOutBuffer);
    return batch;
}

void TQorClient::RequeueAtHead(std::deque<std::unique_ptr<TJSONObject>> ABatch)
{
    std::lock_guard lock(FOutBufferLock);
    // Entries posted since the take are moved behind the batch, then the whole is swapped back:
    // batch 1, 2 and buffer 3 become 1, 2, 3, so the posting order holds.
    while (!FOutBuffer.empty()) {
        ABatch.push_back(std::move(FOutBuffer.front()));
        FOutBuffer.pop_front();
    }
    FOutBuffer.swap(ABatch);
}

void TQorClient::PackAndSendOutBuffer()
{
    // Taken out under the lock; published, and logged, only after it is released.
    std::deque<std::unique_ptr<TJSONObject>> batch = TakeOutBuffer();
    if (batch.empty())
        return;
    try {
        // A single envelope goes out as a plain object, two or more as one list in a single
        // publication.
        if (batch.size() == 1) {
            mqtt_publish_json(*batch.front());
        } else {
            // The list is built from copies, so the batch stays whole and can be put back if
            // publishing raises.
            TJSONObject list(true);
            for (const auto &envelope : batch)
                list.Add().SetAsObject(JSONCreateObject(envelope.get()));
            mqtt_publish_json(list);
        }
    } catch (...) {
        // Nothing posted is lost while the connection is down: the batch waits for the next
        // flush, ahead of what was posted meanwhile.
        RequeueAtHead(std::move(batch));
        // Raised again after the batch is back in the buffer, so the caller learns that the flush
        // failed.
        throw;
    }
}

void TQorClient::mqtt_publish_json(const TJSONObject &AJSON)
{
    // The topic is built anew for each publication, so a changed user or application takes effect
    // at once. A name that is no valid topic level raises here, before anything is sent.
    mqtt_publish_json(mqtt_server_topic(FUserName, FAppID), AJSON);
}

void TQorClient::mqtt_publish_json(const QString &ATopic, const TJSONObject &AJSON)
{
    // Sent as the UTF-8 bytes written straight from the tree; the log line shows the head of
    // the same text without building the whole text.
    const QByteArray bytes = AJSON.GetJsonUtf8();
    // Covers both the log line and the publish call below; otherwise forwarding a line about a
    // publication would cause another publication.
    TLogForwardGuard guard;
    // The head is taken one unit over the limit so that the line can tell it was cut; the byte
    // count gives the full size, which the head alone does not show.
    if (LogWanted())
        Log("MQTT: PUBLISHING TO %s: %s", ATopic,
            LoggedPayload(AJSON.GetJsonHead(LOG_PAYLOAD_LIMIT + 1), bytes.size()));
    Publish(ATopic, bytes);
}

void TQorClient::mqtt_publish_str(const QString &AData)
{
    mqtt_publish_str(mqtt_server_topic(FUserName, FAppID), AData);
}

void TQorClient::mqtt_publish_str(const QString &ATopic, const QString &AData)
{
    // The publication's own lines are not forwarded to the server again.
    TLogForwardGuard guard;
    if (LogWanted())
        Log("MQTT: PUBLISHING TO %s: %s", ATopic, LoggedPayload(AData));
    Publish(ATopic, AData);
}

// For data that should leave no "PUBLISHING" line in the log; the guard also keeps lines written
// during the call from being forwarded.
void TQorClient::PublishQuietly(const QString &ATopic, const QByteArray &AData)
{
    TLogForwardGuard guard;
    Publish(ATopic, AData);
}

void TQorClient::Publish(const QString &ATopic, const QString &AData)
{
    Publish(ATopic, AData.toUtf8());
}

void TQorClient::Publish(const QString &ATopic, const QByteArray &AData)
{
    // Raised rather than ignored, because PackAndSendOutBuffer relies on the exception to put its
    // batch back.
    if (!FMqtt)
        RaiseQorError("No MQTT connection to publish on");
    // Quality of service 0 and not retained: the broker sends no acknowledgement and does not keep
    // the message for later subscribers.
    FMqtt->Publish(ATopic, AData, 0, false);
}
