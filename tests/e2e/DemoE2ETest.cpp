// The demo as scripts/run shows it: scripts/peer's broker (TLS), sample server and file server,
// and the real ostrel under Xvfb logged in as the demo user. Every demo application in every
// style: no unregistered type and no error in the log, every control drawn, every text of a
// control readable against its background (contrast from the screenshot); and a round of user
// actions that reaches the server's event record. Screenshots stay in the build tree.
#include "E2ESupport.h"
#include "PeerScript.h"
#include "SampleServerProcess.h"
#include "UI.Main.h"
#include "UI.Shared.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// One control of a demo application, placed in the application area's own coordinates.
struct TDemoControl
{
    QString Name;
    QString Type;
    QRect Rect;
    QString Text;
    QStringList Files; // server file names the control shows
    bool DataBound = false; // shows a dataset's rows
};

struct TDemoApp
{
    QString Name;
    QList<TDemoControl> Controls;
    QStringList Datasets;
};

QList<TDemoApp> ReadDemo()
{
    QFile file(TSampleServerProcess::demoScenario());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject demo = QJsonDocument::fromJson(file.readAll()).object();
    auto rectOf = [](const QJsonValue &AItem) {
        const QJsonValue p = AItem["properties"];
        return QRect(p["x"].toInt(), p["y"].toInt(), p["w"].toInt(), p["h"].toInt());
    };
    QList<TDemoApp> apps;
    for (const QJsonValue &appValue : demo["apps"].toArray()) {
        TDemoApp app;
        app.Name = appValue["name"].toString();
        QHash<QString, QPoint> forms;
        for (const QJsonValue &form : appValue["layout"]["forms"].toArray())
            forms.insert(form["name"].toString(), rectOf(form).topLeft());
        for (const QJsonValue &item : appValue["layout"]["objects"].toArray()) {
            TDemoControl control;
            control.Name = item["name"].toString();
            control.Type = item["type"].toString();
            control.Rect = rectOf(item).translated(forms.value(item["form"].toString()));
            control.Text = item["properties"]["text"].toString();
            control.DataBound = item["properties"].toObject().contains("dataSource");
            const QString fileName = item["properties"]["fileName"].toString();
            if (!fileName.isEmpty())
                control.Files << fileName;
            for (const QString &image : item["properties"]["images"].toString().split(';'))
                if (!image.trimmed().isEmpty())
                    control.Files << image.trimmed();
            app.Controls << control;
        }
        for (const QJsonValue &dataset : appValue["datasets"].toArray())
            app.Datasets << dataset["name"].toString();
        apps << app;
    }
    return apps;
}

// Where the area's point lands on the screen. The window fills the 1920 x 1000 the desktop
// allows; the list (137 wide) stands left of the area (1783 x 964 above the footer), which
// shows the application box (1920 x 1000 plus a margin of 5) scaled to its width and centred.
const double AreaScale = 1783.0 / 1930.0;
QPoint ToScreen(QPointF AAt)
{
    return QPoint(int(137 + (5 + AAt.x()) * AreaScale),
        int((964 - 1010 * AreaScale) / 2 + (5 + AAt.y()) * AreaScale));
}
QRect ToScreen(const QRect &ARect)
{
    return QRect(ToScreen(ARect.topLeft()), ToScreen(ARect.bottomRight() + QPoint(1, 1)))
        .adjusted(0, 0, -1, -1);
}

// The most frequent colour inside ARect.
QRgb DominantColour(const QImage &AImage, const QRect &ARect)
{
    QHash<QRgb, int> counts;
    for (int y = ARect.top(); y <= ARect.bottom(); ++y)
        for (int x = ARect.left(); x <= ARect.right(); ++x)
            ++counts[AImage.pixel(x, y) & 0xffffff];
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    return best;
}

// Pixels of ARect that differ from ABackground by more than a faint shade.
int DrawnPixels(const QImage &AImage, const QRect &ARect, QRgb ABackground)
{
    const QColor background(ABackground);
    return int(ARect.width()) * ARect.height() - CountNear(AImage, ARect, background, 12);
}

// How well text reads in ARect: the contrast against the area's dominant colour that the
// ninth best pixel reaches, so that a few stray pixels do not count as text.
double TextContrast(const QImage &AImage, const QRect &ARect)
{
    const QColor background(DominantColour(AImage, ARect));
    std::vector<double> ratios;
    ratios.reserve(size_t(ARect.width() * ARect.height()));
    for (int y = ARect.top(); y <= ARect.bottom(); ++y)
        for (int x = ARect.left(); x <= ARect.right(); ++x)
            ratios.push_back(ContrastRatio(AImage.pixelColor(x, y), background));
    if (ratios.size() < 9)
        return 1.0;
    std::nth_element(ratios.begin(), ratios.begin() + 8, ratios.end(), std::greater<>());
    return ratios[8];
}

// The part of a control where its text is drawn, in area coordinates; empty for controls
// that draw no text of their own (pictures, bars, players, the bare menu bar).
QRect TextArea(const TDemoControl &AControl)
{
    static const QStringList silent = {"image", "imageControl", "video", "mediaPlayer", "qrLabel",
        "switch", "progressBar", "menu", "trackBar", "rangeBar", "signature", "form"};
    if (silent.contains(AControl.Type))
        return {};
    const QRect r = AControl.Rect;
    if (AControl.Type == "label" || AControl.Type == "button" || AControl.Type == "textEdit"
        || AControl.Type == "filePicker" || AControl.Type == "directoryPicker")
        return AControl.Text.isEmpty() ? QRect() : r.adjusted(2, 2, -2, -2);
    // A combo box on a dataset shows no row until one is picked.
    if (AControl.Type == "comboBox" && AControl.DataBound)
        return {};
    // The indicator stands left of the text.
    if (AControl.Type == "checkBox" || AControl.Type == "radioButton")
        return r.adjusted(r.height(), 2, -2, -2);
    // The camera's "no camera" text, the pickers' and edits' values, list items, cards,
    // appointments, the document's words: all of them inside the control's frame.
    return r.adjusted(3, 3, -3, -3);
}

// The demo's peer (scripts/peer --background) and the sample server's event record.
class TPeer : public TPeerScript
{
public:
    // The server's event record so far.
    QList<QJsonObject> Records() const
    {
        QList<QJsonObject> records;
        QFile file(Dir() + "/events.jsonl");
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    records << QJsonDocument::fromJson(line).object();
        return records;
    }
    int CountRecords(const std::function<bool(const QJsonObject &)> &AMatches) const
    {
        const QList<QJsonObject> records = Records();
        return int(std::count_if(records.begin(), records.end(), AMatches));
    }
};

const QString AppActive = QStringLiteral("state = 6 Ostrel_State_App_Active");

class DemoE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FPeer.Start()) << FPeer.Error.toStdString();
        ASSERT_TRUE(FXvfb.Start());
        FInput = std::make_unique<TXInput>(FXvfb.DisplayName());
        ASSERT_TRUE(FInput->IsValid()) << "no XTEST on " << FXvfb.DisplayName().toStdString();
        FApps = ReadDemo();
        ASSERT_FALSE(FApps.isEmpty());
        QDir().mkpath(OwnRoot());
        QFile::copy(FPeer.ConfigPath(), OwnRoot() + "ostrel.config");
        QFile config(OwnRoot() + "ostrel.config");
        ASSERT_TRUE(config.open(QIODevice::Append));
        config.write("\n[log]\ndebug=0\nstdlog=1\n");
    }

    void TearDown() override
    {
        StopStation();
        if (HasFailure())
            std::fprintf(stderr, "--- station log ---\n%s\n", qPrintable(StationLog()));
    }

    QString OwnRoot() const { return FRoot.path() + QStringLiteral("/ostrel/"); }

    // Starts the station logged in as the demo user, running AApp in AStyle.
    void StartStation(const QString &AApp, const QString &AStyle)
    {
        QFile ini(OwnRoot() + "ostrel.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral(
            "[session]\nusername=demo\npassword=demo\napplication=%1\n[ui]\nstyle=%2\n")
                      .arg(AApp, AStyle)
                      .toUtf8());
        ini.close();
        FStation = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", FXvfb.DisplayName());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QOR_ROOT", FRoot.path());
        env.insert("LC_ALL", "C.UTF-8");
        FStation->setProcessEnvironment(env);
        FStation->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FStation->setStandardOutputFile(QProcess::nullDevice());
        FStation->start(QStringLiteral(OSTREL_PATH), {});
        ASSERT_TRUE(FStation->waitForStarted(10000));
    }
    void StopStation()
    {
        if (FStation && FStation->state() != QProcess::NotRunning) {
            FStation->terminate();
            if (!FStation->waitForFinished(10000))
                FStation->kill();
            FStation->waitForFinished(5000);
        }
    }

    QString StationLog() const
    {
        QString text;
        const QDir logs(OwnRoot() + "logs");
        for (const QString &name : logs.entryList({"*.log"}, QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    int LogCount(const QString &AText) const { return int(StationLog().count(AText)); }
    // The log lines that tell of a fault: errors, worse, and unregistered types.
    QStringList FaultLines() const
    {
        QStringList faults;
        for (const QString &line : StationLog().split('\n'))
            if (line.contains("not registered") || line.contains("ERROR:") || line.contains("CRIT:")
                || line.contains("ALERT:") || line.contains("EMERG:"))
                faults << line;
        return faults;
    }

    int UiRequests(const QString &AApp) const
    {
        return FPeer.CountRecords([&](const QJsonObject &ARecord) {
            return ARecord["app"].toString() == AApp
                && ARecord["event"]["event"].toString() == "RequestUi.sy";
        });
    }

    // Waits until AApp runs with its datasets asked for, its files in the cache and a screen
    // that no longer changes (outside the moving pictures); returns that screen.
    QImage ShowApp(const TDemoApp &AApp, int AUiRequestsBefore, const QString &AShotName)
    {
        EXPECT_TRUE(WaitFor([&] { return UiRequests(AApp.Name) > AUiRequestsBefore; }, 60000))
            << AApp.Name.toStdString() << " was not asked for";
        for (const QString &dataset : AApp.Datasets)
            EXPECT_TRUE(WaitFor(
                [&] {
                    return FPeer.CountRecords([&](const QJsonObject &ARecord) {
                        return ARecord["app"].toString() == AApp.Name
                            && ARecord["event"]["event"].toString() == "data-request"
                            && ARecord["event"]["datasource"].toString() == dataset;
                    }) > 0;
                },
                60000))
                << dataset.toStdString() << " was not asked for";
        for (const TDemoControl &control : AApp.Controls)
            for (const QString &name : control.Files)
                EXPECT_TRUE(WaitFor([&] { return InCache(AApp.Name, name); }, 60000))
                    << name.toStdString() << " did not reach the cache";
        const QString dir = QStringLiteral(E2E_ARTIFACTS);
        QDir().mkpath(dir);
        const QString path = dir + "/demo-" + AShotName + ".png";
        QImage last;
        QImage shot = Stable(FXvfb.Screenshot(path), AApp);
        for (int attempt = 0; attempt < 40 && shot != last; ++attempt) {
            QTest::qWait(250);
            last = shot;
            shot = Stable(FXvfb.Screenshot(path), AApp);
        }
        EXPECT_EQ(shot, last) << AShotName.toStdString() << " kept changing";
        return FXvfb.Screenshot(path);
    }
    // The screen with the moving pictures blanked, for telling whether the rest still changes.
    static QImage Stable(QImage AShot, const TDemoApp &AApp)
    {
        for (const TDemoControl &control : AApp.Controls)
            if (control.Type == "video" || control.Type == "mediaPlayer" || control.Type == "camera"
                || control.Type == "textEdit" || control.Type == "memo")
                for (int y = ToScreen(control.Rect).top(); y <= ToScreen(control.Rect).bottom();
                     ++y)
                    for (int x = ToScreen(control.Rect).left(); x <= ToScreen(control.Rect).right();
                         ++x)
                        AShot.setPixel(x, y, 0);
        return AShot;
    }
    bool InCache(const QString &AApp, const QString &AServerName) const
    {
        const QString name = AServerName.section(':', 1);
        return QFileInfo::exists(OwnRoot() + "cache/app/" + AApp + "/" + name);
    }

    // The row of the application list that holds AApp (sorted without regard to case).
    QPoint ListRow(const QString &AApp) const
    {
        QStringList names;
        for (const TDemoApp &app : FApps)
            names << app.Name;
        std::sort(names.begin(), names.end(),
            [](const QString &A, const QString &B) { return A.toLower() < B.toLower(); });
        return QPoint(50, 24 + 22 * int(names.indexOf(AApp)));
    }

    const TDemoApp &App(const QString &AName) const
    {
        for (const TDemoApp &app : FApps)
            if (app.Name == AName)
                return app;
        ADD_FAILURE() << "no demo app " << AName.toStdString();
        return FApps.first();
    }

    TPeer FPeer;
    TXvfb FXvfb;
    QTemporaryDir FRoot;
    std::unique_ptr<TXInput> FInput;
    std::unique_ptr<QProcess> FStation;
    QList<TDemoApp> FApps;
};

class DemoStyleTest : public DemoE2ETest, public ::testing::WithParamInterface<const char *>
{ };

TEST_P(DemoStyleTest, EveryApplicationDrawsEveryControlWithReadableText)
{
    const QString style = QString::fromLatin1(GetParam());
    ASSERT_NO_FATAL_FAILURE(StartStation(FApps.first().Name, style));
    for (const TDemoApp &app : FApps) {
        SCOPED_TRACE(app.Name.toStdString());
        const int before = UiRequests(app.Name);
        if (&app != &FApps.first())
            FInput->Click(ListRow(app.Name));
        QString shotName = app.Name + "-" + style;
        shotName.replace(' ', '-');
        const QImage shot = ShowApp(app, before, shotName);
        ASSERT_FALSE(shot.isNull());

        const QRect area = ToScreen(QRect(0, 0, 1920, 1000));
        const QRgb background = DominantColour(shot, area);
        for (const TDemoControl &control : app.Controls) {
            const QRect rect = ToScreen(control.Rect).adjusted(1, 1, -1, -1);
            EXPECT_GT(DrawnPixels(shot, rect, background), 20)
                << control.Name.toStdString() << " (" << control.Type.toStdString()
                << ") shows nothing";
            const QRect text = TextArea(control);
            if (text.isEmpty())
                continue;
            const double contrast = TextContrast(shot, ToScreen(text));
            EXPECT_GE(contrast, 3.0)
                << control.Name.toStdString() << " (" << control.Type.toStdString() << ") reads at "
                << contrast << ":1 on "
                << qPrintable(QColor(DominantColour(shot, ToScreen(text))).name());
        }
    }
    EXPECT_EQ(FaultLines(), QStringList());
}

std::vector<const char *> StyleNames()
{
    std::vector<const char *> names;
    for (const TStyleDefinition &definition : STYLE_DEFINITIONS)
        names.push_back(definition.StyleName);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Styles, DemoStyleTest, ::testing::ValuesIn(StyleNames()),
    [](const ::testing::TestParamInfo<const char *> &AInfo) {
        std::string name = AInfo.param;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    });

} // namespace

namespace {

// The event of the record that matches: its object, and a member of its properties or
// parameters holding AValue (any value when AValue is empty).
std::function<bool(const QJsonObject &)> EventOf(const QString &AApp, const QString &AObject,
    const QString &AMember = {}, const QString &AValue = {})
{
    return [=](const QJsonObject &ARecord) {
        const QJsonObject event = ARecord["event"].toObject();
        if (ARecord["app"].toString() != AApp || event["object"].toString() != AObject)
            return false;
        if (AMember.isEmpty())
            return true;
        for (const char *part : {"properties", "parameters"}) {
            const QJsonValue value = event[part][AMember];
            if (!value.isUndefined()
                && (AValue.isEmpty() || value.toVariant().toString() == AValue))
                return true;
        }
        return false;
    };
}

// Whether a file below AFolder has APart in its path and ends with ASuffix.
bool HasFileBelow(const QString &AFolder, const QString &APart, const QString &ASuffix)
{
    QDirIterator files(AFolder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(APart) && path.endsWith(ASuffix))
            return true;
    }
    return false;
}

} // namespace

TEST_F(DemoE2ETest, ARoundOfUserActionsReachesTheServer)
{
    const auto at = [](double AX, double AY) { return ToScreen(QPointF(AX, AY)); };
    const auto reaches = [this](const std::function<bool(const QJsonObject &)> &AMatches) {
        return WaitFor([&] { return FPeer.CountRecords(AMatches) > 0; }, 60000);
    };
    ASSERT_NO_FATAL_FAILURE(StartStation("customers", "Copper Dark"));
    ShowApp(App("customers"), 0, "round-customers");

    // Type a name: the edit reports its text as it changes.
    FInput->Click(at(1210, 156));
    FInput->Type("Ann");
    EXPECT_TRUE(reaches(EventOf("customers", "name", "text", "Ann")));

    // Export the customer grid as PDF: the station writes it into its documents folder.
    FInput->Click(at(1320, 636));
    EXPECT_TRUE(
        WaitFor([&] { return QFileInfo::exists(OwnRoot() + "documents/customers.pdf"); }, 60000));

    // Sign and press OK: the pad saves the drawing into the cache (it sends nothing).
    FInput->Drag(at(1150, 780), at(1450, 860));
    FInput->Click(at(1627, 938));
    EXPECT_TRUE(WaitFor(
        [&] { return HasFileBelow(OwnRoot() + "cache", "customers/signatures/", ".png"); }, 60000));

    // Refresh: the station asks for the whole interface again and is ready once more.
    const int before = UiRequests("customers");
    FInput->Click(at(1500, 636));
    EXPECT_TRUE(WaitFor([&] { return UiRequests("customers") > before; }, 60000));

    // Orders: pick a weekday, then type into a cell of the grid.
    FInput->Click(ListRow("orders"));
    ShowApp(App("orders"), 0, "round-orders");
    FInput->Click(at(1300, 610));
    EXPECT_TRUE(reaches(EventOf("orders", "weekday")));
    FInput->Click(at(470, 131));
    FInput->Type("Oslo");
    FInput->Key("Return");
    EXPECT_TRUE(reaches(EventOf("orders", "ordersGrid", "value", "Oslo")));

    // Deals: drag the first lead onto the offers.
    FInput->Click(ListRow("deals"));
    ShowApp(App("deals"), 0, "round-deals");
    FInput->Drag(at(226, 128), at(648, 281));
    EXPECT_TRUE(reaches(EventOf("deals", "dealsBoard", "itemCol", "2")));

    // Meetings: double-click the supplier's visit and move it three hours later in its editor,
    // the end first so that the start never passes it; Return presses OK. The editor opens over
    // the meeting, scaled with the area; a click puts the cursor into a time's hours.
    FInput->Click(ListRow("meetings"));
    ShowApp(App("meetings"), 0, "round-meetings");
    FInput->DoubleClick(at(990, 445));
    for (const double y : {482.0, 455.0}) {
        FInput->Click(at(1075, y));
        for (int hour = 0; hour < 3; ++hour)
            FInput->Key("Up");
    }
    FInput->Key("Return");
    EXPECT_TRUE(reaches([](const QJsonObject &ARecord) {
        const QJsonObject event = ARecord["event"].toObject();
        const QJsonObject properties = event["properties"].toObject();
        return ARecord["app"].toString() == "meetings"
            && event["event"].toString() == "planner.onDataChange"
            && properties["itemTitle"].toString() == "Supplier visit"
            && properties["itemStartTime"].toString() == "2024-05-09 14:00:00"
            && properties["itemEndTime"].toString() == "2024-05-09 15:30:00";
    }));

    // Documents: the server's save uploads the letter to the file server.
    FInput->Click(ListRow("documents"));
    ShowApp(App("documents"), 0, "round-documents");
    FInput->Click(at(1000, 680));
    EXPECT_TRUE(reaches(EventOf("documents", "saveLetter")));
    EXPECT_TRUE(
        WaitFor([&] { return HasFileBelow(FPeer.Dir() + "/uploads", "/documents/", "letter.rtf"); },
            60000));

    EXPECT_EQ(FaultLines(), QStringList());
}
