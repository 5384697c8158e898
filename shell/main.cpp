// The ostrel program: starts the units in dependency order, creates the main window and the
// setup window, runs the message loop and finalises the units in reverse order.
#include "BREL.COMMON.FMX_Dos2.h"
#include "CommonUtils.h"
#include "DAX.SysUtils.h"
#include "KOV.DataTransfer.h"
#include "Ostrel.Environment.h"
#include "Ostrel.IO.h"
#include "Ostrel.h"
#include "RUX.Controls.h"
#include "RUX.Core.h"
#include "RUX.IO.h"
#include "RUX.Resources.h"
#include "UI.Main.h"
#include "UI.Setup.h"
#include "UI.Shared.h"
#include "Zel.Logging.Log.h"
#include "http/HttpClient.h"
#include "media/MediaBackendChoice.h"
#include "rtl/Allocator.h"

#include <QStyleFactory>

#include <cstdio>
#include <memory>

namespace {

// The order matters: logging comes up first, for the units after it, and the main window's unit
// comes last because it needs the environment started.
void StartUnits()
{
    InitLogging();
    InitCommonUtils();
    InitDaxSysUtils();
    InitFmxDos2();
    InitOstrel();
    InitHttp();
    InitRuxIO();
    InitOstrelIO();
    InitOstrelEnvironment();
    InitDataTransfer();
    InitRuxCore();
    RegisterAllControls();
    InitUIShared();
    InitUIMain();
}

void StopUnits()
{
    DoneUIShared();
    DoneResourceLoaders();
    DoneRuxCore();
    DoneDataTransfer();
    DoneOstrelEnvironment();
    DoneOstrelIO();
    DoneRuxIO();
    DoneHttp();
    DoneOstrel();
    DoneLogging();
}

} // namespace

int main(int argc, char **argv)
{
    KeepLargeBlocksApart();
    ChooseMediaBackend();
    TOstrelApplication app(argc, argv);
    // Fusion draws from the application palette on every platform, which the style books rely on;
    // native styles may ignore parts of it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    try {
        StartUnits();
    } catch (const std::exception &e) {
        // Goes to stderr because logging itself may be what failed. StopUnits is not run on this
        // path.
        std::fprintf(stderr, "ostrel: cannot start: %s\n", e.what());
        return 1;
    }
    int result = 0;
    {
        auto mainForm = std::make_unique<TMainForm>();
        // The main window is this form's Qt parent and would delete it as a child, so setupForm
        // must go first, or its unique_ptr would delete it a second time. Declaring it second
        // keeps that order when an exception unwinds the block too.
        auto setupForm = std::make_unique<TSetupForm>(mainForm.get());
        SetupForm = setupForm.get();
        mainForm->show();
        result = app.exec();
        setupForm.reset();
        mainForm.reset();
    }
    StopUnits();
    return result;
}
