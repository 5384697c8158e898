/*
 * Keeps the cards of a board in step with the rows of a dataset and reports the user's moves to
 * the server. DoSetFields opens a replacement, DoAddRow notes each record number that arrives, and
 * DataUpdated or UpdateView closes it by deleting the cards whose numbers did not come. Cards are
 * found again by record number, so a row that comes back changes its existing card instead of
 * getting a second one.
 */
#include "RUX.Kanban.h"

#include "DAX.SysUtils.h"
#include "ORV.Readers.h"
#include "Zel.Logging.h"
#include "rtl/SysUtils.h"

namespace {

QString CellOf(const TDataset &ADataset, int32_t ARowID, const QString &AColumn)
{
    return ADataset.GetCell(ARowID, ADataset.ColumnIndex(AColumn));
}

} // namespace

void TRuxKanban::CreateInstance(QWidget *AParent)
{
    TPositionedRuxControl::CreateInstance(AParent);
    Connect(&View(), &TNyvKanbanBoard::ItemMoved,
        [this](TNyvKanbanItem *AItem, const TNyvKanbanItemData &AOld,
            const TNyvKanbanItemData &ANew) { OnItemMove(AItem, AOld, ANew); });
}

void TRuxKanban::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    properties.Read("dataSource", f_dataset);
    if (properties.Get("color"))
        View().SetColor(properties.AsColor());
    if (properties.Get("columns"))
        View().SetColumns(properties.AsList(QStringLiteral(";"), List_Values));
    QString debug;
    if (properties.Read("debug", debug)) {
        switch (TextIndex(debug, {QStringLiteral("MockItems"), QStringLiteral("test")})) {
        case 0:
            View().Model().MockItems();
            break;
        default:
            // "test" and anything else do nothing.
            break;
        }
    }
    BindEvent(AReader, "onMove");
}

bool TRuxKanban::ReadRow(int32_t ARowID, const TDataset &ADataset, TRowCells &ACells) const
{
    const QString col = Trim(CellOf(ADataset, ARowID, "itemCol"));
    const QString next = Trim(CellOf(ADataset, ARowID, "itemNext"));
    ACells.Title = CellOf(ADataset, ARowID, "itemTitle");
    ACells.Text = CellOf(ADataset, ARowID, "itemText");
    // An empty link counts as 0. StrToInt may raise here, which is harmless to the board because
    // FillRow finds or adds the card only after all cells are read.
    ACells.Next = next.isEmpty() ? 0 : StrToInt(next);
    int64_t column = 0;
    const bool isNumber = TryStrToInt64(col, column);
    if (ARowID <= 0) {
        __warn("Kanban %s: row #%d has no usable record number. Ignored.", Name(), ARowID);
        return false;
    }
    // The 64-bit value is checked against the board before it is narrowed, so a huge number cannot
    // wrap into a valid column. With three columns, "3" passes and becomes index 2, while "0" and
    // "4" are refused.
    if (!isNumber || column < 1 || column > View().ColumnCount()) {
        __warn("Kanban %s: row #%d names no column of the board (itemCol \"%s\", %d columns). "
               "Ignored.",
            Name(), ARowID, col, View().ColumnCount());
        return false;
    }
    ACells.Col = static_cast<int32_t>(column) - 1;
    return true;
}

void TRuxKanban::SetItem(TNyvKanbanItem &AItem, int32_t ARowID, const TRowCells &ACells)
{
    AItem.DATA.id = QString::number(ARowID);
    AItem.DATA.recno = ARowID;
    AItem.DATA.nextno = ACells.Next;
    AItem.SetText(ACells.Text);
    AItem.SetTitle(ACells.Title);
    AItem.SetCol(ACells.Col);
}

void TRuxKanban::FillRow(int32_t ARowID, const TDataset &ADataset, bool AMayAdd)
{
    TRowCells cells;
    if (!ReadRow(ARowID, ADataset, cells))
        return;
    TNyvKanbanItem *item = View().Model().FindRow(ARowID);
    if (!item && !AMayAdd)
        return;
    // A new card starts in its column; for an existing one, SetItem changes the column along with
    // the texts and the link.
    SetItem(item ? *item : View().Model().AddItem(cells.Col), ARowID, cells);
}

void TRuxKanban::DoSetFields(const TDataset &)
{
    FReplacement.Begin();
}

void TRuxKanban::DoAddRow(int32_t ARowID, const TDataset &ADataset)
{
    // A row that arrived keeps its card, also when the row itself cannot be shown.
    FReplacement.Arrived(ARowID);
    FillRow(ARowID, ADataset, true);
}

void TRuxKanban::DoUpdateRow(int32_t ARowID, const TDataset &ADataset, const QStringList &)
{
    // The list of changed fields is not used: all cells are read again. A row without a card gets
    // none here.
    FillRow(ARowID, ADataset, false);
}

void TRuxKanban::DoDeleteRow(int32_t ARowID)
{
    if (TNyvKanbanItem *item = View().Model().FindRow(ARowID))
        item->Delete();
}

void TRuxKanban::EndReplace()
{
    // Without a set the cards stay as they are; an empty set removes them all.
    const std::optional<QSet<int32_t>> arrived = FReplacement.End();
    if (!arrived)
        return;
    TNyvKanbanModel &model = View().Model();
    for (int c = 0; c < model.ColumnCount(); ++c) {
        TNyvKanbanColumn &column = model.Columns(c);
        // Runs backwards because a deletion shifts the cards behind it: after deleting card 2,
        // cards 0 and 1 still have their indexes.
        for (int r = column.ItemCount() - 1; r >= 0; --r) {
            if (!arrived->contains(column.Items(r).DATA.recno))
                column.DeleteItem(r);
        }
    }
}

void TRuxKanban::DataUpdated()
{
    EndReplace();
    // Ordering waits until the rows are in, since a card may link to a row that arrives after it.
    View().Model().ArrangeRows();
}

void TRuxKanban::UpdateView()
{
    // A dataset message without rows replaces the cards by none.
    EndReplace();
}

void TRuxKanban::OnItemMove(TNyvKanbanItem *AItem, const TNyvKanbanItemData &AOldLinkedData,
    const TNyvKanbanItemData &ANewLinkedData)
{
    // The column goes out counted from 1, as ReadRow expects it: index 0 is sent as 1. "nextItem"
    // carries the same value as "newNextItem".
    SendAutoEvent("onMove",
        {{"recno", AItem->DATA.recno}, {"nextItem", ANewLinkedData.nextno},
            {"oldPrevItem", AOldLinkedData.prevno}, {"oldNextItem", AOldLinkedData.nextno},
            {"newPrevItem", ANewLinkedData.prevno}, {"newNextItem", ANewLinkedData.nextno},
            {"itemCol", AItem->Col() + 1}});
}

void RegisterKanban()
{
    RegisterControls({
        ClassOf<TRuxKanban>(), // "kanban"
    });
}
