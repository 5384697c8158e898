// The data grid widget: a table over the all-cells store with column adapters that address
// columns by real index whatever their display position, a column sizing rule (fixed,
// stretched and hidden columns sharing the visible width), a word filter driven by a text box,
// a busy indicator and a fixed starting configuration with the hidden key column "_id".
// UI thread only. Column indexes out of range raise EGridError; a broken size mode is an
// assertion.
#pragma once

#include "NYV.Grids.Model.h"
#include "QOR.h"
#include "rtl/Sets.h"
#include "widgets/NYV.StdCtrls.h"

#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <memory>
#include <vector>

class TNyvThemedImage;
class TNyvGrid;

class EGridError : public EQorError
{
public:
    using EQorError::EQorError;
};

inline constexpr const char *ERR_INDEX_OUT_OF_BOUNDS
    = "Unable to %s: index %d is out of bounds (0 - %d).";

[[noreturn]] void GridError(const QString &AMessage, FormatArgs AParams);
// EGridError unless 0 <= AIndex < ACount.
void ValidateIndex(const QString &AOperation, int AIndex, int ACount);

enum class TNyvGridOption : int32_t { Filter = 0, ReadOnly = 1 };
using TNyvGridOptions = TSet<TNyvGridOption>;

enum class TNyvGridSelectionMode : int32_t { None = 0, Cell = 1, Row = 2, Column = 3 };

// The free width of a grid AWidth wide: less the vertical bar's width and one more pixel while
// the bar is shown.
int GridFreeWidth(int AWidth, bool AVerticalBarVisible, int ABarWidth);
// The width of each of AStretchCount stretched columns when fixed columns take AFixedWidth of
// AFreeWidth: the whole pixels of an equal share, never below 0.
int GridStretchWidth(int AFreeWidth, int AFixedWidth, int AStretchCount);

// One column addressed by its real index.
class TNyvGridColumn
{
public:
    TNyvGridColumn(TNyvGrid *AOwner, int ARealIndex);
    // An adapter always names its grid and column.
    TNyvGridColumn() = delete;

    int RealIndex() const { return FRealIndex; }
    QString GetCaption() const;
    void SetCaption(const QString &AValue);
    QString GetName() const;
    void SetName(const QString &AValue);
    int GetWidth() const;
    void SetWidth(int AValue);
    TNyvGridColumnSizeMode GetSizeMode() const;
    void SetSizeMode(TNyvGridColumnSizeMode AValue);

    QString Caption() const { return GetCaption(); }
    QString Name() const { return GetName(); }
    int Width() const { return GetWidth(); }
    TNyvGridColumnSizeMode SizeMode() const { return GetSizeMode(); }

private:
    TNyvGrid *FOwner;
    int FRealIndex;

    void Check(const char *AOperation) const;
};

// A small spinner painted while the grid waits for rows.
class TNyvBusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit TNyvBusyIndicator(QWidget *AParent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;

private:
    QTimer FTimer;
    int FStep = 0;
};

class TNyvGrid : public TNyvLayout
{
    Q_OBJECT

public:
    explicit TNyvGrid(QWidget *AParent = nullptr);
    ~TNyvGrid() override;

    QTableView &Grid() const { return *FGrid; }
    TNyvGridModel &Model() const { return *FModel; }
    QLineEdit &FilterEdit() const { return *FFilterEdit; }
    QWidget &FilterBox() const { return *FFilterBox; }
    TNyvThemedImage &FilterImage() const { return *FFilterImage; }
    QWidget &BusyIndicator() const { return *FBusyIndicator; }

    void Reset();
    int GetColumnCount() const { return static_cast<int>(FColumnList.size()); }
    void SetColumnCount(int AValue);
    void RebuildColumns(int AColumnCount);
    void UpdateDisplay();
    TNyvGridColumn *GetColumn(int AIndex) const;
    int GetVisibleColumnCount() const;
    // The AIndex-th visible column in display order; null when there is none.
    TNyvGridColumn *GetVisibleColumn(int AIndex) const;
    bool FindColumn(const QString &AName, int &AIndex) const;

    // Grid rows (row 0 is the header) and real column indexes.
    int RowCount() const { return FModel->RowCount(); }
    void SetRowCount(int AValue) { FModel->SetRowCount(AValue); }
    QString GetCell(int ARow, int ACol) const { return FModel->Cell(ARow, ACol); }
    void SetCell(int ARow, int ACol, const QString &AValue) { FModel->SetCell(ARow, ACol, AValue); }
    int AddRow() { return FModel->AddRow(); }
    void HideRow(int AIndex) { FModel->SetRowHidden(AIndex, true); }
    void UnhideRow(int AIndex) { FModel->SetRowHidden(AIndex, false); }
    void UnhideAllRows() { FModel->UnhideAllRows(); }
    void HideColumn(int AIndex);
    void UnhideColumn(int AIndex);
    void UnhideAllColumns() { }
    // Moves the column of real index AOldIndex to display position ANewIndex.
    void MoveColumn(int AOldIndex, int ANewIndex);
    // -1 outside the columns.
    int DisplayPosition(int ARealIndex) const;
    int RealIndexAt(int ADisplayPosition) const;
    int ColumnWidth(int ARealIndex) const;
    void SetColumnWidth(int ARealIndex, int AValue);
    void ResizeColumns();
    // How often ResizeColumns ran (for diagnostics and tests).
    int ResizeCount() const { return FResizeCount; }

    bool GetBusy() const;
    void SetBusy(bool AValue);
    void SetBusy() { SetBusy(true); }
    void SetReady() { SetBusy(false); }

    QString GetFilter() const;
    void SetFilter(const QString &AValue);
    void ApplyFilter(const QString &AText);

    TNyvGridOptions Options() const { return FOptions; }
    void SetOptions(TNyvGridOptions AValue);
    TNyvGridSelectionMode GetSelectionMode() const;
    void SetSelectionMode(TNyvGridSelectionMode AValue);

    // The grid row of the focused cell; -1 when none.
    int FocusedRow() const { return FFocusedRow; }
    int FocusedColumn() const { return FFocusedColumn; }
    // Focuses the cell (the view's current cell when it shows the row); AReport reports it
    // through SelectCell like a user's choice.
    void FocusCell(int ACol, int ARow, bool AReport = true);
    // Cell editing in place, whatever the options say.
    void SetCellEditing(bool AEditable);
    void ClearSelection();

    // Batches of changes: the view redraws once at the end.
    void BeginUpdate() { FModel->BeginUpdate(); }
    void EndUpdate() { FModel->EndUpdate(); }

Q_SIGNALS:
    // Another cell became current (real column, grid row).
    void SelectCell(int ACol, int ARow);
    // A click on a cell; both clicks of a double click count.
    void CellClick(int ACol, int ARow);
    void CellEditDone(int ACol, int ARow);

protected:
    void BeforeApplyStyle() override;
    void ApplyStyle() override;
    void resizeEvent(QResizeEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QTableView *FGrid;
    TNyvGridModel *FModel;
    TNyvBusyIndicator *FBusyIndicator;
    QWidget *FFilterBox;
    TNyvThemedImage *FFilterImage;
    QLineEdit *FFilterEdit;
    std::vector<std::unique_ptr<TNyvGridColumn>> FColumnList;
    // The column layout, kept here and put on the header after every reset of the model:
    // real index by display position, width and hidden flag by real index.
    std::vector<int> FOrder;
    std::vector<int> FWidths;
    std::vector<bool> FSectionHidden;
    TNyvGridOptions FOptions;
    int FFocusedRow = -1;
    int FFocusedColumn = -1;
    int FResizeCount = 0;
    bool FRestoringFocus = false;

    void OnAdjustFilter();
    void CurrentChanged(const QModelIndex &ACurrent);
    // Puts the view's current cell back on the focused row after a reset, without a report.
    void RestoreFocus();
    void CenterBusyIndicator();
    void SyncHeader();
    void ApplyWidth(int ARealIndex);
};
