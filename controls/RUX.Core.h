// The control model's core: the registry of control classes by server type name, the control
// base TRuxControl (view creation, update states, state reading, events, status reports,
// transfers) and the interfaces a control asks of its application and of the message context.
#pragma once

#include "BREL.ADDONS.QOR.System.h"
#include "BREL.ADDONS.QOR.Types.h"
#include "KOV.DataTransfer.h"
#include "QOR.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <atomic>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

class TQorControlReader;
class TRuxControl;

// Errors of the control model.
class ERuxError : public EQorError
{
public:
    using EQorError::EQorError;
};

[[noreturn]] void RaiseRuxError(const QString &AMessage, FormatArgs AParams = {});

// A slot or callback of a control that throws hands the error here: it is logged and passed
// to the handler the main window installs. Exceptions never cross the event loop.
using TRuxExceptionHandler = std::function<void(const std::exception &AError)>;
void SetRuxExceptionHandler(TRuxExceptionHandler AHandler);
void HandleRuxException(const std::exception &AError);
// Runs AAction and hands any exception it raises to HandleRuxException.
void RuxGuarded(const std::function<void()> &AAction);

enum TRuxControlState : int32_t {
    tcsDesigning = 0,
    tcsInitializing = 1,
    tcsLoadState = 2,
    tcsUpdateState = 3,
    tcsReadData = 4,
    tcsUpdating = 5,
};
constexpr int RUX_CONTROL_STATE_COUNT = 6;
using TRuxControlStateSet = TSet<TRuxControlState>;

enum TRuxControlEventType : int32_t { Evt_Standard = 0, Evt_Auto = 1, Evt_Custom = 2 };

// Creates a view of a control's view class inside AParent.
using TRuxViewFactory = std::function<QWidget *(QWidget *AParent)>;

// A control class's own declaration of its server type name and view class.
struct ControlAttribute
{
    QString FTypeName;
    QString FViewClassName;
    TRuxViewFactory FControlClass;

    template<typename TView>
    static ControlAttribute Of(const char *ATypeName)
    {
        return {QString::fromUtf8(ATypeName),
            QString::fromUtf8(TView::staticMetaObject.className()),
            [](QWidget *AParent) -> QWidget * { return new TView(AParent); }};
    }
};

// The class reference of a control class: its name, its own attribute (if it declares one)
// and the virtual constructor through which the application creates its controls.
class IRuxControlHost;
struct TRuxControlClass
{
    QString ClassName;
    const ControlAttribute *Attribute = nullptr;
    std::function<std::unique_ptr<TRuxControl>(
        IRuxControlHost *AOwner, const QString &AName, TRuxControl *AParent)>
        Create;
};
using CRuxControl = const TRuxControlClass *;

namespace RuxCore {
template<typename T>
concept DeclaresOwnAttribute = requires
{
    typename T::TRuxAttributeOwner;
}
&&std::is_same_v<typename T::TRuxAttributeOwner, T>;

template<typename T>
const ControlAttribute *OwnAttributeOf()
{
    if constexpr (DeclaresOwnAttribute<T>) {
        static const ControlAttribute attribute = T::RuxControlAttribute();
        return &attribute;
    } else {
        return nullptr;
    }
}

QString ClassNameOf(const std::type_info &AType);
} // namespace RuxCore

// Declares the typed accessor of a control's view: View() hides the base's untyped one and
// raises ERuxError as it does while the view does not exist. For bases that fix a view class
// without declaring a type name (RUX_CONTROL includes it).
#define RUX_VIEW(AViewClass)                                                                       \
public:                                                                                            \
    AViewClass &View() const                                                                       \
    {                                                                                              \
        return static_cast<AViewClass &>(TRuxControl::View());                                     \
    }                                                                                              \
                                                                                                   \
private:

// Declares the server type name and the view class of a control class, and the typed View().
// Only a class's own declaration counts: a class without one inherits no type name from its
// base.
#define RUX_CONTROL(AClass, ATypeName, AViewClass)                                                 \
    RUX_VIEW(AViewClass)                                                                           \
                                                                                                   \
public:                                                                                            \
    using TRuxAttributeOwner = AClass;                                                             \
    static ControlAttribute RuxControlAttribute()                                                  \
    {                                                                                              \
        return ControlAttribute::Of<AViewClass>(ATypeName);                                        \
    }                                                                                              \
                                                                                                   \
private:

// Registry of control classes by type name (without regard to case, in registration order).
void RegisterControl(CRuxControl AClass);
void RegisterControls(std::initializer_list<CRuxControl> AClasses);
bool FindRegisteredControl(const QString &ATypeName, CRuxControl &AClass);
// The registered type names in registration order.
QStringList RegisteredControlTypes();
// The attribute the class itself declares; false when there is none.
bool GetControlAttribute(CRuxControl AClass, QString &ATypeName, TRuxViewFactory &AControlClass);

// The current user and application: written by the main window, read from any thread.
class TRuxSharedText
{
public:
    QString Get() const;
    void Set(const QString &AValue);

private:
    mutable std::mutex FLock;
    QString FValue;
};
extern TRuxSharedText RUX_USER_NAME;
extern TRuxSharedText RUX_APP_NAME;

// The tags of the UI message being handled (implemented by the station client).
class IRuxMessageContext
{
public:
    virtual ~IRuxMessageContext() = default;
    virtual QStringList Tags() const = 0;
};

// What a control asks of its application.
class IRuxControlHost
{
public:
    virtual ~IRuxControlHost() = default;
    virtual void BeginOperation(TRuxControl *ASender, int32_t AStatusID, const TQorPairs &AParams)
        = 0;
    virtual void EndOperation(TRuxControl *ASender, int32_t AStatusID) = 0;
    virtual QWidget *GetContainer() = 0;
    virtual bool FindControl(const QString &AName, TRuxControl *&AControl) = 0;
    virtual void Notify(TRuxControl *ASender, int32_t AEvent) = 0;
    virtual IRuxMessageContext *MessageContext() = 0;
    virtual bool IsOurCommContext() = 0;
};

// Event names bound to server handlers. Read from any thread, rebound on the UI thread.
class TRuxUsedEvents
{
public:
    // An empty handler removes the binding.
    void Bind(const QString &AEventID, const QString &AHandler);
    QString Handler(const QString &AEventID) const;
    bool IsBound(const QString &AEventID) const;

private:
    mutable std::mutex FLock;
    QStringList FNames;
    QStringList FHandlers;
};

// The base of every server-driven control. It owns exactly one view, placed inside the view of
// its parent control; the application owns the control.
namespace RuxCore {
// A slot run inside RuxGuarded. Its call operator takes exactly the arguments the slot accepts,
// so that Qt passes a signal's leading arguments to a slot that takes fewer.
template<typename TSlot>
struct TGuardedSlot
{
    TSlot Slot;

    template<typename... TArgs>
    requires std::invocable<TSlot &, TArgs...>
    void operator()(TArgs &&...AArgs)
    {
        RuxGuarded([&] { std::invoke(Slot, std::forward<TArgs>(AArgs)...); });
    }
};
} // namespace RuxCore

class TRuxControl : public TQorInterfacedObject
{
public:
    TRuxControl();
    ~TRuxControl() override;

    // The second phase of construction (the virtual constructor): keeps the class's type
    // name and view class, stores owner, name and parent and creates the view inside the
    // parent's view.
    virtual void Create(
        CRuxControl AClass, IRuxControlHost *AOwner, const QString &AName, TRuxControl *AParent);

    virtual void CreateInstance(QWidget *AParent);
    virtual void Exec(const QString &ACommand);
    virtual void ReadState(TQorControlReader &AReader);
    virtual void SetAutoSync(bool AValue);
    virtual void AfterUpdate() { }
    virtual void AfterUpdate(TRuxControlState) { }
    virtual void Activate() { }
    virtual void Deactivate() { }
    virtual bool GetStatus(
        int32_t AStatusID, int32_t &AStatusCode, QString &AStatusText, int32_t &AStatusProgress);
    virtual void ApplyState(TQorControlReader &AReader);
    virtual void LoadState(TQorControlReader &AReader);

    void BeginUpdate(TRuxControlState AState);
    void EndUpdate(TRuxControlState AState);
    bool GetUpdating() const;
    bool Updating() const { return GetUpdating(); }
    TRuxControlStateSet ControlState() const;
    int32_t UpdateCount(TRuxControlState AState) const;
    bool CanSendEvents() const;
    // True while some control of the process reads a layout or update item (UI thread): views
    // that change others as a side effect (grouped radio buttons) report nothing then.
    static bool IsAnyStateBeingRead();

    // Events to the server (queued through QOR_IO's PostEvent).
    void SendEventEx(const QString &AEventID, bool AAutoEvent, const TQorPairs &AProperties,
        const TQorPairs &AParameters = {});
    void SendNTEventEx(const QString &AEventID, TRuxControlEventType AEventType,
        const TQorPairs &AProperties, const TQorPairs &AParameters = {});
    void SendAutoEvent(
        const QString &AEventID, const TQorPairs &AProperties, const TQorPairs &AParameters = {});
    void SendCustomEvent(
        const QString &AEventID, const TQorPairs &AProperties, const TQorPairs &AParameters = {});
    void FireUserEvent(
        const QString &AEventID, const TQorPairs &AProperties, const TQorPairs &AParameters = {});
    void SendNTAutoEvent(
        const QString &AEventID, const TQorPairs &AProperties, const TQorPairs &AParameters = {});

    // Status reports ("onStatus"); may run on any thread.
    void PostStatusEx(int32_t AStatusID, const QString &AStatusText, int32_t AStatusValue,
        const TQorPairs &AParams);
    void PostStatus(int32_t AStatusID, const QString &AStatusText, int32_t AStatusValue);
    void StartTimedStatus(int32_t AStatusID, const TQorPairs &AParams);
    void StopTimedStatus(int32_t AStatusID);

    // Transfers: the callbacks run on the transfer thread, only while this control lives.
    void AddUploadTask(const QString &ARemotePath, const QString &ALocalFile,
        int32_t ASubfolderLevel, TDataTransferBeginCallback OnUploadBegin,
        TDataTransferProgressCallback OnUploadProgress, TDataTransferEndCallback OnUploadEnd,
        const TDataTransferParams &AParams = {});
    void AddDownloadTask(const QString &ARemoteFile, const QString &ALocalPath,
        int32_t ASubfolderLevel, TDataTransferBeginCallback OnDownloadBegin,
        TDataTransferProgressCallback OnDownloadProgress, TDataTransferEndCallback OnDownloadEnd,
        const TDataTransferParams &AParams = {});

    const QString &Name() const { return FName; }
    IRuxControlHost *Owner() const { return FOwner; }
    TRuxControl *Parent() const { return FParent; }
    QWidget *Instance() const { return FInstance.data(); }
    bool AutoSync() const { return FAutoSync.load(); }
    CRuxControl ClassType() const { return FClass; }
    QString ClassName() const;
    // The type name and view class of the control's class.
    const QString &Type() const { return FType; }
    const TRuxUsedEvents &UsedEvents() const { return FUsedEvents; }

protected:
    // Binds AEventID when the item's events name it (an empty handler unbinds); true when the
    // item names it.
    bool BindEvent(TQorControlReader &AReader, const QString &AEventID);
    // The view once it exists; ERuxError otherwise. RUX_CONTROL declares a typed one.
    QWidget &View() const;
    // Connects ASignal of ASender to ASlot: the slot runs inside RuxGuarded (its exceptions reach
    // the handler of unhandled exceptions) and takes the signal's leading arguments; the
    // connection ends with the control.
    template<typename TSender, typename TSignal, typename TSlot>
    QMetaObject::Connection Connect(TSender *ASender, TSignal ASignal, TSlot ASlot)
    {
        return QObject::connect(
            ASender, ASignal, Context(), RuxCore::TGuardedSlot<TSlot> {std::move(ASlot)});
    }
    // A context object that dies with the control: queued calls and signal connections bound
    // to it are dropped once the control is gone.
    QObject *Context() const { return FContext.get(); }
    const TTransferGuardRef &Guard() const { return FGuard; }

private:
    std::atomic<bool> FAutoSync {true};
    IRuxControlHost *FOwner = nullptr;
    QString FName;
    TRuxControl *FParent = nullptr;
    QStringList FUsedProperties;
    TRuxUsedEvents FUsedEvents;
    QPointer<QWidget> FInstance;
    std::atomic<uint64_t> FControlState {0};
    std::array<std::atomic<int32_t>, RUX_CONTROL_STATE_COUNT> FUpdateCount {};
    CRuxControl FClass = nullptr;
    QString FType;
    TRuxViewFactory FInstanceFactory;
    QString FViewClassName;
    std::unique_ptr<QObject> FContext;
    TTransferGuardRef FGuard;

    bool CanSendEventsIgnoring(TRuxControlStateSet AIgnored) const;
    // QOR_IO; its absence is a broken setup, not a server error.
    static IQorIO &EventChannel();
    void SendEventChecked(const QString &AEventID, bool AAutoEvent, const TQorPairs &AProperties,
        const TQorPairs &AParameters, TRuxControlStateSet AIgnored);
    void ReadServerState(TRuxControlState AState, TQorControlReader &AReader);
    template<typename AReadFn>
    void ReadInside(TRuxControlState AState, AReadFn ARead);
};

// The class reference of T. Concrete classes get a virtual constructor: construct, then
// initialise, so that the view is created by the most derived class.
template<typename T>
CRuxControl ClassOf()
{
    static const TRuxControlClass info = [] {
        TRuxControlClass result;
        result.ClassName = RuxCore::ClassNameOf(typeid(T));
        result.Attribute = RuxCore::OwnAttributeOf<T>();
        if constexpr (!std::is_abstract_v<T>) {
            result.Create
                = [](IRuxControlHost *AOwner, const QString &AName, TRuxControl *AParent) {
                      std::unique_ptr<TRuxControl> control = std::make_unique<T>();
                      control->Create(ClassOf<T>(), AOwner, AName, AParent);
                      return control;
                  };
        }
        return result;
    }();
    return &info;
}

// Unit start and end: the registry is created empty and the uploads learn the current user and
// application from RUX_USER_NAME and RUX_APP_NAME; at the end the registry is freed, the
// uploads forget the source and the shared texts are cleared.
void InitRuxCore();
void DoneRuxCore();
