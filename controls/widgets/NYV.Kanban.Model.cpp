/*
 * Keeps cards in ordered column lists and converts between that order and the links in the cards'
 * DATA. The model owns columns and cards; columns hold plain pointers to cards, and each card
 * points back to its column, so list and back pointer have to change together. ArrangeRows derives
 * list order from nextno, while UpdateRows writes the links from list order. A drop records the
 * old links, moves the card, and leaves relinking and reporting to ReportMove. List changes notify
 * the observer through Changed, but direct writes to DATA do not.
 */
#include "NYV.Kanban.Model.h"

#include "Zel.Logging.h"
#include "rtl/Classes.h"

#include <algorithm>

TAlphaColor ColumnColor(int AIndex)
{
    const int count = static_cast<int>(COLUMN_COLORS.size());
    // The second modulo keeps negative indexes inside the table: with 10 colours, -1 gives -1,
    // then 9, then 9, while 12 gives 2.
    return COLUMN_COLORS[static_cast<size_t>(((AIndex % count) + count) % count)];
}

// Card.

TNyvKanbanItem::TNyvKanbanItem(TNyvKanbanModel &ABoard)
    : FBoard(ABoard)
{ }

void TNyvKanbanItem::SetColumn(TNyvKanbanColumn *AColumn)
{
    // Null is ignored, so this cannot detach a card; naming the current column keeps the card's
    // position instead of moving it to the end.
    if (!AColumn || AColumn == FColumn)
        return;
    // The card has to leave its old list first, because AppendItem overwrites FColumn without
    // looking at the earlier column, and the card would then stand in two lists.
    if (FColumn)
        FColumn->RemoveItem(*this);
    AColumn->AppendItem(*this);
}

int TNyvKanbanItem::Col() const
{
    return FColumn ? FColumn->Index() : -1;
}

void TNyvKanbanItem::SetCol(int AIndex)
{
    // An index outside the columns, including the -1 that Col() gives for a card without a column,
    // raises before the card is touched.
    SetColumn(&FBoard.Columns(AIndex));
}

int TNyvKanbanItem::Row() const
{
    return FColumn ? FColumn->IndexOfItem(*this) : -1;
}

void TNyvKanbanItem::SetTitle(const QString &AValue)
{
    if (AValue == FTitle)
        return;
    FTitle = AValue;
    FBoard.Changed();
}

void TNyvKanbanItem::SetText(const QString &AValue)
{
    if (AValue == FText)
        return;
    FText = AValue;
    FBoard.Changed();
}

// Copies what DATA stores, not where the card stands; PlaceOf replaces the two links with ones
// read from the list. The remaining fields keep their defaults.
TNyvKanbanItemData TNyvKanbanItem::GetLinkedData() const
{
    TNyvKanbanItemData result;
    result.recno = DATA.recno;
    result.nextno = DATA.nextno;
    result.prevno = DATA.prevno;
    result.col = DATA.col;
    return result;
}

// Both branches destroy this card, so neither it nor a reference to it may be used afterwards.
void TNyvKanbanItem::Delete()
{
    if (FColumn)
        FColumn->DeleteItem(Row());
    else
        FBoard.FreeItem(*this);
}

// Column.

TNyvKanbanColumn::TNyvKanbanColumn(
    TNyvKanbanModel &ABoard, const QString &AText, TAlphaColor AColor)
    : FBoard(ABoard)
    , FText(AText)
    , FColor(AColor)
{ }

int TNyvKanbanColumn::Index() const
{
    return FBoard.IndexOfColumn(this);
}

// Notifies even when the value is unchanged, unlike the card's setters.
void TNyvKanbanColumn::SetColor(TAlphaColor AValue)
{
    FColor = AValue;
    FBoard.Changed();
}

void TNyvKanbanColumn::SetText(const QString &AValue)
{
    FText = AValue;
    FBoard.Changed();
}

TNyvKanbanItem &TNyvKanbanColumn::AddItem()
{
    TNyvKanbanItem &item = FBoard.NewItem();
    AppendItem(item);
    return item;
}

// Expects a card that is in no list; it neither checks for a duplicate nor removes the card from
// another column.
void TNyvKanbanColumn::AppendItem(TNyvKanbanItem &AItem)
{
    AItem.FColumn = this;
    FItems.push_back(&AItem);
    FBoard.Changed();
}

void TNyvKanbanColumn::RemoveItem(TNyvKanbanItem &AItem)
{
    RemoveItem(IndexOfItem(AItem));
}

// A negative index is ignored so that the overload above can pass on the -1 of a card not found
// here; an index past the end raises. The card's FColumn is left as it was, for the caller to
// reset.
void TNyvKanbanColumn::RemoveItem(int AIndex)
{
    if (AIndex < 0)
        return;
    if (AIndex >= ItemCount())
        RaiseListIndexError(AIndex);
    FItems.erase(FItems.begin() + AIndex);
    FBoard.Changed();
}

void TNyvKanbanColumn::DeleteItem(int AIndex)
{
    if (AIndex < 0)
        return;
    // The reference outlasts the removal because the list does not own the card. Clearing FColumn
    // before FreeItem means the observer sees a card that is already detached.
    TNyvKanbanItem &item = Items(AIndex);
    RemoveItem(AIndex);
    item.FColumn = nullptr;
    FBoard.FreeItem(item);
}

TNyvKanbanItem &TNyvKanbanColumn::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= ItemCount())
        RaiseListIndexError(AIndex);
    return *FItems[static_cast<size_t>(AIndex)];
}

int TNyvKanbanColumn::IndexOfItem(const TNyvKanbanItem &AItem) const
{
    const auto found = std::find(FItems.begin(), FItems.end(), &AItem);
    return found == FItems.end() ? -1 : static_cast<int>(found - FItems.begin());
}

void TNyvKanbanColumn::MoveItem(int AOldIndex, int ANewIndex)
{
    if (AOldIndex < 0 || AOldIndex >= ItemCount())
        RaiseListIndexError(AOldIndex);
    if (ANewIndex < 0 || ANewIndex >= ItemCount())
        RaiseListIndexError(ANewIndex);
    if (AOldIndex == ANewIndex)
        return;
    TNyvKanbanItem *item = FItems[static_cast<size_t>(AOldIndex)];
    FItems.erase(FItems.begin() + AOldIndex);
    // ANewIndex is the position after the move. In A, B, C, D, moving 0 to 2 first leaves B, C, D
    // and then gives B, C, A, D; the last index remains valid because it equals the shortened
    // list's size.
    FItems.insert(FItems.begin() + ANewIndex, item);
    FBoard.Changed();
}

TNyvKanbanItem *TNyvKanbanColumn::FindRow(int32_t ARecNo) const
{
    // Zero marks the end of a chain and is also the default recno, so searching for it would
    // wrongly continue the chain at an unnumbered card.
    if (ARecNo <= 0)
        return nullptr;
    for (TNyvKanbanItem *item : FItems) {
        if (item->DATA.recno == ARecNo)
            return item;
    }
    return nullptr;
}

TNyvKanbanItem *TNyvKanbanColumn::GetFirstRow() const
{
    if (FItems.empty())
        return nullptr;
    TNyvKanbanItem *current = FItems.front();
    // A cycle, a card linked to itself or a card without a record number (which every last
    // card's nextno of 0 names) would never end the walk: it takes at most one step per card.
    for (size_t steps = 0; steps < FItems.size(); ++steps) {
        // Walks backwards through the links. With recno/nextno pairs 3/0, 1/2, 2/3 in list order,
        // it starts at 3, finds 2, then 1, and stops because no card names 1.
        const auto previous = std::find_if(FItems.begin(), FItems.end(),
            [&](const TNyvKanbanItem *AItem) { return AItem->DATA.nextno == current->DATA.recno; });
        if (previous == FItems.end())
            break;
        current = *previous;
    }
    return current;
}

void TNyvKanbanColumn::ArrangeRows()
{
    TNyvKanbanItem *card = GetFirstRow();
    int position = 0;
    while (card) {
        // The chain came back to a card already placed, or names more cards than there are:
        // the cards keep the order reached so far.
        if (position >= ItemCount() || card->Row() < position) {
            __trace("ArrangeRows: ENDLESS LOOP DETECTED? Aborting...");
            break;
        }
        // Cards before position are already placed, so the move only shifts those behind it, which
        // keep their relative order. Records 3, 1, 2 chained as 1, 2, 3 become 1, 3, 2 and then 1,
        // 2, 3.
        MoveItem(card->Row(), position);
        ++position;
        card = FindRow(card->DATA.nextno);
    }
}

// The first prevno and last nextno become 0, which ends the chain for ArrangeRows. For records 5,
// 8, 9 the middle card gets prevno 5 and nextno 9. No notification is sent from here.
void TNyvKanbanColumn::UpdateRows()
{
    const int count = ItemCount();
    for (int i = 0; i < count; ++i) {
        TNyvKanbanItemData &data = FItems[static_cast<size_t>(i)]->DATA;
        data.prevno = i > 0 ? FItems[static_cast<size_t>(i - 1)]->DATA.recno : 0;
        data.nextno = i + 1 < count ? FItems[static_cast<size_t>(i + 1)]->DATA.recno : 0;
    }
}

// Board model.

TNyvKanbanModel::TNyvKanbanModel() = default;

TNyvKanbanModel::~TNyvKanbanModel()
{
    // Cleared before the members are destroyed, so no notification can reach the observer during
    // teardown.
    FObserver = nullptr;
}

void TNyvKanbanModel::SetColumns(const QStringList &AColumns)
{
    if (!FColumns.empty()) {
        __warn("Cannot re-configure columns of the Kanban board.");
        return;
    }
    // Each column is allocated separately, so the pointers that cards keep to it stay valid when
    // the vector grows.
    for (int i = 0; i < AColumns.size(); ++i)
        FColumns.push_back(std::make_unique<TNyvKanbanColumn>(*this, AColumns[i], ColumnColor(i)));
    Changed();
}

TNyvKanbanColumn &TNyvKanbanModel::Columns(int AIndex) const
{
    if (AIndex < 0 || AIndex >= ColumnCount())
        RaiseListIndexError(AIndex);
    return *FColumns[static_cast<size_t>(AIndex)];
}

int TNyvKanbanModel::IndexOfColumn(const TNyvKanbanColumn *AColumn) const
{
    for (size_t i = 0; i < FColumns.size(); ++i) {
        if (FColumns[i].get() == AColumn)
            return static_cast<int>(i);
    }
    return -1;
}

TNyvKanbanItem &TNyvKanbanModel::Items(int ACol, int ARow) const
{
    return Columns(ACol).Items(ARow);
}

TNyvKanbanItem &TNyvKanbanModel::AddItem(int ACol)
{
    return Columns(ACol).AddItem();
}

TNyvKanbanItem *TNyvKanbanModel::FindRow(int32_t ARecNo) const
{
    for (const auto &column : FColumns) {
        if (TNyvKanbanItem *item = column->FindRow(ARecNo))
            return item;
    }
    return nullptr;
}

void TNyvKanbanModel::ArrangeRows()
{
    for (const auto &column : FColumns)
        column->ArrangeRows();
}

void TNyvKanbanModel::UpdateRows()
{
    for (const auto &column : FColumns)
        column->UpdateRows();
}

void TNyvKanbanModel::Changed()
{
    if (FObserver)
        FObserver->KanbanChanged();
}

// The new card belongs to the model but to no column until AppendItem lists it. Its address stays
// fixed while FItems grows.
TNyvKanbanItem &TNyvKanbanModel::NewItem()
{
    return *FItems.emplace_back(std::make_unique<TNyvKanbanItem>(*this));
}

// The card must already be out of its column's list, which would otherwise keep a dangling
// pointer. The observer is told while the card still exists, and again through Changed once it is
// gone.
void TNyvKanbanModel::FreeItem(TNyvKanbanItem &AItem)
{
    if (FObserver)
        FObserver->KanbanItemRemoving(AItem);
    std::erase_if(FItems,
        [&](const std::unique_ptr<TNyvKanbanItem> &AEntry) { return AEntry.get() == &AItem; });
    Changed();
}

TNyvKanbanItemData TNyvKanbanModel::PlaceOf(const TNyvKanbanItem &AItem)
{
    TNyvKanbanItemData result = AItem.GetLinkedData();
    const TNyvKanbanColumn *column = AItem.Column();
    const int row = AItem.Row();
    // Neighbours come from the list because the stored links may not match it yet. A card without
    // a column has row -1, so this test also keeps the null column from being used.
    result.prevno = row > 0 ? column->Items(row - 1).DATA.recno : 0;
    result.nextno = column && row + 1 < column->ItemCount() ? column->Items(row + 1).DATA.recno : 0;
    return result;
}

void TNyvKanbanModel::TraceCell(const QString &AWhat, const TNyvKanbanItem &AItem)
{
    __trace(AWhat + " cell (%d, %d), row #%d (%s)", AItem.Row(), AItem.Col(), AItem.DATA.recno,
        AItem.Title());
}

void TNyvKanbanModel::TraceData(const QString &AWhat, const TNyvKanbanItemData &AData)
{
    __trace(AWhat + " data: [%d, %d] @ #%d -> #%d -> #%d", AData.row, AData.col, AData.prevno,
        AData.recno, AData.nextno);
}

bool TNyvKanbanModel::DropOnItem(TNyvKanbanItem &ASource, TNyvKanbanItem &ATarget, bool ALowerHalf)
{
    if (&ASource == &ATarget || !Owns(ASource) || !Owns(ATarget) || !ATarget.Column())
        return false;
    TNyvKanbanColumn *oldColumn = ASource.Column();
    const int oldRow = ASource.Row();
    TNyvKanbanColumn *column = ATarget.Column();
    // Where the card would land: right after or right before the target, counted in the
    // target's list once the card has joined it.
    const int s = oldColumn == column ? oldRow : column->ItemCount();
    const int t = ATarget.Row();
    // Taking the card out shifts the target up by one when the card stood above it. In A, B, C, D,
    // dropping A (s = 0) on C (t = 2) gives 2 for the lower half and 1 for the upper. A card from
    // another column has s at the list's end, giving t + 1 or t.
    int destination = 0;
    if (ALowerHalf)
        destination = s < t ? t : t + 1;
    else
        destination = s < t ? t - 1 : t;
    // Dropping B on the lower half of A, directly above it, gives B's own row and counts as no
    // move.
    if (oldColumn == column && destination == oldRow)
        return false;

    // Opened only after the refusals, since ReportMove is what closes the trace.
    const QString trace
        = __trace_enter("Kanban item drop", {}, "target: cell (%d, %d), row #%d (%s)",
            {ATarget.Row(), ATarget.Col(), ATarget.DATA.recno, ATarget.Title()});
    TraceCell("old", ASource);
    // Has to be taken before SetColumn, while the old neighbours can still be read.
    const TNyvKanbanItemData old = PlaceOf(ASource);
    TraceData("old", old);
    ASource.SetColumn(column);
    // SetColumn has appended a card from elsewhere, or done nothing within the same column, so
    // Row() is read afresh here.
    column->MoveItem(ASource.Row(), destination);
    ReportMove(ASource, oldColumn, old, trace);
    return true;
}

bool TNyvKanbanModel::DropOnColumn(TNyvKanbanItem &ASource, TNyvKanbanColumn &AColumn)
{
    if (!Owns(ASource) || &AColumn.Board() != this || ASource.Column() == &AColumn)
        return false;
    const QString trace = __trace_enter(
        "Kanban item drop", {}, "target = column #%d (%s)", {AColumn.Index(), AColumn.Text()});
    TraceCell("old", ASource);
    const TNyvKanbanItemData old = PlaceOf(ASource);
    TraceData("old", old);
    // Kept because SetColumn replaces the card's column, and ReportMove needs the old one to close
    // the gap in its links.
    TNyvKanbanColumn *oldColumn = ASource.Column();
    ASource.SetColumn(&AColumn);
    ReportMove(ASource, oldColumn, old, trace);
    return true;
}

void TNyvKanbanModel::ReportMove(TNyvKanbanItem &AItem, TNyvKanbanColumn *AOldColumn,
    const TNyvKanbanItemData &AOld, const QString &ATrace)
{
    TraceCell("new", AItem);
    // Relinking comes before GetLinkedData, which would otherwise report the links from before the
    // move.
    AItem.Column()->UpdateRows();
    if (AOldColumn && AOldColumn != AItem.Column())
        AOldColumn->UpdateRows();
    const TNyvKanbanItemData current = AItem.GetLinkedData();
    TraceData("new", current);
    Changed();
    // Called after relinking and the observer's notification, so the handler finds both columns
    // consistent.
    if (FOnItemMove)
        FOnItemMove(AItem, AOld, current);
    __trace_exit(ATrace);
}

void TNyvKanbanModel::MockItems()
{
    const auto add = [this](int ACol, const QString &ATitle, const QString &AText) {
        TNyvKanbanItem &item = AddItem(ACol);
        item.SetText(AText);
        item.SetTitle(ATitle);
    };
    const QString sentence = QStringLiteral(
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua.");
    const QString paragraph = sentence
        + QStringLiteral(
            " Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip "
            "ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit "
            "esse cillum dolore eu fugiat nulla pariatur. Excepteur sint occaecat cupidatat non "
            "proident, sunt in culpa qui officia deserunt mollit anim id est laborum.");
    // Raises when there are fewer than four columns, before any card has been added.
    Columns(3);
    add(0, "Item 1", "Task #1 is here");
    add(0, "Item 2", sentence);
    add(0, "Item 3", "Task #3 is here");
    add(1, "Item 4", paragraph);
    add(3, "Item 5", "Task #5 is here");
    // Moves "Item 3" behind "Item 5"; index 2 is that card only if column 0 was empty at the
    // start.
    Items(0, 2).SetCol(3);
}
