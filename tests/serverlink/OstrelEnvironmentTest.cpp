/*
 * Checks how a station puts its start settings together from command line switches, ostrel.config,
 * ostrel.ini and the screen it runs on. The first tests call plain functions for switches, screen
 * types and device names. The rest use a fixture that starts the IO layer, passes a fixed screen
 * service to InitOstrelEnvironment and reads the outcome through the globals OSTREL_PROFILE and
 * OSTREL_DEVICE. Only one instance of each may exist, so a new start has to end the old
 * environment first. Files are written before the start that is meant to read them, and they
 * outlive a restart, which is how saved values are checked.
 */
#include "StationRootFixture.h"

#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "Ostrel.Environment.h"
#include "QOR.Patches.h"
#include "device/DeviceInfo.h"
#include "protect/ProtectedText.h"

#include <QRegularExpression>

namespace {

using Overrides = TArgOverrides;

// A switch is "-" or "/" followed by the name in any case; what remains is the value, less one
// leading colon. So "-Screen::x" gives ":x", and looking for "pass" in "-password:x" gives
// "word:x". The first matching argument wins. "--user:bob" does not match because a second dash
// follows the prefix, and "-use" is shorter than the name.
TEST(CmdLineSwitch, FormsPrefixAndFirstMatch)
{
    struct Case
    {
        QStringList Args;
        QString Switch;
        bool Found;
        QString Value;
    };
    const QList<Case> cases = {
        {{"-screen:PhonePt"}, "screen", true, "PhonePt"},
        {{"-screenPhonePt"}, "screen", true, "PhonePt"},
        {{"/SCREEN:PhonePt"}, "screen", true, "PhonePt"},
        {{"-Screen::x"}, "screen", true, ":x"},
        {{"-screen"}, "screen", true, ""},
        {{"-password:x"}, "pass", true, "word:x"},
        {{"x", "-user:ann", "/USER:bob"}, "user", true, "ann"},
        {{"user:ann", "--user:bob", "-use"}, "user", false, ""},
        {{}, "user", false, ""},
    };
    for (const Case &c : cases) {
        // The preset text shows that the output is left alone when nothing matches, while a bare
        // "-screen" does match and sets it to empty.
        QString value = "unchanged";
        EXPECT_EQ(FindCmdLineSwitch(c.Args, c.Switch, value), c.Found)
            << c.Args.join(' ').toStdString();
        EXPECT_EQ(value, c.Found ? c.Value : QString("unchanged"))
            << c.Args.join(' ').toStdString();
    }
}

TEST(ScreenTypes, DecodeAndEncode)
{
    // Each row is checked in both directions: the screen type splits into device and layout, and
    // these encode back to the same screen type.
    const QList<std::tuple<TQorScreenType, TDeviceType, TDeviceLayout>> cases = {
        {Screen_Desktop, TDeviceType::Desktop, TDeviceLayout::Landscape},
        {Screen_Desktop4K, TDeviceType::Desktop4K, TDeviceLayout::Landscape},
        {Screen_PhonePt, TDeviceType::Phone, TDeviceLayout::Portrait},
        {Screen_PhoneLs, TDeviceType::Phone, TDeviceLayout::Landscape},
        {Screen_TabletPt, TDeviceType::Tablet, TDeviceLayout::Portrait},
        {Screen_TabletLs, TDeviceType::Tablet, TDeviceLayout::Landscape},
        {Screen_PrinterA4, TDeviceType::Printer, TDeviceLayout::Portrait},
    };
    for (const auto &[screen, type, layout] : cases) {
        TDeviceType decodedType;
        TDeviceLayout decodedLayout;
        DecodeScreenType(screen, decodedType, decodedLayout);
        EXPECT_EQ(decodedType, type) << int(screen);
        EXPECT_EQ(decodedLayout, layout) << int(screen);
        EXPECT_EQ(EncodeScreenType(type, layout), screen);
    }
    // Desktop and printer have a single screen type, so the layout they are given makes no
    // difference. For phones and tablets an inverted orientation counts as its plain layout.
    EXPECT_EQ(EncodeScreenType(TDeviceType::Desktop, TDeviceLayout::Portrait), Screen_Desktop);
    EXPECT_EQ(EncodeScreenType(TDeviceType::Printer, TDeviceLayout::Landscape), Screen_PrinterA4);
    EXPECT_EQ(EncodeScreenType(TDeviceType::Tablet, TScreenOrientation::InvertedLandscape),
        Screen_TabletLs);
    EXPECT_EQ(
        EncodeScreenType(TDeviceType::Phone, TScreenOrientation::InvertedPortrait), Screen_PhonePt);
    // The table is indexed by a layout and yields the opposite one.
    EXPECT_EQ(INVERTED_LAYOUTS[size_t(TDeviceLayout::Portrait)], TDeviceLayout::Landscape);
    EXPECT_EQ(INVERTED_LAYOUTS[size_t(TDeviceLayout::Landscape)], TDeviceLayout::Portrait);
}

TEST(ScreenTypes, SelectAppDevice)
{
    using L = TDeviceLayout;
    // One device is picked from the set, and the layouts come from that device alone. In
    // {Desktop4K, TabletPt} the desktop wins and the tablet's portrait adds nothing; a desktop or
    // printer allows both layouts by itself. In {TabletPt, PrinterA4} the tablet wins and only its
    // portrait remains.
    const QList<std::tuple<TQorScreenTypes, TDeviceType, TDeviceLayouts>> cases = {
        {{Screen_PhoneLs}, TDeviceType::Phone, {L::Landscape}},
        {{Screen_Desktop4K, Screen_TabletPt}, TDeviceType::Desktop4K, {L::Portrait, L::Landscape}},
        {{Screen_Desktop, Screen_PhonePt}, TDeviceType::Desktop, {L::Portrait, L::Landscape}},
        {{Screen_TabletPt, Screen_PrinterA4}, TDeviceType::Tablet, {L::Portrait}},
        {{Screen_PhonePt, Screen_PhoneLs}, TDeviceType::Phone, {L::Portrait, L::Landscape}},
        {{Screen_PrinterA4}, TDeviceType::Printer, {L::Portrait, L::Landscape}},
    };
    for (const auto &[screens, type, layouts] : cases) {
        TDeviceType selectedType = TDeviceType::Printer;
        TDeviceLayouts selectedLayouts;
        EXPECT_TRUE(SelectAppDevice(screens, selectedType, selectedLayouts)) << screens.Bits();
        EXPECT_EQ(selectedType, type) << screens.Bits();
        EXPECT_EQ(selectedLayouts, layouts) << screens.Bits();
    }
    // These presets show that an empty set returns false without touching either output.
    TDeviceType type = TDeviceType::Tablet;
    TDeviceLayouts layouts = {TDeviceLayout::Portrait};
    EXPECT_FALSE(SelectAppDevice({}, type, layouts));
    EXPECT_EQ(type, TDeviceType::Tablet);
    EXPECT_EQ(layouts, TDeviceLayouts({TDeviceLayout::Portrait}));
}

TEST(DeviceIdentity, IdAndName)
{
    // The dashes are removed, the letters lowered and the 32 hex digits regrouped in eights. Four
    // groups and three dashes make the 35 characters checked below.
    const QString id = DeviceIDOf("01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(id, "01234567-89abcdef-01234567-89abcdef");
    EXPECT_EQ(id.size(), 35);
    EXPECT_EQ(GetDeviceName(Screen_TabletLs), MachineName() + "/TabletLs");
}

class EnvironmentTest : public StationRootFixture
{
protected:
    // Runs even when a test never got an environment started, so DoneOstrelEnvironment has to
    // accept that. The patch flag is a global that a start or a setter can switch off; putting it
    // back keeps one test from affecting the next.
    ~EnvironmentTest() override
    {
        DoneOstrelEnvironment();
        USE_DATASOURCE_PATCH = true;
    }
    void Start(const QStringList &AArgs = {})
    {
        StartIO();
        auto screen = std::make_unique<TFixedScreenService>(FSize, FScale, FOrientation);
        // The move below hands the service to the environment. The raw pointer is taken before
        // that, and it may be used only while this environment exists.
        FScreen = screen.get();
        InitOstrelEnvironment(AArgs, std::move(screen));
    }
    // Takes things down in the reverse order of their start, the environment before the IO layers
    // under it. The files stay on disk, so the new start reads what the previous one saved.
    void Restart(const QStringList &AArgs = {})
    {
        DoneOstrelEnvironment();
        DoneOstrelIO();
        DoneRuxIO();
        Start(AArgs);
    }
    const _OSTREL_PROFILE &Profile() const { return *OSTREL_PROFILE; }

    // Start copies these three into the screen service, so a test has to change them before
    // calling it. Later changes go through FScreen.
    QSizeF FSize = QSizeF(1920, 1080);
    float FScale = 1.0f;
    TScreenOrientation FOrientation = TScreenOrientation::Landscape;
    TFixedScreenService *FScreen = nullptr;
};

TEST_F(EnvironmentTest, DefaultsWithoutSwitchesAndFiles)
{
    Start();
    EXPECT_EQ(Profile().UserName(), "");
    EXPECT_EQ(Profile().Password(), "");
    EXPECT_EQ(Profile().ActiveApp(), "");
    EXPECT_EQ(Profile().ScreenType(), Screen_Desktop);
    EXPECT_EQ(Profile().StyleName(), "Copper Dark");
    EXPECT_EQ(Profile().LogOptions(), TLogOptions({TLogOption::Debug, TLogOption::Std}));
    EXPECT_TRUE(Profile().DevOptions().IsEmpty());
    EXPECT_TRUE(Profile().ArgOverrides().IsEmpty());
    // With no level in the configuration the profile reports -1, which keeps "not set" distinct
    // from a level of 0.
    EXPECT_EQ(Profile().Debug(), -1);
    EXPECT_EQ(Profile().DebugFilter(), "");
    EXPECT_EQ(Profile().ExportLog(), "");
    EXPECT_EQ(Profile().SysLog(), "");
    EXPECT_TRUE(USE_DATASOURCE_PATCH);
    EXPECT_EQ(OSTREL_DEVICE->Type_(), TDeviceType::Desktop);
    EXPECT_FALSE(QFile::exists(OwnRoot() + "ostrel.ini")) << "reading creates no file";
}

TEST_F(EnvironmentTest, SwitchesOverrideTheFiles)
{
    // The password here has no protection marker and is therefore taken as it stands.
    WriteFile("ostrel.ini", "[session]\nusername=zed\npassword=legacy-plain\napplication=erp\n");
    using O = TArgOverride;
    struct Case
    {
        QStringList Args;
        QString User, Password, App;
        TQorScreenType Screen;
        Overrides Over;
        TDeviceType Device;
    };
    const TDeviceType D = TDeviceType::Desktop;
    // An unknown screen or device name is ignored, and a bad screen name sets no override flag. A
    // bare "-user" does override, with an empty name. "-code" holds the password as hex, so 616e6e
    // becomes "ann", while "-pass" is taken literally. With both given, "-code" wins, and the odd
    // last digit of 41424 is dropped, leaving 41 42, "AB". "-device" changes the device but leaves
    // the profile and its flags alone.
    const QList<Case> cases = {
        {{}, "zed", "legacy-plain", "erp", Screen_Desktop, {}, D},
        {{"-screen:TabletLs"}, "zed", "legacy-plain", "erp", Screen_TabletLs, {O::Screen}, D},
        {{"-screen:Tablet"}, "zed", "legacy-plain", "erp", Screen_Desktop, {}, D},
        {{"-user:ann", "/USER:bob"}, "ann", "legacy-plain", "erp", Screen_Desktop, {O::UserName},
            D},
        {{"-user"}, "", "legacy-plain", "erp", Screen_Desktop, {O::UserName}, D},
        {{"-code:616e6e"}, "zed", "ann", "erp", Screen_Desktop, {O::Password}, D},
        {{"-pass:616e6e"}, "zed", "616e6e", "erp", Screen_Desktop, {O::Password}, D},
        {{"-pass:x", "-code:41424"}, "zed", "AB", "erp", Screen_Desktop, {O::Password}, D},
        {{"-password:x"}, "zed", "word:x", "erp", Screen_Desktop, {O::Password}, D},
        {{"/app:crm"}, "zed", "legacy-plain", "crm", Screen_Desktop, {O::ActiveApp}, D},
        {{"-device:Phone"}, "zed", "legacy-plain", "erp", Screen_Desktop, {}, TDeviceType::Phone},
        {{"-devicemobile"}, "zed", "legacy-plain", "erp", Screen_Desktop, {}, TDeviceType::Phone},
        {{"-device:pc", "-device:phone"}, "zed", "legacy-plain", "erp", Screen_Desktop, {}, D},
        {{"-device:tv"}, "zed", "legacy-plain", "erp", Screen_Desktop, {}, D},
    };
    for (const Case &c : cases) {
        // The first pass restarts before anything was started, so the shutdown functions must cope
        // with having nothing to end.
        Restart(c.Args);
        const std::string args = c.Args.join(' ').toStdString();
        EXPECT_EQ(Profile().UserName(), c.User) << args;
        EXPECT_EQ(Profile().Password(), c.Password) << args;
        EXPECT_EQ(Profile().ActiveApp(), c.App) << args;
        EXPECT_EQ(Profile().ScreenType(), c.Screen) << args;
        EXPECT_EQ(Profile().ArgOverrides(), c.Over) << args;
        EXPECT_EQ(OSTREL_DEVICE->Type_(), c.Device) << args;
    }
}

TEST_F(EnvironmentTest, ConfigurationOptions)
{
    using LO = TLogOption;
    using DO = TDevOption;
    struct Case
    {
        QByteArray Config;
        TLogOptions Log;
        TDevOptions Dev;
    };
    // Log options are on and developer options off until a value says otherwise. An empty value
    // counts as not given, so "stdlog=" stays on and "header=" stays off. Section and key names
    // match in any case.
    const QList<Case> cases = {
        {"[log]\nstdlog=no\n", {LO::Debug}, {}},
        {"[log]\nstdlog=\ndebug=\n", {LO::Debug, LO::Std}, {}},
        {"[LOG]\nDebug=OFF\nstdlog=yes\n", {LO::Std}, {}},
        {"[dev]\nheader=on\nfooter=0\n", {LO::Debug, LO::Std}, {DO::Header}},
        {"[dev]\nheader=\nfooter=true\n", {LO::Debug, LO::Std}, {DO::Footer}},
    };
    for (const Case &c : cases) {
        WriteFile("ostrel.config", c.Config);
        Restart();
        EXPECT_EQ(Profile().LogOptions(), c.Log) << c.Config.toStdString();
        EXPECT_EQ(Profile().DevOptions(), c.Dev) << c.Config.toStdString();
    }

    WriteFile("ostrel.config",
        "[log]\nfile=export.log\nsyslog=syslog.example:514\n[debug]\ndebug=5\nfilter=MQTT\n");
    WriteFile("ostrel.ini", "[ui]\nstyle=Obsidian\n[patches]\ndatasource=off\n");
    Restart();
    EXPECT_EQ(Profile().ExportLog(), "export.log");
    EXPECT_EQ(Profile().SysLog(), "syslog.example:514");
    EXPECT_EQ(Profile().Debug(), 5);
    EXPECT_EQ(Profile().DebugFilter(), "MQTT");
    EXPECT_EQ(Profile().StyleName(), "Obsidian");
    EXPECT_FALSE(USE_DATASOURCE_PATCH);
    // The flag is a global that Restart does not reset. It is still off from the start before, and
    // an empty value neither sets nor clears it.
    WriteFile("ostrel.ini", "[patches]\ndatasource=\n");
    Restart();
    EXPECT_FALSE(USE_DATASOURCE_PATCH) << "an empty value leaves it";
}

TEST_F(EnvironmentTest, MalformedValuesStopTheStart)
{
    const QList<std::pair<QByteArray, QByteArray>> cases = {
        {"ostrel.config", "[log]\nstdlog=maybe\n"},
        {"ostrel.config", "[dev]\nfooter=2\n"},
        {"ostrel.config", "[debug]\ndebug=high\n"},
        {"ostrel.ini", "[patches]\ndatasource=sometimes\n"},
    };
    for (const auto &[file, content] : cases) {
        // Both files are emptied first, so the bad value of the previous pass cannot cause this
        // failure.
        WriteFile("ostrel.config", "");
        WriteFile("ostrel.ini", "");
        WriteFile(file, content);
        // Just the IO layers are ended here: a start that failed leaves no environment, as the
        // null checks below confirm.
        DoneOstrelIO();
        DoneRuxIO();
        EXPECT_THROW(Start(), EConvertError) << content.toStdString();
        EXPECT_EQ(OSTREL_DEVICE, nullptr);
        EXPECT_EQ(OSTREL_PROFILE, nullptr);
    }
    try {
        WriteFile("ostrel.config", "[log]\nstdlog=maybe\n");
        Restart();
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        // The message quotes the rejected value, which tells the user what to look for in the
        // file.
        EXPECT_EQ(e.Message(), "Invalid on/off value: maybe");
    }
}

TEST_F(EnvironmentTest, SettersWriteOnlyChanges)
{
    // The spaces around "=" and the comment line are deliberate: any rewrite of an unchanged value
    // would alter them and show up in the comparison.
    WriteFile("ostrel.ini", "[session]\nusername = ann\n; kept\n[ui]\nstyle = Dark\n");
    Start();
    OSTREL_PROFILE->SetUserName("ann");
    OSTREL_PROFILE->SetStyleName("Dark");
    OSTREL_PROFILE->SetPATCHDatasourceNames(true);
    // Neither key is in the file. Setting them to empty counts as no change, so no empty entries
    // are added.
    OSTREL_PROFILE->SetActiveApp("");
    OSTREL_PROFILE->SetPassword("");
    EXPECT_EQ(ReadFile("ostrel.ini"), "[session]\nusername = ann\n; kept\n[ui]\nstyle = Dark\n");

    OSTREL_PROFILE->SetUserName("bob");
    OSTREL_PROFILE->SetActiveApp("crm");
    OSTREL_PROFILE->SetStyleName("Auric");
    OSTREL_PROFILE->SetPATCHDatasourceNames(false);
    EXPECT_FALSE(USE_DATASOURCE_PATCH);
    // A changed line loses its spaces, but the comment keeps its place. A new key goes to the end
    // of its section, a new section follows after a blank line, and false is stored as 0.
    EXPECT_EQ(ReadFile("ostrel.ini"),
        "[session]\nusername=bob\n; kept\napplication=crm\n[ui]\nstyle=Auric\n\n"
        "[patches]\ndatasource=0\n");
    EXPECT_EQ(Profile().UserName(), "bob");

    // Set back by hand, so that finding it off after the restart proves the value came from the
    // file.
    USE_DATASOURCE_PATCH = true;
    Restart();
    EXPECT_EQ(Profile().UserName(), "bob");
    EXPECT_EQ(Profile().ActiveApp(), "crm");
    EXPECT_EQ(Profile().StyleName(), "Auric");
    EXPECT_FALSE(USE_DATASOURCE_PATCH);
}

TEST_F(EnvironmentTest, AProfileChangeOnAFullDiskKeepsTheFileAndIsAnErrorLine)
{
    const QByteArray saved = "[session]\nusername=ann\npassword=\n[ui]\nstyle=Dark\n";
    WriteFile("ostrel.ini", saved);
    Start();
    // A limit of 0 bytes makes the writes fail. The function returns a single text, the three
    // getters joined by commas and then the log lines, with "|" between the parts, and it is split
    // again below.
    const TLimitedRun run = RunWithFileSizeLimit(0, [] {
        TLogCapture log;
        OSTREL_PROFILE->SetUserName("bob");
        OSTREL_PROFILE->SetStyleName("Auric");
        // The first protected password needs a key file, which cannot be made either.
        OSTREL_PROFILE->SetPassword("new secret");
        return QStringList {OSTREL_PROFILE->UserName(), OSTREL_PROFILE->StyleName(),
                   OSTREL_PROFILE->Password()}
                   .join(',')
            + "|" + log.Lines().join("|");
    });
    ASSERT_TRUE(run.Exited);
    const QStringList parts = run.Output.split('|');
    ASSERT_EQ(parts.size(), 4) << run.Output.toStdString();
    EXPECT_EQ(parts[0], "bob,Auric,new secret"); // the changes hold for this run
    // Parts 1 and 2 are the failed writes of the user name and the style. The password fails
    // earlier, at its key file, and so has a message of its own in part 3.
    for (int i = 1; i < 3; ++i)
        EXPECT_TRUE(
            parts[i].startsWith("[09:05:03.007] ERROR: Cannot write " + OwnRoot() + "ostrel.ini: "))
            << parts[i].toStdString();
    EXPECT_EQ(parts[3],
        "[09:05:03.007] ERROR: Cannot save the password: Cannot write key file " + OwnRoot()
            + "data/ostrel.key");
    // A failed save must leave the old content whole, not truncated or half replaced.
    EXPECT_EQ(ReadFile("ostrel.ini"), saved);
}

TEST_F(EnvironmentTest, PasswordIsStoredProtected)
{
    Start();
    OSTREL_PROFILE->SetPassword("s3cret pass");
    const QByteArray ini = ReadFile("ostrel.ini");
    EXPECT_FALSE(ini.contains("s3cret")) << ini.toStdString();
    // The marker separates a protected value from a plain one. A value without it is read as it
    // stands, so a password saved in plain text still loads.
    EXPECT_TRUE(ini.contains("password=" + QByteArray(PROTECTED_TEXT_MARKER.data())));
    Restart();
    EXPECT_EQ(Profile().Password(), "s3cret pass");
    OSTREL_PROFILE->SetPassword("");
    // An empty password is stored without a marker, so the entry reads as plain empty after the
    // restart.
    EXPECT_TRUE(ReadFile("ostrel.ini").contains("password=\n")) << "empty stays empty";
    Restart();
    EXPECT_EQ(Profile().Password(), "");
}

TEST_F(EnvironmentTest, UnreadableSavedPasswordIsDroppedWithAWarning)
{
    // Created before Start, because the warning is written while the profile loads.
    TLogCapture log;
    // The marker claims a protected value, but the text after it cannot be opened. Unlike a
    // malformed on/off value this does not stop the start: the password becomes empty and a
    // warning is logged.
    WriteFile(
        "ostrel.ini", "[session]\npassword=" + QByteArray(PROTECTED_TEXT_MARKER.data()) + "AAAA\n");
    Start();
    EXPECT_EQ(Profile().Password(), "");
    EXPECT_TRUE(log.Lines().join('\n').contains("The saved password cannot be opened"));
}

TEST_F(EnvironmentTest, ScreenOfTheDeviceAndTheStartLines)
{
    TLogCapture log;
    // Chosen so that the order of rounding shows. The size rounds to 800 x 1280, but the
    // resolution is scaled first: 800.4 * 1.5 = 1200.6 gives 1201 and 1279.6 * 1.5 = 1919.4 gives
    // 1919. Scaling the rounded size would give 1200 x 1920.
    FSize = QSizeF(800.4, 1279.6);
    FScale = 1.5f;
    FOrientation = TScreenOrientation::InvertedPortrait;
    // The switch changes the profile's screen type and not the device, hence "Desktop / Portrait
    // as TabletPt" in the log line below.
    Start({"-screen:tabletpt"});
    EXPECT_EQ(OSTREL_DEVICE->ScreenSize(), QPoint(800, 1280));
    EXPECT_EQ(OSTREL_DEVICE->Res(), QPoint(1201, 1919));
    EXPECT_EQ(OSTREL_DEVICE->Layout(), TDeviceLayout::Portrait);
    EXPECT_EQ(OSTREL_DEVICE->Orientation(), TScreenOrientation::InvertedPortrait);
    EXPECT_TRUE(log.Lines().isEmpty()) << "written once the sinks exist";
    // Start writes neither of these lines, so a program has to call this itself once its log
    // outputs are in place.
    LogOstrelEnvironment();
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("Running on Desktop / Portrait as TabletPt"))
        << lines[0].toStdString();
    EXPECT_TRUE(
        lines[1].endsWith("Screen size is 800 x 1280 (1201 x 1919 / 1.50), orientation is 2"))
        << lines[1].toStdString();
}

TEST_F(EnvironmentTest, ProfileScreenTypeFollowsTheDeviceLayout)
{
    // A desktop in portrait is still the desktop type: both layouts map to it.
    FOrientation = TScreenOrientation::Portrait;
    Start();
    EXPECT_EQ(Profile().ScreenType(), Screen_Desktop);
}

TEST_F(EnvironmentTest, SupportedLayoutsAndRefresh)
{
    Start();
    OSTREL_DEVICE->SetSupportedLayouts({TDeviceLayout::Portrait});
    // Each layout allows both of its orientations, the plain and the inverted one, so two layouts
    // give four.
    EXPECT_EQ(FScreen->Supported(),
        TScreenOrientations({TScreenOrientation::Portrait, TScreenOrientation::InvertedPortrait}));
    OSTREL_DEVICE->SetSupportedLayouts({TDeviceLayout::Portrait, TDeviceLayout::Landscape});
    EXPECT_EQ(FScreen->Supported().Count(), 4);

    // Refresh compares layouts only. Inverted landscape is still landscape, so the new size and
    // scale are not taken over, although both differ.
    FScreen->SetScreen(QSizeF(1000, 500), 2.0f, TScreenOrientation::InvertedLandscape);
    EXPECT_FALSE(OSTREL_DEVICE->Refresh()) << "same layout: nothing re-read";
    EXPECT_EQ(OSTREL_DEVICE->ScreenSize(), QPoint(1920, 1080));
    FScreen->SetScreen(QSizeF(1080, 1920), 2.0f, TScreenOrientation::Portrait);
    // The layout really changes now, so everything is read again: 1080 x 1920 at scale 2 gives
    // 2160 x 3840.
    EXPECT_TRUE(OSTREL_DEVICE->Refresh());
    EXPECT_EQ(OSTREL_DEVICE->Layout(), TDeviceLayout::Portrait);
    EXPECT_EQ(OSTREL_DEVICE->Res(), QPoint(2160, 3840));
}

TEST_F(EnvironmentTest, ThereCanBeOnlyOneOfEach)
{
    Start();
    const QList<std::pair<std::function<void()>, QString>> cases = {
        {[] {
             _OSTREL_DEVICE(std::make_unique<TFixedScreenService>(
                 QSizeF(1, 1), 1.0f, TScreenOrientation::Portrait));
         },
            "There can be only one _OSTREL_ENVIRONMENT"},
        {[] { _OSTREL_PROFILE(); }, "There can be only one _OSTREL_PROFILE"},
    };
    // The second constructor must raise without clearing the global, since the instance made by
    // Start stays in use; the checks after the loop confirm it.
    for (const auto &[make, message] : cases) {
        try {
            make();
            ADD_FAILURE() << message.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
    EXPECT_NE(OSTREL_DEVICE, nullptr);
    EXPECT_NE(OSTREL_PROFILE, nullptr);
}

TEST_F(EnvironmentTest, MissingScreenServiceRaises)
{
    StartIO();
    try {
        InitOstrelEnvironment({}, nullptr);
        ADD_FAILURE();
    } catch (const EQorError &e) {
        EXPECT_EQ(e.Message(), "Cannot get screen service");
    }
    EXPECT_EQ(OSTREL_DEVICE, nullptr);
    // The IO layer is still running, so a second attempt needs nothing but a valid service.
    InitOstrelEnvironment({},
        std::make_unique<TFixedScreenService>(QSizeF(10, 10), 1.0f, TScreenOrientation::Landscape));
    EXPECT_NE(OSTREL_DEVICE, nullptr) << "a refused start leaves no half instance behind";
}

TEST_F(EnvironmentTest, DeviceIdOfThisMachine)
{
    Start();
    const QString id = GetDeviceID();
    // The same form DeviceIDOf produces: four groups of eight lower-case hex digits. The value
    // depends on the machine, so only its shape and its repeatability can be checked.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}(-[0-9a-f]{8}){3}$").match(id).hasMatch())
        << id.toStdString();
    EXPECT_EQ(GetDeviceID(), id) << "stable";
}

} // namespace
