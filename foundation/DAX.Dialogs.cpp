/*
 * Hands each message on unchanged to the platform's dialog service.
 */
#include "DAX.Dialogs.h"

#include "dialogs/DialogService.h"

namespace DAX {

void ShowMessage(const QString &AMessage)
{
    DialogService().ShowMessage(AMessage);
}

} // namespace DAX
