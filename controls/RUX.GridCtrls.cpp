/*
 * Shows tables in a TNyvGrid and reports row selections and cell edits as events. ReadState
 * chooses between two modes: without a data source, sizes and cells come straight from the
 * properties; with one, DoSetFields builds the columns and the calls between DataUpdating and
 * DataUpdated fill the rows. In data mode real column 0 holds the record ID and the fields start
 * at 1, while row 0 is the header. FRecNo names the current record and FCurrentRowIndex its
 * present row, which sorting can change. Real column indices and display positions differ once
 * columns have been moved, so each helper must be given the right kind.
 */
#include "RUX.GridCtrls.h"

#include "DAX.SysUtils.h"
#include "Zel.Logging.h"
#include "dialogs/DialogService.h"
#include "rtl/SysUtils.h"

#include <QHeaderView>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace {

constexpr auto DoubleClickTime = std::chrono::milliseconds(500);

QStringList SplitList(const QString &AValue)
{
    return Explode(AValue, QStringLiteral(";"), DAX::List_Params);
}

// Widens a 32-bit ID to the 64-bit integer type that the other numeric event values here are given
// in.
qint64 AsInt(int32_t AValue)
{
    return AValue;
}

} // namespace

// Routines.

int StrToWidth(const QString &AText)
{
    return StrToInt(AText);
}

QString WidthToStr(int AWidth)
{
    return IntToStr(AWidth);
}

// Splits one sort item into column name and direction: "-price" gives "price" descending, while
// "+price" and "price" both give "price" ascending. Only the first character is looked at.
void StrToSort(const QString &AText, QString &AName, bool &AAscending)
{
    AAscending = true;
    AName = AText;
    if (AText.startsWith(QLatin1Char('+'))) {
        AName = AText.mid(1);
    } else if (AText.startsWith(QLatin1Char('-'))) {
        AName = AText.mid(1);
        AAscending = false;
    }
}

// The counterpart of what SetColWidth reads: a number for a fixed column, "auto" for every other
// size mode.
QString ColSizeText(const TNyvGridColumn &AColumn)
{
    if (AColumn.GetSizeMode() == TNyvGridColumnSizeMode::Fixed)
        return WidthToStr(AColumn.GetWidth());
    return QStringLiteral("auto");
}

// Searches the header row in display order and returns a display position, not a real index;
// callers convert it with RealIndexAt. The case of the name does not matter, and -1 means not
// found.
int __Grid_ColIndex(const TNyvGrid &AGrid, const QString &AName)
{
    for (int position = 0; position < AGrid.GetColumnCount(); ++position) {
        if (SameText(AGrid.GetCell(0, AGrid.RealIndexAt(position)), AName))
            return position;
    }
    return -1;
}

// Reads the record ID of a row from the column headed "_recno", else from the first one whose
// header contains that text, else from the column displayed first. The last case serves data
// grids, whose key column SetColOrder leaves in front.
int __Grid_RecordID(const TNyvGrid &AGrid, int ARow)
{
    const QString key = QStringLiteral("_recno");
    int position = __Grid_ColIndex(AGrid, key);
    for (int p = 0; position < 0 && p < AGrid.GetColumnCount(); ++p) {
        if (AGrid.GetCell(0, AGrid.RealIndexAt(p)).contains(key))
            position = p;
    }
    if (position < 0)
        position = 0;
    int64_t value = 0;
    const QString cell = AGrid.GetCell(ARow, AGrid.RealIndexAt(position));
    // Text that is no number, or a number outside 32 bits such as 3000000000, gives -1, which
    // callers treat as no record.
    if (!TryStrToInt64(cell, value) || value < INT32_MIN || value > INT32_MAX)
        return -1;
    return static_cast<int>(value);
}

// Takes a display position. Event handlers receive real indices and must pass them through
// DisplayPosition first.
QString __Grid_ColName(const TNyvGrid &AGrid, int ACol)
{
    const int real = AGrid.RealIndexAt(ACol);
    return real < 0 ? QString() : AGrid.GetCell(0, real);
}

// Plain grid.

void TRuxGrid::CreateInstance(QWidget *AParent)
{
    TRuxCommonGrid::CreateInstance(AParent);
    TNyvGrid *grid = &View();
    Connect(grid, &TNyvGrid::CellEditDone, [this](int ACol, int ARow) { CtrlChange(ACol, ARow); });
    Connect(grid, &TNyvGrid::CellClick, [this](int ACol, int ARow) { CtrlCellClick(ACol, ARow); });
    Connect(grid, &TNyvGrid::SelectCell, [this](int ACol, int ARow) { CtrlSelect(ACol, ARow); });
}

void TRuxGrid::ReadState(TQorControlReader &AReader)
{
    TRuxCommonGrid::ReadState(AReader);
    // FCoreMode must be settled before this call; TRuxDataGrid::ReadState does so, which keeps the
    // plain reading from wiping rows that belong to a dataset.
    if (!FCoreMode)
        ReadPlainState(AReader);
    BindEvent(AReader, QStringLiteral("onChange"));
    BindEvent(AReader, QStringLiteral("onSelect"));
}

// Rebuilds the grid from nothing: the sizes come first because cells outside them are dropped,
// then "text" fills the cells, and single "c[col,row]" entries are applied last and so win over
// it.
void TRuxGrid::ReadPlainState(TQorControlReader &AReader)
{
    TQorValueReader &properties = AReader.Properties();
    TNyvGrid &grid = GetInstance();
    grid.BeginUpdate();
    // Ends the update on every way out, also when reading a property throws; otherwise the grid
    // would stay in its update state.
    const auto ended = qScopeGuard([&] { grid.EndUpdate(); });
    grid.SetColumnCount(0);
    grid.SetRowCount(0);
    // The header is the grid's one fixed row.
    int32_t rowCount = 0;
    properties.Read(QStringLiteral("rowCount"), rowCount);
    // A rowCount of 3 makes 4 grid rows; a missing or negative one leaves just the header.
    grid.SetRowCount(std::max(0, rowCount) + 1);
    int32_t colCount = 0;
    if (properties.Read(QStringLiteral("colCount"), colCount))
        grid.SetColumnCount(colCount);
    int32_t rowHeight = 0;
    if (properties.Read(QStringLiteral("rowHeight"), rowHeight) && rowHeight > 0)
        grid.Grid().verticalHeader()->setDefaultSectionSize(rowHeight);
    bool readOnly = false;
    if (properties.Read(QStringLiteral("readOnly"), readOnly))
        grid.SetCellEditing(!readOnly);
    bool beyond = false;
    if (properties.Get(QStringLiteral("text"))) {
        const QStringList lines = properties.AsList(QStringLiteral("|"), List_Lines);
        for (int r = 0; r < lines.size(); ++r) {
            const QStringList parts = Explode(lines[r], QStringLiteral(";"), DAX::List_Params);
            for (int c = 0; c < parts.size(); ++c) {
                if (r < grid.RowCount() && c < grid.GetColumnCount())
                    grid.SetCell(r, c, parts[c]);
                else
                    beyond = true;
            }
        }
    }
    if (beyond)
        __warn("Grid %s: the parts of \"text\" beyond its %d columns and %d rows are ignored",
            Name(), grid.GetColumnCount(), grid.RowCount());
    for (int c = 0; c < grid.GetColumnCount(); ++c) {
        TNyvGridColumn &column = *grid.GetColumn(c);
        if (properties.Get(QStringLiteral("colText[%d]"), {c})) {
            column.SetCaption(properties.AsString());
            column.SetName(properties.AsString());
        }
        if (properties.Get(QStringLiteral("colWidth[%d]"), {c})) {
            // A given width stays when the stretched columns are laid out again.
            column.SetSizeMode(TNyvGridColumnSizeMode::Fixed);
            column.SetWidth(properties.AsInteger());
        }
        properties.Get(QStringLiteral("colAlign[%d]"), {c});
        // Unlike the lines of "text", these row numbers leave out the header: "c[1,0]" is the
        // second column of grid row 1.
        for (int r = 0; r + 1 < grid.RowCount(); ++r) {
            if (properties.Get(QStringLiteral("c[%d,%d]"), {c, r}))
                grid.SetCell(r + 1, c, properties.AsString());
        }
    }
    grid.ResizeColumns();
}

// ACol is a real index, which GetCell takes directly, while the event reports the position the
// user sees.
void TRuxGrid::CtrlChange(int ACol, int ARow)
{
    const TNyvGrid &grid = GetInstance();
    SendAutoEvent(QStringLiteral("onChange"), {},
        {{QStringLiteral("colcursor"), qint64(grid.DisplayPosition(ACol))},
            {QStringLiteral("rowcursor"), qint64(ARow)},
            {QStringLiteral("value"), grid.GetCell(ARow, ACol)}});
}

void TRuxGrid::CtrlSelect(int ACol, int ARow)
{
    const TNyvGrid &grid = GetInstance();
    const int position = grid.DisplayPosition(ACol);
    SendCustomEvent(QStringLiteral("onSelect"),
        {{QStringLiteral("colcursor"), qint64(position)},
            {QStringLiteral("rowcursor"), qint64(ARow)},
            {QStringLiteral("field"), __Grid_ColName(grid, position)},
            {QStringLiteral("_recno"), qint64(__Grid_RecordID(grid, ARow))},
            {QStringLiteral("text"), grid.GetCell(ARow, ACol)}});
}

void TRuxGrid::CtrlCellClick(int, int) { }

// Data grid.

void TRuxDataGrid::CreateInstance(QWidget *AParent)
{
    TRuxGrid::CreateInstance(AParent);
    GetInstance().Reset();
}

void TRuxDataGrid::ReadState(TQorControlReader &AReader)
{
    // Starts from the dataset already in use, so a message without "dataSource" keeps the grid in
    // data mode. The mode is needed before the inherited reading, which acts on it.
    QString dataset = FDataset;
    AReader.Properties().Read(QStringLiteral("dataSource"), dataset);
    FCoreMode = !dataset.isEmpty();
    TRuxGrid::ReadState(AReader);
    if (FCoreMode)
        ReadDataState(AReader);
}

void TRuxDataGrid::ReadDataState(TQorControlReader &AReader)
{
    TQorValueReader &properties = AReader.Properties();
    TNyvGrid &grid = GetInstance();
    QString text;
    // Columns and rows are dropped only when the source really changes; the same name sent again
    // leaves the loaded data in place. The busy state lasts until DataUpdated or UpdateView ends
    // it.
    if (properties.Read(QStringLiteral("dataSource"), text) && text != FDataset) {
        grid.Reset();
        FDataset = text;
        grid.SetBusy();
    }
    // The order has to be read first: on a grid with data, set_colOrder clears the stored texts
    // and widths, which go by visible position, and would throw away those of the same message if
    // it came later.
    if (properties.Read(QStringLiteral("colOrder"), text))
        set_colOrder(text);
    if (properties.Read(QStringLiteral("colText"), text))
        set_colText(text);
    if (properties.Read(QStringLiteral("colWidth"), text))
        set_colWidth(text);
    if (properties.Read(QStringLiteral("colSorting"), text))
        set_colSorting(text);
    // Starts from the options in force, so a flag missing from the message keeps its setting.
    TNyvGridOptions options = grid.Options();
    bool flag = false;
    if (properties.Read(QStringLiteral("readOnly"), flag)) {
        if (flag)
            options.Include(TNyvGridOption::ReadOnly);
        else
            options.Exclude(TNyvGridOption::ReadOnly);
    }
    if (properties.Read(QStringLiteral("searchEnabled"), flag)) {
        if (flag)
            options.Include(TNyvGridOption::Filter);
        else
            options.Exclude(TNyvGridOption::Filter);
    }
    grid.SetOptions(options);
    if (properties.Read(QStringLiteral("searchText"), text) && text != grid.GetFilter())
        grid.SetFilter(text);
    // The selection stays single-row.
    properties.Get(QStringLiteral("selMode"));
    int32_t number = 0;
    // The row is only noted here, since SetRowNo does nothing during an update; AfterUpdate
    // applies it. "cursor" is a record ID, "rowno" a grid row.
    if (properties.Read(QStringLiteral("cursor"), number)) {
        FPendingCursor = true;
        FCursor = number;
    }
    if (properties.Read(QStringLiteral("rowno"), number)) {
        FPendingRowNo = true;
        FRowNo = number;
    }
}

void TRuxDataGrid::AfterUpdate()
{
    TRuxGrid::AfterUpdate();
    ApplyPendingCursor();
}

void TRuxDataGrid::ApplyPendingCursor()
{
    // The current row the server sets is applied once its message has been read; the row
    // changes inside the control's own update, so no "onSelect" goes back.
    if (FPendingCursor) {
        FPendingCursor = false;
        SetRecNo(FCursor);
    }
    // Applied after the record ID, so if a message carries both, the row number decides.
    if (FPendingRowNo) {
        FPendingRowNo = false;
        SetRowNo(FRowNo);
    }
}

// Leaves out the key column, so field i lies in real column i + 1. The lower bound gives 0 for a
// grid that has no columns yet.
int TRuxDataGrid::GetFieldCount() const
{
    return std::max(0, GetInstance().GetColumnCount() - 1);
}

QString TRuxDataGrid::GetFieldName(int AIndex) const
{
    return GetInstance().GetCell(0, AIndex + 1);
}

QString TRuxDataGrid::GetCurrentCell(int AIndex) const
{
    return GetInstance().GetCell(FCurrentRowIndex, AIndex + 1);
}

void TRuxDataGrid::SetCurrentCell(int AIndex, const QString &AValue)
{
    GetInstance().SetCell(FCurrentRowIndex, AIndex + 1, AValue);
}

int TRuxDataGrid::GetRowIndex(int32_t ARowID) const
{
    return GetInstance().Model().RowOfKey(IntToStr(ARowID));
}

// Current row.

void TRuxDataGrid::SaveCursor(int32_t ARow)
{
    // A row of -1 means no row and keeps FRecNo, so clearing the selection does not by itself
    // forget the record.
    if (ARow != -1)
        FRecNo = __Grid_RecordID(GetInstance(), ARow);
}

// Makes a record current by its ID. The ID is stored even if no row carries it yet, so that
// UpdateView can focus the record once its row has arrived.
void TRuxDataGrid::SetRecNo(int32_t AValue)
{
    if (AValue == FRecNo)
        return;
    if (AValue < 0) {
        SetRowNo(-1);
    } else if (const int row = GetRowIndex(AValue); row >= 0) {
        SetRowNo(row);
    }
    FRecNo = AValue;
}

void TRuxDataGrid::SetRowNo(int32_t AValue)
{
    TNyvGrid &grid = GetInstance();
    // Rows count the header, so with 5 data rows the last valid value is 5. A row that already has
    // the focus needs no second move.
    if (GetUpdating() || grid.FocusedRow() == AValue || AValue >= grid.RowCount())
        return;
    // The move raises the grid's own selection event, whose CtrlSelect updates FCurrentRowIndex
    // but sends nothing while this update is open.
    BeginUpdate(tcsUpdating);
    const auto ended = qScopeGuard([this] { EndUpdate(tcsUpdating); });
    SaveCursor(AValue);
    if (AValue < 0)
        grid.ClearSelection();
    else
        grid.FocusCell(std::max(0, grid.FocusedColumn()), AValue);
}

// Brings the focus back to the current record after sorting has moved its row. Does nothing
// without a record, or if its row is gone.
void TRuxDataGrid::FollowRecord()
{
    TNyvGrid &grid = GetInstance();
    const int row = FRecNo < 0 ? -1 : GetRowIndex(FRecNo);
    if (row < 1)
        return;
    BeginUpdate(tcsUpdating);
    const auto ended = qScopeGuard([this] { EndUpdate(tcsUpdating); });
    // Set before the focus moves: CtrlSelect then sees the row as already current and returns at
    // once, so no "onSelect" is sent for a mere change of place.
    FCurrentRowIndex = row;
    grid.FocusCell(std::max(0, grid.FocusedColumn()), row, false);
}

// View events.

void TRuxDataGrid::CtrlSelect(int ACol, int ARow)
{
    // FSelecting stops selection events raised while one is being handled. Moving to another cell
    // of the same row is not a new selection either.
    if (FSelecting || ARow == FCurrentRowIndex)
        return;
    FSelecting = true;
    const auto done = qScopeGuard([this] { FSelecting = false; });
    if (!GetDataAware()) {
        TRuxGrid::CtrlSelect(ACol, ARow);
        return;
    }
    // The record and the row are stored even during an update; only the event is held back. Both
    // must be set before SendSelect, which reads them.
    SaveCursor(ARow);
    FCurrentRowIndex = ARow;
    if (!GetUpdating())
        SendSelect();
}

void TRuxDataGrid::SendSelect()
{
    // The record ID goes first, followed by every field of the current row under its header name.
    TQorPairs properties {{QStringLiteral("cursor"), AsInt(FRecNo)}};
    for (int i = 0; i < GetFieldCount(); ++i)
        properties.append({GetFieldName(i), GetCurrentCell(i)});
    SendCustomEvent(QStringLiteral("onSelect"), properties);
}

void TRuxDataGrid::CtrlChange(int ACol, int ARow)
{
    try {
        if (!GetDataAware()) {
            TRuxGrid::CtrlChange(ACol, ARow);
            return;
        }
        const TNyvGrid &grid = GetInstance();
        const qint64 recno = __Grid_RecordID(grid, ARow);
        SendAutoEvent(QStringLiteral("onChange"), {{QStringLiteral("recno"), recno}},
            {{QStringLiteral("field"), __Grid_ColName(grid, grid.DisplayPosition(ACol))},
                {QStringLiteral("_recno"), recno},
                {QStringLiteral("value"), grid.GetCell(ARow, ACol)}});
    } catch (const std::exception &E) {
        // The edit stays in the grid; the server does not learn of it.
        __err("failed Grid OnChange: %s", QString::fromUtf8(E.what()));
    }
}

void TRuxDataGrid::CtrlCellClick(int, int ARow)
{
    const auto now = FClock ? FClock() : std::chrono::steady_clock::now();
    // FClicked makes sure that a first click has nothing to pair with. Clicks 499 ms apart form a
    // double click, those exactly 500 ms apart do not.
    const bool doubleClick = FClicked && now - FLastClick < DoubleClickTime;
    FLastClick = now;
    // A double click uses up both clicks, so a quick third one starts a new pair instead of
    // opening the dialog again.
    FClicked = !doubleClick;
    if (doubleClick && GetDataAware() && ARow > 0 && FCurrentRowIndex > 0)
        EmulOnChange();
}

// Row dialog.

void TRuxDataGrid::EmulOnChange()
{
    QStringList values;
    for (int i = 0; i < GetFieldCount(); ++i)
        values.append(GetCurrentCell(i));
    const int generation = FRowsGeneration;
    const int32_t recno = __Grid_RecordID(GetInstance(), FCurrentRowIndex);
    // The control may be freed while the dialog is open. The callback tests this pointer before
    // using any member, and the name is copied so that the warning can still be written.
    QPointer<QObject> alive = Context();
    const QString name = Name();
    DialogService().InputQuery(QStringLiteral("Set fields"), QStringLiteral("Values = "),
        values.join(QStringLiteral("; ")),
        [this, alive, name, generation, recno](TModalResult AResult, const QString &AText) {
            RuxGuarded([&] {
                if (!alive) {
                    __warn(
                        "The row dialog of grid %s closed after the grid was freed: ignored", name);
                    return;
                }
                if (AResult == mrOk)
                    RowDialogClosed(generation, recno, AText);
            });
        });
}

void TRuxDataGrid::RowDialogClosed(int AGeneration, int32_t ARecNo, const QString &AText)
{
    // The record is looked up again because sorting may have moved it. A changed generation means
    // that DoSetFields has rebuilt the grid, where the same ID could belong to other data.
    const int row = AGeneration == FRowsGeneration && ARecNo >= 0 ? GetRowIndex(ARecNo) : -1;
    if (row < 1) {
        __warn("The rows of grid %s were replaced while its row dialog was open: ignored", Name());
        return;
    }
    TNyvGrid &grid = GetInstance();
    const QStringList parts = AText.split(QLatin1Char(';'));
    // Parts are matched to fields by position. With three fields, "a; b" changes the first two and
    // keeps the third; surplus parts are ignored.
    for (int i = 0; i < GetFieldCount() && i < parts.size(); ++i)
        grid.SetCell(row, i + 1, Trim(parts[i]));
    TQorPairs properties;
    // Read back from the grid, so the event carries all fields of the row, including those the
    // user left alone.
    for (int i = 0; i < GetFieldCount(); ++i)
        properties.append({GetFieldName(i), grid.GetCell(row, i + 1)});
    SendCustomEvent(QStringLiteral("onChange"), properties);
}

// Dataset.

void TRuxDataGrid::DoSetFields(const TDataset &ADataset)
{
    TNyvGrid &grid = GetInstance();
    grid.Reset();
    grid.SetColumnCount(ADataset.GetColumnCount() + 1);
    for (int i = 0; i < ADataset.GetColumnCount(); ++i) {
        TNyvGridColumn &column = *grid.GetColumn(i + 1);
        column.SetName(ADataset.GetColumn(i));
        column.SetCaption(ADataset.GetColumn(i));
    }
    grid.UpdateDisplay();
    // Remembers the real column of each field, so that adding rows needs no search by name for
    // each cell; -1 marks a field without a column.
    FFieldColumns.clear();
    for (int i = 0; i < ADataset.GetColumnCount(); ++i) {
        int index = -1;
        grid.FindColumn(ADataset.GetColumn(i), index);
        FFieldColumns.push_back(index);
    }
    // Tells an open row dialog that its row no longer exists.
    ++FRowsGeneration;
    FCurrentRowIndex = 0;
    // The order decides which columns are visible and where, and texts and widths are dealt out by
    // visible position, so it must come first. Sorting is applied anew because the sort keys hold
    // real column indices.
    SetColOrder(F_colOrder);
    SetColText(get_colText());
    SetColWidth(get_colWidth());
    grid.ResizeColumns();
    SetColSorting(F_colSorting);
}

// Opens the update that DataUpdated closes, so the two must be called in pairs.
void TRuxDataGrid::DataUpdating()
{
    GetInstance().SetBusy();
    GetInstance().BeginUpdate();
}

void TRuxDataGrid::DoAddRow(int32_t ARowID, const TDataset &ADataset)
{
    TNyvGridModel &model = GetInstance().Model();
    const QString key = IntToStr(ARowID);
    // Rows are found by their key, so a second row with the same ID would be out of reach for
    // updates and deletions.
    if (model.RowOfKey(key) >= 0)
        RaiseQorError("Row #%d already exists", {ARowID});
    // The column cache fits only if the field counts agree. Otherwise SetRow fills the new row
    // cell by cell and finds the columns by name.
    if (static_cast<int>(FFieldColumns.size()) == ADataset.GetColumnCount())
        model.AddRow(key, ADataset.RowCells(ARowID), FFieldColumns);
    else
        SetRow(GetInstance().AddRow(), ARowID, ADataset);
}

void TRuxDataGrid::SetRow(int ARow, int32_t ARowID, const TDataset &ADataset)
{
    TNyvGrid &grid = GetInstance();
    grid.SetCell(ARow, 0, IntToStr(ARowID));
    const bool cached = static_cast<int>(FFieldColumns.size()) == ADataset.GetColumnCount();
    for (int i = 0; i < ADataset.GetColumnCount(); ++i) {
        int index = cached ? FFieldColumns[static_cast<size_t>(i)] : -1;
        if (!cached)
            grid.FindColumn(ADataset.GetColumn(i), index);
        // A field without a matching column is skipped rather than written to a wrong place.
        if (index >= 0)
            grid.SetCell(ARow, index, ADataset.GetCell(ARowID, i));
    }
}

// Rewrites all cells of the row and does not use the list of changed fields. An ID that is not in
// the grid is ignored.
void TRuxDataGrid::DoUpdateRow(int32_t ARowID, const TDataset &ADataset, const QStringList &)
{
    if (const int row = GetRowIndex(ARowID); row >= 0)
        SetRow(row, ARowID, ADataset);
}

void TRuxDataGrid::DoDeleteRow(int32_t ARowID)
{
    if (const int row = GetRowIndex(ARowID); row >= 0)
        GetInstance().Model().DeleteRow(row);
    SetRecNo(-1);
}

// Ends a batch of rows. Sorting and filtering happen inside the open update, so the grid does not
// show the rows unsorted or unfiltered in between; the columns are laid out once that update has
// ended.
void TRuxDataGrid::DataUpdated()
{
    TNyvGrid &grid = GetInstance();
    FHasData = true;
    {
        const auto ended = qScopeGuard([&] { grid.EndUpdate(); });
        if (!FSortKeys.empty())
            grid.Model().Sort(FSortKeys);
        // New rows meet the filter the box shows.
        if (!grid.GetFilter().isEmpty())
            grid.ApplyFilter(grid.GetFilter());
    }
    grid.ResizeColumns();
    grid.SetReady();
}

void TRuxDataGrid::UpdateView()
{
    TNyvGrid &grid = GetInstance();
    // A dataset without rows has no batch that would end the wait.
    grid.SetReady();
    // A known record is focused again by its ID. If its row is missing, the selection is cleared
    // but FRecNo stays, so the record can still be found after a later batch.
    if (FRecNo == -1)
        grid.FocusCell(-1, 0, false);
    else
        SetRowNo(GetRowIndex(FRecNo));
}

// Column properties.

QString TRuxDataGrid::get_colText()
{
    // A text that was set is returned as it was given; otherwise the list is built from the
    // visible columns in display order. set_colText compares against this result.
    if (!F_colText.isEmpty())
        return F_colText;
    QStringList captions;
    const TNyvGrid &grid = GetInstance();
    for (int i = 0; i < grid.GetVisibleColumnCount(); ++i)
        captions.append(grid.GetVisibleColumn(i)->GetCaption());
    return captions.join(QStringLiteral("; "));
}

QString TRuxDataGrid::get_colWidth()
{
    if (!F_colWidth.isEmpty())
        return F_colWidth;
    QStringList widths;
    const TNyvGrid &grid = GetInstance();
    for (int i = 0; i < grid.GetVisibleColumnCount(); ++i)
        widths.append(ColSizeText(*grid.GetVisibleColumn(i)));
    return widths.join(QStringLiteral("; "));
}

void TRuxDataGrid::set_colOrder(const QString &AValue)
{
    if (AValue == F_colOrder)
        return;
    F_colOrder = AValue;
    // Before the first data the value is only stored, and DoSetFields applies it.
    if (!FHasData)
        return;
    SetColOrder(AValue);
    // Texts and widths belong to positions, not to names, so the old lists would fall on the wrong
    // columns in the new order.
    F_colText.clear();
    F_colWidth.clear();
    GetInstance().ResizeColumns();
}

void TRuxDataGrid::set_colText(const QString &AValue)
{
    // A text equal to the captions now shown counts as no change and is not stored, so F_colText
    // may remain empty.
    if (AValue == get_colText())
        return;
    F_colText = AValue;
    if (FHasData)
        SetColText(AValue);
}

// Applied even if the text is the same as before, which brings back the given widths.
void TRuxDataGrid::set_colWidth(const QString &AValue)
{
    F_colWidth = AValue;
    SetColWidth(AValue);
    GetInstance().ResizeColumns();
}

void TRuxDataGrid::set_colSorting(const QString &AValue)
{
    if (AValue == F_colSorting)
        return;
    F_colSorting = AValue;
    if (FHasData)
        SetColSorting(AValue);
}

void TRuxDataGrid::SetColOrder(const QString &AValue)
{
    TNyvGrid &grid = GetInstance();
    const QStringList names = SplitList(AValue);
    // An empty order shows the fields as they are and hides just the key column.
    if (names.isEmpty()) {
        grid.HideColumn(0);
        return;
    }
    std::vector<bool> listed(static_cast<size_t>(grid.GetColumnCount()), false);
    // Found columns take the positions after the key column in list order; a name that
    // matches no column leaves no gap (which could push the last ones out of range).
    int position = 1;
    for (const QString &name : names) {
        int index = -1;
        if (grid.FindColumn(name, index) && position < grid.GetColumnCount()) {
            listed[static_cast<size_t>(index)] = true;
            grid.MoveColumn(index, position++);
        } else if (index < 0) {
            __warn("Column [%s] was not found in the grid %s", name, Name());
        }
    }
    // Only listed columns are shown. A listed one that was hidden by an earlier order comes back
    // stretched, while one with a fixed width keeps it.
    for (int real = 0; real < grid.GetColumnCount(); ++real) {
        TNyvGridColumn &column = *grid.GetColumn(real);
        if (!listed[static_cast<size_t>(real)])
            column.SetSizeMode(TNyvGridColumnSizeMode::Hidden);
        else if (column.GetSizeMode() == TNyvGridColumnSizeMode::Hidden)
            column.SetSizeMode(TNyvGridColumnSizeMode::Stretch);
    }
    grid.UpdateDisplay();
}

void TRuxDataGrid::SetColText(const QString &AValue)
{
    TNyvGrid &grid = GetInstance();
    const QStringList captions = SplitList(AValue);
    // An empty list resets every caption, also of hidden columns, to the field name.
    if (captions.isEmpty()) {
        for (int real = 0; real < grid.GetColumnCount(); ++real) {
            TNyvGridColumn &column = *grid.GetColumn(real);
            column.SetCaption(column.GetName());
        }
        return;
    }
    // The shorter side sets the limit: surplus captions are ignored, and columns without one keep
    // theirs.
    const int count = std::min(grid.GetVisibleColumnCount(), static_cast<int>(captions.size()));
    for (int i = 0; i < count; ++i)
        grid.GetVisibleColumn(i)->SetCaption(captions[i]);
}

void TRuxDataGrid::SetColWidth(const QString &AValue)
{
    TNyvGrid &grid = GetInstance();
    // All visible columns are stretched first, so widths from an earlier list do not linger. After
    // "80;auto" the first column is fixed at 80 and all others stretch.
    for (int i = 0; i < grid.GetVisibleColumnCount(); ++i)
        grid.GetVisibleColumn(i)->SetSizeMode(TNyvGridColumnSizeMode::Stretch);
    if (AValue.isEmpty() || SameText(AValue, QStringLiteral("auto")))
        return;
    const QStringList widths = SplitList(AValue);
    const int count = std::min(grid.GetVisibleColumnCount(), static_cast<int>(widths.size()));
    for (int i = 0; i < count; ++i) {
        if (SameText(widths[i], QStringLiteral("auto")))
            continue;
        const int width = StrToWidth(widths[i]);
        TNyvGridColumn &column = *grid.GetVisibleColumn(i);
        column.SetSizeMode(TNyvGridColumnSizeMode::Fixed);
        column.SetWidth(width);
    }
}

void TRuxDataGrid::SetColSorting(const QString &AValue)
{
    TNyvGrid &grid = GetInstance();
    const QStringList items = SplitList(AValue);
    // Cleared before the checks: an empty or rejected list also ends the sorting of later batches,
    // while the rows already shown stay in their present order.
    FSortKeys.clear();
    if (items.isEmpty())
        return;
    // The key column is part of the count, so with 3 fields the grid has 4 columns and accepts up
    // to 3 sort items.
    if (items.size() >= grid.GetColumnCount()) {
        __warn("%0:s.colSorting is incompatible with %0:s.colOrder, ignored.", Name());
        return;
    }
    for (const QString &item : items) {
        QString name;
        bool ascending = true;
        StrToSort(item, name, ascending);
        int index = -1;
        // Keys are added in list order, and a name without a column is left out.
        if (grid.FindColumn(name, index))
            FSortKeys.push_back({index, ascending});
    }
    SortRows();
}

// Sorting changes row numbers, so the current record has to be looked up and focused again
// afterwards.
void TRuxDataGrid::SortRows()
{
    GetInstance().Model().Sort(FSortKeys);
    FollowRecord();
}

void RegisterGridCtrls()
{
    RegisterControls({ClassOf<TRuxDataGrid>()});
}
