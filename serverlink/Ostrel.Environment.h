// What the station runs on and who it is: the screen and the kind of device (OSTREL_DEVICE),
// the profile from the command line and the two configuration files (OSTREL_PROFILE), the
// mapping between screen types and device types with layouts, and the device identity.
#pragma once

#include "QOR.h"
#include "device/ScreenService.h"
#include "rtl/Sets.h"

#include <QPoint>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

enum class TDeviceType : int32_t { Desktop = 0, Desktop4K = 1, Phone = 2, Tablet = 3, Printer = 4 };
constexpr int DEVICE_TYPE_COUNT = 5;
inline constexpr std::array<const char *, DEVICE_TYPE_COUNT> DEVICE_TYPE_NAMES
    = {"Desktop", "Desktop4K", "Phone", "Tablet", "Printer"};

enum class TDeviceLayout : int32_t { Portrait = 0, Landscape = 1 };
using TDeviceLayouts = TSet<TDeviceLayout>;
inline constexpr std::array<const char *, 2> DEVICE_LAYOUT_NAMES = {"Portrait", "Landscape"};

// Which profile values came from the command line.
enum class TArgOverride : int32_t { UserName = 0, Password = 1, ActiveApp = 2, Screen = 3 };
using TArgOverrides = TSet<TArgOverride>;

enum class TDevOption : int32_t { Header = 0, Footer = 1 };
using TDevOptions = TSet<TDevOption>;

enum class TLogOption : int32_t { Debug = 0, Std = 1 };
using TLogOptions = TSet<TLogOption>;

// Per screen type (in the order of TQorScreenType).
inline constexpr std::array<TDeviceType, QOR_SCREEN_TYPE_COUNT> SCREEN_DEVICE_TYPES
    = {TDeviceType::Desktop, TDeviceType::Desktop4K, TDeviceType::Phone, TDeviceType::Phone,
        TDeviceType::Tablet, TDeviceType::Tablet, TDeviceType::Printer};
inline constexpr std::array<TDeviceLayout, QOR_SCREEN_TYPE_COUNT> SCREEN_DEVICE_LAYOUTS
    = {TDeviceLayout::Landscape, TDeviceLayout::Landscape, TDeviceLayout::Portrait,
        TDeviceLayout::Landscape, TDeviceLayout::Portrait, TDeviceLayout::Landscape,
        TDeviceLayout::Portrait};
// Per device type: the screen types in portrait and in landscape.
inline constexpr std::array<std::array<TQorScreenType, 2>, DEVICE_TYPE_COUNT> DEVICE_SCREEN_TYPES
    = {{
        {Screen_Desktop, Screen_Desktop},
        {Screen_Desktop4K, Screen_Desktop4K},
        {Screen_PhonePt, Screen_PhoneLs},
        {Screen_TabletPt, Screen_TabletLs},
        {Screen_PrinterA4, Screen_PrinterA4},
    }};
// Per platform orientation (in the order of TScreenOrientation).
inline constexpr std::array<TDeviceLayout, 4> SCREEN_ORIENTATION_LAYOUTS = {TDeviceLayout::Portrait,
    TDeviceLayout::Landscape, TDeviceLayout::Portrait, TDeviceLayout::Landscape};
// Per layout, the other one.
inline constexpr std::array<TDeviceLayout, 2> INVERTED_LAYOUTS
    = {TDeviceLayout::Landscape, TDeviceLayout::Portrait};

QString DeviceTypeName(TDeviceType AType);
QString DeviceLayoutName(TDeviceLayout ALayout);

void DecodeScreenType(TQorScreenType AScreenType, TDeviceType &ADeviceType, TDeviceLayout &ALayout);
TQorScreenType EncodeScreenType(TDeviceType ADeviceType, TDeviceLayout ALayout);
TQorScreenType EncodeScreenType(TDeviceType ADeviceType, TScreenOrientation AOrientation);
// The first device type (Desktop, Desktop4K, Phone, Tablet, Printer) for which AAppScreens
// holds its portrait or its landscape screen type; ALayouts holds the layouts offered. False,
// outputs unchanged, when none fits.
bool SelectAppDevice(
    TQorScreenTypes AAppScreens, TDeviceType &ADeviceType, TDeviceLayouts &ALayouts);

// A command-line switch: the first argument that starts with "-" or "/" followed by ASwitch
// (without regard to case, matched as a prefix); AValue := the rest, without one leading ":".
bool FindCmdLineSwitch(const QStringList &AArgs, const QString &ASwitch, QString &AValue);

class _OSTREL_DEVICE
{
public:
    // Raises Exception "There can be only one _OSTREL_ENVIRONMENT" while another instance lives
    // and EQorError "Cannot get screen service" without a screen service.
    explicit _OSTREL_DEVICE(std::unique_ptr<IScreenService> AScreenService);
    ~_OSTREL_DEVICE();
    _OSTREL_DEVICE(const _OSTREL_DEVICE &) = delete;
    _OSTREL_DEVICE &operator=(const _OSTREL_DEVICE &) = delete;

    TDeviceType Type_() const { return FDeviceType; }
    TDeviceLayout Layout() const { return FDeviceLayout; }
    TScreenOrientation Orientation() const { return FScreenOrientation; }
    QPoint Res() const { return FDeviceResolution; }
    QPoint ScreenSize() const { return FScreenSize; }
    float ScreenScale() const { return FScreenScale; }
    void SetDeviceType(TDeviceType AType) { FDeviceType = AType; }

    // Lets the window turn only into the orientations of ALayouts (each layout allows its
    // normal and its inverted orientation).
    void SetSupportedLayouts(TDeviceLayouts ALayouts);
    // Re-reads the screen when the layout of its orientation differs from the current one;
    // True when it did.
    bool Refresh();

private:
    void ReadScreen();

    static bool FExists;

    std::unique_ptr<IScreenService> FScreenService;
    TDeviceType FDeviceType = TDeviceType::Desktop;
    TDeviceLayout FDeviceLayout = TDeviceLayout::Landscape;
    QPoint FDeviceResolution;
    TScreenOrientation FScreenOrientation = TScreenOrientation::Landscape;
    float FScreenScale = 1.0f;
    QPoint FScreenSize;
};

class _OSTREL_PROFILE
{
public:
    // Raises Exception "There can be only one _OSTREL_PROFILE" while another instance lives.
    // The defaults; the screen type is that of OSTREL_DEVICE's type and layout.
    _OSTREL_PROFILE();
    ~_OSTREL_PROFILE();
    _OSTREL_PROFILE(const _OSTREL_PROFILE &) = delete;
    _OSTREL_PROFILE &operator=(const _OSTREL_PROFILE &) = delete;

    // Reads the switches of AArgs (the program's arguments without its name) and the two
    // configuration files of OSTREL_IO. A malformed on/off or integer value raises
    // EConvertError naming the text.
    void Load(const QStringList &AArgs);

    const QString &UserName() const { return FUserName; }
    const QString &Password() const { return FPassword; }
    const QString &ActiveApp() const { return FActiveApp; }
    TQorScreenType ScreenType() const { return FScreenType; }
    TArgOverrides ArgOverrides() const { return FArgOverrides; }
    TDevOptions DevOptions() const { return FDevOptions; }
    TLogOptions LogOptions() const { return FLogOptions; }
    const QString &ExportLog() const { return FExportLog; }
    const QString &SysLog() const { return FSysLog; }
    const QString &StyleName() const { return FStyleName; }
    int32_t Debug() const { return FDebug; }
    const QString &DebugFilter() const { return FDebugFilter; }

    // Each changes its value and writes it to "ostrel.ini" only when it differs from the
    // current one. The password is written only in its protected form. A value that cannot be
    // written (a full disk) leaves the file as it was and is an error line; it still holds
    // for this run.
    void SetUserName(const QString &AValue);
    void SetPassword(const QString &AValue);
    void SetActiveApp(const QString &AValue);
    void SetStyleName(const QString &AValue);
    void SetPATCHDatasourceNames(bool AValue);

private:
    void LoadScreen(const QStringList &AArgs);
    void LoadSession(const QStringList &AArgs);
    void LoadDevice(const QStringList &AArgs);
    void LoadOptions();
    void LoadSavedPassword(const QString &AFile);

    static bool FExists;

    QString FUserName;
    QString FPassword;
    QString FActiveApp;
    TQorScreenType FScreenType = Screen_Desktop;
    TArgOverrides FArgOverrides;
    TDevOptions FDevOptions;
    TLogOptions FLogOptions = {TLogOption::Debug, TLogOption::Std};
    QString FExportLog;
    QString FSysLog;
    QString FStyleName = QStringLiteral("Copper Dark");
    int32_t FDebug = -1;
    QString FDebugFilter;
};

// The process-wide instances, between InitOstrelEnvironment and DoneOstrelEnvironment.
extern std::unique_ptr<_OSTREL_DEVICE> OSTREL_DEVICE;
extern std::unique_ptr<_OSTREL_PROFILE> OSTREL_PROFILE;

// Unit start, after InitOstrelIO: the device from AScreenService, then the profile from AArgs
// and the configuration files. The form without arguments takes the program's arguments and
// the primary screen (so it needs the application object).
void InitOstrelEnvironment(
    const QStringList &AArgs, std::unique_ptr<IScreenService> AScreenService);
void InitOstrelEnvironment();
void DoneOstrelEnvironment();
// The two info lines of the device and the screen type; the log's sinks depend on the
// profile, so the program writes them once the sinks exist.
void LogOstrelEnvironment();

// The device id: a machine id in the groups 8-4-4-4-12 regrouped into four groups of eight,
// in lower case. GetDeviceID uses this machine's id (or the one kept in the data folder).
QString DeviceIDOf(const QString &AMachineId);
QString GetDeviceID();
// The device name: the machine's name, "/" and the name of AScreenType.
QString GetDeviceName(TQorScreenType AScreenType);
