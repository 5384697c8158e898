/*
 * Switches a widget's visibility and enabled state together, judging by its own flags so that a
 * hidden or disabled parent does not count.
 */
#include "Zel.FMX.Controls.h"

void SetUsed(QWidget &AControl, bool AValue)
{
    const bool visible = !AControl.isHidden();
    const bool enabled = !AControl.testAttribute(Qt::WA_ForceDisabled);
    if (visible == AValue && enabled == AValue)
        return;
    if (AValue) {
        AControl.setVisible(true);
        AControl.setEnabled(true);
    } else {
        AControl.setEnabled(false);
        AControl.setVisible(false);
    }
}
