/*
 * Links the messaging client to the application shown on screen. The base class calls the handlers
 * here as the connection advances and messages arrive; they create, fill or update FApplication
 * and pass window requests to the host. A login supplies the applications the user may run,
 * DoAppSubscribe builds the chosen one, and ui and data messages then act on it. A dataset whose
 * fill is not finished holds its message until ResumeMessage has completed it. FApplication is
 * empty until the first subscription builds one, and the data handlers need it to exist.
 */
#include "Ostrel.Client.h"

#include "ORV.Readers.JSON.h"
#include "Ostrel.Environment.h"
#include "RUX.IO.h"
#include "Zel.Logging.h"
#include "rtl/SysUtils.h"

#include <QScopeGuard>
#include <algorithm>

// Folds the detailed client states into the few that the shell distinguishes. A login error counts
// as connected to the system, the same as before the login. The switch has no default, so a
// compiler that warns about unhandled enumerators can point out a newly added state.
TOstrelState ClientStateToOstrelState(TQorClientState AState)
{
    switch (AState) {
    case STATE_DISCONNECTED:
        return Ostrel_State_Disconnected;
    case STATE_SYSTEM_BOOT:
    case STATE_SYSTEM_CONNECTING:
    case STATE_SYSTEM_CONNECTED:
    case STATE_SYSTEM_SUBSCRIBING:
    case STATE_SYSTEM_SUBSCRIBED:
        return Ostrel_State_Sys_Connecting;
    case STATE_SYSTEM_READY:
    case STATE_CLIENT_LOGIN_ERROR:
        return Ostrel_State_Sys_Connected;
    case STATE_CLIENT_BOOT:
    case STATE_CLIENT_VERIFYING:
    case STATE_CLIENT_VERIFIED:
        return Ostrel_State_Usr_LoggingIn;
    case STATE_CLIENT_CONNECTING:
    case STATE_CLIENT_CONNECTED:
        return Ostrel_State_Usr_Connecting;
    case STATE_CLIENT_READY:
    case STATE_APP_BOOT:
    case STATE_APP_RESETTING:
    case STATE_APP_RESET:
    case STATE_APP_SUBSCRIBING:
    case STATE_APP_SUBSCRIBED:
        return Ostrel_State_Usr_Connected;
    case STATE_APP_READY:
        return Ostrel_State_App_Active;
    case STATE_CLIENT_UPDATED:
        return Ostrel_State_Update;
    // These states have no counterpart in the shell and end in the error below, as does a number
    // outside the enumeration.
    case STATE_NULL:
    case STATE_ABORT:
    case STATE_RESTORING:
        break;
    }
    RaiseOstrelError("Unknown base state: %d", {int(AState)});
}

QStringList KosherAppsOf(const TQorUserApps &AUserApps, TQorScreenType AScreenType)
{
    QStringList names;
    for (auto it = AUserApps.cbegin(); it != AUserApps.cend(); ++it)
        if (IsKosherApp(it.value(), AScreenType))
            names.append(it.key());
    // Comparing upper-case forms keeps case out of the order: a plain comparison would put "Zoo"
    // before "alpha". Names that differ only in case have no fixed order between them.
    std::sort(names.begin(), names.end(),
        [](const QString &A, const QString &B) { return UpperCase(A) < UpperCase(B); });
    return names;
}

TQorOstrel::TQorOstrel(IOstrelHost *AHost, QWidget *AUIContainer, TQorScreenType AScreenType)
    : TQorOstrel(AHost, AUIContainer, AScreenType, StationClientConfig())
{ }

// The device name is derived from AScreenType because the base class needs it before this class
// has any members. FEventScreenType starts out as the requested type and later follows the type
// the application settles on.
TQorOstrel::TQorOstrel(
    IOstrelHost *AHost, QWidget *AUIContainer, TQorScreenType AScreenType, TQorClientConfig AConfig)
    : TQorClient(GetDeviceName(AScreenType), std::move(AConfig))
    , UIContainer(AUIContainer)
    , FHost(AHost)
    , FScreenType(AScreenType)
    , FEventScreenType(AScreenType)
{
    // Published last, when the members are already initialized, because other code reaches the
    // client through this global.
    QOR_IO = this;
}

TQorOstrel::~TQorOstrel()
{
    IQorIO *self = this;
    // The global is cleared only if it still points to this client, so one that registered later
    // stays in place. On a mismatch the call overwrites self, which is why a local copy is used.
    QOR_IO.compare_exchange_strong(self, nullptr);
    // The application was given this client as its host, so it is destroyed here, while the other
    // members and the base class still exist.
    FApplication.reset();
}

void TQorOstrel::Stop()
{
    // Unsubscribing needs a live connection and so comes before the release. Exceptions end here:
    // a failed stop is logged, if there is a log, and the caller carries on.
    try {
        if (MQTT() && MQTT()->IsConnected())
            MQTT()->Unsubscribe(QStringLiteral("#"));
        mqtt_release();
    } catch (...) {
        if (LOG)
            LOG->err(QStringLiteral("failed to stop Ostrel"));
    }
}

void TQorOstrel::RefreshUI()
{
    if (!FApplication)
        return;
    // Clearing comes first, so that the refreshed state is built up on an empty application.
    FApplication->Clear();
    DoAppRefresh();
}

void TQorOstrel::Echo(const QString &AMessage)
{
    mqtt_publish_str(
        QStringLiteral("{\"ver\":2,\"event\":\"echo\",\"message\":") + AMessage + QLatin1Char('}'));
}

QString TQorOstrel::GetActiveAppID() const
{
    return FApplication ? FApplication->ID() : QString();
}

TOstrelState TQorOstrel::GetState() const
{
    return ClientStateToOstrelState(ClientState());
}

void TQorOstrel::SelectApp(const QString &AAppID)
{
    // The comparison is with the id held by the base class, not with the running application, and
    // ignores case. Selecting the same id again therefore does not restart anything.
    if (SameText(AAppID, AppID())) {
        __info("ClientEx.SelectApp: skipping AppID = %s -- app is already initialized", AppID());
        return;
    }
    TQorClient::SelectApp(AAppID);
}

// --- application host ------------------------------------------------------------------------

TQorMessageVersion TQorOstrel::GetVersion()
{
    return TQorMessageVersion::QOR3;
}

bool TQorOstrel::IsOurCommContext()
{
    // The base class is named explicitly because the Tags of this class hides it and returns plain
    // text lines. Without tags, or with another client's id in them, the answer is false.
    const TQorTags *tags = TQorClient::Tags();
    return tags && SameText(tags->Values(QStringLiteral("clientId")), ClientID());
}

IRuxMessageContext *TQorOstrel::MessageContext()
{
    return this;
}

QStringList TQorOstrel::Tags() const
{
    const TQorTags *tags = TQorClient::Tags();
    return tags ? tags->Text() : QStringList();
}

// --- handlers --------------------------------------------------------------------------------

void TQorOstrel::HandleCommandMessage(const QString &ACommand)
{
    // The base class sees every command first; bringing the window forward is added on top and
    // needs a host.
    TQorClient::HandleCommandMessage(ACommand);
    if (SameText(ACommand, QStringLiteral("bringtofront")) && FHost)
        FHost->BringToFront();
}

void TQorOstrel::HandleLoginResponse(bool ASucceeded, const TQorUserApps *AUserApps)
{
    __info("ClientEx.HandleLoginResult: ASucceeded = %s",
        ASucceeded ? QStringLiteral("True") : QStringLiteral("False"));
    TQorClient::HandleLoginResponse(ASucceeded, AUserApps);
    FilterKosherApps(ASucceeded ? AUserApps : nullptr);
    // A refusal is remembered until a later login succeeds.
    FLastErrorMessage = ASucceeded ? QString() : QStringLiteral("Wrong username or password.");
}

void TQorOstrel::HandleLoginUpdate(const TQorUserApps &AUserApps)
{
    TQorClient::HandleLoginUpdate(AUserApps);
    FilterKosherApps(&AUserApps);
}

void TQorOstrel::FilterKosherApps(const TQorUserApps *AList)
{
    // A refused login passes null here and so leaves the earlier list unchanged, whereas an empty
    // list from a successful login empties it.
    if (!AList)
        return;
    FKosherApps = KosherAppsOf(*AList, FScreenType);
}

bool TQorOstrel::CanProcessState(TJSONObject &AState) const
{
    QString target;
    if (AState.ReadString(QStringLiteral("deviceid"), target) && SameText(target, DeviceID())) {
        __info("the target device is \"%s\", skipping", target);
        return false;
    }
    return true;
}

void TQorOstrel::ApplyItem(
    const QString &AName, const QString &AType, TJSONObject &AItem, bool AReset)
{
    if (!CanProcessState(AItem))
        return;
    // A reset loads the item as a new state, otherwise it is applied to what is there.
    // HandleUiMessage has tested FApplication before it calls this.
    TJSONControlReader reader(&AItem);
    if (AReset)
        FApplication->LoadState(AName, AType, reader);
    else
        FApplication->ApplyState(AName, AType, reader);
}

void TQorOstrel::HandleUiMessage(
    const QString &, bool AReset, TJSONObject *AForms, TJSONObject *AObjects)
{
    if (!FApplication)
        return;
    // The batch spans the whole message. Its end is tied to leaving the function, so it also comes
    // after the tab order, activation and data update at the bottom.
    FApplication->BeginItemBatch();
    // Also when an item ends the message with an error.
    const auto batchEnd = qScopeGuard([this] {
        if (FApplication)
            FApplication->EndItemBatch();
    });
    if (AForms) {
        for (int index = 0; index < AForms->ItemCount(); ++index) {
            TJSONValue &value = AForms->Items(index);
            TJSONObject empty;
            // A value that is not an object is replaced by an empty one, so the item goes on with
            // an empty name instead of dereferencing a missing object. The stand-by object must
            // outlive the reference, hence its place in the loop body.
            TJSONObject &item = value._Type() == vtObject ? *value.AsObject() : empty;
            QString name;
            item.ReadString(QStringLiteral("name"), name);
            ApplyItem(name, QStringLiteral("form"), item, AReset);
        }
    }
    if (AObjects) {
        for (int index = 0; index < AObjects->ItemCount(); ++index) {
            TJSONValue &value = AObjects->Items(index);
            TJSONObject empty;
            TJSONObject &item = value._Type() == vtObject ? *value.AsObject() : empty;
            QString name, type;
            item.ReadString(QStringLiteral("name"), name);
            // This name addresses the client itself rather than a control. Its item is run as a
            // command and passes through neither ApplyItem nor the reset distinction.
            if (SameText(name, QStringLiteral("_ostrel"))) {
                HandleOstrelCommand(item);
                continue;
            }
            item.ReadString(QStringLiteral("type"), type);
            ApplyItem(name, type, item, AReset);
        }
    }
    // The tab order depends on the complete set of controls, so it is adjusted after the last
    // item. Activation and the data update follow only for a reset, not for a partial change.
    FApplication->AdjustTabOrder();
    if (AReset) {
        FApplication->Activate();
        FApplication->UpdateData();
    }
}

// Sorts a message by type and by addressee. Commands to the client are accepted under both
// "system" and "ui" and need properties; a "system" message for another name and messages of other
// types are dropped without an error.
void TQorOstrel::HandleObjectMessage(const QString &AObjectName, const QString &AObjectType,
    const QString &, TJSONObject *AProperties, TJSONObject &ASourceMsg)
{
    __trace("object message: %s %s", AObjectType, AObjectName);
    const bool station = SameText(AObjectName, QStringLiteral("_ostrel"));
    if (SameText(AObjectType, QStringLiteral("system"))) {
        if (station && AProperties)
            HandleOstrelCommand(*AProperties);
    } else if (SameText(AObjectType, QStringLiteral("ui"))) {
        if (station) {
            if (AProperties)
                HandleOstrelCommand(*AProperties);
        } else if (FApplication) {
            // The control reads from the whole source message, not from AProperties, and the type
            // is left empty. ApplyItem, by contrast, passes the type on.
            TJSONControlReader reader(&ASourceMsg);
            FApplication->ApplyState(AObjectName, QString(), reader);
        }
    }
}

// The leading :: in the body reaches the free function of the same name; without it, lookup would
// find this member, which hides the other.
void TQorOstrel::HandleOstrelCommand(TJSONObject &AProperties)
{
    ::HandleOstrelCommand(AProperties, *this);
}

void TQorOstrel::SetUIBusy()
{
    // The host is optional: without one the request is dropped, here and in SetUIReady.
    if (FHost)
        FHost->SetUIBusy();
}

void TQorOstrel::SetUIReady()
{
    if (FHost)
        FHost->SetUIReady();
}

void TQorOstrel::BeginAppUpdate()
{
    // BeginAppUpdate and EndAppUpdate each go to the application present at the time of the call,
    // and do nothing if there is none.
    if (FApplication)
        FApplication->BeginUpdate();
}

void TQorOstrel::EndAppUpdate()
{
    if (FApplication)
        FApplication->EndUpdate();
}

void TQorOstrel::ClearApp()
{
    if (FApplication)
        FApplication->Clear();
}

void TQorOstrel::RequestUi()
{
    SendEvent(QStringLiteral("RequestUi.sy"), TQorPairs());
}

QWidget *TQorOstrel::FindControlView(const QString &AName)
{
    TRuxControl *control = nullptr;
    // The order matters: the search runs only with an application, and control is read only after
    // the search. Callers get null for an unknown name as well as for a missing application.
    if (!FApplication || !FApplication->FindControl(AName, control) || !control)
        return nullptr;
    return control->Instance();
}

void TQorOstrel::HandleDataInit(const QString &ADataset, TJSONObject *AFields, TJSONObject *AData)
{
    // The old dataset is dropped first, so initialization starts from nothing; HandleDataSet does
    // not do this. A false result from the start means the fill is unfinished: the message is held
    // and ResumeMessage carries on through ContinueFill. StartDataset and StartDataSet are two
    // methods whose names differ only in case.
    FApplication->DeleteDataset(ADataset);
    if (!FApplication->StartDataset(ADataset, AFields, AData))
        HoldMessage();
}

void TQorOstrel::HandleDataSet(
    const QString &ADataset, TDateTime, TJSONObject *AFields, TJSONObject *AData)
{
    if (!FApplication->StartDataSet(ADataset, AFields, AData))
        HoldMessage();
}

bool TQorOstrel::ResumeMessage()
{
    // An application replaced meanwhile took its fill with it.
    return !FApplication || FApplication->ContinueFill();
}

void TQorOstrel::HandleDataUpdate(const QString &ADataset, TDateTime ACdtFrom, TDateTime ACdtTo,
    TJSONObject *AUpdates, TJSONObject *ADeletes)
{
    // data_UPDATE takes the updates and deletes before the two times, unlike this handler. Both
    // times have the same type, so the compiler would not notice if they were swapped.
    FApplication->data_UPDATE(ADataset, AUpdates, ADeletes, ACdtFrom, ACdtTo);
}

void TQorOstrel::AfterStateChange() { }

QString TQorOstrel::ClientType() const
{
    return QStringLiteral("ostrel");
}

void TQorOstrel::PreprocessEvent(const QString &AEventID, TJSONObject &AJSON) const
{
    // The screen is written after the base class has done its part, so this value is the one that
    // remains in the event.
    TQorClient::PreprocessEvent(AEventID, AJSON);
    AJSON.Values(QStringLiteral("screen"))
        .SetAsString(TQorScreenType_::GetName(FEventScreenType.load()));
}

void TQorOstrel::DoAppRefresh()
{
    TQorClient::DoAppRefresh();
}

QString TQorOstrel::GetUserTopic() const
{
    // The topic uses the same screen name that PreprocessEvent puts into events, so both change
    // together when an application settles on another screen type.
    return TQorScreenType_::GetName(FEventScreenType.load());
}

void TQorOstrel::DoAppSubscribe(const QString &AAppID)
{
    // The running application is kept only for its own user: a user switch rebinds the
    // folders and URLs even for the same application id.
    const bool sameUser = FApplication && FApplicationUser == UserName();
    // Application ids are compared without regard to case, user names exactly. With no application
    // running, sameUser is false and one is always built.
    if (!SameText(AAppID, GetActiveAppID()) || !sameUser) {
        if (!UserApps().contains(AAppID)) {
            // Not among the user's applications (any more): restarting the connection would
            // only come back here.
            __warn(
                "ClientEx.DoAppSubscribe: app (%s) is not among the user's applications", AAppID);
            // Calling the base class directly bypasses the override above with its check for an
            // already selected id. The state stored next differs from the current one in either
            // case: from STATE_APP_RESET it goes to STATE_APP_BOOT, from anything else to
            // STATE_APP_RESET.
            TQorClient::SelectApp(QString());
            // A state stored during the tick wins over the tick's own: back to the user's
            // ready state through the (now empty) application steps.
            SetClientState(ClientState() == STATE_APP_RESET ? STATE_APP_BOOT : STATE_APP_RESET);
            return;
        }
        __info("ClientEx.DoAppSubscribe: freeing previous app (%s)", GetActiveAppID());
        // Moving the pointer out leaves FApplication empty while the old application is destroyed,
        // so calls that come back meanwhile find none. The event screen type is reset before that,
        // and the old application is gone before the new one uses the same container.
        std::unique_ptr<TQorDataAwareApplication> previous = std::move(FApplication);
        FEventScreenType = FScreenType;
        previous.reset();
        __info("ClientEx.DoAppSubscribe: initializing app (%s)", AAppID);
        // Binding precedes construction, so that the new application starts with the folders and
        // URLs of this user and application.
        RUX_IO->BindTo(UserName(), AppID());
        FApplicationUser = UserName();
        const TQorScreenTypes screens = SelectAppScreens(UserApps().value(AAppID), FScreenType);
        FApplication
            = std::make_unique<TQorDataAwareApplication>(this, AAppID, screens, UIContainer.data());
        // The application was offered a set of screens and decides on one; from here on events and
        // the user topic carry its choice.
        FEventScreenType = FApplication->ScreenType();
    } else {
        __info("ClientEx.DoAppSubscribe: app was not changed, skipping initialization (%s)",
            GetActiveAppID());
    }
    // Subscribing comes last, for a kept application as well as for a new one, so FApplication
    // exists before the messages this brings in.
    TQorClient::DoAppSubscribe(AAppID);
}
