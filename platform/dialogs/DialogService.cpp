/*
 * Keeps the process-wide dialog service in one static slot: DialogService fills it on demand and
 * SetDialogService swaps its content. The slot has no lock, so both must be called on the same
 * thread.
 */
#include "DialogService.h"

#include "WidgetDialogService.h"

namespace {

std::unique_ptr<IDialogService> &Installed()
{
    static std::unique_ptr<IDialogService> service;
    return service;
}

} // namespace

TModalResult ModalResultOf(TMsgDlgBtn AButton)
{
    // The two enumerations count differently (mbYes is 0, mrYes is 6), so a cast would turn Yes
    // into mrNone.
    switch (AButton) {
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbOK:
        return mrOk;
    case mbCancel:
        return mrCancel;
    case mbAbort:
        return mrAbort;
    case mbRetry:
        return mrRetry;
    case mbIgnore:
        return mrIgnore;
    case mbAll:
        return mrAll;
    case mbNoToAll:
        return mrNoToAll;
    case mbYesToAll:
        return mrYesToAll;
    case mbHelp:
        return mrHelp;
    case mbClose:
        return mrClose;
    }
    return mrNone;
}

IDialogService &DialogService()
{
    std::unique_ptr<IDialogService> &service = Installed();
    if (!service)
        service = std::make_unique<TWidgetDialogService>();
    return *service;
}

std::unique_ptr<IDialogService> SetDialogService(std::unique_ptr<IDialogService> AService)
{
    // Ownership passes to the caller; references taken earlier from DialogService last only as
    // long as the returned object.
    std::unique_ptr<IDialogService> previous = std::move(Installed());
    Installed() = std::move(AService);
    return previous;
}
