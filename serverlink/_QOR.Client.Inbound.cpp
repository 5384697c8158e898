// The client's inbound side: the queue of received messages, reply callbacks and the
// handling of each message type.
#include "_QOR.Client.Internal.h"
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
#include <QScopeGuard>
#include <QThread>

#include <optional>
#include <utility>

namespace {

// Whether the read succeeded is not reported; callers that need a value test the result for an
// empty string.
QString TextOf(const TJSONObject &AMsg, const QString &AName)
{
    QString value;
    AMsg.ReadString(AName, value);
    return value;
}

// An absent member gives 0, which the handlers receive like any other time.
TDateTime DateTimeOf(const TJSONObject &AMsg, const QString &AName)
{
    return AMsg.Exists(AName) ? const_cast<TJSONObject &>(AMsg).Values(AName).AsDateTime() : 0;
}

// Messages from payloads this large are freed off the UI thread.
constexpr qsizetype LARGE_MESSAGE_BYTES = 256 * 1024;

// No tags object gives null, while an empty one gives an empty TQorTags. Values are stored as text
// whatever their JSON type.
std::unique_ptr<TQorTags> ExtractTags(const TJSONObject *ATags)
{
    if (!ATags)
        return nullptr;
    auto tags = std::make_unique<TQorTags>();
    for (int i = 0; i < ATags->ItemCount(); ++i)
        tags->Add(ATags->KeyByIndex(i), ATags->ValueByIndex(i).AsString());
    return tags;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The inbound queue

void TQorClient::ProcessMQTTMessages()
{
    // Messages that arrive while a handler lets events run are appended and handled here too.
    while (!FInBuffer.empty()) {
        // False means that the head message is held. The loop stops there, so later messages wait
        // behind it and the order of arrival is kept.
        if (!HandleHeadMessage())
            return;
    }
}

// Handles the message at the front of FInBuffer, or resumes it if an earlier call left it held.
// The message stays in the queue while its handler runs and is removed only when finished, so the
// tree behind the raw pointer lives as long as the handler needs it. Returns false when it must
// stay for a later call.
bool TQorClient::HandleHeadMessage()
{
    TJSONObject *message = FInBuffer.front().Json.get();
    FRawMessageData = message;
    FRawMessageBytes = FInBuffer.front().Bytes;
    // Reads and clears the flag in one step. A handler can then set it anew, and the test after
    // ProcessQueuedMessage sees only what this run asked for.
    const bool resuming = std::exchange(FHeld, false);
    // Stays true when a handler throws, so a failing message is logged and removed instead of
    // being tried again and blocking the queue.
    bool done = true;
    if (!resuming)
        __trace_performance(QStringLiteral("begin processing message"));
    try {
        if (resuming) {
            done = ResumeMessage();
        } else {
            ProcessQueuedMessage(*message);
            done = !FHeld;
        }
    } catch (const std::exception &e) {
        __err("Error %s processing message: %s", ExceptionClass(e), ExceptionMessage(e));
    } catch (...) {
        __err("Error %s processing message: %s", QStringLiteral("unknown"),
            QStringLiteral("unknown exception"));
    }
    // Cleared before the message can be freed; LoggedMessage compares addresses with this pointer
    // and must not match a later message at the same place.
    FRawMessageData = nullptr;
    FRawMessageBytes = -1;
    FHeld = !done;
    if (FHeld) {
        // The timer is the way back to a held message when no other queue handling comes first.
        FResumeTimer->start();
        return false;
    }
    __trace_performance(QStringLiteral("end processing message"));
    // Ownership moves to a local before the pop. A small message is then freed when this function
    // returns, a large one by the disposer.
    TInMessage finished = std::move(FInBuffer.front());
    FInBuffer.pop_front();
    // The limit itself counts as large: 262144 bytes go to the disposer, 262143 are freed here.
    if (finished.Bytes >= LARGE_MESSAGE_BYTES) {
        if (!FDisposer)
            FDisposer = std::make_unique<TQorDisposer>();
        FDisposer->Dispose(std::move(finished.Json));
    }
    return true;
}

// Continues a held message outside the normal queue handling. It handles just the head; messages
// behind it are left to ProcessMQTTMessages. If the message is held again, HandleHeadMessage
// restarts the timer.
void TQorClient::ResumeHeldMessage()
{
    // Inside a tick (a handler letting events run) the tick's own queue handling resumes it.
    if (!FHeld || FInBuffer.empty() || !BeginUpdateState())
        return;
    // Set only after BeginUpdateState has succeeded, so the two calls stay paired, also when
    // something below throws.
    const auto end = qScopeGuard([this] { EndUpdateState(); });
    HandleHeadMessage();
}

bool TQorClient::ResumeMessage()
{
    // True reports the held message as finished, and HandleHeadMessage then removes it.
    return true;
}

// Checks the version, offers the message to a waiting reply callback and only then dispatches it
// by type. A version that is too low throws before the callback is looked up, so such a reply
// leaves its callback waiting until it expires. A reply that finds its callback is not dispatched
// as well.
void TQorClient::ProcessQueuedMessage(TJSONObject &AMsg)
{
    const TQorMessageVersion version = MessageVersion(AMsg);
    GuardQMXVersion(version, TQorMessageVersion::QOR2);
    if (ProcessCallbackMessage(AMsg))
        return;
    const TQorMessageType type = MessageType(AMsg, version);
    const QString trace = __trace_enter(
        "Processing %s, ver. %s", MessageTypeName(type), MessageVersionName(version));
    try {
        DispatchMessage(type, AMsg, version);
    } catch (...) {
        // The trace entry is closed on the failing path too; the exception goes on to
        // HandleHeadMessage, which logs it.
        __trace_exit(trace);
        throw;
    }
    __trace_exit(trace);
}

// The result tells whether the message had the content its type needs. ProcessQueuedMessage does
// not use it: a false result does not keep the message in the queue, only FHeld does.
bool TQorClient::DispatchMessage(TQorMessageType ATyp, TJSONObject &AMsg, TQorMessageVersion AVer)
{
    switch (ATyp) {
    case TQorMessageType::Status:
        return ProcessStatus(AMsg, AVer);
    case TQorMessageType::Command:
        return ProcessCommand(AMsg, AVer);
    case TQorMessageType::LoginResponse:
        return ProcessLoginResponse(AMsg, AVer);
    case TQorMessageType::LoginUpdate:
        return ProcessLoginUpdate(AMsg, AVer);
    case TQorMessageType::UiLayout:
        return ProcessUiLayout(AMsg, AVer);
    case TQorMessageType::UiUpdate:
        return ProcessUiUpdate(AMsg, AVer);
    case TQorMessageType::DataInit:
        return ProcessDataInit(AMsg, AVer);
    case TQorMessageType::DataSet:
        return ProcessDataSet(AMsg, AVer);
    case TQorMessageType::DataUpdate:
        return ProcessDataUpdate(AMsg, AVer);
    default:
        // Types without a case above, Unknown among them, end up here.
        HandleCustomMessage(AMsg);
        return true;
    }
}

// A message without a readable "ver" counts as QOR1; a number that matches neither signature gives
// Unknown, not the nearest version.
TQorMessageVersion TQorClient::MessageVersion(const TJSONObject &AMsg)
{
    int32_t version = 0;
    if (!AMsg.ReadInteger(QStringLiteral("ver"), version))
        return TQorMessageVersion::QOR1;
    if (version == VersionSignature(TQorMessageVersion::QOR2))
        return TQorMessageVersion::QOR2;
    if (version == VersionSignature(TQorMessageVersion::QOR3))
        return TQorMessageVersion::QOR3;
    return TQorMessageVersion::Unknown;
}

void TQorClient::GuardQMXVersion(TQorMessageVersion AVer, TQorMessageVersion AMinAllowed)
{
    // Compares the numeric values of the enumerators, so their declared order is part of this
    // rule.
    if (static_cast<int>(AVer) < static_cast<int>(AMinAllowed))
        throw EQorAbort(QStringLiteral("Invalid message version"));
}

// The mild counterpart of GuardQMXVersion: it accepts exactly two versions and warns instead of
// throwing, so the caller decides how to go on.
bool TQorClient::ValidateQMXVersion(TQorMessageVersion AVer)
{
    if (AVer == TQorMessageVersion::QOR2 || AVer == TQorMessageVersion::QOR3)
        return true;
    __warn("Unsupported QMX message version: %d", static_cast<int>(AVer));
    return false;
}

TQorMessageType TQorClient::MessageType(TJSONObject &AMsg, TQorMessageVersion AVer)
{
    // These messages carry no type name, so the type follows from which member exists. The table
    // order decides between several: a message with both "object" and "error" is a QOR1_Object.
    if (AVer == TQorMessageVersion::QOR1) {
        static const std::array<std::pair<const char *, TQorMessageType>, 5> members = {{
            {"object", TQorMessageType::QOR1_Object},
            {"command", TQorMessageType::QOR1_Command},
            {"error", TQorMessageType::QOR1_Error},
            {"ErrorDisp", TQorMessageType::QOR1_Message},
            {"LoginResult", TQorMessageType::QOR1_Login},
        }};
        for (const auto &[name, type] : members) {
            if (AMsg.Exists(QLatin1String(name)))
                return type;
        }
        return TQorMessageType::Unknown;
    }

    QString name;
    if (!AMsg.ReadString(QStringLiteral("message"), name))
        return TQorMessageType::Unknown;
    QStringList names;
    for (const char *entry : MESSAGE_NAME)
        names.append(QLatin1String(entry));
    const int index = TextIndex(name, names);
    if (index < 0)
        return TQorMessageType::Unknown;
    // The position found in MESSAGE_NAME is used as an index into MESSAGE_TYPE, so the two tables
    // must keep the same order and length.
    const TQorMessageType type = MESSAGE_TYPE[static_cast<size_t>(index)];
    if (type != TQorMessageType::UiLayout && type != TQorMessageType::UiUpdate)
        return type;

    // The first generation named its forms as members of the message itself.
    const TJSONObject *forms = AMsg.TryGetList(QStringLiteral("forms"));
    // Only the first form is looked at. If its name is "Main" and the message also has a member
    // "Main", a layout becomes QOR1_UiLayout; without that member, or with an empty list, the type
    // found by name stands.
    if (forms && forms->ItemCount() > 0) {
        const TJSONObject *first = forms->Items(0).AsObject();
        QString formName;
        if (first && first->ReadString(QStringLiteral("name"), formName) && !formName.isEmpty()
            && AMsg.Exists(formName)) {
            return type == TQorMessageType::UiLayout ? TQorMessageType::QOR1_UiLayout
                                                     : TQorMessageType::QOR1_UiUpdate;
        }
    }
    return type;
}

// ---------------------------------------------------------------------------------------------
// Reply callbacks

void TQorClient::AddCallback(const QString &AMessageID, TMqttCallback ACallback, TDateTime AExpired)
{
    // A second callback under the same id replaces the first, which is then not called at all.
    FCallbackQueue[AMessageID] = {std::move(ACallback), AExpired};
}

// Matches a reply to its request by the "messageId" among the tags. True means that the message is
// used up, even if the callback was empty or threw.
bool TQorClient::ProcessCallbackMessage(TJSONObject &AMsg)
{
    const TJSONObject *tags = AMsg.TryGetObject(QStringLiteral("tags"));
    QString id;
    if (!tags || !tags->ReadString(QStringLiteral("messageId"), id))
        return false;
    auto entry = FCallbackQueue.find(id);
    if (entry == FCallbackQueue.end())
        return false;
    // Taken out of the queue before the call. The callback may then register the same id again,
    // and the expiry timer cannot call this one a second time if events run meanwhile.
    TMqttCallback callback = std::move(entry->second.Callback);
    FCallbackQueue.erase(entry);
    try {
        if (callback)
            callback(&AMsg, true);
    } catch (...) {
        // A reply callback's failure is its own.
    }
    return true;
}

void TQorClient::CallbackTimerProc()
{
    // A plain flag against re-entry: when a callback lets events run and the timer fires again,
    // the inner call returns at once.
    if (FCallbackMutex)
        return;
    FCallbackMutex = true;
    const TDateTime now = FConfig.Clock();
    // The ids are copied first because a callback may add or remove entries, which could
    // invalidate an iterator. Each id is looked up again before use, so an entry that has gone
    // meanwhile is skipped.
    std::vector<QString> ids;
    for (auto it = FCallbackQueue.rbegin(); it != FCallbackQueue.rend(); ++it)
        ids.push_back(it->first);
    for (const QString &id : ids) {
        auto entry = FCallbackQueue.find(id);
        // The comparison is strict: an entry that expires exactly at now waits for a later round.
        if (entry == FCallbackQueue.end() || !(entry->second.Expired < now))
            continue;
        try {
            // A null message tells the callback that no reply came in time. The entry is erased
            // only after the call, which is what keeps it when the callback throws.
            if (entry->second.Callback)
                entry->second.Callback(nullptr, true);
            FCallbackQueue.erase(id);
        } catch (...) {
            // Kept: the next round tries again.
        }
    }
    FCallbackMutex = false;
}

// ---------------------------------------------------------------------------------------------
// Process operations

bool TQorClient::ProcessError(TJSONObject &AMsg)
{
    HandleErrorMessage(TextOf(AMsg, QStringLiteral("error")));
    return true;
}

bool TQorClient::ProcessErrorDispMessage(TJSONObject &AMsg)
{
    HandleDisplayMessage(TextOf(AMsg, QStringLiteral("ErrorDisp")));
    return true;
}

bool TQorClient::ProcessObject(TJSONObject &AMsg)
{
    HandleObjectMessage(TextOf(AMsg, QStringLiteral("object")),
        TextOf(AMsg, QStringLiteral("class")), TextOf(AMsg, QStringLiteral("SourceDeviceId")),
        AMsg.TryGetObject(QStringLiteral("properties")), AMsg);
    return true;
}

bool TQorClient::ProcessStatus(TJSONObject &AMsg, TQorMessageVersion)
{
    // A status without text is refused before the handler sees it.
    const QString text = TextOf(AMsg, QStringLiteral("text"));
    if (text.isEmpty())
        return false;
    // A missing "visible" counts as false.
    const bool visible = AMsg.Exists(QStringLiteral("visible"))
        && AMsg.Values(QStringLiteral("visible")).AsBoolean();
    HandleStatus(TextOf(AMsg, QStringLiteral("type")), text, visible);
    return true;
}

bool TQorClient::ProcessCommand(TJSONObject &AMsg, TQorMessageVersion AVer)
{
    GuardQMXVersion(AVer, TQorMessageVersion::QOR2);
    const QString command = TextOf(AMsg, QStringLiteral("command"));
    if (command.isEmpty())
        return false;
    HandleCommandMessage(command);
    return true;
}

bool TQorClient::ProcessLoginResponse(TJSONObject &AMsg, TQorMessageVersion AVer)
{
    const bool archaic = AVer == TQorMessageVersion::QOR1;
    const QString result
        = TextOf(AMsg, archaic ? QStringLiteral("LoginResult") : QStringLiteral("result"));
    // The position in this list is the outcome: 0 for FAILURE, 1 for OK. Any other text matches
    // neither branch below, so it returns false and leaves the state and the app list alone.
    const int outcome = TextIndex(result, {QStringLiteral("FAILURE"), QStringLiteral("OK")});
    if (outcome == 1) {
        // Filled before the handler runs, because the handler gets a pointer to this same list.
        SetAppList(AMsg.TryGetList(QStringLiteral("AppScreens")));
        Log("Client.ProcessLogin: Broker = %s", TextOf(AMsg, QStringLiteral("broker")));
        ReportState(STATE_CLIENT_VERIFIED, QStringLiteral("Applist received"));
        // The handler runs between reporting and storing the state; StoreState is reached only if
        // it returns normally.
        HandleLoginResponse(true, &FUserApps);
        StoreState(STATE_CLIENT_VERIFIED);
        return true;
    }
    if (outcome == 0) {
        const QString details
            = TextOf(AMsg, archaic ? QStringLiteral("message") : QStringLiteral("details"));
        ReportState(STATE_CLIENT_LOGIN_ERROR,
            details.isEmpty() ? QStringLiteral("Login failed")
                              : QStringLiteral("Login failed: ") + details);
        HandleLoginResponse(false, nullptr);
        // The credentials are dropped after the handler, which can therefore still use them. The
        // member names differ by version, the outcome does not.
        FUserName.clear();
        FUserPass.clear();
        StoreState(STATE_CLIENT_LOGIN_ERROR);
        return true;
    }
    return false;
}

bool TQorClient::ProcessLoginUpdate(TJSONObject &AMsg, TQorMessageVersion)
{
    const TJSONObject *apps = AMsg.TryGetList(QStringLiteral("AppScreens"));
    // A message without "AppScreens" passes null here and so empties the list; the handler below
    // then gets an empty one.
    SetAppList(apps);
    // Tested first so that the JSON text is not built when nobody will read it.
    if (LogWanted()) {
        Log("Client.ProcessLogin: Apps = %s",
            apps ? LoggedPayload(apps->GetJsonString()) : QString());
    }
    HandleLoginUpdate(FUserApps);
    ReportState(STATE_CLIENT_UPDATED, QStringLiteral("Applist received"));
    return true;
}

void TQorClient::SetAppList(const TJSONObject *AData)
{
    if (!AData) {
        FUserApps.clear();
        return;
    }
    // Built aside: a list with an unknown screen type changes nothing.
    TQorUserApps apps;
    for (int i = 0; i < AData->ItemCount(); ++i) {
        const TJSONObject *item = AData->Items(i).AsObject();
        // Entries that are not objects are passed over without a warning.
        if (!item)
            continue;
        const QString name = TextOf(*item, QStringLiteral("name"));
        // The first entry of a name wins: from A, B, A the result is A and B, with the screens of
        // the first A.
        if (apps.contains(name)) {
            __warn("Cannot add duplicated app %s. Ignored.", name);
            continue;
        }
        TQorScreenTypes screens;
        // An app without a "screens" list is still added, with an empty set.
        if (const TJSONObject *list = item->TryGetList(QStringLiteral("screens"))) {
            for (int j = 0; j < list->ItemCount(); ++j)
                screens.Include(TQorScreenType_::Create(list->Items(j).AsString()));
        }
        apps.insert(name, screens);
    }
    FUserApps = apps;
}

bool TQorClient::ProcessUiLayout(TJSONObject &AMsg, TQorMessageVersion AVer)
{
    return ProcessUiMessage(AMsg, true, AVer);
}

bool TQorClient::ProcessUiUpdate(TJSONObject &AMsg, TQorMessageVersion AVer)
{
    return ProcessUiMessage(AMsg, false, AVer);
}

bool TQorClient::ProcessUiMessage(TJSONObject &AMsg, bool AReset, TQorMessageVersion AVer)
{
    if (!ValidateQMXVersion(AVer))
        return false;
    const QString origin = TextOf(AMsg, QStringLiteral("origin"));
    // Our own message coming back counts as handled, so the result is true. A message without an
    // origin cannot be told apart this way and is processed.
    if (!origin.isEmpty() && origin == GetClientID()) {
        Log(QStringLiteral(
            "Client.ProcessUiMessage: message originates from ourselves -- skipped"));
        return true;
    }
    TJSONObject *forms = AMsg.TryGetList(QStringLiteral("forms"));
    TJSONObject *objects = AMsg.TryGetList(QStringLiteral("objects"));
    // One of the two lists is enough; the handler gets null for the other.
    if (!forms && !objects)
        return false;
    // The tags are not a parameter of HandleUiMessage; they are available through FTags just for
    // the length of that call.
    FTags = ExtractTags(AMsg.TryGetObject(QStringLiteral("tags")));
    // Holds a reference to FTags and empties it on leaving the function, also when the handler
    // throws, so the next message does not see old tags.
    struct TTagsReset
    {
        std::unique_ptr<TQorTags> &Tags;
        ~TTagsReset() { Tags.reset(); }
    } reset {FTags};
    HandleUiMessage(origin, AReset, forms, objects);
    return true;
}

QString TQorClient::LoggedMessage(const TJSONObject &AMsg) const
{
    // The message that came alone is shown with the size of its payload; one of a list with
    // the size of its own text.
    const bool alone = &AMsg == FRawMessageData && FRawMessageBytes >= 0;
    qsizetype bytes = FRawMessageBytes;
    // Asks for one more than the limit, so a text that is too long still shows as such without
    // being built in full. For a message that came alone no size is requested, and the payload
    // size stands.
    const QString head = AMsg.GetJsonHead(LOG_PAYLOAD_LIMIT + 1, alone ? nullptr : &bytes);
    return LoggedPayload(head, bytes);
}

bool TQorClient::ProcessDataInit(TJSONObject &AMsg, TQorMessageVersion AVer)
{
    GuardQMXVersion(AVer, TQorMessageVersion::QOR2);
    // The text is put together only when a trace is written, which spares the work on large data.
    if (__trace_writes())
        __trace(QStringLiteral("DATA INIT: ") + LoggedMessage(AMsg));
    HandleDataInit(TextOf(AMsg, QStringLiteral("datasource")),
        AMsg.TryGetList(QStringLiteral("fields")), AMsg.TryGetObject(QStringLiteral("data")));
    return true;
}

bool TQorClient::ProcessDataSet(TJSONObject &AMsg, TQorMessageVersion AVer)
{
    // Stricter than ProcessDataInit, which takes QOR2 as well. Here "data" is read as a list,
    // there as an object.
    GuardQMXVersion(AVer, TQorMessageVersion::QOR3);
    if (__trace_writes())
        __trace(QStringLiteral("DATA SET: ") + LoggedMessage(AMsg));
    HandleDataSet(TextOf(AMsg, QStringLiteral("datasource")),
        DateTimeOf(AMsg, QStringLiteral("cdtTo")), AMsg.TryGetList(QStringLiteral("fields")),
        AMsg.TryGetList(QStringLiteral("data")));
    return true;
}

bool TQorClient::ProcessDataUpdate(TJSONObject &AMsg, TQorMessageVersion AVer)
{
    GuardQMXVersion(AVer, TQorMessageVersion::QOR3);
    if (__trace_writes())
        __trace(QStringLiteral("DATA UPDATE: ") + LoggedMessage(AMsg));
    // Absent parts are not refused: a missing time arrives as 0, and "updated" and "deleted" are
    // passed on as they were looked up.
    HandleDataUpdate(TextOf(AMsg, QStringLiteral("datasource")),
        DateTimeOf(AMsg, QStringLiteral("cdtFrom")), DateTimeOf(AMsg, QStringLiteral("cdtTo")),
        AMsg.TryGetObject(QStringLiteral("updated")), AMsg.TryGetList(QStringLiteral("deleted")));
    return true;
}

// Hooks of derived clients.
void TQorClient::HandleCommandMessage(const QString &) { }
// With this empty body, messages of types that DispatchMessage does not list are dropped without a
// trace of their own.
void TQorClient::HandleCustomMessage(TJSONObject &) { }
void TQorClient::HandleDisplayMessage(const QString &) { }
void TQorClient::HandleErrorMessage(const QString &) { }
// The list is null after a failed login, so an override must test the flag or the pointer first.
void TQorClient::HandleLoginResponse(bool, const TQorUserApps *) { }
void TQorClient::HandleLoginUpdate(const TQorUserApps &) { }
void TQorClient::HandleObjectMessage(
    const QString &, const QString &, const QString &, TJSONObject *, TJSONObject &)
{ }
void TQorClient::HandleStatus(const QString &, const QString &, bool) { }
void TQorClient::HandleUiMessage(const QString &, bool, TJSONObject *, TJSONObject *) { }
// The pointers lead into the message tree, which is given up once the message is finished; an
// override that needs the data longer must copy it or hold the message.
void TQorClient::HandleDataInit(const QString &, TJSONObject *, TJSONObject *) { }
void TQorClient::HandleDataSet(const QString &, TDateTime, TJSONObject *, TJSONObject *) { }
void TQorClient::HandleDataUpdate(
    const QString &, TDateTime, TDateTime, TJSONObject *, TJSONObject *)
{ }
