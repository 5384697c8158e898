// The server's "grid" control: a named dataset shown as a table (one row per record, one column
// per field, plus the hidden key column with the record number), with the server's column
// order, captions, widths and sorting, read-only mode, a search box and the current row; it
// reports edited cells ("onChange"), the selected row with all its values ("onSelect") and the
// values typed into the row dialog after a double click ("onChange"). A grid never given a
// dataset name is filled cell by cell from its properties (plain mode). UI thread only.
#pragma once

#include "RUX.Classes.h"
#include "_RIDU.DAL.h"
#include "widgets/NYV.Grids.h"

#include <chrono>
#include <functional>
#include <vector>

// Integer from text; EConvertError otherwise.
int StrToWidth(const QString &AText);
QString WidthToStr(int AWidth);
// "+name" ascending, "-name" descending, "name" ascending.
void StrToSort(const QString &AText, QString &AName, bool &AAscending);
// A Fixed column's width as text, "auto" for any other.
QString ColSizeText(const TNyvGridColumn &AColumn);
// The first display column whose header reads AName without regard to case; -1 when none.
int __Grid_ColIndex(const TNyvGrid &AGrid, const QString &AName);
// The record number in grid row ARow: from the column captioned "_recno", else the first
// whose caption contains "_recno", else column 0; -1 when the cell holds no integer.
int __Grid_RecordID(const TNyvGrid &AGrid, int ARow);
// The header text of display column ACol; empty beyond the columns.
QString __Grid_ColName(const TNyvGrid &AGrid, int ACol);

// The grid base: its font is the font of every cell.
class TRuxCommonGrid : public TGlobalFontyTMSControl
{
    RUX_VIEW(TNyvGrid)

public:
    TRuxViewFont Font() override { return TRuxViewFont(&View().Grid()); }
    TNyvGrid &GetInstance() const { return View(); }
};

// The plain grid: the base of the data grid, never registered itself.
class TRuxGrid : public TRuxCommonGrid
{
    RUX_CONTROL(TRuxGrid, "grid", TNyvGrid)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;

    virtual void CtrlChange(int ACol, int ARow);
    virtual void CtrlSelect(int ACol, int ARow);
    virtual void CtrlCellClick(int ACol, int ARow);
    virtual void CtrlCellSelected(int, int) { }

protected:
    // True while the message being read names a dataset.
    bool FCoreMode = false;

    // Connects a signal of the view to a handler that runs guarded and only while the
    // control lives.
    template<typename TSignal, typename TSlot>
    void ConnectView(TSignal ASignal, TSlot ASlot)
    {
        QObject::connect(&GetInstance(), ASignal, Context(),
            [this, ASlot](auto... AArgs) { RuxGuarded([&] { (this->*ASlot)(AArgs...); }); });
    }

private:
    void ReadPlainState(TQorControlReader &AReader);
};

class TRuxDataGrid : public TRuxGrid, public IDataAwareControl
{
    RUX_CONTROL(TRuxDataGrid, "grid", TNyvGrid)

public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    void AfterUpdate() override;
    void CtrlChange(int ACol, int ARow) override;
    void CtrlSelect(int ACol, int ARow) override;
    void CtrlCellClick(int ACol, int ARow) override;

    // IDataAwareControl.
    QString GetDataset() const override { return FDataset; }
    void DataUpdating() override;
    void DataUpdated() override;
    void DoAddRow(int32_t ARowID, const TDataset &ADataset) override;
    void DoDeleteRow(int32_t ARowID) override;
    void DoSetFields(const TDataset &ADataset) override;
    void DoUpdateRow(int32_t ARowID, const TDataset &ADataset, const QStringList &AFields) override;
    void UpdateView() override;

    QString get_colOrder() const { return F_colOrder; }
    QString get_colText();
    QString get_colWidth();
    QString get_colSorting() const { return F_colSorting; }
    void set_colOrder(const QString &AValue);
    void set_colText(const QString &AValue);
    void set_colWidth(const QString &AValue);
    void set_colSorting(const QString &AValue);

    void SetRecNo(int32_t AValue);
    void SetRowNo(int32_t AValue);
    int32_t RecNo() const { return FRecNo; }
    int32_t CurrentRowIndex() const { return FCurrentRowIndex; }
    bool HasData() const { return FHasData; }
    bool GetDataAware() const { return !FDataset.isEmpty(); }

    int GetFieldCount() const;
    QString GetFieldName(int AIndex) const;
    QString GetCurrentCell(int AIndex) const;
    void SetCurrentCell(int AIndex, const QString &AValue);
    // The first grid row holding ARowID in its key column; -1 when none.
    int GetRowIndex(int32_t ARowID) const;

    // The clock of the double-click test.
    void SetClock(TClock AClock) { FClock = std::move(AClock); }

private:
    QString FDataset;
    int32_t FRecNo = 0;
    bool FSelecting = false;
    bool FHasData = false;
    int32_t FCurrentRowIndex = 0;
    std::chrono::steady_clock::time_point FLastClick {};
    bool FClicked = false;
    QString F_colOrder;
    QString F_colText;
    QString F_colSorting;
    QString F_colWidth;
    // Grid column of each dataset column, found once per set of fields.
    std::vector<int> FFieldColumns;
    // Counts the replacements of the rows, so that a late row dialog can tell.
    int FRowsGeneration = 0;
    TClock FClock;
    // "cursor" and "rowno" of the message being read, applied once it has been read.
    bool FPendingCursor = false;
    int32_t FCursor = 0;
    bool FPendingRowNo = false;
    int32_t FRowNo = 0;

    void ReadDataState(TQorControlReader &AReader);
    void SetRow(int ARow, int32_t ARowID, const TDataset &ADataset);
    void SaveCursor(int32_t ARow);
    void SetColOrder(const QString &AValue);
    void SetColText(const QString &AValue);
    void SetColWidth(const QString &AValue);
    void SetColSorting(const QString &AValue);
    // Sorts by the sort keys; the current row and the selection follow the record.
    void SortRows();
    std::vector<TGridSortKey> FSortKeys;
    void FollowRecord();
    void EmulOnChange();
    void RowDialogClosed(int AGeneration, int32_t ARecNo, const QString &AText);
    void SendSelect();
    void SendRowChange();
    void ApplyPendingCursor();
};

// Registers the grid controls in their order.
void RegisterGridCtrls();
