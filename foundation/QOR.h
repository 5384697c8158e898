// The system's shared vocabulary: screen types, message kinds and generations, the error
// family's base and its assertion.
#pragma once

#include "rtl/Sets.h"
#include "rtl/SysUtils.h"

#include <array>
#include <cstdint>

// Base of the system's own errors; the message is a pattern formatted with its arguments.
class EQorError : public Exception
{
public:
    explicit EQorError(const QString &AMessage)
        : Exception(AMessage)
    { }
    EQorError(const QString &AMessage, FormatArgs AParams)
        : Exception(FormatList(AMessage, AParams))
    { }
};

// The client's protocol guard ("Invalid message version").
class EQorAbort : public EQorError
{
public:
    using EQorError::EQorError;
};

// A broken internal invariant: names the source unit and line. Catchable, never abort().
class EQorAssertion : public EQorError
{
public:
    EQorAssertion(const char *AExpression, const char *AFile, int ALine);
};

#define QOR_ASSERT(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            throw EQorAssertion(#condition, __FILE__, __LINE__);                                   \
    } while (false)

// Raises EQorError with AMessage as it stands (no formatting).
[[noreturn]] void RaiseQorError(const QString &AMessage);
// Raises EQorError with AMessage formatted with AParams.
[[noreturn]] void RaiseQorError(const QString &AMessage, FormatArgs AParams);

// The screen types an application is laid out for, and a station shows.
enum TQorScreenType : int32_t {
    Screen_Desktop,
    Screen_Desktop4K,
    Screen_PhonePt,
    Screen_PhoneLs,
    Screen_TabletPt,
    Screen_TabletLs,
    Screen_PrinterA4,
};
constexpr int QOR_SCREEN_TYPE_COUNT = 7;

using TQorScreenTypes = TSet<TQorScreenType>;

struct TScreenDetails
{
    const char *Name;
    int32_t Width;
    int32_t Height;
};

// Name and nominal size in pixels per screen type, in the order of TQorScreenType.
inline constexpr std::array<TScreenDetails, QOR_SCREEN_TYPE_COUNT> ScreenDetails = {{
    {"Desktop", 1920, 1000},
    {"Desktop4K", 3840, 2000},
    {"PhonePt", 1080, 1920},
    {"PhoneLs", 1920, 1080},
    {"TabletPt", 1528, 2048},
    {"TabletLs", 2048, 1536},
    {"PrinterA4", 2480, 3508},
}};

// Per station screen type: the application screen types such a station may show.
inline constexpr std::array<TQorScreenTypes, QOR_SCREEN_TYPE_COUNT> KOSHER_SCREENS = {{
    {Screen_Desktop},
    {Screen_Desktop, Screen_Desktop4K},
    {Screen_PhonePt, Screen_PhoneLs},
    {Screen_PhonePt, Screen_PhoneLs},
    {Screen_PhonePt, Screen_PhoneLs, Screen_TabletPt, Screen_TabletLs},
    {Screen_PhonePt, Screen_PhoneLs, Screen_TabletPt, Screen_TabletLs},
    {Screen_PrinterA4},
}};

struct TQorScreenType_
{
    // The screen type whose name equals S without regard to case; raises EQorError
    // "Invalid screen type: <S>" for any other text.
    static TQorScreenType Create(const QString &S);
    static QString GetName(TQorScreenType AValue);
    static int32_t GetWidth(TQorScreenType AValue);
    static int32_t GetHeight(TQorScreenType AValue);
};

// The screen types under which an application offering AAvailableScreens runs on a station of
// type ABaseScreen; always a subset of AAvailableScreens, empty when none fits.
TQorScreenTypes SelectAppScreens(TQorScreenTypes AAvailableScreens, TQorScreenType ABaseScreen);

// True when an application offering AAppScreens may be listed on a station of type
// AStationScreen: the two share a member of the station's KOSHER_SCREENS entry.
bool IsKosherApp(TQorScreenTypes AAppScreens, TQorScreenType AStationScreen);

// The generations of the message protocol.
enum class TQorMessageVersion : int32_t { Unknown = 0, QOR1 = 1, QOR2 = 2, QOR3 = 3 };

// The integer that an envelope's "ver" field carries, per generation.
inline constexpr std::array<int32_t, 4> VERSION_SIGNATURES = {0, 1, 2, 3};

constexpr int32_t VersionSignature(TQorMessageVersion AVersion)
{
    return VERSION_SIGNATURES[static_cast<size_t>(AVersion)];
}

// The kinds of inbound message.
enum class TQorMessageType : int32_t {
    Unknown = 0,
    QOR1_Object = 1,
    QOR1_Command = 2,
    QOR1_Error = 3,
    QOR1_Message = 4,
    QOR1_Login = 5,
    QOR1_UiLayout = 6,
    QOR1_UiUpdate = 7,
    Status = 8,
    Command = 9,
    LoginResponse = 10,
    LoginUpdate = 11,
    UiLayout = 12,
    UiUpdate = 13,
    DataInit = 14,
    DataSet = 15,
    DataUpdate = 16,
};
