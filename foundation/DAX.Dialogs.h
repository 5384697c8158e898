// Message boxes through the platform's dialog service, in its default mode.
#pragma once

#include <QString>

namespace DAX {
// Shows AMessage; returns when the box is closed.
void ShowMessage(const QString &AMessage);
} // namespace DAX
