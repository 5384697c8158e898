// The platform's dialog services: a blocking message box, a modal message dialog whose
// chosen button goes to a callback, and an input query that does not block. One process-wide
// service, replaceable so that tests record instead of blocking.
#pragma once

#include "rtl/Sets.h"

#include <QString>

#include <functional>
#include <memory>

enum TMsgDlgType : int32_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : int32_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose,
};
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// The result of a dialog: the button chosen, mrNone when it was closed without one.
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrClose = 8;
inline constexpr TModalResult mrHelp = 9;
inline constexpr TModalResult mrAll = 12;
inline constexpr TModalResult mrNoToAll = 13;
inline constexpr TModalResult mrYesToAll = 14;

// The modal result that a button gives.
TModalResult ModalResultOf(TMsgDlgBtn AButton);

using TCloseDialogProc = std::function<void(TModalResult AResult)>;
// How an input query was closed (mrOk or mrCancel) and the text it held then.
using TInputCloseProc = std::function<void(TModalResult AResult, const QString &AValue)>;

class IDialogService
{
public:
    virtual ~IDialogService() = default;
    // Shows AMessage; returns when the box is closed.
    virtual void ShowMessage(const QString &AMessage) = 0;
    // Shows a modal dialog and passes the button chosen to ACloseDialogProc (when given).
    virtual void MessageDialog(const QString &AMessage, TMsgDlgType ADialogType,
        TMsgDlgButtons AButtons, TMsgDlgBtn ADefaultButton,
        const TCloseDialogProc &ACloseDialogProc)
        = 0;
    // Asks for one line of text, starting with AValue, without blocking: returns at once and
    // passes the result to ACloseProc when the box is closed.
    virtual void InputQuery(const QString &ACaption, const QString &APrompt, const QString &AValue,
        const TInputCloseProc &ACloseProc)
        = 0;
};

// The service in use: the widget service unless one was installed. UI thread only.
IDialogService &DialogService();
// Installs AService (an empty one restores the widget service) and returns the one it replaces.
std::unique_ptr<IDialogService> SetDialogService(std::unique_ptr<IDialogService> AService);
