/*
 * Keeps the grid's cells by grid row and real column and shows a Qt view the data rows that are
 * not hidden. A structural change runs between BeginChange and EndChange: the first opens a model
 * reset, the second rebuilds the row maps FShown and FViewOf and closes it. Within BeginUpdate and
 * EndUpdate the reset stays open, so several such changes share one. The view reads through
 * GridRow into Cell and writes through setData into SetCell. Methods that remove or reorder rows
 * must also rebuild FKeys, because it stores row indexes.
 */
#include "NYV.Grids.Model.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <numeric>

namespace {

// Dropping this many rows at once frees them off the UI thread.
constexpr int LARGE_SHRINK_ROWS = 10000;

} // namespace

// Filter words.

TFilters ParseFilters(const QString &AText)
{
    // Text of blanks alone gives an empty list, which Matches accepts for whatever cell it is
    // given.
    TFilters result;
    for (const QString &part : AText.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        result.push_back({part.toCaseFolded(), false});
    return result;
}

void ResetFilters(TFilters &AFilters)
{
    // The flags gather over the cells of one row, so they must be cleared before the next row;
    // otherwise a word found in row 1 would still count for row 2.
    for (TFilter &filter : AFilters)
        filter.Found = false;
}

bool Matches(const QString &AFoldedText, TFilters &AFilters)
{
    bool all = true;
    // The loop does not stop at a missing word, because a later word may occur in this cell and
    // has to be marked before the next cell is tested. For "red box", a cell "box" marks the
    // second word and returns false; a following cell "red" then completes the row.
    for (TFilter &filter : AFilters) {
        if (!filter.Found)
            filter.Found = AFoldedText.contains(filter.Text);
        all = all && filter.Found;
    }
    return all;
}

// Model.

TNyvGridModel::TNyvGridModel(QObject *AParent)
    : QAbstractTableModel(AParent)
{ }

void TNyvGridModel::BeginChange()
{
    // Nested changes join the reset that is already open; Qt expects one endResetModel for one
    // beginResetModel.
    if (FResetting)
        return;
    beginResetModel();
    FResetting = true;
}

void TNyvGridModel::EndChange()
{
    // Inside an update the reset stays open, and the last EndUpdate comes back here to close it.
    // Without an open reset there is nothing to close.
    if (FUpdateCount > 0 || !FResetting)
        return;
    // The maps must be right before endResetModel, since the view asks for its rows as soon as the
    // reset ends. Until this point FShown and FViewOf still describe the rows from before the
    // change.
    RebuildShown();
    FResetting = false;
    endResetModel();
}

void TNyvGridModel::BeginUpdate()
{
    // Counting alone opens no reset; the first structural change does that.
    ++FUpdateCount;
}

void TNyvGridModel::EndUpdate()
{
    // A surplus EndUpdate is ignored, so the count cannot drop below zero.
    if (FUpdateCount == 0)
        return;
    --FUpdateCount;
    EndChange();
}

TNyvGridModel::TRow TNyvGridModel::NewRow() const
{
    TRow row;
    row.Texts = TPackedTexts(ColumnCount(), FPool.get());
    return row;
}

void TNyvGridModel::ResizeRow(TRow &ARow, size_t AColumns) const
{
    // The views point into the row's old block. The new block is built from them before the
    // assignment replaces the old one, and added columns enter as empty texts.
    std::vector<QStringView> texts = ARow.Texts.Views();
    texts.resize(AColumns);
    ARow.Texts = TPackedTexts(texts, FPool.get());
}

void TNyvGridModel::SetColumnCount(int AValue)
{
    AValue = std::max(0, AValue);
    if (AValue == ColumnCount())
        return;
    BeginChange();
    FColumns.resize(static_cast<size_t>(AValue));
    for (TRow &row : FRows)
        ResizeRow(row, FColumns.size());
    // Column 0 survives a change to a positive count, so the keys stay valid; with no columns
    // there is no key cell left.
    if (AValue == 0)
        FKeys.clear();
    EndChange();
}

QString TNyvGridModel::ColumnName(int ACol) const
{
    if (ACol < 0 || ACol >= ColumnCount())
        return {};
    return FColumns[static_cast<size_t>(ACol)].Name;
}

void TNyvGridModel::SetColumnName(int ACol, const QString &AValue)
{
    if (ACol >= 0 && ACol < ColumnCount())
        FColumns[static_cast<size_t>(ACol)].Name = AValue;
}

TNyvGridColumnSizeMode TNyvGridModel::SizeMode(int ACol) const
{
    if (ACol < 0 || ACol >= ColumnCount())
        return TNyvGridColumnSizeMode::Stretch;
    return FColumns[static_cast<size_t>(ACol)].Mode;
}

void TNyvGridModel::SetSizeMode(int ACol, TNyvGridColumnSizeMode AValue)
{
    if (ACol >= 0 && ACol < ColumnCount())
        FColumns[static_cast<size_t>(ACol)].Mode = AValue;
}

int TNyvGridModel::FindColumn(const QString &AName) const
{
    for (size_t i = 0; i < FColumns.size(); ++i) {
        if (SameText(FColumns[i].Name, AName))
            return static_cast<int>(i);
    }
    return -1;
}

void TNyvGridModel::SetRowCount(int AValue)
{
    AValue = std::max(0, AValue);
    if (AValue == RowCount())
        return;
    BeginChange();
    // Taken before the branch below replaces FRows, after which RowCount() already equals AValue
    // and the test would give false.
    const bool shrinking = AValue < RowCount();
    if (RowCount() - AValue >= LARGE_SHRINK_ROWS) {
        // Nothing else refers to the dropped rows and keys: they go on another thread with
        // their pool, and the rows kept are copied into a new one.
        struct TDropped
        {
            std::unique_ptr<TPool> Pool; // freed after the rows
            std::vector<TRow> Rows;
            QHash<QString, int> Keys;
        };
        auto dropped = std::make_shared<TDropped>();
        // The pool is swapped first, so the kept rows are built in the new one while their source
        // texts still live in the old. The pool is unsynchronized: no row that stays here may
        // share it with rows freed on another thread. Going from 12000 rows to 1 drops 11999 and
        // takes this path.
        dropped->Pool = std::exchange(FPool, std::make_unique<TPool>(RowPoolOptions()));
        std::vector<TRow> kept;
        kept.reserve(static_cast<size_t>(AValue));
        for (size_t r = 0; r < static_cast<size_t>(AValue); ++r)
            kept.push_back({TPackedTexts(FRows[r].Texts.Views(), FPool.get()), FRows[r].Hidden});
        dropped->Rows = std::exchange(FRows, std::move(kept));
        dropped->Keys.swap(FKeys);
        FDisposer.DisposeShared(std::move(dropped));
    }
    // After a large shrink the size already fits and this changes nothing. When growing, the new
    // rows have empty keys, so FKeys needs no update.
    FRows.resize(static_cast<size_t>(AValue), NewRow());
    if (shrinking)
        RebuildKeys();
    EndChange();
}

int TNyvGridModel::AddRow()
{
    return AppendRow(NewRow());
}

int TNyvGridModel::AddRow(
    const QString &AKey, const QStringList &ACells, const std::vector<int> &AColumns)
{
    return AddKeyedRow(
        AKey, static_cast<size_t>(ACells.size()),
        [&ACells](size_t AIndex) { return QStringView(ACells[static_cast<qsizetype>(AIndex)]); },
        AColumns);
}

int TNyvGridModel::AddRow(
    const QString &AKey, const TPackedTexts &ACells, const std::vector<int> &AColumns)
{
    return AddKeyedRow(
        AKey, static_cast<size_t>(ACells.Count()),
        [&ACells](size_t AIndex) { return ACells.At(static_cast<int>(AIndex)); }, AColumns);
}

// Builds the row as views first and packs them once, so the sources behind AKey and ACell must
// live until TPackedTexts is made. Both AddRow overloads with a key end here and differ just in
// how they fetch a cell.
template<typename TCellOf>
int TNyvGridModel::AddKeyedRow(
    const QString &AKey, size_t ACount, const TCellOf &ACell, const std::vector<int> &AColumns)
{
    const size_t columns = FColumns.size();
    if (columns == 0)
        return AppendRow(NewRow());
    std::vector<QStringView> texts(columns);
    texts[0] = AKey;
    // The shorter list decides: three cells with two columns store two cells, and the third is
    // dropped.
    const size_t count = std::min(AColumns.size(), ACount);
    for (size_t i = 0; i < count; ++i) {
        const int col = AColumns[i];
        if (col >= 0 && col < static_cast<int>(columns))
            texts[static_cast<size_t>(col)] = ACell(i);
    }
    TRow row;
    row.Texts = TPackedTexts(texts, FPool.get());
    const int index = AppendRow(std::move(row));
    // The key is read back from the row, because an entry 0 in AColumns replaces AKey with a cell
    // text.
    KeyChanged(index, QString(), Cell(index, 0));
    return index;
}

// Takes over the row and returns its grid row index. The first row becomes the header and is no
// view row, so it goes through a reset, as do rows added during an update or an open reset.
int TNyvGridModel::AppendRow(TRow &&ARow)
{
    const int row = RowCount();
    if (FUpdateCount > 0 || FResetting || row == 0) {
        BeginChange();
        FRows.push_back(std::move(ARow));
        EndChange();
        return row;
    }
    // A single row outside an update is inserted at the end of the view.
    const int viewRow = ShownRowCount();
    // Qt needs the announcement before the maps change. With a header and four data rows, one of
    // them hidden, three rows are shown: the new grid row 5 becomes view row 3. The row must
    // arrive unhidden, since it is entered in both maps.
    beginInsertRows({}, viewRow, viewRow);
    FRows.push_back(std::move(ARow));
    FViewOf.push_back(viewRow);
    FShown.push_back(row);
    endInsertRows();
    return row;
}

void TNyvGridModel::DeleteRow(int ARow)
{
    if (ARow < 0 || ARow >= RowCount())
        return;
    BeginChange();
    FRows.erase(FRows.begin() + ARow);
    // The rows behind the deleted one move down by one, which makes their stored indexes stale.
    RebuildKeys();
    EndChange();
}

QString TNyvGridModel::Cell(int ARow, int ACol) const
{
    // The view may ask with a row that GridRow turned into -1; such a read yields an empty text.
    if (ARow < 0 || ARow >= RowCount() || ACol < 0 || ACol >= ColumnCount())
        return {};
    return FRows[static_cast<size_t>(ARow)].Texts.Text(ACol);
}

bool TNyvGridModel::SetCell(int ARow, int ACol, const QString &AValue)
{
    if (ARow < 0 || ARow >= RowCount() || ACol < 0 || ACol >= ColumnCount())
        return false;
    TRow &row = FRows[static_cast<size_t>(ARow)];
    // Must run before the new text is stored, while the old key can still be read from the row.
    if (ACol == 0 && ARow > 0)
        KeyChanged(ARow, row.Texts.Text(0), AValue);
    row.Texts.Set(ACol, AValue);
    if (FUpdateCount > 0 || FResetting)
        return true;
    if (ARow == 0) {
        // Row 0 is the view's header, so its change is announced as a header change. A hidden row
        // has view row -1 and is not announced.
        Q_EMIT headerDataChanged(Qt::Horizontal, ACol, ACol);
    } else if (const int viewRow = ViewRow(ARow); viewRow >= 0) {
        const QModelIndex cell = index(viewRow, ACol);
        Q_EMIT dataChanged(cell, cell);
    }
    return true;
}

// Keeps FKeys pointing at the lowest row that holds a key. With "A" in rows 2 and 5, changing row
// 2 to "B" moves "A" to row 5; changing row 5 instead leaves the entry alone, as it names row 2.
void TNyvGridModel::KeyChanged(int ARow, const QString &AOld, const QString &ANew)
{
    if (AOld == ANew)
        return;
    if (!AOld.isEmpty()) {
        const auto found = FKeys.constFind(AOld);
        if (found != FKeys.cend() && found.value() == ARow) {
            FKeys.erase(found);
            // Another row may hold the same key (only plain grids allow that).
            for (int r = 1; r < RowCount(); ++r) {
                if (r != ARow && FRows[static_cast<size_t>(r)].Texts.At(0) == AOld) {
                    FKeys.insert(AOld, r);
                    break;
                }
            }
        }
    }
    if (!ANew.isEmpty()) {
        const auto found = FKeys.constFind(ANew);
        // An entry for a lower row stays, so the first holder of a duplicate key wins.
        if (found == FKeys.cend() || found.value() > ARow)
            FKeys.insert(ANew, ARow);
    }
}

void TNyvGridModel::RebuildKeys()
{
    FKeys.clear();
    if (ColumnCount() == 0)
        return;
    FKeys.reserve(RowCount());
    // Going upwards from the last row lets the lowest one overwrite the others: a key in rows 3
    // and 7 ends at 3.
    for (int r = RowCount() - 1; r >= 1; --r) {
        const QString key = FRows[static_cast<size_t>(r)].Texts.Text(0);
        if (!key.isEmpty())
            FKeys.insert(key, r);
    }
}

int TNyvGridModel::RowOfKey(const QString &AKey) const
{
    if (AKey.isEmpty())
        return -1;
    return FKeys.value(AKey, -1);
}

bool TNyvGridModel::RowHidden(int ARow) const
{
    return ARow >= 0 && ARow < RowCount() && FRows[static_cast<size_t>(ARow)].Hidden;
}

void TNyvGridModel::SetRowHidden(int ARow, bool AValue)
{
    // The header cannot be hidden, and a call that changes nothing spares the view a reset.
    if (ARow < 1 || ARow >= RowCount() || RowHidden(ARow) == AValue)
        return;
    BeginChange();
    FRows[static_cast<size_t>(ARow)].Hidden = AValue;
    EndChange();
}

void TNyvGridModel::UnhideAllRows()
{
    BeginChange();
    for (TRow &row : FRows)
        row.Hidden = false;
    EndChange();
}

// Decides Hidden anew for the data rows, so states set by SetRowHidden are overwritten. The words
// may be spread over several columns, but one word must lie within a single cell.
void TNyvGridModel::ApplyFilter(const QString &AText, const std::vector<int> &AColumns)
{
    if (AText.isEmpty()) {
        UnhideAllRows();
        return;
    }
    BeginChange();
    TFilters filters = ParseFilters(AText);
    std::vector<size_t> columns;
    for (int col : AColumns) {
        if (col >= 0 && col < ColumnCount())
            columns.push_back(static_cast<size_t>(col));
    }
    // One buffer folds every cell in turn: folding in place keeps its storage.
    QString folded;
    for (size_t r = 1; r < FRows.size(); ++r) {
        TRow &row = FRows[r];
        ResetFilters(filters);
        bool shown = false;
        for (size_t col : columns) {
            const QStringView cell = row.Texts.At(static_cast<int>(col));
            folded.setUnicode(cell.data(), cell.size());
            folded = std::move(folded).toCaseFolded();
            if (Matches(folded, filters)) {
                shown = true;
                break;
            }
        }
        row.Hidden = !shown;
    }
    EndChange();
}

// Sorts an array of row numbers by texts folded beforehand, then moves the rows into that order.
// Hidden travels with its row, so a filter stays in force. The comparison is textual: "10" comes
// before "9".
void TNyvGridModel::Sort(const std::vector<TGridSortKey> &AKeys)
{
    // Row 0 is the header, so fewer than three rows leave at most one data row to sort.
    if (AKeys.empty() || RowCount() < 3)
        return;
    BeginChange();
    std::vector<TGridSortKey> keys;
    for (const TGridSortKey &key : AKeys) {
        if (key.Column >= 0 && key.Column < ColumnCount())
            keys.push_back(key);
    }
    // The folded texts of the key columns exist for the sort only.
    const size_t rows = FRows.size() - 1;
    const size_t width = keys.size();
    // One flat table: key k of data row r sits at r * width + k, and r counts from grid row 1.
    // With two keys, the second key of grid row 4 is entry 3 * 2 + 1 = 7.
    std::vector<QString> folded(rows * width);
    for (size_t r = 0; r < rows; ++r) {
        for (size_t k = 0; k < width; ++k)
            folded[r * width + k] = FRows[r + 1].Texts.Text(keys[k].Column).toCaseFolded();
    }
    std::vector<size_t> order(rows);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) {
        for (size_t k = 0; k < width; ++k) {
            const int result = folded[A * width + k].compare(folded[B * width + k]);
            // Equal texts fall through to the next key, and full equality returns false in both
            // directions, which stable_sort needs to keep the former order.
            if (result != 0)
                return keys[k].Ascending ? result < 0 : result > 0;
        }
        return false;
    });
    folded = {};
    std::vector<TRow> sorted;
    sorted.reserve(FRows.size());
    sorted.push_back(std::move(FRows[0]));
    for (size_t r : order)
        sorted.push_back(std::move(FRows[r + 1]));
    FRows = std::move(sorted);
    RebuildKeys();
    EndChange();
}

// With grid rows 0 to 4 and row 2 hidden, FShown becomes 1, 3, 4 and FViewOf becomes -1, 0, -1, 1,
// 2. The header keeps -1 because the loop starts at row 1.
void TNyvGridModel::RebuildShown()
{
    FShown.clear();
    FViewOf.assign(FRows.size(), -1);
    for (size_t r = 1; r < FRows.size(); ++r) {
        if (!FRows[r].Hidden) {
            FViewOf[r] = static_cast<int>(FShown.size());
            FShown.push_back(static_cast<int>(r));
        }
    }
}

int TNyvGridModel::GridRow(int AViewRow) const
{
    if (AViewRow < 0 || AViewRow >= ShownRowCount())
        return -1;
    return FShown[static_cast<size_t>(AViewRow)];
}

int TNyvGridModel::ViewRow(int AGridRow) const
{
    // Checked against the map and not RowCount(), since the two sizes can differ while a reset is
    // open.
    if (AGridRow < 0 || AGridRow >= static_cast<int>(FViewOf.size()))
        return -1;
    return FViewOf[static_cast<size_t>(AGridRow)];
}

int TNyvGridModel::rowCount(const QModelIndex &AParent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return AParent.isValid() ? 0 : ShownRowCount();
}

int TNyvGridModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : ColumnCount();
}

QVariant TNyvGridModel::data(const QModelIndex &AIndex, int ARole) const
{
    // The edit role gets the same text, so an editor opens with the cell's content.
    if (ARole != Qt::DisplayRole && ARole != Qt::EditRole)
        return {};
    return Cell(GridRow(AIndex.row()), AIndex.column());
}

bool TNyvGridModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    if (ARole != Qt::EditRole || !FEditable)
        return false;
    const int row = GridRow(AIndex.row());
    // SetCell has stored the text before CellEdited goes out, so a handler already reads the new
    // value. A direct SetCell sends no CellEdited.
    if (row < 1 || !SetCell(row, AIndex.column(), AValue.toString()))
        return false;
    Q_EMIT CellEdited(row, AIndex.column());
    return true;
}

QVariant TNyvGridModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    return Cell(0, ASection);
}

Qt::ItemFlags TNyvGridModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (FEditable)
        result |= Qt::ItemIsEditable;
    return result;
}
