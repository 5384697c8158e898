// The data-aware application: its datasets and the controls bound to them.
#include "RUX.Applications.h"

#include "ORV.Readers.h"
#include "Ostrel.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

// A replaced dataset of this many rows is freed off the UI thread.
constexpr int LARGE_DATASET_ROWS = 10000;

} // namespace

// Data-aware application.

TQorDataAwareApplication::TQorDataAwareApplication(IQorApplicationHost *AHost, const QString &AID,
    TQorScreenTypes AScreenTypes, QWidget *AContainer)
    : TQorApplication(AHost, AID, AScreenTypes, AContainer)
{ }

// The controls are freed here, while the members of this class still exist; the base destructor
// runs only after those are gone.
TQorDataAwareApplication::~TQorDataAwareApplication()
{
    FreeControls();
}

// A linear search with SameText that returns the first match, or -1 for an unknown name.
int TQorDataAwareApplication::IndexOfDataset(const QString &AName) const
{
    for (size_t i = 0; i < FDatasets.size(); ++i) {
        if (SameText(FDatasets[i].Name, AName))
            return static_cast<int>(i);
    }
    return -1;
}

// The pointer is borrowed: deleting the dataset ends its life unless someone holds a share from
// ShareDataset.
TDataset *TQorDataAwareApplication::GetDataset(const QString &AName) const
{
    const int index = IndexOfDataset(AName);
    return index < 0 ? nullptr : FDatasets[static_cast<size_t>(index)].Dataset.get();
}

// The share keeps the rows readable even after the dataset has been deleted or replaced here.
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
    // Taken out of the entry first, so that erasing the entry does not free the rows and the place
    // to free them can still be chosen.
    std::shared_ptr<TDataset> dataset = std::move(FDatasets[static_cast<size_t>(index)].Dataset);
    FDatasets.erase(FDatasets.begin() + index);
    // A count of 1 means nobody else shares the dataset. With 10000 rows it goes to the disposer;
    // with 9999 it is freed when this method returns. A shared one lives on until its last holder
    // lets go.
    if (dataset.use_count() == 1 && dataset->RowCount() >= LARGE_DATASET_ROWS)
        FDisposer.DisposeShared(std::move(dataset));
    return true;
}

// The reference stays good when FDatasets grows, because the entries hold pointers to the
// datasets. The name is not checked for duplicates.
TDataset &TQorDataAwareApplication::NewDataset(const QString &AName, const QStringList &AColumns)
{
    auto dataset = std::make_shared<TDataset>(AName, AColumns);
    FDatasets.push_back({AName, dataset});
    return *dataset;
}

// Finds the owner by address, not by name, so it gets the very dataset it was given even if
// another has the same name.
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
    // StartDataset may stop after its first slice; RunToEnd then inserts the remaining rows in one
    // go.
    RunToEnd(StartDataset(AName, AFields, AData));
}

// Returns true when all rows are in, false when ContinueFill has to go on. In the latter case the
// row function still holds the bare pointer AData, so the caller must keep the message alive until
// the fill ends.
bool TQorDataAwareApplication::StartDataset(
    const QString &AName, TJSONObject *AFields, TJSONObject *AData)
{
    // There is one FFill for the whole application, so a fill still open is completed before a new
    // one can take its place.
    RunToEnd(false);
    if (!AFields || !AFields->IsList())
        RaiseQorError("Cannot create the dataset \"%s\": its fields are not a list", {AName});
    QStringList columns;
    for (int i = 0; i < AFields->ItemCount(); ++i) {
        QString column;
        if (const TJSONObject *field = AFields->Items(i).AsObject())
            field->ReadString(QStringLiteral("name"), column);
        // A field that is no object still adds a column with an empty name; InsertRow compares the
        // number of cells with the number of columns.
        columns.append(column);
    }
    TDataset &dataset = NewDataset(AName, columns);
    // The bound controls learn the columns before the first row reaches them.
    ProcessDataAwareControls(
        AName, [&](IDataAwareControl &AControl) { AControl.DoSetFields(dataset); });
    // The data is an object keyed by row number: {"7": ["a", "b"]} becomes row 7 with the cells a
    // and b. Missing data or a list counts as -1, no fill at all, while an empty object counts as
    // 0 and runs a fill without rows.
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

// Unlike StartDataset, this removes the old dataset itself, takes the fields as plain names and
// the rows as a list. AData must likewise outlive an unfinished fill.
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
    // Here {"recno": 7, "values": ["a", "b"]} becomes row 7 with the cells a and b.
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
    // 0, or a negative number turned into 0, means no limit on rows; the time budget still
    // applies.
    FFillSliceRows = std::max(AMaxRows, 0);
    FFillBudget = ABudget;
}

bool TQorDataAwareApplication::ContinueFill()
{
    // With no fill open there is nothing left to do, which counts as done.
    return !FFill || FillRows(true);
}

void TQorDataAwareApplication::RunToEnd(bool ADone)
{
    // Takes the result of a Start method: true means its fill has ended, false lets an open one
    // run without limits.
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
    // Opens the bracket that DataUpdated closes in FillRows, after the last row or on an
    // exception. Between two slices the controls stay in the updating state.
    DataUpdating(ADataset->Name());
    FFill = std::make_unique<TFill>(TFill {std::move(ADataset), 0, ACount, std::move(ARow)});
    return FillRows(true);
}

// Returns false with FFill kept when the slice is used up, and true with FFill emptied when the
// last row is in.
bool TQorDataAwareApplication::FillRows(bool ASliced)
{
    TFill &fill = *FFill;
    // Nothing else runs during a slice, so the bound controls stay the same within it.
    const std::vector<IDataAwareControl *> bound = BoundControls(fill.Dataset->Name());
    QElapsedTimer clock;
    clock.start();
    try {
        for (int rows = 0; fill.Next < fill.Count; ++rows) {
            // The first row is exempt, so every slice makes progress even with a budget of 0. The
            // clock is read only every 64 rows: without a row limit a slice can end after 64, 128
            // or 192 rows, with a limit of 100 also after exactly 100.
            if (ASliced && rows > 0
                && ((FFillSliceRows > 0 && rows >= FFillSliceRows)
                    || (rows % 64 == 0 && clock.elapsed() >= FFillBudget.count())))
                return false;
            const TRow row = fill.Row(fill.Next);
            InsertRow(*fill.Dataset, row.ID, row.Cells, bound);
            ++fill.Next;
        }
    } catch (...) {
        // A bad row ends the whole fill, but the rows before it stay in the dataset. FFill is
        // emptied before the controls are told, so that one starting another fill in response does
        // not meet this one; the local pointer keeps the dataset alive meanwhile.
        const std::unique_ptr<TFill> ended = std::move(FFill);
        DataUpdated(ended->Dataset->Name());
        throw;
    }
    // Emptied first for the same reason as above; the views are refreshed only after the updating
    // state has been closed.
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
    // Missing cells count as none, which passes only for a dataset without columns.
    const int cellCount = ACells ? ACells->ItemCount() : 0;
    if (cellCount != ADataset.ColumnCount())
        throw EQorAssertion("DATA INSERT is invalid", "RUX.Applications", __LINE__);
    // Checked before anything is added, so a repeated number leaves the existing row and the
    // controls untouched.
    if (ADataset.ContainsRow(ARowID))
        RaiseQorError("Eror inserting data to the dataset \"%s\": the row #%d already exists",
            {ADataset.Name(), ARowID});
    // A row as the reader packed it is taken as it stands; other rows cell by cell.
    if (ACells && ACells->ItemTexts(FFillUnits, FFillViews)) {
        ADataset.AddRowViews(ARowID, FFillViews);
    } else {
        QStringList cells;
        cells.reserve(cellCount);
        for (int i = 0; i < cellCount; ++i)
            cells.append(ACells->Items(i).AsString());
        ADataset.AddRow(ARowID, cells);
    }
    // The controls are told last, when the row can already be found in the dataset.
    for (IDataAwareControl *control : ABound)
        control->DoAddRow(ARowID, ADataset);
}

void TQorDataAwareApplication::ProcessDataAwareControls(
    const QString &ADatasetName, const TDataAwareProcessor &AProcessor)
{
    // The count is asked again at each step, so the loop stays within the list if a processor
    // changes it.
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

// Sends one request per bound control, not per dataset: two controls on the same dataset cause
// two, each under its own control name.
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
    // Loaded once, so the pointer tested is the one used below even if QOR_IO changes in between.
    IQorIO *io = QOR_IO.load();
    if (!io || !Host())
        return;
    // The host's version picks the event: "data-init" for QOR2, "data-request" with an additional
    // empty "cdtTo" for QOR3. For other versions nothing is sent.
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
