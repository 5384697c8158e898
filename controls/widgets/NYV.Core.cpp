#include "NYV.Core.h"

TNyvContainer::TNyvContainer(QWidget *AParent)
    : TNyvLayout(AParent)
{
    // Fully transparent: whatever lies beneath shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    SetAdaptToStyle(true);
}
