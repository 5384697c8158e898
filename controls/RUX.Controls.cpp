/*
 * Runs each control unit's registration in a fixed sequence, which sets the order of the type
 * names in the registry.
 */
#include "RUX.Controls.h"

#include "RUX.AdvCtrls.h"
#include "RUX.Calendar.h"
#include "RUX.DeviceCtrls.h"
#include "RUX.GridCtrls.h"
#include "RUX.ImgCtrls.h"
#include "RUX.Kanban.h"
#include "RUX.MediaCtrls.h"
#include "RUX.StdCtrls.h"

void RegisterAllControls()
{
    RegisterStdCtrls();
    RegisterMediaCtrls();
    RegisterGridCtrls();
    RegisterAdvCtrls();
    RegisterKanban();
    RegisterImgCtrls();
    RegisterCalendar();
    RegisterDeviceCtrls();
}
