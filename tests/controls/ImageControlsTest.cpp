// The image controls and image buttons with a real cache folder and a local file server: files
// shown at once when cached, fetched and shown on arrival otherwise, the image control's index,
// the image button's recoloured icon and its click.
#include "CachedResourcesFixture.h"
#include "RUX.Controls.h"
#include "RUX.IO.h"
#include "RUX.ImgCtrls.h"
#include "RUX.MediaCtrls.h"
#include "http/HttpClient.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The picture is one flat opaque colour, so a single sampled pixel tells which file a control
// shows, even after scaling. QBuffer writes straight into data.
QByteArray Png(QColor AColor)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(AColor);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The rect has no fill, which SVG draws black, so any other colour at the centre comes from
// recolouring.
const QByteArray SquareSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
                             "viewBox=\"0 0 16 16\"><rect width=\"16\" height=\"16\"/></svg>";

// Samples the middle because a picture may leave margins at the edges: a 100 x 50 view is read at
// (50, 25). The image must not be empty, since QImage::pixel gives no defined result outside its
// bounds.
QRgb Centre(const QImage &AImage)
{
    return AImage.pixel(AImage.width() / 2, AImage.height() / 2);
}

class ImageControlsTest : public CachedResourcesTest
{
protected:
    // Gives the place where "app:logo.png" is expected on disk: cache/app/demo/logo.png under
    // Root. Serve uses the same app/demo prefix, so one short name reaches both the cached and the
    // served file.
    QString CachePath(const QString &AName) const
    {
        return Root.path() + "/cache/app/demo/" + AName;
    }
    // Puts a file in the cache behind the controls' backs, replacing an older one. The folder is
    // made first because no download may have created it yet. The file is closed on return, so its
    // bytes are on disk before a control looks. A failed ASSERT leaves only this helper, not the
    // calling test.
    void Cache(const QString &AName, const QByteArray &AData)
    {
        QDir().mkpath(QFileInfo(CachePath(AName)).absolutePath());
        QFile file(CachePath(AName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AData);
    }
    void Serve(const QString &AName, const QByteArray &AData)
    {
        Server.SetFile("app/demo/" + AName, AData);
    }
    // Waits up to 20 seconds for the count of running loaders to reach zero, then handles events
    // once more so that work still queued for this thread is done before the caller checks. False
    // means that a loader was still running at the end.
    bool WaitForLoaders()
    {
        const bool ended = QTest::qWaitFor([] { return RunningResourceLoaders() == 0; }, 20000);
        QCoreApplication::processEvents();
        return ended;
    }
    static QRgb Shown(const TRuxImageBase &AControl) { return Centre(AControl.View().Snapshot()); }
    // Writes each posted event as "event/object [header] {properties}". An empty text therefore
    // proves that nothing was posted, and a single entry that nothing else was. Reading does not
    // clear the list.
    QString EventsText() const
    {
        QStringList parts;
        for (const TPostedEvent &e : IO.Events())
            parts.append(
                QString("%1/%2 [%3] {%4}")
                    .arg(e.EventID, e.ObjectID, PairsText(e.Header), PairsText(e.Properties)));
        return parts.join("; ");
    }
};

// A fully transparent pixel. The test pictures are opaque, with alpha 255, so none of them can be
// mistaken for it.
const QRgb Nothing = 0;

} // namespace

TEST_F(ImageControlsTest, ImageShowsACachedFileAtOnceWithoutAsking)
{
    // Nothing is served under this name, so red can only come from the cached copy.
    Cache("logo.png", Png(Qt::red));
    auto image = Make<TRuxImage>("image1");
    Apply(*image, R"({"properties":{"w":100,"h":50,"fileName":"app:logo.png"}})");

    EXPECT_EQ(image->FilePath(), CachePath("logo.png"));
    // Checked right after Apply with no wait, so the picture has to be loaded within that call.
    EXPECT_EQ(Shown(*image), QColor(Qt::red).rgba());
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(ImageControlsTest, ImageFetchesAMissingFileAndShowsItOnArrival)
{
    Serve("logo.png", Png(Qt::green));
    auto image = Make<TRuxImage>("image1");
    Apply(*image, R"({"properties":{"w":100,"h":50,"fileName":"app:logo.png"}})");
    EXPECT_EQ(Shown(*image), Nothing);

    // Waits for the picture itself and not for the loaders, because its arrival on screen is what
    // counts here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(*image) != Nothing; }, 20000));
    EXPECT_EQ(Shown(*image), QColor(Qt::green).rgba());
    // An ASSERT, since the next line reads element 0.
    ASSERT_EQ(Server.Requests().size(), 1u);
    EXPECT_EQ(Server.Requests()[0].Path, "/app/demo/logo.png");
}

TEST_F(ImageControlsTest, ImageInALayoutWaitsForActivation)
{
    Cache("logo.png", Png(Qt::red));
    auto image = Make<TRuxImage>("image1");
    // Load sets the properties but, unlike Apply in the tests above, leaves the picture out even
    // though the file is already cached. Activate then shows it.
    Load(*image, R"({"properties":{"w":100,"h":50,"fileName":"app:logo.png"}})");
    EXPECT_EQ(Shown(*image), Nothing);
    image->Activate();
    EXPECT_EQ(Shown(*image), QColor(Qt::red).rgba());
}

TEST_F(ImageControlsTest, ImageWithAnEmptyOrInvalidNameIsClearedAndAsksNothing)
{
    Cache("logo.png", Png(Qt::red));
    auto image = Make<TRuxImage>("image1");
    Apply(*image, R"({"properties":{"w":100,"h":50,"fileName":"app:logo.png"}})");
    // The C++ literal leaves doubled backslashes, which the JSON parser reduces to c:\temp\x.png.
    // The name is pasted into the JSON unescaped, so it has to be valid JSON text already.
    for (const char *name : {"", "c:\\\\temp\\\\x.png"}) {
        // Brings the red picture back in each round. Otherwise the second name would be tried on
        // an image that the first had already cleared, and the check would prove nothing.
        Apply(*image, R"({"properties":{"fileName":"app:logo.png"}})");
        ASSERT_EQ(Shown(*image), QColor(Qt::red).rgba());
        Apply(*image, QString(R"({"properties":{"fileName":"%1"}})").arg(name));
        EXPECT_TRUE(image->FilePath().isEmpty()) << name;
        EXPECT_EQ(Shown(*image), Nothing) << name;
    }
    EXPECT_EQ(RunningResourceLoaders(), 0);
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(ImageControlsTest, ImageControlRequestsEveryMissingEntryAndShowsOnlyItsIndex)
{
    Serve("a.png", Png(Qt::red));
    Serve("b.png", Png(Qt::green));
    Serve("c.png", Png(Qt::blue));
    auto images = Make<TRuxImageControl>("images1");
    // The list is split at semicolons, trimmed, and freed of blank entries before the index is
    // applied. Index 1 is thus app:b.png, the green one, and not the blank between the first two
    // names.
    Apply(*images,
        R"({"properties":{"w":100,"h":50,"images":" app:a.png; ;app:b.png;app:c.png ",)"
        R"("imageIndex":1}})");

    EXPECT_EQ(images->Images(), QStringList({"app:a.png", "app:b.png", "app:c.png"}));
    ASSERT_TRUE(WaitForLoaders());
    // All three files are fetched although only one is shown, so a later change of index finds its
    // file in the cache.
    EXPECT_EQ(Server.Requests().size(), 3u);
    EXPECT_EQ(images->ImageIndex(), 1);
    EXPECT_EQ(Shown(*images), QColor(Qt::green).rgba());

    // Blue shows without a wait, and the request count below stays at 3: c.png is read from the
    // cache.
    Apply(*images, R"({"properties":{"imageIndex":2}})");
    EXPECT_EQ(Shown(*images), QColor(Qt::blue).rgba());

    // The same index reloads nothing; an index outside the list keeps the picture.
    Cache("c.png", Png(Qt::yellow));
    // The yellow copy now on disk would show if setting index 2 again read the file once more.
    Apply(*images, R"({"properties":{"imageIndex":2}})");
    EXPECT_EQ(Shown(*images), QColor(Qt::blue).rgba());
    Apply(*images, R"({"properties":{"imageIndex":9}})");
    // The index is stored as given, even outside 0 to 2; only the picture ignores it.
    EXPECT_EQ(images->ImageIndex(), 9);
    EXPECT_EQ(Shown(*images), QColor(Qt::blue).rgba());
    EXPECT_EQ(Server.Requests().size(), 3u);
}

TEST_F(ImageControlsTest, ImageControlFreedBeforeItsFilesArriveIsNotCalled)
{
    TLocalHttpServer::Response slow;
    slow.Body = Png(Qt::red);
    // Small pieces with a pause between them keep the transfer going long enough for the control
    // to be freed in the middle of it.
    slow.ChunkSize = 16;
    slow.ChunkDelayMs = 10;
    Server.SetResponse("app/demo/a.png", slow);
    auto images = Make<TRuxImageControl>("images1");
    Apply(*images, R"({"properties":{"images":"app:a.png"}})");
    // The request must have reached the server before the control goes. Otherwise the test could
    // free it before any loading had begun.
    ASSERT_TRUE(Server.WaitForRequests(1));
    images.reset();

    ASSERT_TRUE(WaitForLoaders());
    // The download outlives the control that asked for it and still fills the cache.
    EXPECT_TRUE(QFileInfo(CachePath("a.png")).isFile());
    EXPECT_TRUE(Warnings().isEmpty()) << Warnings().join("\n").toStdString();
}

TEST_F(ImageControlsTest, ImageClickIsSentOnlyWhenBound)
{
    // The view is clicked as a user would click it, so its container is on screen first.
    Container->show();
    Cache("logo.png", Png(Qt::red));
    auto image = Make<TRuxImage>("image1");
    Apply(*image, R"({"properties":{"w":100,"h":50,"fileName":"app:logo.png"}})");
    QTest::mouseClick(&image->View(), Qt::LeftButton);
    EXPECT_EQ(EventsText(), "");

    // Only the binding is added; size and picture stay from the first Apply. The single event
    // expected below also shows that the earlier click was not saved up and sent later.
    Apply(*image, R"({"events":{"onClick":"clicked.py"}})");
    QTest::mouseClick(&image->View(), Qt::LeftButton);
    EXPECT_EQ(EventsText(), "clicked.py/image1 [event=onClick] {}");
}

TEST_F(ImageControlsTest, ImageButtonDrawsItsSvgInItsTextColourAndSwitchesToAPng)
{
    Serve("icon.SVG", SquareSvg);
    Cache("photo.png", Png(Qt::red));
    auto button = Make<TRuxImageButton>("button1");
    // fontColor is written as red, green, blue, alpha, so #0000FFFF is opaque blue. The value of
    // color is no colour at all, and the last check of this test expects no warning about it. The
    // upper-case extension must still be taken as SVG.
    Apply(*button,
        R"({"properties":{"w":120,"h":40,"text":"Go","textAlign":"right",)"
        R"("fontColor":"#0000FFFF","color":"no colour","fileName":"app:icon.SVG"}})");
    EXPECT_EQ(button->get_text(), "Go");
    EXPECT_EQ(button->FileName(), "app:icon.SVG");
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->View().ImageShown(); }, 20000));
    EXPECT_EQ(Centre(button->View().IconImage()), QColor(Qt::blue).rgba());

    // A new text colour alone redraws the icon at once, without naming the file again.
    Apply(*button, R"({"properties":{"fontColor":"#00FF00FF"}})");
    EXPECT_EQ(Centre(button->View().IconImage()), QColor(Qt::green).rgba());

    Apply(*button, R"({"properties":{"fileName":"app:photo.png"}})");
    EXPECT_EQ(Centre(button->View().IconImage()), QColor(Qt::red).rgba());
    // A PNG has no fill to replace, so it keeps its own red whatever the text colour.
    Apply(*button, R"({"properties":{"fontColor":"#FFFF00FF"}})");
    EXPECT_EQ(Centre(button->View().IconImage()), QColor(Qt::red).rgba());

    Apply(*button, R"({"properties":{"fileName":""}})");
    EXPECT_FALSE(button->View().ImageShown());
    EXPECT_TRUE(Warnings().isEmpty()) << Warnings().join("\n").toStdString();
}

TEST_F(ImageControlsTest, ImageButtonClickIsSentOnlyWhenBound)
{
    Container->show();
    // No file is named, so the click has to work on a button without a picture.
    auto button = Make<TRuxButtonImage>("button1");
    Apply(*button, R"({"properties":{"w":120,"h":40}})");
    QTest::mouseClick(&button->View(), Qt::LeftButton);
    EXPECT_EQ(EventsText(), "");

    Apply(*button, R"({"events":{"onClick":"go.py"}})");
    QTest::mouseClick(&button->View(), Qt::LeftButton);
    EXPECT_EQ(EventsText(), "go.py/button1 [event=onClick] {}");
}

TEST_F(ImageControlsTest, ImageButtonWithANameWithoutLocalPathAsksNothing)
{
    auto button = Make<TRuxImageButton>("button1");
    // A raw literal, so the JSON parser sees the doubled backslashes as written and yields
    // c:\temp\x.svg.
    Apply(*button, R"({"properties":{"fileName":"c:\\temp\\x.svg"}})");
    EXPECT_EQ(RunningResourceLoaders(), 0);
    EXPECT_FALSE(button->View().ImageShown());
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_TRUE(Warnings().isEmpty()) << Warnings().join("\n").toStdString();
}

TEST_F(ImageControlsTest, AnArrivedFileThatCannotBeShownIsReported)
{
    // The transfer itself succeeds; the failure comes only when the bytes are read as a picture.
    Serve("broken.png", "not a picture");
    auto image = Make<TRuxImage>("image1");
    Apply(*image, R"({"properties":{"fileName":"app:broken.png"}})");
    ASSERT_TRUE(WaitForLoaders());
    EXPECT_EQ(Shown(*image), Nothing);
    EXPECT_EQ(Log->Lines().filter("Unknown image format").size(), 1)
        << Log->Lines().join("\n").toStdString();
    // Not kept: the next request fetches it again instead of failing on it for good.
    EXPECT_FALSE(QFile::exists(CachePath("broken.png")));
}

TEST_F(ImageControlsTest, AnUnusableCachedCopyIsFetchedAgainOnceAndEndsNothing)
{
    // Three ways for a cached copy to be bad. The first 40 bytes of a PNG hold its signature and
    // header but no complete pixel data, so that copy looks like a picture at first.
    const QList<std::pair<const char *, QByteArray>> copies = {
        {"empty", QByteArray()},
        {"cut short", Png(Qt::red).left(40)},
        {"not a picture", "<html>quota exceeded</html>"},
    };
    // Each Show makes its own control, applies the file, waits for the loaders and returns a
    // colour. The control is destroyed on return, so no row inherits a picture from the one
    // before.
    struct TControlCase
    {
        const char *Name;
        std::function<QRgb(const QString &AFile)> Show; // applies the file, gives what shows
    };
    const std::vector<TControlCase> controls = {
        {"image",
            [&](const QString &AFile) {
                auto image = Make<TRuxImage>("image1");
                Apply(*image,
                    QString(R"({"properties":{"w":40,"h":40,"fileName":"app:%1"}})").arg(AFile));
                return WaitForLoaders() ? Shown(*image) : Nothing;
            }},
        {"image control",
            [&](const QString &AFile) {
                auto images = Make<TRuxImageControl>("images1");
                Apply(*images,
                    QString(R"({"properties":{"w":40,"h":40,"images":"app:%1","imageIndex":0}})")
                        .arg(AFile));
                return WaitForLoaders() ? Shown(*images) : Nothing;
            }},
        {"image button",
            [&](const QString &AFile) {
                auto button = Make<TRuxImageButton>("button1");
                Apply(*button, QString(R"({"properties":{"fileName":"app:%1"}})").arg(AFile));
                // Turns "an icon is shown" into the colour that the loop expects, so this row
                // checks that an icon appears and not which colour it has.
                return WaitForLoaders() && button->View().ImageShown() ? QColor(Qt::green).rgba()
                                                                       : Nothing;
            }},
    };
    // Serves both as the file number and as the expected total of requests. The nine rounds use
    // c0.png to c8.png, so no round can find a copy repaired by an earlier one, and each adds
    // exactly one request.
    int fetched = 0;
    for (const TControlCase &control : controls) {
        for (const auto &[copy, data] : copies) {
            const QString file = QString("c%1.png").arg(fetched);
            Cache(file, data);
            Serve(file, Png(Qt::green));
            // Cleared in each round so that the single "cannot be used" line belongs to this copy.
            Log->Sink->Clear();
            QRgb shown = Nothing;
            EXPECT_NO_THROW(shown = control.Show(file)) << control.Name << ", " << copy;
            ++fetched;
            EXPECT_EQ(shown, QColor(Qt::green).rgba()) << control.Name << ", " << copy;
            EXPECT_EQ(Server.Requests().size(), size_t(fetched)) << control.Name << ", " << copy;
            EXPECT_EQ(Log->Lines().filter("cannot be used").size(), 1)
                << control.Name << ", " << copy;
            QFile cached(CachePath(file));
            ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
            // The bad copy has been replaced on disk by the served bytes, not merely passed over.
            EXPECT_EQ(cached.readAll(), Png(Qt::green)) << control.Name << ", " << copy;
        }
    }
}

// Uses no fixture, so it starts and ends the core itself. The checks are EXPECTs so that
// DoneRuxCore still runs after a failure.
TEST(ImageRegistrationTest, ImageControlsRegisterUnderTheirTypeNames)
{
    InitRuxCore();
    RegisterAllControls();
    // The spellings differ in case from those in layouts, such as "image" and "imageButton", so
    // the lookup has to ignore case.
    const QList<std::pair<QString, CRuxControl>> cases = {
        {"IMAGE", ClassOf<TRuxImage>()},
        {"imageControl", ClassOf<TRuxImageControl>()},
        {"imagebutton", ClassOf<TRuxImageButton>()},
        {"buttonImage", ClassOf<TRuxButtonImage>()},
    };
    for (const auto &[name, expected] : cases) {
        // Reset for each name, so a failed lookup cannot pass with the class found before it.
        CRuxControl found = nullptr;
        EXPECT_TRUE(FindRegisteredControl(name, found)) << name.toStdString();
        EXPECT_EQ(found, expected) << name.toStdString();
    }
    DoneRuxCore();
}
