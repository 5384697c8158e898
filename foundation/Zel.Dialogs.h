// Modal message boxes and dialogs through the platform's dialog service.
#pragma once

#include "dialogs/DialogService.h"

namespace Zel {
// The modal message box; returns when it is closed.
void ShowMessage(const QString &AMessage);
// A modal message dialog; the button chosen is passed to ACloseDialogProc.
void MessageDialog(const QString &AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
    TMsgDlgBtn ADefaultButton, const TCloseDialogProc &ACloseDialogProc);
} // namespace Zel
