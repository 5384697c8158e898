// Showing and enabling a widget together.
#pragma once

#include <QWidget>

// True: shown, then enabled; false: disabled, then hidden. Nothing when the widget's own
// visible and enabled flags both already equal AValue.
void SetUsed(QWidget &AControl, bool AValue);
