/*
 * Builds the picture of the machine's screen and of the current session that the rest of the
 * program reads through two global objects. Start-up creates the device first, since the profile
 * derives its starting screen type from it, then loads the profile: session values come from a
 * command-line switch or else from the data file, options from the files. Setters write a changed
 * value to the data file and then keep it in memory. Loading and device identity go through
 * OSTREL_IO, which must exist before them.
 */
#include "Ostrel.Environment.h"

#include "BREL.Aux.h"
#include "DAX.SysUtils.h"
#include "Ostrel.IO.h"
#include "QOR.Crypto.h"
#include "QOR.Patches.h"
#include "Zel.Logging.h"
#include "device/DeviceInfo.h"
#include "files/AtomicFile.h"
#include "protect/ProtectedText.h"

#include <QCoreApplication>

#include <cmath>

std::unique_ptr<_OSTREL_DEVICE> OSTREL_DEVICE;
std::unique_ptr<_OSTREL_PROFILE> OSTREL_PROFILE;
// True while an instance lives, so a second one is refused even when the first isn't held by the
// global pointer.
bool _OSTREL_DEVICE::FExists = false;
bool _OSTREL_PROFILE::FExists = false;

namespace {

constexpr QLatin1String IniSession("session");

// Halves round away from zero, so 2560.5 becomes 2561.
QPoint RoundedPoint(double AX, double AY)
{
    return QPoint(int(std::lround(AX)), int(std::lround(AY)));
}

// AFound is overwritten on every call, so callers can reuse one variable for several switches. The
// result is empty when the switch is missing, and also when it is given without a value.
QString Switch(const QStringList &AArgs, const char *AName, bool &AFound)
{
    QString value;
    AFound = FindCmdLineSwitch(AArgs, QLatin1String(AName), value);
    return value;
}

} // namespace

QString DeviceTypeName(TDeviceType AType)
{
    return QLatin1String(DEVICE_TYPE_NAMES[size_t(AType)]);
}

QString DeviceLayoutName(TDeviceLayout ALayout)
{
    return QLatin1String(DEVICE_LAYOUT_NAMES[size_t(ALayout)]);
}

void DecodeScreenType(TQorScreenType AScreenType, TDeviceType &ADeviceType, TDeviceLayout &ALayout)
{
    ADeviceType = SCREEN_DEVICE_TYPES[size_t(AScreenType)];
    ALayout = SCREEN_DEVICE_LAYOUTS[size_t(AScreenType)];
}

// The inner index is the layout: 0 portrait, 1 landscape. Desktop, Desktop4K and Printer have the
// same screen type in both places, so their layout is lost: Desktop in portrait encodes to
// Screen_Desktop, which decodes as landscape.
TQorScreenType EncodeScreenType(TDeviceType ADeviceType, TDeviceLayout ALayout)
{
    return DEVICE_SCREEN_TYPES[size_t(ADeviceType)][size_t(ALayout)];
}

TQorScreenType EncodeScreenType(TDeviceType ADeviceType, TScreenOrientation AOrientation)
{
    return EncodeScreenType(ADeviceType, SCREEN_ORIENTATION_LAYOUTS[size_t(AOrientation)]);
}

bool SelectAppDevice(
    TQorScreenTypes AAppScreens, TDeviceType &ADeviceType, TDeviceLayouts &ALayouts)
{
    // Device types are tried in enum order, so their numbering is also their priority. With
    // Screen_PhoneLs and Screen_TabletPt offered, the result is Phone with landscape alone; the
    // tablet is never reached. Screen_Desktop matches both tests and so gives both layouts.
    for (int type = 0; type < DEVICE_TYPE_COUNT; ++type) {
        const auto &screens = DEVICE_SCREEN_TYPES[size_t(type)];
        TDeviceLayouts layouts;
        if (AAppScreens.Contains(screens[0]))
            layouts.Include(TDeviceLayout::Portrait);
        if (AAppScreens.Contains(screens[1]))
            layouts.Include(TDeviceLayout::Landscape);
        if (!layouts.IsEmpty()) {
            ADeviceType = TDeviceType(type);
            ALayouts = layouts;
            return true;
        }
    }
    return false;
}

bool FindCmdLineSwitch(const QStringList &AArgs, const QString &ASwitch, QString &AValue)
{
    for (const QString &arg : AArgs) {
        // Either prefix is one character long, which is why the name is compared from position 1
        // and the value starts at 1 plus the name's length.
        if (!arg.startsWith(QLatin1Char('-')) && !arg.startsWith(QLatin1Char('/')))
            continue;
        if (!SameText(arg.mid(1, ASwitch.size()), ASwitch))
            continue;
        // For the switch "user", "-user:bob" and "/USERbob" both give "bob", and a bare "-user" is
        // found with an empty value. Because names match as prefixes, "-username" also matches,
        // with the value "name"; keep this in mind when adding a switch that begins like an
        // existing one.
        QString value = arg.mid(1 + ASwitch.size());
        if (value.startsWith(QLatin1Char(':')))
            value.remove(0, 1);
        AValue = value;
        return true;
    }
    return false;
}

// --- _OSTREL_DEVICE ----------------------------------------------------------------------------

_OSTREL_DEVICE::_OSTREL_DEVICE(std::unique_ptr<IScreenService> AScreenService)
{
    if (FExists)
        throw Exception("There can be only one _OSTREL_ENVIRONMENT");
    if (!AScreenService)
        throw EQorError("Cannot get screen service");
    FExists = true;
    FScreenService = std::move(AScreenService);
    ReadScreen();
    // Desktop is assumed whatever the screen looks like; the "device" switch can change it later,
    // when the profile loads.
    FDeviceType = TDeviceType::Desktop;
}

_OSTREL_DEVICE::~_OSTREL_DEVICE()
{
    FExists = false;
}

void _OSTREL_DEVICE::ReadScreen()
{
    const QSizeF size = FScreenService->GetScreenSize();
    FScreenSize = RoundedPoint(size.width(), size.height());
    FScreenScale = FScreenService->GetScreenScale();
    FScreenOrientation = FScreenService->GetScreenOrientation();
    // Computed from the unrounded size, so that rounding isn't multiplied by the scale: a width of
    // 1706.67 at scale 1.5 gives 2560, whereas the rounded 1707 would give 2561.
    FDeviceResolution = RoundedPoint(size.width() * FScreenScale, size.height() * FScreenScale);
    FDeviceLayout = SCREEN_ORIENTATION_LAYOUTS[size_t(FScreenOrientation)];
}

void _OSTREL_DEVICE::SetSupportedLayouts(TDeviceLayouts ALayouts)
{
    TScreenOrientations orientations;
    if (ALayouts.Contains(TDeviceLayout::Portrait))
        orientations.Include(TScreenOrientation::Portrait)
            .Include(TScreenOrientation::InvertedPortrait);
    if (ALayouts.Contains(TDeviceLayout::Landscape))
        orientations.Include(TScreenOrientation::Landscape)
            .Include(TScreenOrientation::InvertedLandscape);
    FScreenService->SetSupportedScreenOrientations(orientations);
}

bool _OSTREL_DEVICE::Refresh()
{
    const TScreenOrientation orientation = FScreenService->GetScreenOrientation();
    // Compares layouts, not orientations: a turn from portrait to inverted portrait returns false
    // and leaves the stored orientation and sizes as they were.
    if (SCREEN_ORIENTATION_LAYOUTS[size_t(orientation)] == FDeviceLayout)
        return false;
    ReadScreen();
    return true;
}

// --- _OSTREL_PROFILE ---------------------------------------------------------------------------

_OSTREL_PROFILE::_OSTREL_PROFILE()
{
    if (FExists)
        throw Exception("There can be only one _OSTREL_PROFILE");
    // The device must already exist, because the starting screen type is taken from it.
    QOR_ASSERT(OSTREL_DEVICE != nullptr);
    FExists = true;
    FScreenType = EncodeScreenType(OSTREL_DEVICE->Type_(), OSTREL_DEVICE->Layout());
}

_OSTREL_PROFILE::~_OSTREL_PROFILE()
{
    FExists = false;
}

void _OSTREL_PROFILE::Load(const QStringList &AArgs)
{
    QOR_ASSERT(OSTREL_IO != nullptr);
    LoadScreen(AArgs);
    LoadSession(AArgs);
    LoadDevice(AArgs);
    LoadOptions();
}

void _OSTREL_PROFILE::LoadScreen(const QStringList &AArgs)
{
    bool found = false;
    const QString name = Switch(AArgs, "screen", found);
    if (!found)
        return;
    try {
        FScreenType = TQorScreenType_::Create(name);
        // Reached only when the name was recognised, so a rejected name neither changes the screen
        // type nor counts as an override.
        FArgOverrides.Include(TArgOverride::Screen);
    } catch (const EQorError &) {
        // an unknown screen name is ignored
    }
}

void _OSTREL_PROFILE::LoadSession(const QStringList &AArgs)
{
    const QString ini = OSTREL_IO->GetAppDataFile();
    bool found = false;

    // A missing switch leaves the name empty before the file is consulted. The file is read only
    // then, so a command-line value wins, even an empty one.
    FUserName = Switch(AArgs, "user", found);
    if (found)
        FArgOverrides.Include(TArgOverride::UserName);
    else
        ReadEntry(ini, IniSession, QStringLiteral("username"), FUserName);

    // "code" takes precedence over "pass": when both are given, "pass" isn't looked at. The saved
    // password is the last resort.
    const QString code = Switch(AArgs, "code", found);
    if (found) {
        FPassword = QString::fromLocal8Bit(Decrypt(code.toUtf8(), QByteArray()));
        FArgOverrides.Include(TArgOverride::Password);
    } else {
        FPassword = Switch(AArgs, "pass", found);
        if (found)
            FArgOverrides.Include(TArgOverride::Password);
        else
            LoadSavedPassword(ini);
    }

    FActiveApp = Switch(AArgs, "app", found);
    if (found)
        FArgOverrides.Include(TArgOverride::ActiveApp);
    else
        ReadEntry(ini, IniSession, QStringLiteral("application"), FActiveApp);
}

void _OSTREL_PROFILE::LoadSavedPassword(const QString &AFile)
{
    QString stored;
    // FPassword is already empty here, left so by the missing "pass" switch, and stays empty when
    // nothing is saved.
    if (!ReadEntry(AFile, IniSession, QStringLiteral("password"), stored))
        return;
    // A password that can't be opened costs only a warning; start-up continues.
    if (!UnprotectText(stored, OSTREL_IO->KeyFile(), FPassword))
        __warn("The saved password cannot be opened; it is ignored");
}

void _OSTREL_PROFILE::LoadDevice(const QStringList &AArgs)
{
    bool found = false;
    const QString word = Switch(AArgs, "device", found);
    if (!found)
        return;
    // Other words, "tablet" included, leave the device type alone. The switch changes
    // OSTREL_DEVICE but not the profile's screen type, which has its own "screen" switch.
    if (TextIndex(word, {"desktop", "pc"}) >= 0)
        OSTREL_DEVICE->SetDeviceType(TDeviceType::Desktop);
    else if (TextIndex(word, {"phone", "mobile"}) >= 0)
        OSTREL_DEVICE->SetDeviceType(TDeviceType::Phone);
}

void _OSTREL_PROFILE::LoadOptions()
{
    const QString ini = OSTREL_IO->GetAppDataFile();
    const QString config = OSTREL_IO->GetConfigFile();
    // Style and datasource patch live in the data file, where the setters write them; the
    // developer, log and debug settings come from the configuration file, which nothing here
    // writes.
    ReadEntry(ini, QStringLiteral("ui"), QStringLiteral("style"), FStyleName);

    const QString dev = QStringLiteral("dev");
    bool on = false;
    FDevOptions = {};
    if (ReadEntry(config, dev, QStringLiteral("header"), on) && on)
        FDevOptions.Include(TDevOption::Header);
    // Reset so that the header's value can't carry over into the footer's test.
    on = false;
    if (ReadEntry(config, dev, QStringLiteral("footer"), on) && on)
        FDevOptions.Include(TDevOption::Footer);

    const QString log = QStringLiteral("log");
    // These start switched on, the reverse of the developer options: an entry removes its option
    // only when it is present and off. With "debug" off and no "stdlog" entry, Std alone remains.
    FLogOptions = {TLogOption::Debug, TLogOption::Std};
    on = true;
    if (ReadEntry(config, log, QStringLiteral("debug"), on) && !on)
        FLogOptions.Exclude(TLogOption::Debug);
    on = true;
    if (ReadEntry(config, log, QStringLiteral("stdlog"), on) && !on)
        FLogOptions.Exclude(TLogOption::Std);

    ReadEntry(config, log, QStringLiteral("file"), FExportLog);
    ReadEntry(config, log, QStringLiteral("syslog"), FSysLog);
    ReadEntry(config, QStringLiteral("debug"), QStringLiteral("debug"), FDebug);
    ReadEntry(config, QStringLiteral("debug"), QStringLiteral("filter"), FDebugFilter);

    // Starts from the current setting, and the global is assigned only when the entry was read.
    bool patch = USE_DATASOURCE_PATCH;
    if (ReadEntry(ini, QStringLiteral("patches"), QStringLiteral("datasource"), patch))
        USE_DATASOURCE_PATCH = patch;
}

namespace {

// A profile value that cannot be saved (a full disk) is an error line of its own (the file
// writer logs it) and keeps the old file; the value still holds for this run, so that the
// login or logout that changed it goes on.
template<typename T>
void WriteProfileEntry(const QString &ASection, const QString &AIdent, const T &AValue)
{
    // Only a failed file write is swallowed. Any other exception reaches the setter before it
    // assigns its field, so the old value stays in memory.
    try {
        WriteEntry(OSTREL_IO->GetAppDataFile(), ASection, AIdent, AValue);
    } catch (const EFileWriteError &) { }
}

} // namespace

void _OSTREL_PROFILE::SetUserName(const QString &AValue)
{
    // The comparison is with the value in memory, not with the file: after a start with
    // "-user:bob", setting "bob" writes nothing and the file keeps its earlier name.
    if (AValue == FUserName)
        return;
    WriteProfileEntry(IniSession, QStringLiteral("username"), AValue);
    FUserName = AValue;
}

void _OSTREL_PROFILE::SetPassword(const QString &AValue)
{
    if (AValue == FPassword)
        return;
    QString stored;
    try {
        // Protection comes before any writing, so when it fails the method returns with the
        // previously saved entry untouched.
        stored = ProtectText(AValue, OSTREL_IO->KeyFile());
    } catch (const Exception &AError) {
        // No key file can be made (a full disk): the password holds for this run only.
        __err("Cannot save the password: %s", AError.Message());
        FPassword = AValue;
        return;
    }
    WriteProfileEntry(IniSession, QStringLiteral("password"), stored);
    FPassword = AValue;
}

void _OSTREL_PROFILE::SetActiveApp(const QString &AValue)
{
    if (AValue == FActiveApp)
        return;
    WriteProfileEntry(IniSession, QStringLiteral("application"), AValue);
    FActiveApp = AValue;
}

void _OSTREL_PROFILE::SetStyleName(const QString &AValue)
{
    if (AValue == FStyleName)
        return;
    WriteProfileEntry(QStringLiteral("ui"), QStringLiteral("style"), AValue);
    FStyleName = AValue;
}

void _OSTREL_PROFILE::SetPATCHDatasourceNames(bool AValue)
{
    if (AValue == USE_DATASOURCE_PATCH)
        return;
    WriteProfileEntry(QStringLiteral("patches"), QStringLiteral("datasource"), AValue);
    USE_DATASOURCE_PATCH = AValue;
}

// --- unit start --------------------------------------------------------------------------------

void InitOstrelEnvironment(const QStringList &AArgs, std::unique_ptr<IScreenService> AScreenService)
{
    // The new device is built before the pointer is replaced, so a second call while one lives
    // throws here and leaves the existing pair in place.
    OSTREL_DEVICE = std::make_unique<_OSTREL_DEVICE>(std::move(AScreenService));
    try {
        OSTREL_PROFILE = std::make_unique<_OSTREL_PROFILE>();
        OSTREL_PROFILE->Load(AArgs);
    } catch (...) {
        // Undone in reverse order; the destructors clear the existence flags, so initialisation
        // can be tried again.
        OSTREL_PROFILE.reset();
        OSTREL_DEVICE.reset();
        throw;
    }
}

void LogOstrelEnvironment()
{
    QOR_ASSERT(OSTREL_PROFILE != nullptr && OSTREL_DEVICE != nullptr);
    const _OSTREL_DEVICE &device = *OSTREL_DEVICE;
    __info("Running on %s / %s as %s", DeviceTypeName(device.Type_()),
        DeviceLayoutName(device.Layout()), TQorScreenType_::GetName(OSTREL_PROFILE->ScreenType()));
    __info("Screen size is %d x %d (%d x %d / %.2f), orientation is %d", device.ScreenSize().x(),
        device.ScreenSize().y(), device.Res().x(), device.Res().y(), device.ScreenScale(),
        int(device.Orientation()));
}

void InitOstrelEnvironment()
{
    InitOstrelEnvironment(QCoreApplication::arguments().mid(1), CreatePlatformScreenService());
}

void DoneOstrelEnvironment()
{
    // The profile goes first, as it was built on the device. Afterwards both pointers are null and
    // a new initialisation is possible.
    OSTREL_PROFILE.reset();
    OSTREL_DEVICE.reset();
}

QString DeviceIDOf(const QString &AMachineId)
{
    return LowerCase(RecodeUUID(AMachineId));
}

QString GetDeviceID()
{
    QOR_ASSERT(OSTREL_IO != nullptr);
    return DeviceIDOf(MachineUniqueId(OSTREL_IO->DeviceIdFile()));
}

QString GetDeviceName(TQorScreenType AScreenType)
{
    // Uses the screen type passed in, not the profile's, so one machine has a different name for
    // each screen type.
    return Format("%s/%s", MachineName(), TQorScreenType_::GetName(AScreenType));
}
