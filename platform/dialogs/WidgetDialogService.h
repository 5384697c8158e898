// The dialog services on QMessageBox and QInputDialog.
#pragma once

#include "DialogService.h"

// Holds no state between calls: a dialog is built anew and attached to the active window.
// ShowMessage and MessageDialog run a nested event loop, InputQuery does not.
class TWidgetDialogService : public IDialogService
{
public:
    void ShowMessage(const QString &AMessage) override;
    void MessageDialog(const QString &AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
        TMsgDlgBtn ADefaultButton, const TCloseDialogProc &ACloseDialogProc) override;
    void InputQuery(const QString &ACaption, const QString &APrompt, const QString &AValue,
        const TInputCloseProc &ACloseProc) override;
};
