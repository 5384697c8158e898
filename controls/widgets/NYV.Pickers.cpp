/*
 * Paints the selected colour over a tool button and repaints only when that colour changes.
 */
#include "NYV.Pickers.h"

#include <QPainter>

TNyvColorPicker::TNyvColorPicker(QWidget *AParent)
    : QToolButton(AParent)
{ }

void TNyvColorPicker::SetSelectedColor(TAlphaColor AValue)
{
    if (AValue == FSelectedColor)
        return;
    FSelectedColor = AValue;
    update();
}

void TNyvColorPicker::paintEvent(QPaintEvent *AEvent)
{
    QToolButton::paintEvent(AEvent);
    QPainter painter(this);
    // A 24x24 button gets a margin of 24 / 6 = 4; a 12x12 one would get 2, so the minimum of 3
    // holds.
    const int margin = std::max(3, std::min(width(), height()) / 6);
    const QRect swatch = rect().adjusted(margin, margin, -margin, -margin);
    // A checker board behind shows how transparent the colour is.
    painter.fillRect(swatch, QBrush(Qt::lightGray, Qt::Dense4Pattern));
    painter.fillRect(swatch, QColor::fromRgba(FSelectedColor));
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}
