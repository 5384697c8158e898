#include "RUX.Applications.h"

#include "ORV.Readers.h"
#include "Ostrel.h"
#include "RUX.StdCtrls.h"
#include "RUX.h"
#include "Zel.Logging.h"

#include <QElapsedTimer>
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
    return __trace_writes() ? LogPayload(AReader.AsString()) : QString();
}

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
    FPool.push_back(std::move(entry));
}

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
    const TStatusTime now = FClock();
    for (TStatusData &entry : FPool) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.TS);
        if (elapsed.count() > STATUS_INTERVAL)
            Report(entry, now);
    }
}

void TQorApplication::TStatusPool::Report(TStatusData &AEntry, TStatusTime ANow)
{
    try {
        int32_t code = 0;
        QString text;
        int32_t progress = 0;
        if (AEntry.Control->GetStatus(AEntry.ID, code, text, progress))
            AEntry.Control->PostStatusEx(code, text, progress, AEntry.Params);
    } catch (const std::exception &E) {
        __err("Status report of %s failed: %s", AEntry.Control->Name(), E.what());
    }
    ++AEntry.R;
    ++AEntry.Count;
    AEntry.TS = ANow;
}

std::vector<TQorApplication::TStatusData> TQorApplication::TStatusPool::Operations() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FPool;
}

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
        FStopRequested = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TQorApplication::TStatusThread::Execute()
{
    std::unique_lock<std::mutex> lock(FWaitLock);
    while (!FWake.wait_for(lock, FResolution, [this] { return FStopRequested; })) {
        lock.unlock();
        try {
            FPool.Pass();
        } catch (...) {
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

void TQorApplication::SelectScreenType()
{
    if (!SelectAppDevice(FScreenTypes, FDeviceType, FDeviceLayouts) || FDeviceLayouts.IsEmpty())
        RaiseQorError("Invalid application screen configuration");
    QOR_ASSERT(OSTREL_PROFILE != nullptr && OSTREL_DEVICE != nullptr);
    TDeviceType stationType;
    TDeviceLayout layout;
    DecodeScreenType(OSTREL_PROFILE->ScreenType(), stationType, layout);
    if (!FDeviceLayouts.Contains(layout))
        layout = INVERTED_LAYOUTS[static_cast<size_t>(layout)];
    FScreenType = EncodeScreenType(FDeviceType, layout);
    OSTREL_DEVICE->SetSupportedLayouts(FDeviceLayouts);
}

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
        const bool isForm = SameText(AType, QStringLiteral("form"));
        if (!isForm && !AReader.Root().Read(QStringLiteral("form"), parentName)) {
            __warn(CANNOT_CREATE, QStringLiteral("no parent was provided"));
            return nullptr;
        }
        index = AddControl(AName, AType, isForm ? QString() : parentName);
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

int TQorApplication::AddControl(
    const QString &AName, const QString &AType, const QString &AParentName)
{
    const auto refuse = [](const QString &AReason) {
        __notice(CANNOT_CREATE, AReason);
        return -1;
    };
    if (GetControlCount() >= MAXIMUM_OBJECTS) {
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
        while (parent && !isView.contains(parent))
            parent = parent->parentWidget();
        children[parent].push_back(view);
    }

    std::vector<QWidget *> chain;
    chain.reserve(views.size());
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
    FUpdating = true;
}

void TQorApplication::EndUpdate()
{
    if (!FUpdating)
        return;
    const auto done = qScopeGuard([this] { FUpdating = false; });
    ActivateControls();
}

void TQorApplication::Clear()
{
    Deactivate();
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
    FControls.clear();
    FControlIndex.clear();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (!IsForm(*it->Control))
            it->Control.reset();
    }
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
        view->setProperty("styleName", AName);
    }
}

bool TQorApplication::FindControl(const QString &AName, int &AIndex) const
{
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
        if (IQorIO *io = QOR_IO.load())
            io->PostEvent(
                QString(), button->Name(), {}, {{QStringLiteral("state"), qint64(1)}}, {}, {});
    }
}

IRuxMessageContext *TQorApplication::MessageContext()
{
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
    DecodeScreenType(FScreenType, deviceType, layout);
    if (OSTREL_DEVICE->Layout() != layout)
        FScreenType = EncodeScreenType(deviceType, OSTREL_DEVICE->Layout());
}

void TQorApplication::Refresh()
{
    if (IQorIO *io = QOR_IO.load())
        io->SendEvent(QStringLiteral("RequestUi.sy"), QString(), {}, {}, {}, {});
}

// Data-aware application.

TQorDataAwareApplication::TQorDataAwareApplication(IQorApplicationHost *AHost, const QString &AID,
    TQorScreenTypes AScreenTypes, QWidget *AContainer)
    : TQorApplication(AHost, AID, AScreenTypes, AContainer)
{ }

TQorDataAwareApplication::~TQorDataAwareApplication()
{
    FreeControls();
}

int TQorDataAwareApplication::IndexOfDataset(const QString &AName) const
{
    for (size_t i = 0; i < FDatasets.size(); ++i) {
        if (SameText(FDatasets[i].Name, AName))
            return static_cast<int>(i);
    }
    return -1;
}

TDataset *TQorDataAwareApplication::GetDataset(const QString &AName) const
{
    const int index = IndexOfDataset(AName);
    return index < 0 ? nullptr : FDatasets[static_cast<size_t>(index)].Dataset.get();
}

std::shared_ptr<const TDataset> TQorDataAwareApplication::ShareDataset(const QString &AName) const
{
    const int index = IndexOfDataset(AName);
    return index < 0 ? nullptr : FDatasets[static_cast<size_t>(index)].Dataset;
}

bool TQorDataAwareApplication::DeleteDataset(const QString &AName)
{
    const int index = IndexOfDataset(AName);
    if (index < 0)
        return false;
    FDatasets.erase(FDatasets.begin() + index);
    return true;
}

TDataset &TQorDataAwareApplication::NewDataset(const QString &AName, const QStringList &AColumns)
{
    auto dataset = std::make_shared<TDataset>(AName, AColumns);
    FDatasets.push_back({AName, dataset});
    return *dataset;
}

std::shared_ptr<TDataset> TQorDataAwareApplication::SharedDataset(const TDataset &ADataset) const
{
    for (const TDatasetEntry &entry : FDatasets) {
        if (entry.Dataset.get() == &ADataset)
            return entry.Dataset;
    }
    return nullptr;
}

void TQorDataAwareApplication::AddDataset(
    const QString &AName, TJSONObject *AFields, TJSONObject *AData)
{
    RunToEnd(StartDataset(AName, AFields, AData));
}

bool TQorDataAwareApplication::StartDataset(
    const QString &AName, TJSONObject *AFields, TJSONObject *AData)
{
    RunToEnd(false);
    if (!AFields || !AFields->IsList())
        RaiseQorError("Cannot create the dataset \"%s\": its fields are not a list", {AName});
    QStringList columns;
    for (int i = 0; i < AFields->ItemCount(); ++i) {
        QString column;
        if (const TJSONObject *field = AFields->Items(i).AsObject())
            field->ReadString(QStringLiteral("name"), column);
        columns.append(column);
    }
    TDataset &dataset = NewDataset(AName, columns);
    ProcessDataAwareControls(
        AName, [&](IDataAwareControl &AControl) { AControl.DoSetFields(dataset); });
    const bool rows = AData && !AData->IsList();
    return StartFill(SharedDataset(dataset), rows ? AData->ItemCount() : -1, [AData](int AIndex) {
        return TRow {StrToInt(AData->KeyByIndex(AIndex)), AData->ValueByIndex(AIndex).AsList()};
    });
}

void TQorDataAwareApplication::data_SET(
    const QString &ADatasetName, TJSONObject *AFields, TJSONObject *AData, TDateTime)
{
    RunToEnd(StartDataSet(ADatasetName, AFields, AData));
}

bool TQorDataAwareApplication::StartDataSet(
    const QString &ADatasetName, TJSONObject *AFields, TJSONObject *AData)
{
    RunToEnd(false);
    DeleteDataset(ADatasetName);
    if (!AFields || !AFields->IsList())
        RaiseQorError(
            "Cannot create the dataset \"%s\": its fields are not a list", {ADatasetName});
    QStringList columns;
    for (int i = 0; i < AFields->ItemCount(); ++i)
        columns.append(AFields->Items(i).AsString());
    TDataset &dataset = NewDataset(ADatasetName, columns);
    ProcessDataAwareControls(
        ADatasetName, [&](IDataAwareControl &AControl) { AControl.DoSetFields(dataset); });
    const bool rows = AData && AData->IsList();
    return StartFill(
        SharedDataset(dataset), rows ? AData->ItemCount() : -1, [AData, ADatasetName](int AIndex) {
            TJSONObject *row = AData->Items(AIndex).AsObject();
            if (!row || row->IsList() || !row->Exists(QStringLiteral("recno")))
                RaiseQorError(
                    "Error inserting data to the dataset \"%s\": item %d is no row with a "
                    "\"recno\"",
                    {ADatasetName, AIndex});
            return TRow {row->Values(QStringLiteral("recno")).AsInteger(),
                row->TryGetList(QStringLiteral("values"))};
        });
}

void TQorDataAwareApplication::data_UPDATE(
    const QString &, TJSONObject *, TJSONObject *, TDateTime, TDateTime)
{ }

void TQorDataAwareApplication::SetFillSlice(int AMaxRows, std::chrono::milliseconds ABudget)
{
    FFillSliceRows = std::max(AMaxRows, 0);
    FFillBudget = ABudget;
}

bool TQorDataAwareApplication::ContinueFill()
{
    return !FFill || FillRows(true);
}

void TQorDataAwareApplication::RunToEnd(bool ADone)
{
    if (!ADone && FFill)
        FillRows(false);
}

bool TQorDataAwareApplication::StartFill(
    std::shared_ptr<TDataset> ADataset, int ACount, std::function<TRow(int)> ARow)
{
    if (ACount < 0) {
        ProcessDataAwareControls(
            ADataset->Name(), [](IDataAwareControl &AControl) { AControl.UpdateView(); });
        return true;
    }
    DataUpdating(ADataset->Name());
    FFill = std::make_unique<TFill>(TFill {std::move(ADataset), 0, ACount, std::move(ARow)});
    return FillRows(true);
}

bool TQorDataAwareApplication::FillRows(bool ASliced)
{
    TFill &fill = *FFill;
    // Nothing else runs during a slice, so the bound controls stay the same within it.
    const std::vector<IDataAwareControl *> bound = BoundControls(fill.Dataset->Name());
    QElapsedTimer clock;
    clock.start();
    try {
        for (int rows = 0; fill.Next < fill.Count; ++rows) {
            if (ASliced && rows > 0
                && ((FFillSliceRows > 0 && rows >= FFillSliceRows)
                    || (rows % 64 == 0 && clock.elapsed() >= FFillBudget.count())))
                return false;
            const TRow row = fill.Row(fill.Next);
            InsertRow(*fill.Dataset, row.ID, row.Cells, bound);
            ++fill.Next;
        }
    } catch (...) {
        const std::unique_ptr<TFill> ended = std::move(FFill);
        DataUpdated(ended->Dataset->Name());
        throw;
    }
    const std::unique_ptr<TFill> ended = std::move(FFill);
    DataUpdated(ended->Dataset->Name());
    ProcessDataAwareControls(
        ended->Dataset->Name(), [](IDataAwareControl &AControl) { AControl.UpdateView(); });
    return true;
}

std::vector<IDataAwareControl *> TQorDataAwareApplication::BoundControls(
    const QString &ADatasetName)
{
    std::vector<IDataAwareControl *> bound;
    ProcessDataAwareControls(
        ADatasetName, [&](IDataAwareControl &AControl) { bound.push_back(&AControl); });
    return bound;
}

void TQorDataAwareApplication::InsertRow(TDataset &ADataset, int32_t ARowID,
    const TJSONObject *ACells, const std::vector<IDataAwareControl *> &ABound)
{
    const int cellCount = ACells ? ACells->ItemCount() : 0;
    if (cellCount != ADataset.ColumnCount())
        throw EQorAssertion("DATA INSERT is invalid", "RUX.Applications", __LINE__);
    if (ADataset.ContainsRow(ARowID))
        RaiseQorError("Eror inserting data to the dataset \"%s\": the row #%d already exists",
            {ADataset.Name(), ARowID});
    QStringList cells;
    cells.reserve(cellCount);
    for (int i = 0; i < cellCount; ++i)
        cells.append(ACells->Items(i).AsString());
    ADataset.AddRow(ARowID, cells);
    for (IDataAwareControl *control : ABound)
        control->DoAddRow(ARowID, ADataset);
}

void TQorDataAwareApplication::ProcessDataAwareControls(
    const QString &ADatasetName, const TDataAwareProcessor &AProcessor)
{
    for (int i = 0; i < GetControlCount(); ++i) {
        auto *control = dynamic_cast<IDataAwareControl *>(GetControl(i));
        if (control && SameText(control->GetDataset(), ADatasetName))
            AProcessor(*control);
    }
}

void TQorDataAwareApplication::DataUpdating(const QString &ADatasetName)
{
    ProcessDataAwareControls(
        ADatasetName, [](IDataAwareControl &AControl) { AControl.DataUpdating(); });
}

void TQorDataAwareApplication::DataUpdated(const QString &ADatasetName)
{
    ProcessDataAwareControls(
        ADatasetName, [](IDataAwareControl &AControl) { AControl.DataUpdated(); });
}

void TQorDataAwareApplication::UpdateData()
{
    for (int i = 0; i < GetControlCount(); ++i) {
        TRuxControl *control = GetControl(i);
        const auto *aware = dynamic_cast<const IDataAwareControl *>(control);
        if (!aware)
            continue;
        const QString dataset = aware->GetDataset();
        if (!dataset.isEmpty())
            UpdateDataset(dataset, control->Name());
    }
}

void TQorDataAwareApplication::UpdateDataset(
    const QString &ADatasetName, const QString &AControlName)
{
    IQorIO *io = QOR_IO.load();
    if (!io || !Host())
        return;
    switch (Host()->GetVersion()) {
    case TQorMessageVersion::QOR2:
        io->SendEvent(QStringLiteral("data-init"), AControlName,
            {{QStringLiteral("dataset"), ADatasetName},
                {QStringLiteral("datasource"), ADatasetName}},
            {}, {}, {});
        break;
    case TQorMessageVersion::QOR3:
        io->SendEvent(QStringLiteral("data-request"), AControlName,
            {{QStringLiteral("dataset"), ADatasetName},
                {QStringLiteral("datasource"), ADatasetName}, {QStringLiteral("cdtTo"), QString()}},
            {}, {}, {});
        break;
    default:
        break;
    }
}
