/*
 * Fills margins through the named setters, because QMarginsF's own order starts at the left, not
 * the top.
 */
#include "Zel.FMX.Types.h"

void SetBounds(QMarginsF &ABounds, qreal ATop, qreal ARight, qreal ABottom, qreal ALeft)
{
    ABounds.setLeft(ALeft);
    ABounds.setTop(ATop);
    ABounds.setRight(ARight);
    ABounds.setBottom(ABottom);
}

void SetBounds(QMarginsF &ABounds, qreal ASize)
{
    SetBounds(ABounds, ASize, ASize, ASize, ASize);
}
