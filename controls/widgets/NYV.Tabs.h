// The tab widgets: TNyvTabSet, a tab row that paints its background and tabs in colours taken
// from the active style book (fallback colours without one), with tabs that can be dragged to
// another place; TNyvPageSet, a tab row over a stack of pages. Both signal the user's and the
// code's changes of the current tab (QTabBar::currentChanged). UI thread only.
#pragma once

#include "Zel.Types.h"

#include <QStackedWidget>
#include <QTabBar>

enum TTabState : int32_t { tsNormal = 0, tsActive = 1, tsDrag = 2 };

struct TTabPaint
{
    int Index;
    TTabState State;
    bool operator==(const TTabPaint &) const = default;
};

// The order in which ACount tabs are painted: the normal tabs from the last to the first, then
// the active one, then the dragged one (AActive, ADragged -1 for none). The dragged tab is
// painted once, in the drag state, even when it is the active one.
QList<TTabPaint> TabPaintOrder(int ACount, int AActive, int ADragged);

class TNyvTabSet : public QTabBar
{
    Q_OBJECT

public:
    explicit TNyvTabSet(QWidget *AParent = nullptr);

    // Replaces the tabs.
    void SetTabs(const QStringList &ATabs);
    QTabBar &Bar() { return *this; }

    bool AdaptToStyle() const { return FAdaptToStyle; }
    // On: the colours are taken from the style now and on every change of it.
    void SetAdaptToStyle(bool AValue);
    // The fallback colours, then those of the style book's resources that exist.
    void ApplyStyle();
    void ResetToDefaultStyle();

    TAlphaColor BackColor() const { return FBackColor; }
    TAlphaColor TextColor(TTabState AState) const { return FTextColors[AState]; }
    TAlphaColor TabColor(TTabState AState) const { return FTabColors[AState]; }
    int DraggedTab() const { return FDragged; }
    // Where the tab is painted: its place, or under the pointer while it is dragged.
    QRect PaintedTabRect(int AIndex) const;

protected:
    void changeEvent(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    bool FAdaptToStyle = false;
    TAlphaColor FBackColor = 0;
    TAlphaColor FTextColors[3] = {};
    TAlphaColor FTabColors[3] = {};
    int FPressed = -1;
    QPoint FPressPos;
    QPoint FDragPos;
    int FDragged = -1;

    void SetDefaultColors();
    void DrawTab(QPainter &APainter, int AIndex, TTabState AState) const;
};

class TNyvPageSet : public QWidget
{
    Q_OBJECT

public:
    explicit TNyvPageSet(QWidget *AParent = nullptr);

    // Replaces the tabs, one empty page per tab.
    void SetTabs(const QStringList &ATabs);
    QTabBar &Bar() { return *FTabBar; }
    QStackedWidget &Pages() { return *FPages; }
    // The tab colours follow the style through the palette.
    void SetAdaptToStyle(bool) { }

private:
    QTabBar *FTabBar;
    QStackedWidget *FPages;
};
