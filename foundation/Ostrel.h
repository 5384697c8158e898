// What the shell and the client share: the shell's states, its error, the host window's
// interface and the process-wide outbound channel QOR_IO.
#pragma once

#include "BREL.ADDONS.QOR.Types.h"
#include "QOR.h"

#include <array>
#include <atomic>

enum TOstrelState : int32_t {
    Ostrel_State_Disconnected,
    Ostrel_State_Sys_Connecting,
    Ostrel_State_Sys_Connected,
    Ostrel_State_Usr_LoggingIn,
    Ostrel_State_Usr_Connecting,
    Ostrel_State_Usr_Connected,
    Ostrel_State_App_Active,
    Ostrel_State_Update,
};

struct TOstrelState_
{
    // Display names of the states, as the main window's trace lines show them.
    static constexpr std::array<const char *, 8> NAMES
        = {"Ostrel_State_Disconnected", "Ostrel_State_Sys_Connecting", "Ostrel_State_Sys_Connected",
            "Ostrel_State_Usr_LoggingIn", "Ostrel_State_Usr_Connecting",
            "Ostrel_State_Usr_Connected", "Ostrel_State_App_Active", "Ostrel_State_Udate"};
    static QString GetName(TOstrelState AValue);
};

// Errors of the main window's staged start-up and its login.
class EOstrelError : public EQorError
{
public:
    using EQorError::EQorError;
};

// Raises EOstrelError with AMessage as it stands (no formatting).
[[noreturn]] void RaiseOstrelError(const QString &AMessage);
// Raises EOstrelError with AMessage formatted with AParams.
[[noreturn]] void RaiseOstrelError(const QString &AMessage, FormatArgs AParams);

// What the station client needs of the window that hosts it.
class IOstrelHost
{
public:
    virtual ~IOstrelHost() = default;
    virtual void BringToFront() = 0;
    virtual void SetUIBusy() = 0;
    virtual void SetUIReady() = 0;
};

// The process-wide outbound channel (not owning): empty at start, set to the station client
// when the main window creates it, cleared by DoneOstrel. Readers on any thread load it once
// and do nothing while it is empty.
extern std::atomic<IQorIO *> QOR_IO;

// Unit start and finalisation: both leave QOR_IO empty.
void InitOstrel();
void DoneOstrel();
