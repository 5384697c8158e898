/*
 * Keeps the list of control classes by type name and carries a control through its life: creation
 * of its view, reading of server state, events back to the server and teardown. State is read
 * between BeginUpdate and EndUpdate, and the marks these set decide whether an event may leave, so
 * that a value the server has just applied is not echoed back to it. InitRuxCore must run before a
 * class is registered or looked up. Event bindings, shared texts and the exception handler each
 * sit behind a mutex, while the update marks are atomics.
 */
#include "RUX.Core.h"

#include "ORV.Readers.h"
#include "Ostrel.h"
#include "Zel.Dialogs.h"
#include "Zel.Logging.h"

#include <cxxabi.h>

#include <cstdlib>

namespace {
// The class reference is held by pointer and not owned; ClassOf hands out the address of a static,
// which outlives the registry.
struct TRegisteredControl
{
    QString TypeName;
    CRuxControl Class;
};

// Exists only between InitRuxCore and DoneRuxCore.
std::unique_ptr<std::vector<TRegisteredControl>> RegisteredControlClasses;

// Counts the state reads in progress over all controls, nested ones included, so it falls back to
// zero only when the outermost read ends.
std::atomic<int32_t> StatesBeingRead {0};

std::mutex ExceptionHandlerLock;
TRuxExceptionHandler ExceptionHandler;

// Every access to the list goes through here, so that use outside the lifetime of the registry
// trips the assertion.
std::vector<TRegisteredControl> &Registry()
{
    QOR_ASSERT(RegisteredControlClasses != nullptr);
    return *RegisteredControlClasses;
}

// Takes the bit from TSet's own layout, because ControlState turns the combined mask back into a
// set with FromBits.
uint64_t StateBit(TRuxControlState AState)
{
    return TRuxControlStateSet {AState}.Bits();
}

TQorPairs Concat(TQorPairs AFirst, const TQorPairs &ASecond)
{
    AFirst.append(ASecond);
    return AFirst;
}
} // namespace

void RaiseRuxError(const QString &AMessage, FormatArgs AParams)
{
    throw ERuxError(AMessage, AParams);
}

void SetRuxExceptionHandler(TRuxExceptionHandler AHandler)
{
    std::lock_guard<std::mutex> lock(ExceptionHandlerLock);
    ExceptionHandler = std::move(AHandler);
}

// The error is logged first, so it leaves a trace even when no handler is installed or the handler
// itself fails.
void HandleRuxException(const std::exception &AError)
{
    __err("%s", QString::fromUtf8(AError.what()));
    TRuxExceptionHandler handler;
    {
        std::lock_guard<std::mutex> lock(ExceptionHandlerLock);
        // The handler is copied under the lock and called after its release; a handler that calls
        // SetRuxExceptionHandler would otherwise deadlock on the mutex.
        handler = ExceptionHandler;
    }
    if (!handler)
        return;
    try {
        handler(AError);
    } catch (...) {
        // Nothing may escape from here, since RuxGuarded calls this from inside its own catch
        // blocks and promises its callers that no exception gets out.
        __err("The handler of unhandled exceptions failed");
    }
}

void RuxGuarded(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const std::exception &e) {
        HandleRuxException(e);
    } catch (...) {
        HandleRuxException(Exception("Unknown exception"));
    }
}

// Turns the mangled name into the bare class name, for example "RuxCore::TFoo" into "TFoo". When
// demangling fails, the raw name is used.
QString RuxCore::ClassNameOf(const std::type_info &AType)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && demangled ? demangled : AType.name());
    // The demangler allocates its result with malloc, so it is released with free; a null pointer
    // is accepted.
    std::free(demangled);
    // The class's own name, as the messages show it, without its namespaces.
    const qsizetype scope = result.lastIndexOf(QLatin1String("::"));
    return scope >= 0 ? result.mid(scope + 2) : result;
}

// Registry.

bool GetControlAttribute(CRuxControl AClass, QString &ATypeName, TRuxViewFactory &AControlClass)
{
    // Both outputs stay untouched when the class declares no attribute of its own.
    if (!AClass || !AClass->Attribute)
        return false;
    ATypeName = AClass->Attribute->FTypeName;
    AControlClass = AClass->Attribute->FControlClass;
    return true;
}

// Checks everything before the list is changed, so a class that is refused leaves the registry as
// it was.
void RegisterControl(CRuxControl AClass)
{
    QOR_ASSERT(AClass != nullptr);
    QString typeName;
    TRuxViewFactory viewClass;
    if (!GetControlAttribute(AClass, typeName, viewClass))
        RaiseRuxError("Unable to register %s control: [Control] attribute is not found.",
            {AClass->ClassName});
    if (typeName.isEmpty() || !viewClass)
        RaiseRuxError("Unable to register %s control: [Control] attribute is not declared "
                      "properly.",
            {AClass->ClassName});
    CRuxControl found = nullptr;
    if (FindRegisteredControl(typeName, found))
        RaiseRuxError("Unable to register %s control: type name [%s] is already registered.",
            {AClass->ClassName, typeName});
    Registry().push_back({typeName, AClass});
}

// Stops at the first class that is refused; those before it in the list stay registered.
void RegisterControls(std::initializer_list<CRuxControl> AClasses)
{
    for (CRuxControl item : AClasses)
        RegisterControl(item);
}

bool FindRegisteredControl(const QString &ATypeName, CRuxControl &AClass)
{
    for (const TRegisteredControl &entry : Registry()) {
        // Names that differ only in case count as the same, so "Button" and "BUTTON" cannot both
        // be registered.
        if (SameText(entry.TypeName, ATypeName)) {
            AClass = entry.Class;
            return true;
        }
    }
    return false;
}

QStringList RegisteredControlTypes()
{
    QStringList result;
    for (const TRegisteredControl &entry : Registry())
        result.append(entry.TypeName);
    return result;
}

// Shared texts.

TRuxSharedText RUX_USER_NAME;
TRuxSharedText RUX_APP_NAME;

QString TRuxSharedText::Get() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FValue;
}

void TRuxSharedText::Set(const QString &AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FValue = AValue;
}

// Used events.

void TRuxUsedEvents::Bind(const QString &AEventID, const QString &AHandler)
{
    std::lock_guard<std::mutex> lock(FLock);
    const int index = FNames.indexOf(AEventID);
    if (AHandler.isEmpty()) {
        if (index >= 0) {
            FNames.removeAt(index);
            FHandlers.removeAt(index);
        }
    } else if (index >= 0) {
        FHandlers[index] = AHandler;
    } else {
        FNames.append(AEventID);
        FHandlers.append(AHandler);
    }
}

// An unbound event gives an empty string. As Bind never stores an empty handler, empty means
// unbound and IsBound can rely on it.
QString TRuxUsedEvents::Handler(const QString &AEventID) const
{
    std::lock_guard<std::mutex> lock(FLock);
    const int index = FNames.indexOf(AEventID);
    return index >= 0 ? FHandlers[index] : QString();
}

bool TRuxUsedEvents::IsBound(const QString &AEventID) const
{
    return !Handler(AEventID).isEmpty();
}

// Control base.

TRuxControl::TRuxControl()
    : FContext(std::make_unique<QObject>())
    , FGuard(TTransferGuard::Create())
{ }

// The guard is revoked before anything is torn down, so that a transfer callback does not meet a
// half-destroyed control. FInstance is a QPointer: if Qt has already deleted the view together
// with its parent, it is null and the delete does nothing.
TRuxControl::~TRuxControl()
{
    // Late transfer callbacks are dropped and queued calls bound to the context are not run.
    FGuard->Revoke();
    FContext.reset();
    // Deleted inside its parent: taking it out first would walk the whole focus chain of the
    // window for every view, which makes clearing a large application quadratic.
    delete FInstance.data();
}

// Before Create has stored the class reference, the name comes from the runtime type.
QString TRuxControl::ClassName() const
{
    return FClass ? FClass->ClassName : RuxCore::ClassNameOf(typeid(*this));
}

void TRuxControl::Create(
    CRuxControl AClass, IRuxControlHost *AOwner, const QString &AName, TRuxControl *AParent)
{
    // Stored before the checks, because ClassName() in their error messages reads it.
    FClass = AClass;
    QString typeName;
    TRuxViewFactory viewClass;
    if (!GetControlAttribute(AClass, typeName, viewClass))
        RaiseRuxError(
            "Invalid Rux control class %s: [Control] attribute is not found.", {ClassName()});
    if (typeName.isEmpty() || !viewClass)
        RaiseRuxError("Invalid Rux control class %s: [Control] attribute is not declared "
                      "properly.",
            {ClassName()});
    FType = typeName;
    FInstanceFactory = viewClass;
    FViewClassName = AClass->Attribute->FViewClassName;
    FOwner = AOwner;
    FName = AName;
    FParent = AParent;
    // Without a parent no view is created here, and View() raises until CreateInstance has run.
    // With one, the view is built in the state tcsInitializing, so signals it emits meanwhile send
    // no events.
    if (AParent) {
        ReadInside(tcsInitializing, [&] { CreateInstance(AParent->Instance()); });
    }
    // Set last, so it overrides any value given while the view was being created; ReadState may
    // change it later.
    FAutoSync = true;
}

void TRuxControl::CreateInstance(QWidget *AParent)
{
    if (!FInstanceFactory)
        RaiseRuxError("Unable to instantiate %s", {ClassName()});
    __trace("\u0421reating FMX control: %s", FViewClassName);
    QWidget *view = FInstanceFactory(AParent);
    view->setObjectName(FName);
    // Views are shown unless the server hides them, also when the parent is already shown.
    view->show();
    FInstance = view;
}

// The view can be missing for two reasons: it was never created, or Qt has deleted it and the
// QPointer became null.
QWidget &TRuxControl::View() const
{
    QWidget *view = FInstance.data();
    if (!view)
        RaiseRuxError("Control %s has no view", {FName});
    return *view;
}

void TRuxControl::Exec(const QString &ACommand)
{
    Zel::ShowMessage(Format("Unknown command: %s.%s()", ClassName(), ACommand));
}

void TRuxControl::ReadState(TQorControlReader &AReader)
{
    TQorValueReader &properties = AReader.Properties();
    bool autoSync = FAutoSync;
    if (properties.Read("autoSync", autoSync))
        SetAutoSync(autoSync);
    // The type is optional in an item. When present it must match the control's own, without
    // regard to case, as an item meant for another kind of control cannot be applied to this one.
    if (properties.Get("type")) {
        const QString received = properties.AsString();
        if (!SameText(received, FType))
            RaiseRuxError("Invalid control type received: %s (while the control type is %s)",
                {received, FType});
    }
}

// An item that does not name the event leaves the earlier binding in force; only an empty handler
// removes it.
bool TRuxControl::BindEvent(TQorControlReader &AReader, const QString &AEventID)
{
    TQorValueReader &events = AReader.Events();
    if (!events.Get(AEventID))
        return false;
    FUsedEvents.Bind(AEventID, events.AsString());
    return true;
}

void TRuxControl::SetAutoSync(bool AValue)
{
    FAutoSync = AValue;
}

bool TRuxControl::GetStatus(int32_t, int32_t &, QString &, int32_t &)
{
    return false;
}

// Pairs BeginUpdate with EndUpdate also when ARead throws; a count left above zero would silence
// the control's events for good. The AfterUpdate hooks therefore run after a failed read too,
// before the exception travels on.
template<typename AReadFn>
void TRuxControl::ReadInside(TRuxControlState AState, AReadFn ARead)
{
    BeginUpdate(AState);
    try {
        ARead();
    } catch (...) {
        EndUpdate(AState);
        throw;
    }
    EndUpdate(AState);
}

void TRuxControl::ApplyState(TQorControlReader &AReader)
{
    ReadServerState(tcsUpdateState, AReader);
}

void TRuxControl::LoadState(TQorControlReader &AReader)
{
    ReadServerState(tcsLoadState, AReader);
}

void TRuxControl::ReadServerState(TRuxControlState AState, TQorControlReader &AReader)
{
    // Declared ahead of the read, so the count drops on an exception as well and still stands
    // while the AfterUpdate hooks run inside ReadInside.
    struct TDepth
    {
        TDepth() { ++StatesBeingRead; }
        ~TDepth() { --StatesBeingRead; }
    } depth;
    ReadInside(AState, [&] { ReadState(AReader); });
}

bool TRuxControl::IsAnyStateBeingRead()
{
    return StatesBeingRead > 0;
}

// Each state has its own counter, so updates may nest. The bit in FControlState is set on the step
// from 0 to 1 only.
void TRuxControl::BeginUpdate(TRuxControlState AState)
{
    std::atomic<int32_t> &counter = FUpdateCount[AState];
    if (counter < 0)
        throw EQorAssertion("Invalid update state", "RUX.Core", __LINE__);
    if (counter == 0)
        FControlState |= StateBit(AState);
    ++counter;
}

void TRuxControl::EndUpdate(TRuxControlState AState)
{
    std::atomic<int32_t> &counter = FUpdateCount[AState];
    if (counter < 1)
        throw EQorAssertion("Invalid update state", "RUX.Core", __LINE__);
    // With tcsUpdateState entered twice, the first call takes the count from 2 to 1 and returns;
    // the second reaches 0, clears the bit and runs the hooks.
    if (--counter > 0)
        return;
    FControlState &= ~StateBit(AState);
    AfterUpdate(AState);
    // The hook without a state waits until no state at all is active: when an update nested in a
    // load ends, AfterUpdate(tcsUpdateState) runs at once, but AfterUpdate() only when the load
    // ends too.
    if (!GetUpdating())
        AfterUpdate();
}

bool TRuxControl::GetUpdating() const
{
    for (const std::atomic<int32_t> &counter : FUpdateCount) {
        if (counter > 0)
            return true;
    }
    return false;
}

TRuxControlStateSet TRuxControl::ControlState() const
{
    return TRuxControlStateSet::FromBits(FControlState);
}

int32_t TRuxControl::UpdateCount(TRuxControlState AState) const
{
    return FUpdateCount[AState];
}

// Events may leave when no state remains after the ignored ones and tcsDesigning are taken out.
// During tcsUpdateState, for instance, an ordinary event is held back, while a caller that ignores
// this state gets through.
bool TRuxControl::CanSendEventsIgnoring(TRuxControlStateSet AIgnored) const
{
    return (ControlState() - AIgnored - TRuxControlStateSet {tcsDesigning}).IsEmpty();
}

bool TRuxControl::CanSendEvents() const
{
    return CanSendEventsIgnoring({});
}

IQorIO &TRuxControl::EventChannel()
{
    IQorIO *io = QOR_IO.load();
    if (!io)
        throw EQorAssertion(
            "Event handling setup is invalid, check the code", "RUX.Core", __LINE__);
    return *io;
}

// An event held back by the update state is dropped silently and not queued for later. Otherwise
// it needs a bound handler or must be automatic, which takes both AAutoEvent and the control's
// autoSync.
void TRuxControl::SendEventChecked(const QString &AEventID, bool AAutoEvent,
    const TQorPairs &AProperties, const TQorPairs &AParameters, TRuxControlStateSet AIgnored)
{
    if (!CanSendEventsIgnoring(AIgnored))
        return;
    IQorIO &io = EventChannel();
    const bool isAuto = AAutoEvent && FAutoSync;
    const QString handler = FUsedEvents.Handler(AEventID);
    if (!isAuto && handler.isEmpty()) {
        __warn("Cannot send event \"%s\" for control %s: event is not found. Ignored.", AEventID,
            FName);
        return;
    }
    TQorPairs header;
    // An automatic event goes out even with an empty handler; these two header entries mark it.
    // With autoSync off, the same call is treated as a plain event and needs a binding.
    if (isAuto)
        header = {{"stdevent", QString("onchange")}, {"autosync", qint64(1)}};
    header.append({"event", AEventID});
    io.PostEvent(handler, FName, header, AProperties, AParameters, {});
}

void TRuxControl::SendEventEx(const QString &AEventID, bool AAutoEvent,
    const TQorPairs &AProperties, const TQorPairs &AParameters)
{
    SendEventChecked(AEventID, AAutoEvent, AProperties, AParameters, {});
}

// Differs from SendEventChecked in its header, which carries no event name and mentions autosync
// only when it is off, and in how the event type picks the handler.
void TRuxControl::SendNTEventEx(const QString &AEventID, TRuxControlEventType AEventType,
    const TQorPairs &AProperties, const TQorPairs &AParameters)
{
    if (!CanSendEvents())
        return;
    IQorIO &io = EventChannel();
    TQorPairs header;
    if (!FAutoSync)
        header.append({"autosync", qint64(0)});
    QString handler;
    switch (AEventType) {
    case Evt_Standard:
        handler = FUsedEvents.Handler(AEventID);
        if (handler.isEmpty()) {
            __warn("Cannot send event \"%s\" for control %s: event is not found. Ignored.",
                AEventID, FName);
            return;
        }
        break;
    case Evt_Auto:
        handler = FUsedEvents.Handler(AEventID);
        // Without a binding a handler name is built from control and event: control "Edit1" with
        // event "onExit" gives "Edit1.onExit.py".
        if (handler.isEmpty())
            handler = Format("%s.%s.py", FName, AEventID);
        break;
    // The handler stays empty, and a binding for the event is not looked up.
    case Evt_Custom:
        break;
    }
    io.PostEvent(handler, FName, header, AProperties, AParameters, {});
}

void TRuxControl::SendAutoEvent(
    const QString &AEventID, const TQorPairs &AProperties, const TQorPairs &AParameters)
{
    SendEventEx(AEventID, true, AProperties, AParameters);
}

void TRuxControl::SendCustomEvent(
    const QString &AEventID, const TQorPairs &AProperties, const TQorPairs &AParameters)
{
    SendEventEx(AEventID, false, AProperties, AParameters);
}

void TRuxControl::FireUserEvent(
    const QString &AEventID, const TQorPairs &AProperties, const TQorPairs &AParameters)
{
    SendEventEx(AEventID, false, AProperties, AParameters);
}

void TRuxControl::SendNTAutoEvent(
    const QString &AEventID, const TQorPairs &AProperties, const TQorPairs &AParameters)
{
    SendNTEventEx(AEventID, Evt_Auto, AProperties, AParameters);
}

// The three status entries come first and AParams after them. The report needs a handler bound to
// "onStatus"; without one it is dropped with a warning. Loading and the other states still hold it
// back.
void TRuxControl::PostStatusEx(
    int32_t AStatusID, const QString &AStatusText, int32_t AStatusValue, const TQorPairs &AParams)
{
    const TQorPairs properties
        = Concat({{"statusID", qint64(AStatusID)}, {"statusText", AStatusText},
                     {"statusProgress", qint64(AStatusValue)}},
            AParams);
    // A status may leave while the server applies state to the control.
    SendEventChecked("onStatus", false, properties, {}, {tcsUpdateState});
}

void TRuxControl::PostStatus(int32_t AStatusID, const QString &AStatusText, int32_t AStatusValue)
{
    PostStatusEx(AStatusID, AStatusText, AStatusValue, {});
}

// The timing is left to the application; a control without an owner does nothing here.
void TRuxControl::StartTimedStatus(int32_t AStatusID, const TQorPairs &AParams)
{
    if (FOwner)
        FOwner->BeginOperation(this, AStatusID, AParams);
}

void TRuxControl::StopTimedStatus(int32_t AStatusID)
{
    if (FOwner)
        FOwner->EndOperation(this, AStatusID);
}

// MapIOFiles fills in the local file and the remote path that are queued. The guard goes along
// with the task, so callbacks that come after the destructor has revoked it are dropped.
void TRuxControl::AddUploadTask(const QString &ARemotePath, const QString &ALocalFile,
    int32_t ASubfolderLevel, TDataTransferBeginCallback OnUploadBegin,
    TDataTransferProgressCallback OnUploadProgress, TDataTransferEndCallback OnUploadEnd,
    const TDataTransferParams &AParams)
{
    QString localFile;
    QString remotePath;
    MapIOFiles(ARemotePath, ALocalFile, ASubfolderLevel, localFile, remotePath);
    if (!KOV_UPLOADER)
        RaiseRuxError("The uploader is not running");
    KOV_UPLOADER->AddTask(localFile, remotePath, std::move(OnUploadBegin),
        std::move(OnUploadProgress), std::move(OnUploadEnd), AParams, FGuard);
}

// The subfolder level is ignored and both paths are passed on as given, without the mapping that
// uploads go through.
void TRuxControl::AddDownloadTask(const QString &ARemoteFile, const QString &ALocalPath, int32_t,
    TDataTransferBeginCallback OnDownloadBegin, TDataTransferProgressCallback OnDownloadProgress,
    TDataTransferEndCallback OnDownloadEnd, const TDataTransferParams &AParams)
{
    if (!KOV_DOWNLOADER)
        RaiseRuxError("The downloader is not running");
    KOV_DOWNLOADER->AddTask(ALocalPath, ARemoteFile, std::move(OnDownloadBegin),
        std::move(OnDownloadProgress), std::move(OnDownloadEnd), AParams, FGuard);
}

// The source reads the shared texts whenever it is called, so a user or application set later is
// picked up without another call here. Running this again starts with an empty registry.
void InitRuxCore()
{
    RegisteredControlClasses = std::make_unique<std::vector<TRegisteredControl>>();
    SetUploadIdentitySource([] {
        return TUploadIdentity {RUX_USER_NAME.Get(), RUX_APP_NAME.Get()};
    });
}

// The identity source is removed before the texts are cleared, so it cannot be asked for an
// identity that is already blank.
void DoneRuxCore()
{
    SetUploadIdentitySource(nullptr);
    RegisteredControlClasses.reset();
    RUX_USER_NAME.Set(QString());
    RUX_APP_NAME.Set(QString());
}
