// Margins and paddings set from four sides in the order top, right, bottom, left.
#pragma once

#include <QMarginsF>

void SetBounds(QMarginsF &ABounds, qreal ATop, qreal ARight, qreal ABottom, qreal ALeft);
// The same value on all four sides.
void SetBounds(QMarginsF &ABounds, qreal ASize);
