// The kanban board's model, free of widgets: named columns, each with an ordered list of cards;
// every card carries the record number of the row it shows and of its successor, so that the
// cards of a column form a chain. The model orders columns along their chains, carries out
// drops (moving and relinking cards) and reports each move with the card's links before and
// after. UI thread only; errors: EListError for a column or card index outside the lists.
#pragma once

#include "Zel.Types.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The linked-row data of a card.
struct TNyvKanbanItemData
{
    QString id;
    int32_t recno = 0;
    int32_t nextno = 0;
    int32_t prevno = 0;
    int32_t col = 0;
    int32_t row = 0;
    int32_t R0 = 0;
    int32_t RC = 0;
};

// Header colours by column index; later columns repeat the table.
inline constexpr std::array<TAlphaColor, 10> COLUMN_COLORS = {0xFF0000FF, 0xFF008000, 0xFFFFFF00,
    0xFFFF0000, 0xFFFF00FF, 0xFF00FF00, 0xFF800000, 0xFF000080, 0xFF00FFFF, 0xFFFF00FF};
TAlphaColor ColumnColor(int AIndex);

class TNyvKanbanModel;
class TNyvKanbanColumn;

// One card. Owned by its model; it stands in exactly one column's list.
class TNyvKanbanItem
{
public:
    explicit TNyvKanbanItem(TNyvKanbanModel &ABoard);

    TNyvKanbanModel &Board() const { return FBoard; }
    TNyvKanbanColumn *Column() const { return FColumn; }
    // Another column: the card leaves its list and is appended to AColumn's.
    void SetColumn(TNyvKanbanColumn *AColumn);
    int Col() const;
    void SetCol(int AIndex);
    int Row() const;

    const QString &Title() const { return FTitle; }
    void SetTitle(const QString &AValue);
    const QString &Text() const { return FText; }
    void SetText(const QString &AValue);

    // A fresh record with recno, nextno, prevno and col of DATA.
    TNyvKanbanItemData GetLinkedData() const;
    // Removes the card from its column and frees it.
    void Delete();

    TNyvKanbanItemData DATA;

private:
    friend class TNyvKanbanColumn;
    TNyvKanbanModel &FBoard;
    TNyvKanbanColumn *FColumn = nullptr;
    QString FTitle;
    QString FText;
};

// One column: a header and the ordered list of its cards (not owned).
class TNyvKanbanColumn
{
public:
    TNyvKanbanColumn(TNyvKanbanModel &ABoard, const QString &AText, TAlphaColor AColor);

    TNyvKanbanModel &Board() const { return FBoard; }
    int Index() const;
    TAlphaColor Color() const { return FColor; }
    void SetColor(TAlphaColor AValue);
    const QString &Text() const { return FText; }
    void SetText(const QString &AValue);

    TNyvKanbanItem &AddItem();
    void AppendItem(TNyvKanbanItem &AItem);
    void RemoveItem(TNyvKanbanItem &AItem);
    void RemoveItem(int AIndex);
    // Nothing for a negative index.
    void DeleteItem(int AIndex);
    TNyvKanbanItem &Items(int AIndex) const;
    int ItemCount() const { return static_cast<int>(FItems.size()); }
    int IndexOfItem(const TNyvKanbanItem &AItem) const;
    void MoveItem(int AOldIndex, int ANewIndex);

    // The first card showing ARecNo; null for ARecNo <= 0 or none.
    TNyvKanbanItem *FindRow(int32_t ARecNo) const;
    // The head of the chain: from the first card, step to the card whose nextno names the
    // current one, at most as many steps as there are cards.
    TNyvKanbanItem *GetFirstRow() const;
    // Orders the list along the chain from its head; cards it does not reach follow.
    void ArrangeRows();
    // prevno and nextno of every card from the list order.
    void UpdateRows();

private:
    TNyvKanbanModel &FBoard;
    QString FText;
    TAlphaColor FColor;
    std::vector<TNyvKanbanItem *> FItems;
};

// What the board widget learns of the model.
class INyvKanbanObserver
{
public:
    virtual ~INyvKanbanObserver() = default;
    // Cards or columns changed: lay out again.
    virtual void KanbanChanged() = 0;
    // AItem is about to be freed.
    virtual void KanbanItemRemoving(const TNyvKanbanItem &AItem) = 0;
};

using TNyvOnItemMove = std::function<void(TNyvKanbanItem &AItem,
    const TNyvKanbanItemData &AOldLinkedData, const TNyvKanbanItemData &ANewLinkedData)>;

class TNyvKanbanModel
{
public:
    TNyvKanbanModel();
    ~TNyvKanbanModel();
    TNyvKanbanModel(const TNyvKanbanModel &) = delete;
    TNyvKanbanModel &operator=(const TNyvKanbanModel &) = delete;

    void SetObserver(INyvKanbanObserver *AObserver) { FObserver = AObserver; }
    void SetOnItemMove(TNyvOnItemMove AHandler) { FOnItemMove = std::move(AHandler); }

    // Creates the columns once; with columns present only the warning "Cannot re-configure
    // columns of the Kanban board." is logged. An empty list creates nothing.
    void SetColumns(const QStringList &AColumns);
    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    TNyvKanbanColumn &Columns(int AIndex) const;
    int IndexOfColumn(const TNyvKanbanColumn *AColumn) const;
    TNyvKanbanItem &Items(int ACol, int ARow) const;
    TNyvKanbanItem &AddItem(int ACol);
    TNyvKanbanItem *FindRow(int32_t ARecNo) const;
    void ArrangeRows();
    void UpdateRows();
    bool Owns(const TNyvKanbanItem &AItem) const { return &AItem.Board() == this; }
    int ItemCount() const { return static_cast<int>(FItems.size()); }

    // Drops ASource onto ATarget: right after it on its lower half, right before it otherwise.
    // Both columns concerned are relinked and the move reported. False, nothing changed or
    // reported, for a card onto itself or onto its own place, and for a card of another board.
    bool DropOnItem(TNyvKanbanItem &ASource, TNyvKanbanItem &ATarget, bool ALowerHalf);
    // Drops ASource onto the free part of AColumn: appended there; on its own column it stays
    // where it is and nothing is reported. False for a card or column of another board.
    bool DropOnColumn(TNyvKanbanItem &ASource, TNyvKanbanColumn &AColumn);

    // Demonstration cards (needs four columns).
    void MockItems();

    // Called by cards and columns.
    void Changed();
    TNyvKanbanItem &NewItem();
    void FreeItem(TNyvKanbanItem &AItem);

private:
    // The card's links as they stand on the board: the cards above and below it.
    static TNyvKanbanItemData PlaceOf(const TNyvKanbanItem &AItem);
    static void TraceCell(const QString &AWhat, const TNyvKanbanItem &AItem);
    static void TraceData(const QString &AWhat, const TNyvKanbanItemData &AData);
    void ReportMove(TNyvKanbanItem &AItem, TNyvKanbanColumn *AOldColumn,
        const TNyvKanbanItemData &AOld, const QString &ATrace);

    std::vector<std::unique_ptr<TNyvKanbanColumn>> FColumns;
    std::vector<std::unique_ptr<TNyvKanbanItem>> FItems;
    INyvKanbanObserver *FObserver = nullptr;
    TNyvOnItemMove FOnItemMove;
};
