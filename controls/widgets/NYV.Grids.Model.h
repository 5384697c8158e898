// The all-cells store of the data grid: a table model whose columns are the grid's real column
// indexes and whose grid rows include the header row 0. The view sees the data rows only (row
// 0 is its horizontal header), in their sorted order and without the rows the filter hides.
// Each row's texts are packed into one block from the model's pool; the filter and the sort
// fold their case as they compare. UI thread only.
#pragma once

#include "_QOR.Client.Disposal.h"
#include "_RIDU.DAL.Cells.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <vector>

// Stored per column; a new column starts as Stretch.
enum class TNyvGridColumnSizeMode : int32_t { Stretch = 0, Fixed = 1, Hidden = 2 };

// One word of a row filter and whether the row being tested holds it already.
struct TFilter
{
    QString Text;
    bool Found = false;
};
using TFilters = std::vector<TFilter>;

// The non-empty parts of AText between single blanks, case-folded, none found yet.
TFilters ParseFilters(const QString &AText);
void ResetFilters(TFilters &AFilters);
// Marks every filter word not found yet that occurs in AFoldedText (already case-folded);
// true when every word of AFilters has been found, counting earlier calls for the same row.
bool Matches(const QString &AFoldedText, TFilters &AFilters);

// One key of a multi-column sort: a real column index and its direction.
struct TGridSortKey
{
    int Column = 0;
    bool Ascending = true;
};

class TNyvGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TNyvGridModel(QObject *AParent = nullptr);

    // Columns. A new column is empty, unnamed and Stretch; existing ones keep their data.
    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    void SetColumnCount(int AValue);
    QString ColumnName(int ACol) const;
    void SetColumnName(int ACol, const QString &AValue);
    TNyvGridColumnSizeMode SizeMode(int ACol) const;
    void SetSizeMode(int ACol, TNyvGridColumnSizeMode AValue);
    // The first column named AName without regard to the case of a-z; -1 when none.
    int FindColumn(const QString &AName) const;

    // Grid rows, the header row 0 included.
    int RowCount() const { return static_cast<int>(FRows.size()); }
    void SetRowCount(int AValue);
    // Appends an empty row; returns its grid row index.
    int AddRow();
    void DeleteRow(int ARow);
    // Empty outside the store.
    QString Cell(int ARow, int ACol) const;
    // Ignored outside the store; false then.
    bool SetCell(int ARow, int ACol, const QString &AValue);
    // The first grid row whose key cell (column 0) equals AKey exactly; -1 when none.
    int RowOfKey(const QString &AKey) const;
    // Appends a row whose cells are AKey in column 0 and ACells[i] in column AColumns[i]
    // (columns outside the store are skipped); returns its grid row index.
    int AddRow(const QString &AKey, const QStringList &ACells, const std::vector<int> &AColumns);
    int AddRow(const QString &AKey, const TPackedTexts &ACells, const std::vector<int> &AColumns);

    // Rows hidden by the filter keep their place, data and index.
    bool RowHidden(int ARow) const;
    void SetRowHidden(int ARow, bool AValue);
    void UnhideAllRows();
    // Hides every data row in which not every filter word occurs in one of AColumns (real
    // indexes); no column hides every data row. One reset of the view.
    void ApplyFilter(const QString &AText, const std::vector<int> &AColumns);

    // Stable sort of the data rows by the keys, comparing case-folded text. One reset.
    void Sort(const std::vector<TGridSortKey> &AKeys);

    bool Editable() const { return FEditable; }
    void SetEditable(bool AValue) { FEditable = AValue; }

    // The view's rows against grid rows; -1 for a row the view does not show.
    int GridRow(int AViewRow) const;
    int ViewRow(int AGridRow) const;
    int ShownRowCount() const { return static_cast<int>(FShown.size()); }

    // Changes between BeginUpdate and the last EndUpdate reach the view as one reset.
    void BeginUpdate();
    void EndUpdate();

    // QAbstractTableModel.
    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole) override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

Q_SIGNALS:
    // The in-place editor stored a text in the cell.
    void CellEdited(int AGridRow, int ACol);

private:
    struct TColumn
    {
        QString Name;
        TNyvGridColumnSizeMode Mode = TNyvGridColumnSizeMode::Stretch;
    };
    // The cells of a row, one per column.
    struct TRow
    {
        TPackedTexts Texts;
        bool Hidden = false;
    };

    using TPool = std::pmr::unsynchronized_pool_resource;

    std::vector<TColumn> FColumns;
    // The rows' texts; before the rows, which it outlives.
    std::unique_ptr<TPool> FPool = std::make_unique<TPool>(RowPoolOptions());
    std::vector<TRow> FRows;
    // View row to grid row and back (-1 when not shown).
    std::vector<int> FShown;
    std::vector<int> FViewOf;
    // Key cell text to the first grid row holding it; empty keys are not kept.
    QHash<QString, int> FKeys;
    // Frees the rows of a large shrink (a reset of a big grid) off the UI thread.
    TQorDisposer FDisposer;
    bool FEditable = true;
    int FUpdateCount = 0;
    bool FResetting = false;

    // Starts a reset of the view unless one is running; ends it at once outside an update.
    void BeginChange();
    void EndChange();
    void RebuildShown();
    void RebuildKeys();
    void KeyChanged(int ARow, const QString &AOld, const QString &ANew);
    TRow NewRow() const;
    void ResizeRow(TRow &ARow, size_t AColumns) const;
    int AppendRow(TRow &&ARow);
    // A row of key AKey and cell ACell(i) in column AColumns[i].
    template<typename TCellOf>
    int AddKeyedRow(
        const QString &AKey, size_t ACount, const TCellOf &ACell, const std::vector<int> &AColumns);
};
