// The kanban board widget: a horizontal row of columns that stretch with the board down to a
// minimum width and then scroll horizontally; each column has a coloured header and scrolls its
// painted cards vertically; a card is as high as its wrapped text at the column's width. The
// board drags cards itself from press, move and release (no platform drag and drop) and hands
// the drop to its model, which relinks the columns and reports the move (ItemMoved). Only cards
// of the same board are accepted. UI thread only.
#pragma once

#include "widgets/NYV.Core.h"
#include "widgets/NYV.Kanban.Model.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <vector>

class QLabel;
class QScrollArea;
class QHBoxLayout;
class TNyvKanbanBoard;

// One column on screen: its header above a vertically scrolling list of painted cards.
class TNyvKanbanColumnView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int HEADER_HEIGHT = 30;
    static constexpr int MIN_WIDTH = 160;

    TNyvKanbanColumnView(TNyvKanbanBoard &ABoard, TNyvKanbanColumn &AColumn, QWidget *AParent);

    TNyvKanbanBoard &Board() const { return FBoard; }
    TNyvKanbanColumn &Column() const { return FColumn; }
    // The card's rectangle in viewport coordinates (scrolled); empty when it is not here.
    QRect ItemRect(const TNyvKanbanItem &AItem);
    // The card under a viewport point, null over the free part; ALowerHalf tells which half.
    TNyvKanbanItem *ItemAt(const QPoint &APos, bool &ALowerHalf);
    // The height of all cards at the present width.
    int ContentHeight();
    void Invalidate();
    QSize sizeHint() const override;

protected:
    bool viewportEvent(QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;

private:
    void Relayout();
    void PaintCards();
    void UpdateHeader();

    TNyvKanbanBoard &FBoard;
    TNyvKanbanColumn &FColumn;
    QLabel *FHeader;
    bool FDirty = true;
    bool FRelayoutQueued = false;
    int FLayoutWidth = -1;
    int FContentHeight = 0;
    // Card rectangles in content coordinates, in list order.
    std::vector<QRect> FCardRects;
};

class TNyvKanbanBoard : public TNyvContainer, private INyvKanbanObserver
{
    Q_OBJECT

public:
    explicit TNyvKanbanBoard(QWidget *AParent = nullptr);
    ~TNyvKanbanBoard() override;

    TNyvKanbanModel &Model() { return FModel; }
    const TNyvKanbanModel &Model() const { return FModel; }

    // The columns, once (see the model); builds their views.
    void SetColumns(const QStringList &AColumns);
    int ColumnCount() const { return FModel.ColumnCount(); }
    TNyvKanbanColumnView &ColumnView(int AIndex) const;

    // The board's fill; setting it stops the board from following the style.
    TAlphaColor Color() const { return FColor; }
    void SetColor(TAlphaColor AValue);

    // The card being dragged, null when none.
    const TNyvKanbanItem *DraggedItem() const { return FDragging ? FDragItem : nullptr; }
    // Drops AItem at a screen point: onto the card or the free part of the column there, on
    // whichever board of this window it lies. False when nothing moved.
    bool DropItem(TNyvKanbanItem &AItem, const QPoint &AGlobalPos);

    // Fonts of the card texts.
    QFont TitleFont() const;
    QFont TextFont() const { return font(); }

    // Called by the column views with their viewport's mouse events.
    void CardMousePress(TNyvKanbanColumnView &AView, QMouseEvent *AEvent);
    void CardMouseMove(TNyvKanbanColumnView &AView, QMouseEvent *AEvent);
    void CardMouseRelease(TNyvKanbanColumnView &AView, QMouseEvent *AEvent);

Q_SIGNALS:
    void ItemMoved(TNyvKanbanItem *AItem, const TNyvKanbanItemData &AOldLinkedData,
        const TNyvKanbanItemData &ANewLinkedData);

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    void KanbanChanged() override;
    void KanbanItemRemoving(const TNyvKanbanItem &AItem) override;
    bool DropOn(TNyvKanbanColumnView &AView, TNyvKanbanItem &AItem, const QPoint &AViewportPos);
    TNyvKanbanColumnView *ColumnViewAt(const QPoint &AGlobalPos) const;
    void EndDrag();

    TNyvKanbanModel FModel;
    QScrollArea *FScroll;
    QWidget *FStrip;
    QHBoxLayout *FStripLayout;
    std::vector<TNyvKanbanColumnView *> FColumnViews;
    TAlphaColor FColor = 0;
    TNyvKanbanItem *FDragItem = nullptr;
    QPoint FPressPos;
    bool FDragging = false;
};
