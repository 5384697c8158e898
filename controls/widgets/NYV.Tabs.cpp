/*
 * Paints a tab row from colours kept per tab state and lets a tab be dragged to another place; a
 * second widget switches a stack of pages from a plain tab bar. The colours start as fallbacks,
 * and ApplyStyle overwrites those for which the style book has a resource. A drag runs through
 * press, move and release: press records the tab and the point, move turns the press into a drag
 * once the pointer has gone far enough, and release reorders the tabs. Painting reads the same
 * drag fields, so a drag step ends in update().
 */
#include "NYV.Tabs.h"

#include "Zel.FMX.Styles.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// Later entries are painted over earlier ones. With 4 tabs, active 1 and dragged 2, the result is
// 3 and 0 normal, 1 active, 2 dragged.
QList<TTabPaint> TabPaintOrder(int ACount, int AActive, int ADragged)
{
    QList<TTabPaint> result;
    // Stays false when AActive is -1 or out of range, so no entry is made for a tab that does not
    // exist.
    bool activeMet = false;
    for (int i = ACount - 1; i >= 0; --i) {
        if (i == AActive)
            activeMet = true;
        else if (i != ADragged)
            result.append({i, tsNormal});
    }
    if (activeMet && AActive != ADragged)
        result.append({AActive, tsActive});
    if (ADragged >= 0 && ADragged < ACount)
        result.append({ADragged, tsDrag});
    return result;
}

namespace {
// A rectangle with its top corners rounded by ARadius.
QPainterPath TopRounded(const QRectF &ARect, qreal ARadius)
{
    QPainterPath path;
    path.addRoundedRect(ARect, ARadius, ARadius);
    // Uniting with the square lower half fills the two bottom corners that addRoundedRect cut off.
    QPainterPath bottom;
    bottom.addRect(QRectF(ARect.left(), ARect.center().y(), ARect.width(), ARect.height() / 2));
    return path.united(bottom);
}

QColor ColorOf(TAlphaColor AColor)
{
    // fromRgba keeps the alpha byte; the QColor constructor taking a QRgb would ignore it.
    return QColor::fromRgba(AColor);
}
} // namespace

// Tab set.

TNyvTabSet::TNyvTabSet(QWidget *AParent)
    : QTabBar(AParent)
{
    setDrawBase(false);
    setExpanding(false);
    SetDefaultColors();
}

void TNyvTabSet::SetTabs(const QStringList &ATabs)
{
    while (count() > 0)
        removeTab(count() - 1);
    for (const QString &tab : ATabs)
        addTab(tab);
}

void TNyvTabSet::SetAdaptToStyle(bool AValue)
{
    // An unchanged value does nothing, so switching on twice does not read the style again.
    if (AValue == FAdaptToStyle)
        return;
    FAdaptToStyle = AValue;
    if (AValue)
        ApplyStyle();
    else
        ResetToDefaultStyle();
}

void TNyvTabSet::SetDefaultColors()
{
    FBackColor = 0xFF6495ED;
    FTextColors[tsNormal] = 0xFFC0C0C0;
    FTextColors[tsActive] = 0xFF6495ED;
    FTextColors[tsDrag] = 0xFFC0C0C0;
    FTabColors[tsNormal] = 0xFF6495ED;
    FTabColors[tsActive] = 0xFFFFFFFF;
    FTabColors[tsDrag] = 0xFFFFFFFF;
}

void TNyvTabSet::ApplyStyle()
{
    // Starting from the fallbacks keeps colours of a previous style from surviving where the new
    // book lacks a resource.
    SetDefaultColors();
    QObject *book = nullptr;
    if (GetStyleBookEx(this, book)) {
        QObject *style = nullptr;
        if (GetStyleEx(book, "tabitemstyle", "text", style)) {
            if (auto *text = dynamic_cast<TActiveStyleTextObject *>(style))
                std::fill(std::begin(FTextColors), std::end(FTextColors), text->Color);
        }
        // Runs after the item text has coloured all three states, so the pressed button's text
        // colour wins for the active tab.
        if (GetStyleEx(book, "buttonstyle", "text", style)) {
            auto *text = dynamic_cast<TButtonStyleTextObject *>(style);
            if (text && text->Colors.size() > bssPressed)
                FTextColors[tsActive] = text->Colors[bssPressed];
        }
        if (GetStyleEx(book, "backgroundstyle", style)) {
            if (auto *rectangle = dynamic_cast<TStyleRectangle *>(style))
                FBackColor = FTabColors[tsNormal] = rectangle->FillColor;
        }
        if (GetStyleEx(book, "buttonstyle", "background", style)) {
            auto *face = dynamic_cast<TButtonStyleObject *>(style);
            TAlphaColor pressed = 0;
            // Index 2 needs at least three links; when the probe fails, both tab colours keep
            // their fallbacks.
            if (face && face->Links.size() > bssPressed
                && ProbeColor(face->Source, face->Links[bssPressed], TProbePoint::Center, pressed))
                FTabColors[tsActive] = FTabColors[tsDrag] = pressed;
        }
        // Read after backgroundstyle, so the panel's fill wins when the book has both.
        if (GetStyleEx(book, "panelstyle", style)) {
            if (auto *rectangle = dynamic_cast<TStyleRectangle *>(style))
                FBackColor = FTabColors[tsNormal] = rectangle->FillColor;
        }
    }
    // Only the painting below shows.
    setAutoFillBackground(false);
    update();
}

void TNyvTabSet::ResetToDefaultStyle()
{
    SetDefaultColors();
    setAutoFillBackground(false);
    update();
}

void TNyvTabSet::changeEvent(QEvent *AEvent)
{
    QTabBar::changeEvent(AEvent);
    const QEvent::Type type = AEvent->type();
    if (FAdaptToStyle && (type == QEvent::StyleChange || type == QEvent::PaletteChange))
        ApplyStyle();
}

QRect TNyvTabSet::PaintedTabRect(int AIndex) const
{
    QRect rect = tabRect(AIndex);
    // Stretches the tab to the bar's lower edge; QRect's bottom is the last row inside, hence the
    // minus 1.
    rect.setBottom(height() - 1);
    // Only the horizontal distance counts: pressed at x 40 with the pointer now at 65, the tab is
    // painted 25 pixels to the right.
    if (AIndex == FDragged)
        rect.translate(FDragPos.x() - FPressPos.x(), 0);
    return rect;
}

void TNyvTabSet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(TopRounded(rect(), 4), ColorOf(FBackColor));
    for (const TTabPaint &tab : TabPaintOrder(count(), currentIndex(), FDragged))
        DrawTab(painter, tab.Index, tab.State);
}

void TNyvTabSet::DrawTab(QPainter &APainter, int AIndex, TTabState AState) const
{
    const QRect face = PaintedTabRect(AIndex);
    APainter.fillPath(TopRounded(face, 2), ColorOf(FTabColors[AState]));
    APainter.setPen(ColorOf(FTextColors[AState]));
    APainter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, tabText(AIndex));
}

void TNyvTabSet::mousePressEvent(QMouseEvent *AEvent)
{
    QTabBar::mousePressEvent(AEvent);
    if (AEvent->button() != Qt::LeftButton)
        return;
    // tabAt gives -1 beside the tabs, and mouseMoveEvent then starts no drag.
    FPressed = tabAt(AEvent->position().toPoint());
    FPressPos = AEvent->position().toPoint();
}

void TNyvTabSet::mouseMoveEvent(QMouseEvent *AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    // The distance keeps a slightly shaky click from becoming a drag. Once FDragged is set the
    // test is not repeated, so moving back near the press point does not end the drag.
    if (FPressed >= 0 && FDragged < 0
        && (pos - FPressPos).manhattanLength() >= QApplication::startDragDistance())
        FDragged = FPressed;
    if (FDragged >= 0) {
        FDragPos = pos;
        update();
        // The base class gets no moves during a drag, which is handled here alone.
        return;
    }
    QTabBar::mouseMoveEvent(AEvent);
}

void TNyvTabSet::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // The drag state is cleared before moveTab, so whatever the move triggers already sees no
    // dragged tab and paints tabs in their own places.
    const int dragged = FDragged;
    FDragged = -1;
    FPressed = -1;
    if (dragged < 0) {
        QTabBar::mouseReleaseEvent(AEvent);
        return;
    }
    // A tab dropped on another one takes its place.
    const int target = tabAt(AEvent->position().toPoint());
    // tabAt goes by the tabs' layout places, not the shifted painting. Dropping tab 0 of A, B, C
    // on tab 2 gives B, C, A; a drop outside the tabs or on its own place moves nothing.
    if (target >= 0 && target != dragged)
        moveTab(dragged, target);
    update();
}

// Page set.

TNyvPageSet::TNyvPageSet(QWidget *AParent)
    : QWidget(AParent)
    , FTabBar(new QTabBar(this))
    , FPages(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FTabBar);
    // Stretch 1 gives the pages the height that the tab bar leaves.
    layout->addWidget(FPages, 1);
    // One way only: a page chosen directly on the stack does not move the current tab.
    connect(FTabBar, &QTabBar::currentChanged, FPages, &QStackedWidget::setCurrentIndex);
}

void TNyvPageSet::SetTabs(const QStringList &ATabs)
{
    while (FTabBar->count() > 0)
        FTabBar->removeTab(FTabBar->count() - 1);
    while (FPages->count() > 0) {
        // removeWidget takes the page out of the stack without deleting it, so it is deleted here
        // along with its child widgets.
        QWidget *page = FPages->widget(0);
        FPages->removeWidget(page);
        delete page;
    }
    for (const QString &tab : ATabs) {
        // The page goes in before its tab, because the first addTab makes that tab current and the
        // connected stack must already have page 0.
        FPages->addWidget(new QWidget(FPages));
        FTabBar->addTab(tab);
    }
}
