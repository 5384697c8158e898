/*
 * Keeps the live controls of a running application in step with the items it is handed, and
 * reports long operations from a background thread. An item enters through LoadState or
 * ApplyState, which find its control by name or have AddControl create it, so a parent must exist
 * before its children. FControls owns the controls and FControlIndex holds positions in it, so
 * entries are appended or dropped all together, not removed singly. The status pool has its own
 * mutex and is shared with the status thread: Activate opens it before the thread starts, and
 * Deactivate joins the thread before closing it.
 */
#include "RUX.Applications.h"

#include "ORV.Readers.h"
#include "Ostrel.h"
#include "RUX.StdCtrls.h"
#include "RUX.h"
#include "Zel.Logging.h"

#include <QHash>
#include <QScopeGuard>

#include <algorithm>

namespace {

constexpr QLatin1String CANNOT_CREATE("Cannot create a new object: %s. The object was ignored.");

TQorApplication::TStatusTime SteadyNow()
{
    return std::chrono::steady_clock::now();
}

// The item as compact JSON, built only when trace lines are written.
QString ItemText(const TQorControlReader &AReader)
{
    // Turning an item into text costs time for large items, so with tracing off the callers get an
    // empty string.
    return __trace_writes() ? LogPayload(AReader.AsString()) : QString();
}

// The dynamic_cast also accepts classes derived from TRuxForm, so those are freed in the last
// round of FreeAllControls too.
bool IsForm(const TRuxControl &AControl)
{
    return dynamic_cast<const TRuxForm *>(&AControl) != nullptr;
}

} // namespace

// Operations and their status thread.

TQorApplication::TStatusPool::TStatusPool(TStatusClock AClock)
    : FClock(std::move(AClock))
{ }

void TQorApplication::TStatusPool::SetClock(TStatusClock AClock)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Calling an empty std::function would throw in BeginOperation and Pass, so an empty clock is
    // replaced by the steady clock.
    FClock = AClock ? std::move(AClock) : TStatusClock(SteadyNow);
}

void TQorApplication::TStatusPool::Open()
{
    std::lock_guard<std::mutex> lock(FLock);
    FOpen = true;
}

void TQorApplication::TStatusPool::Close()
{
    std::lock_guard<std::mutex> lock(FLock);
    FOpen = false;
    // Entries hold raw control pointers; dropping them here means a later Open starts with none
    // left from controls that may have been freed since.
    FPool.clear();
}

bool TQorApplication::TStatusPool::IsOpen() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FOpen;
}

void TQorApplication::TStatusPool::BeginOperation(
    TRuxControl *ASender, int32_t AStatusID, const TQorPairs &AParams)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Without a status thread the operation is simply not reported periodically.
    if (!FOpen)
        return;
    TStatusData entry;
    entry.Control = ASender;
    entry.ID = AStatusID;
    entry.TS = FClock();
    entry.Params = AParams;
    // Duplicates are not checked: two begins with the same control and id give two entries, each
    // reported separately, and a single EndOperation removes both.
    FPool.push_back(std::move(entry));
}

// Waits for the lock while a pass is running. Once it returns, the status thread no longer uses
// the removed entries.
void TQorApplication::TStatusPool::EndOperation(TRuxControl *ASender, int32_t AStatusID)
{
    std::lock_guard<std::mutex> lock(FLock);
    std::erase_if(FPool, [&](const TStatusData &AEntry) {
        return AEntry.Control == ASender && AEntry.ID == AStatusID;
    });
}

void TQorApplication::TStatusPool::Pass()
{
    std::lock_guard<std::mutex> lock(FLock);
    // The clock is read once, so every entry of this pass is measured against, and stamped with,
    // the same moment.
    const TStatusTime now = FClock();
    for (TStatusData &entry : FPool) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.TS);
        // The cast drops fractions and the comparison is strict: 1000.9 ms counts as 1000 and is
        // not yet due, 1001 ms is. With the default 500 ms between passes, a report therefore
        // comes roughly 1 to 1.5 seconds after the previous one.
        if (elapsed.count() > STATUS_INTERVAL)
            Report(entry, now);
    }
}

// Runs with FLock held by Pass. The mutex is not recursive, so GetStatus and PostStatusEx must not
// call back into the pool on this thread.
void TQorApplication::TStatusPool::Report(TStatusData &AEntry, TStatusTime ANow)
{
    try {
        int32_t code = 0;
        QString text;
        int32_t progress = 0;
        // A false answer means there is nothing to post this time; the entry stays in the pool and
        // is asked again after the next interval.
        if (AEntry.Control->GetStatus(AEntry.ID, code, text, progress))
            AEntry.Control->PostStatusEx(code, text, progress, AEntry.Params);
    } catch (const std::exception &E) {
        __err("Status report of %s failed: %s", AEntry.Control->Name(), E.what());
    }
    // Counted and stamped even when nothing was posted or the report threw, so a failing control
    // is retried once per interval and not on every pass.
    ++AEntry.R;
    ++AEntry.Count;
    AEntry.TS = ANow;
}

std::vector<TQorApplication::TStatusData> TQorApplication::TStatusPool::Operations() const
{
    // The caller gets a copy taken under the lock, which later passes do not change.
    std::lock_guard<std::mutex> lock(FLock);
    return FPool;
}

// The thread starts running inside this initialiser list. FThread is declared last in the class so
// that the mutex, the condition variable and the stop flag already exist when Execute first
// touches them.
TQorApplication::TStatusThread::TStatusThread(
    TStatusPool &APool, std::chrono::milliseconds AResolution)
    : FPool(APool)
    , FResolution(AResolution)
    , FThread([this] { Execute(); })
{ }

TQorApplication::TStatusThread::~TStatusThread()
{
    {
        std::lock_guard<std::mutex> lock(FWaitLock);
        // Set under the lock so that the change cannot fall between the thread's check of the flag
        // and its going to sleep, which would lose the wake-up.
        FStopRequested = true;
    }
    FWake.notify_all();
    // Also waits for a pass that is under way, so no control is asked for its status by this
    // thread after the destructor returns.
    FThread.join();
}

void TQorApplication::TStatusThread::Execute()
{
    std::unique_lock<std::mutex> lock(FWaitLock);
    // wait_for gives the value of the predicate: false after a timeout, which runs a pass, and
    // true on a stop request, which ends the loop. The first pass comes one full FResolution after
    // the start.
    while (!FWake.wait_for(lock, FResolution, [this] { return FStopRequested; })) {
        // Released for the pass so that the destructor can set the flag meanwhile. The predicate
        // is checked before the next sleep, so a stop requested during a pass ends the loop
        // without another wait.
        lock.unlock();
        try {
            FPool.Pass();
        } catch (...) {
            // An exception leaving a thread function would terminate the whole process, so it ends
            // here and the next pass is tried as usual.
            __err("Status thread: a pass failed");
        }
        lock.lock();
    }
}

// Application.

TQorApplication::TQorApplication(IQorApplicationHost *AHost, const QString &AID,
    TQorScreenTypes AScreenTypes, QWidget *AContainer)
    : FContainer(AContainer)
    , FHost(AHost)
    , FScreenTypes(AScreenTypes)
    , FID(AID)
    , FStatusPool(SteadyNow)
{
    SelectScreenType();
}

TQorApplication::~TQorApplication()
{
    FreeControls();
}

// The device type comes from the screen types the application offers, while the starting layout
// comes from the station's profile; the station's own device type is decoded but not used.
void TQorApplication::SelectScreenType()
{
    if (!SelectAppDevice(FScreenTypes, FDeviceType, FDeviceLayouts) || FDeviceLayouts.IsEmpty())
        RaiseQorError("Invalid application screen configuration");
    QOR_ASSERT(OSTREL_PROFILE != nullptr && OSTREL_DEVICE != nullptr);
    TDeviceType stationType;
    TDeviceLayout layout;
    DecodeScreenType(OSTREL_PROFILE->ScreenType(), stationType, layout);
    // When the application does not support the profile's layout, its counterpart from
    // INVERTED_LAYOUTS is taken.
    if (!FDeviceLayouts.Contains(layout))
        layout = INVERTED_LAYOUTS[static_cast<size_t>(layout)];
    FScreenType = EncodeScreenType(FDeviceType, layout);
    OSTREL_DEVICE->SetSupportedLayouts(FDeviceLayouts);
}

// Called from the destructor, where an exception must not escape. If Clear fails, for instance
// because a control throws in Deactivate, the fallback still joins the thread, empties the pool
// and frees the controls, in that order.
void TQorApplication::FreeControls()
{
    try {
        Clear();
    } catch (const std::exception &E) {
        __err("Failed to clear the application %s: %s", FID, E.what());
        FStatusThread.reset();
        FStatusPool.Close();
        FreeAllControls();
    }
}

void TQorApplication::LoadState(
    const QString &AName, const QString &AType, TQorControlReader &AReader)
{
    const QString exitMessage = __trace_enter(QStringLiteral("TQorApplication.LoadState: %s"),
        {AName}, QStringLiteral("%s"), {ItemText(AReader)});
    const auto traceExit = qScopeGuard([&] { __trace_exit(exitMessage); });
    bool created = false;
    // The control is not activated here, even when newly created; that is left to Activate or
    // EndUpdate.
    if (TRuxControl *control = FindOrCreate(AName, AType, AReader, true, created))
        control->LoadState(AReader);
}

void TQorApplication::ApplyState(
    const QString &AName, const QString &AType, TQorControlReader &AReader)
{
    __trace("QorApplication: applying state to %s = %s", AName, ItemText(AReader));
    bool created = false;
    TRuxControl *control = FindOrCreate(AName, AType, AReader, false, created);
    if (!control)
        return;
    // The state goes in before the activation below, so a new control already has its data when it
    // is activated.
    control->ApplyState(AReader);
    // A control that arrives while the application runs loads its resources and shows its
    // data like the others; a bulk update activates every control at its end anyway.
    if (created && FActive && !FUpdating)
        control->Activate();
}

TRuxControl *TQorApplication::FindOrCreate(const QString &AName, const QString &AType,
    TQorControlReader &AReader, bool ALoading, bool &ACreated)
{
    ACreated = false;
    // A nameless item would create a control that every later nameless item updates.
    if (AName.isEmpty()) {
        __warn("An item without a name was ignored (type \"%s\")", AType);
        return nullptr;
    }
    int index = -1;
    if (!FindControl(AName, index)) {
        if (ALoading)
            __trace("Creating RUX control: %s", AType);
        if (AType.isEmpty()) {
            __warn(CANNOT_CREATE, QStringLiteral("no object type was provided"));
            return nullptr;
        }
        QString parentName;
        // A form is a root and needs no parent; any other new item must name one in its "form"
        // member or it is dropped.
        const bool isForm = SameText(AType, QStringLiteral("form"));
        if (!isForm && !AReader.Root().Read(QStringLiteral("form"), parentName)) {
            __warn(CANNOT_CREATE, QStringLiteral("no parent was provided"));
            return nullptr;
        }
        index = AddControl(AName, AType, isForm ? QString() : parentName);
        // Only -1 gets a line here. The -2 of a capped batch stays silent, because EndItemBatch
        // sums those items up.
        if (index == -1)
            __notice("the object \"%s\" was ignored (not found)", AName);
        if (index < 0)
            return nullptr;
        if (ALoading)
            __trace("Control index = %d", index);
        ACreated = true;
    }
    if (!ALoading)
        __trace("control found: index = %d", index);
    return FControls[static_cast<size_t>(index)].Control.get();
}

// Does not look for an existing control of the same name; FindOrCreate does that before calling.
int TQorApplication::AddControl(
    const QString &AName, const QString &AType, const QString &AParentName)
{
    const auto refuse = [](const QString &AReason) {
        __notice(CANNOT_CREATE, AReason);
        return -1;
    };
    if (GetControlCount() >= MAXIMUM_OBJECTS) {
        // FCapRefusals is -1 outside a batch, so each refusal there is logged. Inside one it
        // starts at 0: the first refusal sets it to 1 and is logged, later ones only count up.
        // With five refused items it ends at 5, and EndItemBatch reports the remaining 4.
        if (FCapRefusals > 0) {
            ++FCapRefusals;
            return -2;
        }
        if (FCapRefusals == 0)
            FCapRefusals = 1;
        return refuse(QStringLiteral("the maximum number of existing objects is already reached"));
    }
    CRuxControl controlClass = nullptr;
    if (!FindRegisteredControl(AType, controlClass))
        return refuse("UI class " + AType + " is not registered");
    std::unique_ptr<TRuxControl> control;
    if (controlClass == ClassOf<TRuxForm>()) {
        control = TRuxForm::CreateForm(this, AName, FContainer.data());
    } else {
        TRuxControl *parent = nullptr;
        if (!FindControl(AParentName, parent))
            return refuse("the parent object " + AParentName + " was not found");
        control = controlClass->Create(this, AName, parent);
    }
    // Taken after the control is built and directly before the push, so it is the new entry's
    // position. If creation throws, neither the list nor the index has changed.
    const int index = GetControlCount();
    FControls.push_back({AName, std::move(control)});
    const QString key = LowerCase(AName);
    // A name given twice keeps finding the first control, as a walk of the list would.
    if (!FControlIndex.contains(key))
        FControlIndex.insert(key, index);
    return index;
}

void TQorApplication::BeginItemBatch()
{
    FCapRefusals = 0;
}

void TQorApplication::EndItemBatch()
{
    if (FCapRefusals > 1)
        __notice("Cannot create %d more objects: the maximum number of existing objects is "
                 "already reached. The objects were ignored.",
            FCapRefusals - 1);
    // Back to the value for "no batch", so that later single calls of AddControl log each refusal
    // again.
    FCapRefusals = -1;
}

void TQorApplication::AdjustTabOrder()
{
    // Positions in whole pixels, X first: a valid ordering, so any sort may use it.
    std::vector<QWidget *> views;
    views.reserve(FControls.size());
    for (const TControlEntry &entry : FControls) {
        if (QWidget *view = entry.Control->Instance())
            views.push_back(view);
    }
    // Views at (10,5), (0,90) and (10,0) come out as (0,90), (10,0), (10,5). The stable sort
    // leaves views at the same position in the order of the control list. Positions are relative
    // to each widget's own parent, so the order matters among siblings.
    std::stable_sort(views.begin(), views.end(), [](const QWidget *A, const QWidget *B) {
        const QPoint a = A->pos();
        const QPoint b = B->pos();
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    });

    // The tree of views: each view hangs below the nearest ancestor that is a view too (null
    // for the forms); children lists keep the sorted order.
    QHash<const QWidget *, bool> isView;
    for (const QWidget *view : views)
        isView.insert(view, true);
    QHash<const QWidget *, std::vector<QWidget *>> children;
    for (QWidget *view : views) {
        const QWidget *parent = view->parentWidget();
        // Widgets between two views that belong to no control are skipped, so a view inside a
        // plain helper widget still counts as a child of the outer view.
        while (parent && !isView.contains(parent))
            parent = parent->parentWidget();
        children[parent].push_back(view);
    }

    std::vector<QWidget *> chain;
    chain.reserve(views.size());
    // A stack for a depth-first walk, filled in reverse so that the first child is popped first. A
    // form F with children A and B, where A holds C, gives the chain F, A, C, B.
    std::vector<QWidget *> pending(children[nullptr].rbegin(), children[nullptr].rend());
    while (!pending.empty()) {
        QWidget *view = pending.back();
        pending.pop_back();
        chain.push_back(view);
        const auto found = children.constFind(view);
        if (found != children.constEnd())
            pending.insert(pending.end(), found->rbegin(), found->rend());
    }
    // Qt chains only widgets that take the focus; the others keep their place. The container
    // takes it for the while, so the first view comes right after it and not wherever it was.
    QWidget *container = FContainer.data();
    const Qt::FocusPolicy containerPolicy = container ? container->focusPolicy() : Qt::NoFocus;
    if (container)
        container->setFocusPolicy(Qt::TabFocus);
    QWidget *previous = container;
    for (QWidget *view : chain) {
        // A skipped view does not become the predecessor, so the chain links the views on either
        // side of it directly.
        if (view->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, view);
        previous = view;
    }
    if (container)
        container->setFocusPolicy(containerPolicy);
}

void TQorApplication::Activate()
{
    __info("activating app...");
    if (!FStatusThread) {
        // Opened before the thread and the controls start, so operations that controls begin
        // during activation are recorded. A second Activate keeps the running thread but activates
        // the controls again.
        FStatusPool.Open();
        FStatusThread = std::make_unique<TStatusThread>(FStatusPool);
    }
    FActive = true;
    __info("activating controls...");
    ActivateControls();
    __info("app is active");
}

void TQorApplication::Deactivate()
{
    // The thread is awaited before any control is deactivated or freed.
    FStatusThread.reset();
    FStatusPool.Close();
    FActive = false;
    for (const TControlEntry &entry : FControls)
        entry.Control->Deactivate();
}

void TQorApplication::ActivateControls()
{
    for (const TControlEntry &entry : FControls)
        entry.Control->Activate();
}

void TQorApplication::BeginUpdate()
{
    // A flag and not a counter: after nested calls the first EndUpdate ends the update, and
    // further ones do nothing.
    FUpdating = true;
}

void TQorApplication::EndUpdate()
{
    if (!FUpdating)
        return;
    // The flag stays set while the controls are activated and is cleared by the guard even if one
    // of them throws.
    const auto done = qScopeGuard([this] { FUpdating = false; });
    ActivateControls();
}

void TQorApplication::Clear()
{
    Deactivate();
    // A QPointer turns null if the container is destroyed while the controls are being freed,
    // hence the repeated checks. Painting is off meanwhile, and the guard restores the earlier
    // setting on every way out.
    QPointer<QWidget> container = FContainer;
    const bool updatesEnabled = container && container->updatesEnabled();
    if (container)
        container->setUpdatesEnabled(false);
    const auto endUpdate = qScopeGuard([&] {
        if (container)
            container->setUpdatesEnabled(updatesEnabled);
    });
    FreeAllControls();
    if (container) {
        // Direct children are enough, since deleting a widget deletes its descendants; a recursive
        // list would lead to deleting some of them twice.
        const QList<QWidget *> rest
            = container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        qDeleteAll(rest);
    }
}

void TQorApplication::FreeAllControls()
{
    // The list is emptied first, so nothing finds a control that is being freed. A child is
    // always created after its parent: going backwards frees children first; forms go last.
    std::vector<TControlEntry> controls = std::move(FControls);
    // A moved-from vector is valid but its content is unspecified; clearing it guarantees that
    // lookups during the destruction see no entries.
    FControls.clear();
    FControlIndex.clear();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (!IsForm(*it->Control))
            it->Control.reset();
    }
    // Entries freed in the first round are null by now, so this round destroys just the forms, the
    // latest created first.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        it->Control.reset();
}

void TQorApplication::ApplyStyle(const QString &AName)
{
    for (const TControlEntry &entry : FControls) {
        QWidget *view = entry.Control->Instance();
        if (!view)
            continue;
        // A picker keeps its own default look unless told to take the style's.
        if (view->metaObject()->indexOfProperty("defaultStyle") >= 0)
            view->setProperty("defaultStyle", false);
        // Where a view's class declares no such property, Qt stores it as a dynamic property of
        // the object.
        view->setProperty("styleName", AName);
    }
}

bool TQorApplication::FindControl(const QString &AName, int &AIndex) const
{
    // Lookup ignores case through the same LowerCase as in AddControl; both must fold names alike
    // or controls would not be found again.
    AIndex = FControlIndex.value(LowerCase(AName), -1);
    return AIndex >= 0;
}

bool TQorApplication::FindControl(const QString &AName, TRuxControl *&AControl)
{
    int index = -1;
    AControl
        = FindControl(AName, index) ? FControls[static_cast<size_t>(index)].Control.get() : nullptr;
    return AControl != nullptr;
}

int TQorApplication::IndexOfControl(const TRuxControl *AControl) const
{
    for (size_t i = 0; i < FControls.size(); ++i) {
        if (FControls[i].Control.get() == AControl)
            return static_cast<int>(i);
    }
    return -1;
}

TRuxControl *TQorApplication::GetControl(int AIndex) const
{
    if (AIndex < 0 || AIndex >= GetControlCount())
        RaiseQorError("Control index %d is out of bounds (%d)", {AIndex, GetControlCount()});
    return FControls[static_cast<size_t>(AIndex)].Control.get();
}

void TQorApplication::BeginOperation(
    TRuxControl *ASender, int32_t AStatusID, const TQorPairs &AParams)
{
    FStatusPool.BeginOperation(ASender, AStatusID, AParams);
}

void TQorApplication::EndOperation(TRuxControl *ASender, int32_t AStatusID)
{
    FStatusPool.EndOperation(ASender, AStatusID);
}

void TQorApplication::Notify(TRuxControl *ASender, int32_t AEvent)
{
    // Other events, and presses under any other button behaviour, are ignored.
    if (AEvent == RUXEVT_BUTON_PRESSED && RUX_BUTTON_BEHAVIOR == RUX_BUTTON_BEHAVIOR_STICKY)
        ReleaseSelectedButtons(ASender);
}

void TQorApplication::ReleaseSelectedButtons(const TRuxControl *ASender)
{
    for (const TControlEntry &entry : FControls) {
        auto *button = dynamic_cast<TRuxButton *>(entry.Control.get());
        if (!button || button == ASender || button->GetState() != Button_Selected)
            continue;
        button->SetState(Button_Normal);
        // The pointer is loaded once per button and tested on that copy, so it cannot turn null
        // between test and use. Without a connection object the button is still released on
        // screen, but no event is posted.
        if (IQorIO *io = QOR_IO.load())
            io->PostEvent(
                QString(), button->Name(), {}, {{QStringLiteral("state"), qint64(1)}}, {}, {});
    }
}

IRuxMessageContext *TQorApplication::MessageContext()
{
    // An application without a host has no message context, and IsOurCommContext answers false for
    // it.
    return FHost ? FHost->MessageContext() : nullptr;
}

bool TQorApplication::IsOurCommContext()
{
    return FHost && FHost->IsOurCommContext();
}

void TQorApplication::UpdateLayout()
{
    QOR_ASSERT(OSTREL_DEVICE != nullptr);
    TDeviceType deviceType;
    TDeviceLayout layout;
    // The device type is kept and only the layout replaced; FScreenType is written just when the
    // layout really differs.
    DecodeScreenType(FScreenType, deviceType, layout);
    if (OSTREL_DEVICE->Layout() != layout)
        FScreenType = EncodeScreenType(deviceType, OSTREL_DEVICE->Layout());
}

void TQorApplication::Refresh()
{
    if (IQorIO *io = QOR_IO.load())
        io->SendEvent(QStringLiteral("RequestUi.sy"), QString(), {}, {}, {}, {});
}
