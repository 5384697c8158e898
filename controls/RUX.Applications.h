// One running server application: its live tree of controls inside a given container, built and
// updated item by item from the server's UI messages; its operations reported by a status
// thread; and, in the data-aware application, its named datasets.
#pragma once

#include "Ostrel.Environment.h"
#include "RUX.Core.h"
#include "_QOR.Client.Disposal.h"
#include "_QOR.JSON.h"
#include "_RIDU.DAL.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TQorControlReader;

// What a running application asks of the station client.
class IQorApplicationHost
{
public:
    virtual ~IQorApplicationHost() = default;
    virtual TQorMessageVersion GetVersion() = 0;
    // The UI message being handled came from this station.
    virtual bool IsOurCommContext() = 0;
    virtual IRuxMessageContext *MessageContext() = 0;
};

// The most controls one application holds, forms included.
inline constexpr int32_t MAXIMUM_OBJECTS = 1000;
// A running operation is reported again once more than this many milliseconds have passed.
inline constexpr int32_t STATUS_INTERVAL = 1000;

class TQorApplication : public TQorInterfacedObject, public IRuxControlHost
{
public:
    using TStatusTime = std::chrono::steady_clock::time_point;
    using TStatusClock = std::function<TStatusTime()>;

    // One running operation of a control.
    struct TStatusData
    {
        TRuxControl *Control = nullptr;
        int32_t ID = 0;
        // Time of the start or of the last report.
        TStatusTime TS;
        int32_t R = 0;
        int32_t Count = 0;
        // Extra pairs of every report of this operation.
        TQorPairs Params;
    };

    // The running operations under their lock. It lives as long as the application, so the
    // uploader thread can begin and end operations whatever the status thread does. Entries are
    // kept only while the pool is open (a status thread runs); closing drops them all.
    class TStatusPool
    {
    public:
        explicit TStatusPool(TStatusClock AClock);

        void SetClock(TStatusClock AClock);
        void Open();
        void Close();
        bool IsOpen() const;

        void BeginOperation(TRuxControl *ASender, int32_t AStatusID, const TQorPairs &AParams);
        // Removes every entry of that control and id.
        void EndOperation(TRuxControl *ASender, int32_t AStatusID);
        // One pass: every entry whose last report lies more than STATUS_INTERVAL whole
        // milliseconds back is asked for its status, and the answer is posted. The lock is held
        // for the whole pass; an error of one report is logged and the pass goes on.
        void Pass();
        std::vector<TStatusData> Operations() const;

    private:
        void Report(TStatusData &AEntry, TStatusTime ANow);

        mutable std::mutex FLock;
        TStatusClock FClock;
        bool FOpen = false;
        std::vector<TStatusData> FPool;
    };

    // Runs a pass over the pool every FResolution milliseconds until it is destroyed; the
    // destructor wakes the sleep and waits for the thread to end.
    class TStatusThread
    {
    public:
        explicit TStatusThread(TStatusPool &APool,
            std::chrono::milliseconds AResolution = std::chrono::milliseconds(500));
        ~TStatusThread();
        TStatusThread(const TStatusThread &) = delete;
        TStatusThread &operator=(const TStatusThread &) = delete;

    private:
        void Execute();

        TStatusPool &FPool;
        const std::chrono::milliseconds FResolution;
        std::mutex FWaitLock;
        std::condition_variable FWake;
        bool FStopRequested = false;
        std::thread FThread;
    };

    // Raises EQorError "Invalid application screen configuration" when no device type or no
    // layout fits AScreenTypes.
    TQorApplication(IQorApplicationHost *AHost, const QString &AID, TQorScreenTypes AScreenTypes,
        QWidget *AContainer);
    ~TQorApplication() override;

    // Find the control named AName, or create it of type AType (inside the item's "form"), and
    // hand it the item: LoadState for layout items, ApplyState for update items. Items that
    // cannot be created are logged and dropped; errors of the control reach the caller.
    void LoadState(const QString &AName, const QString &AType, TQorControlReader &AReader);
    void ApplyState(const QString &AName, const QString &AType, TQorControlReader &AReader);
    // Index of the new control, or -1 when it was refused (logged as a notice). Within an item
    // batch only the first item refused at the MAXIMUM_OBJECTS cap is noticed; the rest give -2
    // without a line and are counted.
    int AddControl(const QString &AName, const QString &AType, const QString &AParentName);
    // The items of one message: BeginItemBatch, the items, EndItemBatch, which writes one notice
    // for all the items the cap refused after the first.
    void BeginItemBatch();
    void EndItemBatch();

    // Keyboard navigation: the views ordered by position (X first, then Y, in whole pixels);
    // the window's focus chain follows the tree of views, each parent's children in that order.
    void AdjustTabOrder();

    void Activate();
    void Deactivate();
    void BeginUpdate();
    void EndUpdate();
    // Removes every control: children before their parents, forms last, then whatever the
    // container still holds.
    void Clear();
    void ApplyStyle(const QString &AName);

    using IRuxControlHost::FindControl;
    bool FindControl(const QString &AName, int &AIndex) const;
    int IndexOfControl(const TRuxControl *AControl) const;
    int GetControlCount() const { return static_cast<int>(FControls.size()); }
    // EQorError "Control index %d is out of bounds (%d)" outside 0 .. count - 1.
    TRuxControl *GetControl(int AIndex) const;

    // IRuxControlHost.
    void BeginOperation(TRuxControl *ASender, int32_t AStatusID, const TQorPairs &AParams) override;
    void EndOperation(TRuxControl *ASender, int32_t AStatusID) override;
    QWidget *GetContainer() override { return FContainer.data(); }
    bool FindControl(const QString &AName, TRuxControl *&AControl) override;
    void Notify(TRuxControl *ASender, int32_t AEvent) override;
    IRuxMessageContext *MessageContext() override;
    bool IsOurCommContext() override;

    // Under the sticky button behaviour: every selected button other than ASender becomes
    // normal and tells the server so.
    void ReleaseSelectedButtons(const TRuxControl *ASender);

    // Switches to the screen type of the same device type in the device's current layout.
    void UpdateLayout();
    // Asks the server for the user interface again.
    void Refresh();

    const QString &ID() const { return FID; }
    IQorApplicationHost *Host() const { return FHost; }
    // Readable from any thread (events stamp it).
    TQorScreenType ScreenType() const { return FScreenType.load(); }
    TQorScreenTypes ScreenTypes() const { return FScreenTypes; }
    TDeviceType DeviceType() const { return FDeviceType; }
    TDeviceLayouts DeviceLayouts() const { return FDeviceLayouts; }
    bool Updating() const { return FUpdating; }
    bool IsActive() const { return FActive; }
    bool HasStatusThread() const { return FStatusThread != nullptr; }
    // The clock of the operations' timestamps and of the status thread's interval rule.
    void SetStatusClock(TStatusClock AClock) { FStatusPool.SetClock(std::move(AClock)); }
    TStatusPool &StatusPool() { return FStatusPool; }

protected:
    // Stops the status thread and frees every control; a derived class calls it first in its
    // destructor so that no control outlives what it refers to.
    void FreeControls();

private:
    struct TControlEntry
    {
        QString Name;
        std::unique_ptr<TRuxControl> Control;
    };

    void SelectScreenType();
    // The control to hand the item to: found, or newly created (ACreated); null when the item
    // is dropped.
    TRuxControl *FindOrCreate(const QString &AName, const QString &AType,
        TQorControlReader &AReader, bool ALoading, bool &ACreated);
    void ActivateControls();
    void FreeAllControls();

    QPointer<QWidget> FContainer;
    std::vector<TControlEntry> FControls;
    // Index in FControls by name with the letters a-z folded.
    QHash<QString, int> FControlIndex;
    // Items the cap refused in the current batch; -1 outside a batch.
    int FCapRefusals = -1;
    IQorApplicationHost *FHost;
    std::atomic<TQorScreenType> FScreenType {Screen_Desktop};
    TQorScreenTypes FScreenTypes;
    TDeviceType FDeviceType = TDeviceType::Desktop;
    TDeviceLayouts FDeviceLayouts;
    QString FID;
    bool FUpdating = false;
    bool FActive = false;
    TStatusPool FStatusPool;
    std::unique_ptr<TStatusThread> FStatusThread;
};

// The application with the datasets that the server initialises and fills.
class TQorDataAwareApplication : public TQorApplication
{
public:
    using TDataAwareProcessor = std::function<void(IDataAwareControl &AControl)>;

    TQorDataAwareApplication(IQorApplicationHost *AHost, const QString &AID,
        TQorScreenTypes AScreenTypes, QWidget *AContainer);
    // Frees the controls before the datasets.
    ~TQorDataAwareApplication() override;

    // The dataset of that name (without regard to case), or null. A control that keeps a
    // dataset beyond one call shares its ownership (ShareDataset) or looks it up again by name.
    TDataset *GetDataset(const QString &AName) const;
    std::shared_ptr<const TDataset> ShareDataset(const QString &AName) const;
    int IndexOfDataset(const QString &AName) const;
    int GetDatasetCount() const { return static_cast<int>(FDatasets.size()); }

    // "data-init": columns from the "name" of each element of AFields, rows from the members of
    // AData (key = row id). Raises when AFields is missing.
    void AddDataset(const QString &AName, TJSONObject *AFields, TJSONObject *AData);
    bool DeleteDataset(const QString &AName);
    // "data-set": replaces the dataset; columns are the texts of AFields, rows the elements of
    // AData ("recno" and "values").
    void data_SET(
        const QString &ADatasetName, TJSONObject *AFields, TJSONObject *AData, TDateTime ACdtTo);

    // The same two fills in slices, so that a large dataset never holds the event loop for
    // long: the dataset, its columns, DoSetFields and DataUpdating happen at once, then the rows
    // go in (each told to the bound controls) slice by slice through ContinueFill; DataUpdated
    // and UpdateView come once, after the last row. AFields and AData must live until the fill
    // has ended. A fill still running when another starts is finished first. Each returns true
    // when the fill is already done.
    bool StartDataset(const QString &AName, TJSONObject *AFields, TJSONObject *AData);
    bool StartDataSet(const QString &ADatasetName, TJSONObject *AFields, TJSONObject *AData);
    // One more slice of the running fill; true when it has ended (or none runs). An error of a
    // row ends the fill as the one-go fill ends (DataUpdated, no UpdateView) and is raised.
    bool ContinueFill();
    bool Filling() const { return FFill != nullptr; }
    // A slice ends after AMaxRows rows (0: no count limit) or once ABudget has passed.
    void SetFillSlice(int AMaxRows, std::chrono::milliseconds ABudget);
    // "data-update" is accepted and ignored.
    void data_UPDATE(const QString &ADatasetName, TJSONObject *AUpdates, TJSONObject *ADeletes,
        TDateTime ACdtFrom, TDateTime ACdtTo);

    // Every control bound to the dataset (without regard to case), in the order of the list.
    void ProcessDataAwareControls(
        const QString &ADatasetName, const TDataAwareProcessor &AProcessor);
    void DataUpdating(const QString &ADatasetName);
    void DataUpdated(const QString &ADatasetName);

    // Asks the server for the dataset of every data-aware control.
    void UpdateData();
    // The data request of the host's protocol version, with the control's name as object.
    void UpdateDataset(const QString &ADatasetName, const QString &AControlName);

private:
    struct TDatasetEntry
    {
        QString Name;
        std::shared_ptr<TDataset> Dataset;
    };

    // One row of a fill's source: its id and its cells.
    struct TRow
    {
        int32_t ID = 0;
        const TJSONObject *Cells = nullptr;
    };
    // A fill under way: the rows 0 .. Count - 1 of its source, Next the first not yet in.
    struct TFill
    {
        std::shared_ptr<TDataset> Dataset;
        int Next = 0;
        int Count = 0;
        // Row AIndex of the source; raises for a malformed one.
        std::function<TRow(int AIndex)> Row;
    };

    TDataset &NewDataset(const QString &AName, const QStringList &AColumns);
    std::shared_ptr<TDataset> SharedDataset(const TDataset &ADataset) const;
    std::vector<IDataAwareControl *> BoundControls(const QString &ADatasetName);
    // Adds one row and tells the bound controls: the cells must match the columns and the id
    // must be new.
    void InsertRow(TDataset &ADataset, int32_t ARowID, const TJSONObject *ACells,
        const std::vector<IDataAwareControl *> &ABound);
    // Begins a fill of ACount rows with DataUpdating and runs its first slice, or, with no rows
    // to insert (ACount < 0), tells the controls UpdateView alone.
    bool StartFill(std::shared_ptr<TDataset> ADataset, int ACount, std::function<TRow(int)> ARow);
    // Rows of the running fill until the slice ends (ASliced) or all are in; true at the end.
    bool FillRows(bool ASliced);
    // Finishes the running fill in one go unless ADone.
    void RunToEnd(bool ADone);

    std::vector<TDatasetEntry> FDatasets;
    // Frees large datasets that nothing else holds any more.
    TQorDisposer FDisposer;
    std::unique_ptr<TFill> FFill;
    int FFillSliceRows = 0;
    std::chrono::milliseconds FFillBudget {20};
    // Room for the texts of the row being inserted, kept from row to row.
    std::u16string FFillUnits;
    std::vector<QStringView> FFillViews;
};
