/*
 * Shows a kanban model as painted columns and carries out card drags between them. A model change
 * reaches the board as KanbanChanged(), which invalidates the column views; a view measures its
 * cards again before it next uses FCardRects, whose entry i belongs to Items(i). Mouse events go
 * from a view's viewport to the board, which holds one drag state for its columns. On release the
 * board looks up the view under the pointer and asks the model to move the card; the widgets
 * reorder nothing themselves.
 */
#include "NYV.Kanban.h"

#include "Zel.FMX.Styles.OwnLooks.h"
#include "Zel.Logging.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Card margins within the column and padding within the card.
constexpr int CARD_MARGIN = 4;
constexpr int CARD_PADDING = 2;
constexpr int COLUMN_SPACING = 2;
// Height of the measuring rectangle, large enough that only the width limits the text.
constexpr int NO_WRAP_HEIGHT = 1 << 24;

QColor ToQColor(TAlphaColor AColor)
{
    // Reads the value as 0xAARRGGBB and keeps the alpha, which QColor's constructor from a QRgb
    // would drop.
    return QColor::fromRgba(AColor);
}

// Black or white, whichever reads better on the header colour.
QColor HeaderTextColor(TAlphaColor AColor)
{
    const QColor color = ToQColor(AColor);
    // Weighted brightness from 0 to 1, alpha ignored: yellow gives 0.299 + 0.587 = 0.886 and gets
    // black text, pure blue gives 0.114 and gets white.
    const double luminance = 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF();
    return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

// Column view.

TNyvKanbanColumnView::TNyvKanbanColumnView(
    TNyvKanbanBoard &ABoard, TNyvKanbanColumn &AColumn, QWidget *AParent)
    : QAbstractScrollArea(AParent)
    , FBoard(ABoard)
    , FColumn(AColumn)
    , FHeader(new QLabel(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Keeps the viewport below the header, so points on the header have a negative y in viewport
    // coordinates; DropOn() relies on that.
    setViewportMargins(0, HEADER_HEIGHT, 0, 0);
    setMinimumWidth(MIN_WIDTH);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(false);
    FHeader->setAlignment(Qt::AlignCenter);
    FHeader->setAutoFillBackground(true);
    UpdateHeader();
}

QSize TNyvKanbanColumnView::sizeHint() const
{
    return {MIN_WIDTH, 200};
}

void TNyvKanbanColumnView::UpdateHeader()
{
    // Invalidate() also comes here after mere card changes; an unchanged header then keeps its
    // label and palette.
    if (FHeader->text() == FColumn.Text()
        && FHeader->palette().color(QPalette::Window) == ToQColor(FColumn.Color()))
        return;
    FHeader->setText(FColumn.Text());
    QPalette colours;
    colours.setColor(QPalette::Window, ToQColor(FColumn.Color()));
    colours.setColor(QPalette::WindowText, HeaderTextColor(FColumn.Color()));
    SetOwnColours(*FHeader, colours);
}

void TNyvKanbanColumnView::Invalidate()
{
    // Makes the next Relayout() measure even at an unchanged width. Painting or a query may run it
    // before the timer does, which then finds nothing left to do.
    FDirty = true;
    UpdateHeader();
    viewport()->update();
    // Many changes in a row (a dataset of cards) lay out once, after them; the scroll range
    // follows then.
    if (!FRelayoutQueued) {
        FRelayoutQueued = true;
        // With the view as context, the call is dropped if the view is destroyed first.
        QTimer::singleShot(0, this, [this] {
            FRelayoutQueued = false;
            Relayout();
        });
    }
}

// Measures the cards from top to bottom, or returns at once when neither content nor width
// changed. The methods that read FCardRects call this first, since a stale list could index cards
// the column no longer has.
void TNyvKanbanColumnView::Relayout()
{
    const int width = viewport()->width();
    if (!FDirty && width == FLayoutWidth)
        return;
    // Both marks are set before the scroll bar is touched: a new range can show or hide the bar,
    // which resizes the viewport and re-enters here through resizeEvent(). The nested call then
    // measures only if the width differs.
    FDirty = false;
    FLayoutWidth = width;
    const QFontMetrics title(FBoard.TitleFont());
    const QFontMetrics text(FBoard.TextFont());
    // A viewport 160 wide gives cards of 152 and text of 148; the floor of 1 keeps the widths
    // positive in a very narrow column.
    const int cardWidth = std::max(1, width - 2 * CARD_MARGIN);
    const int textWidth = std::max(1, cardWidth - 2 * CARD_PADDING);
    FCardRects.clear();
    FCardRects.reserve(static_cast<size_t>(FColumn.ItemCount()));
    int y = 0;
    for (int i = 0; i < FColumn.ItemCount(); ++i) {
        const TNyvKanbanItem &item = FColumn.Items(i);
        // With a title height of 16 and a text height of 30 a card is 4 + 16 + 30 = 50 high, so
        // the first starts at y 4 and the second at 58.
        y += CARD_MARGIN;
        int height = 2 * CARD_PADDING + title.height();
        if (!item.Text().isEmpty())
            height += text.boundingRect(
                              QRect(0, 0, textWidth, NO_WRAP_HEIGHT), Qt::TextWordWrap, item.Text())
                          .height();
        FCardRects.emplace_back(CARD_MARGIN, y, cardWidth, height);
        y += height;
    }
    FContentHeight = y + CARD_MARGIN;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(20);
    bar->setRange(0, std::max(0, FContentHeight - viewport()->height()));
}

int TNyvKanbanColumnView::ContentHeight()
{
    Relayout();
    return FContentHeight;
}

QRect TNyvKanbanColumnView::ItemRect(const TNyvKanbanItem &AItem)
{
    Relayout();
    const int row = FColumn.IndexOfItem(AItem);
    if (row < 0 || row >= static_cast<int>(FCardRects.size()))
        return {};
    return FCardRects[static_cast<size_t>(row)].translated(0, -verticalScrollBar()->value());
}

TNyvKanbanItem *TNyvKanbanColumnView::ItemAt(const QPoint &APos, bool &ALowerHalf)
{
    Relayout();
    // The rectangles ignore scrolling: with the bar at 100, viewport y 20 is content y 120. The
    // margins between cards hit no rectangle and count as free column area.
    const QPoint content = APos + QPoint(0, verticalScrollBar()->value());
    for (size_t i = 0; i < FCardRects.size(); ++i) {
        const QRect &rect = FCardRects[i];
        if (rect.contains(content)) {
            // The middle belongs to the upper half: in a card 50 high, offset 25 is upper and 26
            // lower. Without a hit ALowerHalf is not written, so callers initialise it.
            ALowerHalf = content.y() - rect.top() > rect.height() / 2;
            return &FColumn.Items(static_cast<int>(i));
        }
    }
    return nullptr;
}

void TNyvKanbanColumnView::resizeEvent(QResizeEvent *AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    const QRect area = contentsRect();
    FHeader->setGeometry(area.left(), area.top(), area.width(), HEADER_HEIGHT);
    Relayout();
    // Relayout() returns early when only the height changed, so page step and range are set here
    // as well.
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, FContentHeight - viewport()->height()));
}

void TNyvKanbanColumnView::scrollContentsBy(int, int)
{
    // Card rectangles are in content coordinates, so scrolling needs a repaint but no new layout.
    viewport()->update();
}

bool TNyvKanbanColumnView::viewportEvent(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::Paint:
        PaintCards();
        return true;
    case QEvent::MouseButtonPress:
        FBoard.CardMousePress(*this, static_cast<QMouseEvent *>(AEvent));
        return true;
    // Qt keeps sending moves and the release to the viewport that got the press, so the view
    // passed on is where the drag began, not the column under the pointer.
    case QEvent::MouseMove:
        FBoard.CardMouseMove(*this, static_cast<QMouseEvent *>(AEvent));
        return true;
    case QEvent::MouseButtonRelease:
        FBoard.CardMouseRelease(*this, static_cast<QMouseEvent *>(AEvent));
        return true;
    default:
        // The base class must see the rest: it turns viewport resizes into resizeEvent() and wheel
        // turns into scrolling.
        return QAbstractScrollArea::viewportEvent(AEvent);
    }
}

void TNyvKanbanColumnView::PaintCards()
{
    Relayout();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalScrollBar()->value();
    // In content coordinates, like the card rectangles, so that cards scrolled out of sight can be
    // skipped.
    const QRect visible = viewport()->rect().translated(0, offset);
    const QFont titleFont = FBoard.TitleFont();
    const QFont textFont = FBoard.TextFont();
    const int titleHeight = QFontMetrics(titleFont).height();
    const TNyvKanbanItem *dragged = FBoard.DraggedItem();
    painter.translate(0, -offset);
    for (size_t i = 0; i < FCardRects.size(); ++i) {
        const QRect &rect = FCardRects[i];
        if (!rect.intersects(visible))
            continue;
        const TNyvKanbanItem &item = FColumn.Items(static_cast<int>(i));
        // DraggedItem() is null until the pointer has moved far enough, so a mere press leaves the
        // card opaque.
        painter.setOpacity(&item == dragged ? 0.4 : 1.0);
        painter.setPen(QColor(0xC0, 0xC0, 0xC0));
        painter.setBrush(Qt::white);
        // Half a pixel inwards puts the outline on pixel centres and keeps it within the card.
        painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        const QRect inner = rect.adjusted(CARD_PADDING, CARD_PADDING, -CARD_PADDING, -CARD_PADDING);
        painter.setPen(Qt::black);
        painter.setFont(titleFont);
        const QRect titleRect(inner.left(), inner.top(), inner.width(), titleHeight);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop,
            QFontMetrics(titleFont).elidedText(item.Title(), Qt::ElideRight, inner.width()));
        painter.setFont(textFont);
        // Wraps at the width Relayout() measured with; padding, font and wrap flag must match
        // there, or the text no longer fits the card's height.
        painter.drawText(inner.adjusted(0, titleHeight, 0, 0),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, item.Text());
    }
}

// Board.

TNyvKanbanBoard::TNyvKanbanBoard(QWidget *AParent)
    : TNyvContainer(AParent)
    , FScroll(new QScrollArea(this))
    , FStrip(new QWidget)
    , FStripLayout(new QHBoxLayout(FStrip))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FScroll);
    FScroll->setFrameShape(QFrame::NoFrame);
    FScroll->setWidgetResizable(true);
    FScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FScroll->viewport()->setAutoFillBackground(false);
    FStrip->setAutoFillBackground(false);
    FStripLayout->setContentsMargins(0, 0, 0, 0);
    FStripLayout->setSpacing(COLUMN_SPACING);
    FScroll->setWidget(FStrip);
    FModel.SetObserver(this);
    FModel.SetOnItemMove(
        [this](TNyvKanbanItem &AItem, const TNyvKanbanItemData &AOld,
            const TNyvKanbanItemData &ANew) { Q_EMIT ItemMoved(&AItem, AOld, ANew); });
}

TNyvKanbanBoard::~TNyvKanbanBoard()
{
    // The model is a member and outlives this body, so it is detached before it could call into a
    // board that is partly gone.
    FModel.SetObserver(nullptr);
    FModel.SetOnItemMove({});
}

void TNyvKanbanBoard::SetColumns(const QStringList &AColumns)
{
    // Views are built only if the model had no columns before, which keeps FColumnViews[i] the
    // view of Columns(i).
    const bool hadColumns = FModel.ColumnCount() > 0;
    FModel.SetColumns(AColumns);
    if (hadColumns)
        return;
    for (int i = 0; i < FModel.ColumnCount(); ++i) {
        auto *view = new TNyvKanbanColumnView(*this, FModel.Columns(i), FStrip);
        FStripLayout->addWidget(view, 1);
        FColumnViews.push_back(view);
    }
}

TNyvKanbanColumnView &TNyvKanbanBoard::ColumnView(int AIndex) const
{
    FModel.Columns(AIndex);
    return *FColumnViews[static_cast<size_t>(AIndex)];
}

void TNyvKanbanBoard::SetColor(TAlphaColor AValue)
{
    FColor = AValue;
    SetAdaptToStyle(false);
    update();
}

QFont TNyvKanbanBoard::TitleFont() const
{
    // A font is sized in points or in pixels, and the unused size reads as -1. The title is two
    // units smaller with a floor of 1: 9 points become 7, 2.5 become 1.
    QFont result = font();
    if (result.pointSizeF() > 0)
        result.setPointSizeF(std::max(1.0, result.pointSizeF() - 2));
    else if (result.pixelSize() > 0)
        result.setPixelSize(std::max(1, result.pixelSize() - 2));
    result.setBold(true);
    return result;
}

void TNyvKanbanBoard::paintEvent(QPaintEvent *)
{
    // The top byte is the alpha; at 0, as in the initial colour, nothing is filled and the
    // background behind shows.
    if ((FColor >> 24) == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(FColor));
}

void TNyvKanbanBoard::changeEvent(QEvent *AEvent)
{
    TNyvContainer::changeEvent(AEvent);
    // Card heights come from fonts derived from font(), so the columns have to be measured again.
    if (AEvent->type() == QEvent::FontChange)
        KanbanChanged();
}

void TNyvKanbanBoard::KanbanChanged()
{
    for (TNyvKanbanColumnView *view : FColumnViews)
        view->Invalidate();
}

// Covers a card that is pressed but not yet dragged too; otherwise FDragItem would keep pointing
// to it.
void TNyvKanbanBoard::KanbanItemRemoving(const TNyvKanbanItem &AItem)
{
    // A drag whose card goes away is cancelled.
    if (FDragItem == &AItem)
        EndDrag();
}

void TNyvKanbanBoard::EndDrag()
{
    // The state is cleared before KanbanChanged(), so the repaint finds no dragged card and
    // restores full opacity.
    const bool wasDragging = FDragging;
    FDragItem = nullptr;
    FDragging = false;
    if (wasDragging) {
        unsetCursor();
        KanbanChanged();
    }
}

void TNyvKanbanBoard::CardMousePress(TNyvKanbanColumnView &AView, QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    bool lower = false;
    // Ends a drag whose release did not arrive. A press on free space then leaves FDragItem null,
    // and the moves after it do nothing.
    EndDrag();
    FDragItem = AView.ItemAt(AEvent->position().toPoint(), lower);
    FPressPos = AEvent->globalPosition().toPoint();
}

void TNyvKanbanBoard::CardMouseMove(TNyvKanbanColumnView &, QMouseEvent *AEvent)
{
    if (!FDragItem || !(AEvent->buttons() & Qt::LeftButton))
        return;
    // Small movements remain a click: with a start distance of 10, moving 6 across and 4 down
    // begins the drag. Global positions keep the distance independent of scrolling.
    if (!FDragging
        && (AEvent->globalPosition().toPoint() - FPressPos).manhattanLength()
            >= QApplication::startDragDistance()) {
        FDragging = true;
        setCursor(Qt::ClosedHandCursor);
        KanbanChanged();
    }
}

void TNyvKanbanBoard::CardMouseRelease(TNyvKanbanColumnView &, QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    // Taken before EndDrag() clears it; null after a plain click. Ending the drag first leaves no
    // drag state behind if the drop throws.
    TNyvKanbanItem *item = FDragging ? FDragItem : nullptr;
    EndDrag();
    if (!item)
        return;
    // Exceptions must not travel through Qt's event dispatch, so a failed drop is logged and ends
    // here.
    try {
        DropItem(*item, AEvent->globalPosition().toPoint());
    } catch (const std::exception &E) {
        __err("Kanban item drop failed: %s", E.what());
    }
}

TNyvKanbanColumnView *TNyvKanbanBoard::ColumnViewAt(const QPoint &AGlobalPos) const
{
    QWidget *top = window();
    // childAt() returns the deepest widget, such as a column's viewport or header label, hence the
    // walk up through the parents. A point outside this window finds nothing.
    QWidget *widget = top->childAt(top->mapFromGlobal(AGlobalPos));
    for (; widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<TNyvKanbanColumnView *>(widget))
            return view;
    }
    return nullptr;
}

bool TNyvKanbanBoard::DropItem(TNyvKanbanItem &AItem, const QPoint &AGlobalPos)
{
    TNyvKanbanColumnView *view = ColumnViewAt(AGlobalPos);
    if (!view)
        return false;
    // The view may belong to another board, whose own model then decides whether it owns the card.
    return view->Board().DropOn(*view, AItem, view->viewport()->mapFromGlobal(AGlobalPos));
}

bool TNyvKanbanBoard::DropOn(
    TNyvKanbanColumnView &AView, TNyvKanbanItem &AItem, const QPoint &AViewportPos)
{
    // Cards of another board stay where they are.
    if (!FModel.Owns(AItem))
        return false;
    bool lower = false;
    // A negative y lies on the header. ItemAt() is not asked there, as it could hit a card
    // scrolled up beneath the header; the drop goes to the column as a whole.
    TNyvKanbanItem *target = AViewportPos.y() >= 0 ? AView.ItemAt(AViewportPos, lower) : nullptr;
    if (target)
        return FModel.DropOnItem(AItem, *target, lower);
    return FModel.DropOnColumn(AItem, AView.Column());
}
