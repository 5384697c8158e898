/*
 * Forwards each call with its arguments unchanged to whatever DialogService() returns at that
 * moment; no state is kept here.
 */
#include "Zel.Dialogs.h"

namespace Zel {

void ShowMessage(const QString &AMessage)
{
    DialogService().ShowMessage(AMessage);
}

void MessageDialog(const QString &AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
    TMsgDlgBtn ADefaultButton, const TCloseDialogProc &ACloseDialogProc)
{
    DialogService().MessageDialog(
        AMessage, ADialogType, AButtons, ADefaultButton, ACloseDialogProc);
}

} // namespace Zel
