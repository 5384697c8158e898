#include "RUX.Controls.h"

#include "RUX.ImgCtrls.h"
#include "RUX.Kanban.h"
#include "RUX.MediaCtrls.h"
#include "RUX.StdCtrls.h"

void RegisterAllControls()
{
    RegisterStdCtrls();
    RegisterMediaCtrls();
    // RegisterGridCtrls() goes here.
    // RegisterAdvCtrls() goes here.
    RegisterKanban();
    RegisterImgCtrls();
    // RegisterCalendar() goes here.
    // RegisterDeviceCtrls() goes here.
}
