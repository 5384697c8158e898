/*
 * Tests the camera and phone controls from the JSON they read to the events, files and uploads
 * that follow. A camera test loads properties, makes the control visible, delivers a coloured
 * frame, clicks the shutter and compares the recorded events, the saved picture and what the local
 * server received. Uploads run alongside the test, so those tests wait for events before they
 * compare. The phone tests swap the dialog service and read what it was asked to show.
 */
#include "ControlsFixture.h"
#include "FakeCameraBackend.h"
#include "LocalHttpServer.h"
#include "Ostrel.IO.h"
#include "RUX.Controls.h"
#include "RUX.DeviceCtrls.h"
#include "RUX.IO.h"
#include "RUX.Statuses.h"
#include "TempStationRoot.h"
#include "dialogs/DialogService.h"
#include "http/HttpClient.h"

#include <QCameraDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMediaDevices>
#include <QTest>

namespace {

// The name that the fixed clock of MakeCamera gives a shot: 26 December 2026, 18:45:12.
const QString ShotTime = "20261226-184512";

// The "onStatus" events as "id text", in the order they left.
QStringList Statuses(const std::vector<TPostedEvent> &AEvents)
{
    QStringList result;
    for (const TPostedEvent &event : AEvents) {
        // The header has to be exactly this one pair; an event with another header is left out.
        if (PairsText(event.Header) != "event=onStatus")
            continue;
        QString id, text;
        for (const TQorPair &pair : event.Properties) {
            if (pair.Name == "statusID")
                id = pair.Value.toString();
            else if (pair.Name == "statusText")
                text = pair.Value.toString();
        }
        result.append(id + " " + text);
    }
    return result;
}

// The properties of the events bound to AHandler.
QStringList EventsOf(const std::vector<TPostedEvent> &AEvents, const QString &AHandler)
{
    QStringList result;
    for (const TPostedEvent &event : AEvents) {
        // The event ID is the script bound in CameraEvents, such as upload.py, whose entry then
        // reads "uploadTo=/photos/,fileName=pic.png".
        if (event.EventID == AHandler)
            result.append(PairsText(event.Properties));
    }
    return result;
}

// Records the message of a message box or the caption of an input query instead of opening it. The
// close callbacks are not called, and the list belongs to the test and must outlive the service.
class TRecordingDialogs : public IDialogService
{
public:
    explicit TRecordingDialogs(QStringList &AShown)
        : FShown(AShown)
    { }
    void ShowMessage(const QString &AMessage) override { FShown.append(AMessage); }
    void MessageDialog(const QString &AMessage, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn,
        const TCloseDialogProc &) override
    {
        FShown.append(AMessage);
    }
    void InputQuery(
        const QString &ACaption, const QString &, const QString &, const TInputCloseProc &) override
    {
        FShown.append(ACaption);
    }

private:
    QStringList &FShown;
};

// A fragment without outer braces: the tests place it before "properties" inside one item object.
const char *const CameraEvents
    = R"("events":{"onStatus":"status.py","onCapture":"capture.py","onUpload":"upload.py"})";

} // namespace

// A camera on the fake device in a station root whose file server is the local HTTP server,
// bound to the user ann and the application crm.
class CameraTest : public ControlsTest, protected TTempStationRoot
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The previous factory is kept for TearDown. Every backend made here works on the
        // fixture's one Camera, through which a test sets up the device and reads its state.
        FPreviousFactory = SetCameraBackendFactory(
            [this] { return std::make_unique<TFakeCameraBackend>(Camera); });
        SetRuxExceptionHandler([this](const std::exception &E) { Handled.append(E.what()); });
        Server.SetUploadKey("k3y");
        // The upload key here has to match the one given to the server above, and the address is
        // the server's own.
        WriteFile(
            "ostrel.config", "[server]\nfiles=" + Server.Url("up/").toUtf8() + "\nuploadkey=k3y\n");
        InitHttp();
        InitRuxIO();
        InitOstrelIO();
        RUX_IO->BindTo("ann", "crm");
        RUX_USER_NAME.Set("ann");
        RUX_APP_NAME.Set("crm");
        KOV_UPLOADER = std::make_unique<TKovUploader>();
    }
    void TearDown() override
    {
        // The control goes first, while the uploader and the IO layers still exist. Those, the
        // handler and the factory then follow in the reverse order of SetUp.
        Cam.reset();
        KOV_UPLOADER.reset();
        DoneOstrelIO();
        DoneRuxIO();
        SetRuxExceptionHandler(nullptr);
        SetCameraBackendFactory(std::move(FPreviousFactory));
        ControlsTest::TearDown();
    }

    // The camera, started by an update, with a red frame in its preview.
    void MakeCamera(const QString &AProperties = QString())
    {
        Cam = Make<TRuxCamera>("cam1");
        // With a fixed clock two shots of one test fall in the same second, which forces the
        // second one to find another name.
        Cam->SetClock([] { return QDateTime(QDate(2026, 12, 26), QTime(18, 45, 12)); });
        Load(*Cam, QString("{%1,\"properties\":{%2}}").arg(CameraEvents, AProperties));
    }
    void StartCamera()
    {
        // Applied as an update and not loaded, because only an update reports the status that the
        // tests compare.
        Apply(*Cam, R"({"properties":{"visible":true}})");
        Camera.Deliver(Qt::red);
    }
    void Shoot() { QTest::mouseClick(&Cam->View().Shutter(), Qt::LeftButton); }
    // The local copy of a file of the private file space.
    static QString PrivateFile(const QString &AName) { return RUX_IO->PathOf(AName); }
    QColor ColourOf(const QString &APath) const
    {
        // A missing or unreadable file gives an invalid colour, which equals none of the expected
        // ones. Otherwise the centre pixel stands for the whole frame, as each frame has a single
        // colour.
        const QImage image(APath, "PNG");
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }
    bool WaitForEvent(const QString &AHandler)
    {
        // Waiting this way keeps the event loop running, so queued results of the upload can still
        // be delivered.
        return QTest::qWaitFor([&] { return !EventsOf(IO.Events(), AHandler).isEmpty(); }, 30000);
    }

    TFakeCamera Camera;
    TLocalHttpServer Server;
    std::unique_ptr<TRuxCamera> Cam;
    QStringList Handled;
    TNyvCameraBackendFactory FPreviousFactory;
};

TEST(CameraNamesTest, UploadFoldersAndQualitiesAreReadAsTheServerWritesThem)
{
    // A slash is added only at an end that lacks one: "photos" becomes "/photos/", while "/a/b/"
    // stays as it is. An empty folder stays empty and does not turn into "/".
    const struct
    {
        const char *Text;
        const char *Root;
    } roots[] = {{"", ""}, {"photos", "/photos/"}, {"/photos", "/photos/"}, {"photos/", "/photos/"},
        {"/a/b/", "/a/b/"}};
    for (const auto &row : roots)
        EXPECT_EQ(NormalizeUploadRoot(row.Text), row.Root) << row.Text;

    EXPECT_EQ(HRuxPictureQuality::FromString("HIGH"), TRuxPictureQuality::High);
    EXPECT_EQ(HRuxPictureQuality::FromString("low"), TRuxPictureQuality::Low);
    EXPECT_EQ(HRuxPictureQuality::FromString("Medium"), TRuxPictureQuality::Medium);
    try {
        HRuxPictureQuality::FromString("best");
        FAIL() << "nothing raised";
    } catch (const EConvertError &E) {
        EXPECT_EQ(E.Message(), "Invalid TRuxPictureQuality value: best.");
    }
}

TEST(CameraNamesTest, UploadPercentagesAreRoundedAndAnEmptyUploadReadsZero)
{
    // Rounded to the nearest whole percent: 1 of 3 is 33.3 and gives 33, 2 of 3 is 66.7 and gives
    // 67. A total of zero needs its own answer, as it cannot be divided by.
    const struct
    {
        const char *Name;
        int64_t Total;
        int64_t Done;
        int32_t Percent;
    } rows[] = {{"a quarter", 2048, 512, 25}, {"a third rounds down", 3, 1, 33},
        {"two thirds round up", 3, 2, 67}, {"all", 2048, 2048, 100},
        {"nothing of nothing", 0, 0, 0}};
    for (const auto &row : rows)
        EXPECT_EQ(UploadPercent(row.Total, row.Done), row.Percent) << row.Name;
}

TEST_F(CameraTest, VisibleStartsAndStopsTheCameraAndOnlyUpdatesReportIt)
{
    Cam = Make<TRuxCamera>("cam1");
    Load(*Cam, QString("{%1,\"properties\":{\"visible\":true}}").arg(CameraEvents));
    EXPECT_TRUE(Camera.Active);
    // isVisibleTo asks whether the bar would show if the view did, so the answer does not depend
    // on the container, which is not shown here.
    EXPECT_TRUE(Cam->View().ShutterBar().isVisibleTo(&Cam->View()));
    EXPECT_TRUE(IO.Events().empty());

    Camera.Deliver(Qt::red);
    Apply(*Cam, R"({"properties":{"visible":false}})");
    EXPECT_FALSE(Camera.Active);
    EXPECT_TRUE(Cam->View().CurrentPicture().isNull());
    EXPECT_FALSE(Cam->View().ShutterBar().isVisibleTo(&Cam->View()));
    Apply(*Cam, R"({"properties":{"visible":true}})");
    EXPECT_TRUE(Camera.Active);
    // The property takes text as well as a boolean: "disabled" stops the running camera as false
    // does and adds the third status.
    Apply(*Cam, R"({"properties":{"visible":"disabled"}})");
    EXPECT_FALSE(Camera.Active);
    EXPECT_EQ(Statuses(IO.Events()), QStringList({"1 inactive", "2 active", "1 inactive"}));
}

TEST_F(CameraTest, ACameraThatDoesNotBecomeActiveReportsInactiveAndSavesNoShot)
{
    // Both rows end inactive, but only the first shows the "no camera" text, because in the second
    // a device exists and merely fails to start.
    const struct
    {
        const char *Name;
        bool Available;
        bool StartFails;
    } rows[] = {{"no camera", false, false}, {"a failed start", true, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        Camera.Available = row.Available;
        Camera.StartFails = row.StartFails;
        IO.Clear();
        Handled.clear();
        MakeCamera();
        EXPECT_EQ(Cam->View().NoCameraText().isVisibleTo(&Cam->View()), !row.Available);
        StartCamera();
        EXPECT_EQ(Statuses(IO.Events()), QStringList({"1 inactive"}));
        // The log is not emptied between the rows, so in the second row the count still includes
        // the warnings of the first.
        EXPECT_TRUE(Warnings().filter("did not become active").size() >= 1);
        Shoot();
        EXPECT_EQ(Handled, QStringList({"The camera is not active"}));
        EXPECT_TRUE(EventsOf(IO.Events(), "capture.py").isEmpty());
        // The folder for shots does not even exist, so the refusal comes before anything is
        // written.
        EXPECT_FALSE(QDir(PrivateFile("photo")).exists());
    }
}

TEST_F(CameraTest, ShotsWithoutAFileNameAreNamedByTheirTimeAndNeverOverwriteEachOther)
{
    MakeCamera();
    StartCamera();
    IO.Clear();
    Shoot();
    Camera.Deliver(Qt::blue);
    Shoot();
    EXPECT_TRUE(Handled.isEmpty()) << Handled.join('\n').toStdString();
    // Each shot reports "inactive" first, although the camera keeps running.
    EXPECT_EQ(Statuses(IO.Events()), QStringList({"1 inactive", "1 inactive"}));
    EXPECT_TRUE(Camera.Active);
    // Both shots fall in the same second, so the second gets "-1" before its extension. The events
    // write the path with a backslash, while the local copy is looked up with a slash.
    EXPECT_EQ(EventsOf(IO.Events(), "capture.py"),
        QStringList(
            {"fileName=photo\\" + ShotTime + ".png", "fileName=photo\\" + ShotTime + "-1.png"}));
    EXPECT_EQ(ColourOf(PrivateFile("photo/" + ShotTime + ".png")), QColor(Qt::red));
    EXPECT_EQ(ColourOf(PrivateFile("photo/" + ShotTime + "-1.png")), QColor(Qt::blue));
    // No uploadTo was given, so the pictures stay local.
    EXPECT_TRUE(Server.Uploads().empty());
}

TEST_F(CameraTest, AFixedNameIsSavedInTheUploadFolderAndUploadedWithItsStatuses)
{
    MakeCamera(R"("fileName":"pic.png","uploadTo":"photos")");
    EXPECT_EQ(Cam->get_uploadTo(), "/photos/");
    StartCamera();
    IO.Clear();
    // Holding the server's answer keeps the upload running while its state is read below;
    // otherwise it could be over before the first check.
    Server.HoldUploads(true);
    Shoot();
    ASSERT_TRUE(Server.WaitForRequests(1));
    // While the upload runs the status thread reads its progress.
    EXPECT_TRUE(Cam->Uploading());
    int32_t code = 0, progress = -1;
    QString text;
    ASSERT_TRUE(Cam->GetStatus(STATUS_UPLOADING, code, text, progress));
    EXPECT_EQ(code, STATUS_UPLOADING);
    // The percentage depends on the moment of the call, so the text is compared with the progress
    // from the same call and not with a fixed number.
    EXPECT_EQ(text, QString("uploading %1%").arg(progress));
    Server.HoldUploads(false);
    ASSERT_TRUE(WaitForEvent("upload.py"));
    // The upload event and the last status are awaited separately, so the comparison does not rely
    // on which of them arrives first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Statuses(IO.Events()).size() == 3; }, 30000));

    EXPECT_FALSE(Cam->Uploading());
    EXPECT_EQ(Statuses(IO.Events()), QStringList({"1 inactive", "6 upload", "8 uploaded"}));
    EXPECT_EQ(
        EventsOf(IO.Events(), "upload.py"), QStringList({"uploadTo=/photos/,fileName=pic.png"}));
    EXPECT_TRUE(EventsOf(IO.Events(), "capture.py").isEmpty());
    // The running phase appears as a host operation that begins and ends, while the posted
    // statuses go from 6 straight to 8.
    EXPECT_EQ(Host.Operations, QStringList({"begin 7", "end 7"}));
    const auto uploads = Server.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].Value("folder"), "/photos/");
    EXPECT_EQ(ColourOf(PrivateFile("photos/pic.png")), QColor(Qt::red));

    // The next shot overwrites the same file.
    Camera.Deliver(Qt::green);
    Shoot();
    // Waits for the server's count, since the event list was not cleared and still holds the
    // entries of the first shot.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Server.Uploads().size() == 2; }, 30000));
    EXPECT_EQ(ColourOf(PrivateFile("photos/pic.png")), QColor(Qt::green));
}

TEST_F(CameraTest, AFailedUploadIsReportedAsStatusOnlyAndNoUploadEventLeaves)
{
    MakeCamera(R"("fileName":"pic.png","uploadTo":"/photos/")");
    StartCamera();
    IO.Clear();
    Server.SetUploadStatus(500);
    Shoot();
    // Three statuses again mark the end: after the same 1 and 6, a failure puts 105 in the place
    // of 8.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Statuses(IO.Events()).size() == 3; }, 30000));
    EXPECT_EQ(Statuses(IO.Events()), QStringList({"1 inactive", "6 upload", "105 upload failed"}));
    EXPECT_TRUE(EventsOf(IO.Events(), "upload.py").isEmpty());
}

TEST_F(CameraTest, QualityPicksTheDevicesResolutionAndAnUnknownNameEndsTheItem)
{
    MakeCamera(R"("quality":"HIGH")");
    EXPECT_EQ(Cam->get_quality(), TRuxPictureQuality::High);
    EXPECT_EQ(Camera.Resolution, QSize(1280, 720));
    Apply(*Cam, R"({"properties":{"quality":"low"}})");
    EXPECT_EQ(Camera.Resolution, QSize(320, 240));
    try {
        // The exception leaves the update before uploadTo is taken over, so the folder stays empty
        // and the quality stays at the low set before.
        Apply(*Cam, R"({"properties":{"quality":"best","uploadTo":"photos"}})");
        FAIL() << "nothing raised";
    } catch (const EConvertError &E) {
        EXPECT_EQ(E.Message(), "Invalid TRuxPictureQuality value: best.");
    }
    EXPECT_EQ(Cam->get_quality(), TRuxPictureQuality::Low);
    EXPECT_TRUE(Cam->get_uploadTo().isEmpty());
}

TEST_F(CameraTest, QualityIsKeptWithoutACamera)
{
    Camera.Available = false;
    MakeCamera(R"("quality":"high")");
    EXPECT_EQ(Cam->get_quality(), TRuxPictureQuality::High);
    // The property is remembered, but no resolution was passed on to the device, so the size is
    // still the invalid default.
    EXPECT_FALSE(Camera.Resolution.isValid());
}

// Runs the phone control with the recording dialog service, so its boxes can be counted without
// opening a window.
class PhoneTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        FPrevious = SetDialogService(std::make_unique<TRecordingDialogs>(Shown));
        Phone = Make<TRuxPhone>("phone1");
    }
    void TearDown() override
    {
        Phone.reset();
        SetDialogService(std::move(FPrevious));
        ControlsTest::TearDown();
    }
    // What the boxes posted so far showed.
    QStringList ShownNow()
    {
        // Boxes are posted and not shown at once, so pending events are delivered before the list
        // is read. The list keeps growing until a test clears it.
        QCoreApplication::sendPostedEvents();
        return Shown;
    }

    QStringList Shown;
    std::unique_ptr<IDialogService> FPrevious;
    std::unique_ptr<TRuxPhone> Phone;
};

TEST_F(PhoneTest, CommandsRunAgainWhenRepeatedAndOnlyHangingUpShowsItsBox)
{
    const QString box = "Hangup command is not implemented yet.";
    const struct
    {
        const char *Command;
        // Counts both applications of the same item: 2 means the repeated command ran again
        // although its value had not changed.
        int Boxes;
    } rows[] = {{"HANGUP", 2}, {"hangup", 2}, {"dial", 0}, {"sms", 0}, {"call", 0}};
    for (const auto &row : rows) {
        Shown.clear();
        const QString item = QString(R"({"properties":{"_cmd":"%1"}})").arg(row.Command);
        Apply(*Phone, item);
        Apply(*Phone, item);
        // The command reads back as it was written, although hanging up works in either case.
        EXPECT_EQ(Phone->get_cmd(), row.Command);
        EXPECT_EQ(ShownNow(), QStringList(row.Boxes, box)) << row.Command;
    }
}

TEST_F(PhoneTest, TheButtonShowsItsTextKeepsTheMessageAndAClickSendsNothing)
{
    Apply(*Phone,
        R"({"events":{"onStatus":"status.py","onClick":"click.py"},"properties":{"text":"Call us","message":"hello"}})");
    EXPECT_EQ(Phone->View().text(), "Call us");
    EXPECT_EQ(Phone->get_message(), "hello");
    EXPECT_EQ(TextColorOf(Phone->View().palette()), 0xFFFFFFFF);
    // On a dark face, so that the white text reads on light styles too.
    qApp->setStyleSheet("QPushButton { background-color: #e4e4e4; }");
    Phone->View().resize(160, 40);
    const QImage face = Phone->View().grab().toImage();
    // The sheet applies to the whole application, so it is removed as soon as the picture is
    // taken.
    qApp->setStyleSheet({});
    // Relative luminance as WCAG defines it: each channel is made linear and then weighted. The
    // weights add up to 1, so white gives 1 and black 0.
    const auto luminance = [](QColor AColour) {
        const auto linear = [](double C) {
            return C <= 0.04045 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(AColour.redF()) + 0.7152 * linear(AColour.greenF())
            + 0.0722 * linear(AColour.blueF());
    };
    // The contrast of white text on the face must reach 3, which allows the face a luminance of at
    // most 0.30. The sheet's light grey has about 0.78 and would give only 1.27, so the button
    // must keep its own darker face. The pixel lies near the left edge at half height, away from
    // the centre of the button.
    EXPECT_GE(1.05 / (luminance(face.pixelColor(8, 20)) + 0.05), 3.0);
    EXPECT_EQ(Phone->PhoneDialerService(), nullptr);
    QTest::mouseClick(&Phone->View(), Qt::LeftButton);
    // onClick is bound above, so the empty list shows that the control does not pass the click on,
    // not that a binding was missing.
    EXPECT_TRUE(IO.Events().empty());
    EXPECT_TRUE(ShownNow().isEmpty());

    int32_t code = 0, progress = -1;
    QString text;
    EXPECT_TRUE(Phone->GetStatus(STATUS_PHONE_DIALING, code, text, progress));
    EXPECT_EQ(text, "dialing");
    // A status that is not one of the phone's own is answered with false.
    EXPECT_FALSE(Phone->GetStatus(STATUS_UPLOADING, code, text, progress));

    Phone->Exec("HangUp");
    Phone->Exec("blink");
    // The list follows the order of showing and not of the calls: the box for blink, which ran
    // second, comes before the hangup box.
    EXPECT_EQ(ShownNow(),
        QStringList(
            {"Unknown command: TRuxPhone.blink()", "Hangup command is not implemented yet."}));
}

// Does not install the fake backend, so the camera widget meets the devices of the machine itself.
class CameraDeviceTest : public ControlsTest
{ };

TEST_F(CameraDeviceTest, WithoutACameraTheDevicesWidgetSaysSoAndNeverBecomesActive)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    TNyvCamera camera;
    EXPECT_FALSE(camera.HasCamera());
    // isHidden and not isVisible, because the widget is not shown here and isVisible would be
    // false whatever the text's own state.
    EXPECT_FALSE(camera.NoCameraText().isHidden());
    EXPECT_EQ(camera.NoCameraText().text(), "no camera");
    // Starting without a device does not raise and leaves the camera inactive; taking a shot does
    // raise.
    camera.Start();
    EXPECT_FALSE(camera.GetActive());
    EXPECT_THROW(camera.TakeShot(), Exception);
    camera.SetPictureQuality(TNyvPictureQuality::High);
    EXPECT_EQ(camera.GetPictureQuality(), TNyvPictureQuality::High);
}

TEST_F(CameraTest, TheDemosDeviceItemsBuildAndReadAsTheyAreWritten)
{
    Camera.Available = false;
    RegisterAllControls();
    QFile file(QStringLiteral(SAMPLE_SERVER_DEMO));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject devices;
    for (const QJsonValue &app : QJsonDocument::fromJson(file.readAll())["apps"].toArray()) {
        if (app["name"].toString() == "media")
            devices = app.toObject();
    }
    QStringList built;
    // The controls are freed when the test body ends, before TearDown frees the form that is their
    // parent.
    std::vector<std::unique_ptr<TRuxControl>> controls;
    for (const QJsonValue &item : devices["layout"].toObject()["objects"].toArray()) {
        const QString type = item["type"].toString();
        if (type != "camera" && type != "phoneCall")
            continue;
        CRuxControl found = nullptr;
        ASSERT_TRUE(FindRegisteredControl(type, found)) << type.toStdString();
        controls.push_back(found->Create(&Host, item["name"].toString(), Form.get()));
        // The item is turned back into text because Load takes JSON text, so the control reads the
        // properties just as the demo gives them.
        Load(*controls.back(),
            QString::fromUtf8(QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact)));
        built << type;
    }
    // One of each in this order, which is what makes controls[0] below the camera.
    EXPECT_EQ(built, QStringList({"camera", "phoneCall"}));
    auto *camera = dynamic_cast<TRuxCamera *>(controls[0].get());
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->View().NoCameraText().isHidden());
    EXPECT_TRUE(Handled.isEmpty());
}
