// The signature pad with a real cache folder: the names of the saved files (server names,
// folders, time-based names from an injected clock), strokes drawn with QTest mouse events and
// saved as a PNG of the strokes alone in the pen colour, the pad cleared after "OK", and the
// pen colour taken from the style.
#include "ControlsFixture.h"
#include "RUX.AdvCtrls.Signature.h"
#include "RUX.IO.h"
#include "widgets/Zel.FMX.Styles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The cache lies in a temporary folder and the clock is the Now field, so file names can be
// predicted. Pads are locals of the tests and are gone before TearDown closes the IO.
class SignatureTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        InitRuxIO();
        RUX_IO->SetRoot(Root.path() + "/cache", "http://127.0.0.1:1/");
        RUX_IO->BindTo("ann", "demo");
        Container->show();
    }
    void TearDown() override
    {
        DoneRuxIO();
        ControlsTest::TearDown();
    }

    std::unique_ptr<TRuxSignature> NewPad(const QString &AProperties)
    {
        auto pad = Make<TRuxSignature>("sign1");
        Apply(*pad,
            R"({"properties":{"x":0,"y":0,"w":300,"h":200)"
                + (AProperties.isEmpty() ? QString() : "," + AProperties) + "}}");
        // The clock reads Now at each call, so a test moves the time by changing the field, even
        // for a pad that already exists.
        pad->SetClock([this] { return Now; });
        return pad;
    }
    // A stroke from (20, 20) to (120, 60) drawn with the mouse.
    static void Draw(TRuxSignature &APad, QPoint AFrom = {20, 20}, QPoint ATo = {120, 60})
    {
        // The events go to the drawing surface itself, so the points are in its coordinates. With
        // the default ends the stroke passes through its midpoint (70, 40), which later tests
        // sample.
        QWidget *surface = &APad.View().Signature();
        QTest::mousePress(surface, Qt::LeftButton, {}, AFrom);
        QTest::mouseMove(surface, (AFrom + ATo) / 2);
        QTest::mouseMove(surface, ATo);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, ATo);
    }
    static void PressOk(TRuxSignature &APad)
    {
        QTest::mouseClick(&APad.View().OkButton(), Qt::LeftButton);
    }
    // The cache files below the private folder, relative to it.
    QStringList SavedFiles() const
    {
        QStringList files;
        const QString base = RUX_IO->GetLocalPath(fsPrivate);
        QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(base).relativeFilePath(it.next()));
        // Directory iteration promises no order, so the names are sorted; expected lists must be
        // sorted too.
        files.sort();
        return files;
    }

    QTemporaryDir Root;
    TDateTime Now = EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 0);
};

TEST_F(SignatureTest, NamesFollowTheServerOrTheTime)
{
    // A TDateTime counts in days, so one second is a small fraction that can be added to Now.
    const TDateTime second = EncodeTime(0, 0, 1, 0);
    struct Case
    {
        const char *Name;
        QString Properties;
        QString Later;
        QStringList Files;
    };
    // Later is applied between the two saves. In the last case the first save writes me.png, then
    // the name is emptied and the second save, one second on, writes 20260102-030406.png.
    const Case cases[] = {
        {"no name and no folder", "", "",
            {"signature/20260102-030405.png", "signature/20260102-030406.png"}},
        {"a folder without slashes", R"("uploadTo":"sign")", "",
            {"sign/20260102-030405.png", "sign/20260102-030406.png"}},
        {"a fixed name is overwritten", R"("uploadTo":"/docs","fileName":"me.png")", "",
            {"docs/me.png"}},
        {"an empty name turns time names on again", R"("uploadTo":"docs/","fileName":"me.png")",
            R"("fileName":"")", {"docs/20260102-030406.png", "docs/me.png"}},
    };
    for (const Case &c : cases) {
        // Files of the case before would otherwise turn up in this case's list.
        QDir(RUX_IO->GetLocalPath(fsPrivate)).removeRecursively();
        RUX_IO->BindTo("ann", "demo");
        auto pad = NewPad(c.Properties);
        Draw(*pad);
        PressOk(*pad);
        if (!c.Later.isEmpty())
            Apply(*pad, "{\"properties\":{" + c.Later + "}}");
        Now += second;
        // The first OK cleared the pad, so without a new stroke the second one would save nothing.
        Draw(*pad, {40, 40}, {200, 150});
        PressOk(*pad);
        // Puts the clock back, so every case starts at 030405.
        Now -= second;
        EXPECT_EQ(SavedFiles(), c.Files) << c.Name;
    }
    auto pad = NewPad(R"("uploadTo":"docs")");
    // The folder gets its missing slashes at both ends.
    EXPECT_EQ(pad->UploadTo(), "/docs/");
}

TEST_F(SignatureTest, OkSavesTheStrokesAloneInThePenColourAndClearsThePad)
{
    auto pad = NewPad(R"("fileName":"stroke.png")");
    Draw(*pad);
    ASSERT_EQ(pad->View().Signature().Strokes().size(), 1);
    PressOk(*pad);
    EXPECT_TRUE(pad->View().Signature().IsEmpty());

    // A fixed name without "uploadTo" is used as it stands; the "signature" folder appears only
    // with time-based names.
    const QImage saved(RUX_IO->PathOf("stroke.png"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), pad->View().Signature().size());
    EXPECT_TRUE(saved.hasAlphaChannel());
    // The midpoint of (20, 20) and (120, 60) is (70, 40), so this pixel lies inside the line and
    // has the full pen colour.
    EXPECT_EQ(saved.pixel(70, 40), QColor::fromRgba(SIGNATURE_LINE_COLOR).rgba())
        << "the middle of the stroke";
    // The stroke stays between y = 20 and y = 60, far above this point, so the background must be
    // fully transparent.
    EXPECT_EQ(qAlpha(saved.pixel(20, 150)), 0) << "off the stroke";
    // The button and the footer are not in the picture.
    const QPoint button = pad->View().OkButton().mapTo(&pad->View().Signature(), QPoint(25, 10));
    EXPECT_EQ(qAlpha(saved.pixel(button)), 0);
}

TEST_F(SignatureTest, NothingIsSavedForAnEmptyPadOrANameWithoutACachePlace)
{
    auto pad = NewPad("");
    PressOk(*pad);
    EXPECT_TRUE(SavedFiles().isEmpty());
    // An empty pad is not an error: it leaves a notice and no file.
    EXPECT_EQ(Log->Lines().filter("Notice:").filter("nothing is drawn").size(), 1);

    Apply(*pad, R"({"properties":{"fileName":"web:x.png"}})");
    Draw(*pad);
    PressOk(*pad);
    EXPECT_TRUE(SavedFiles().isEmpty());
    EXPECT_EQ(Warnings().filter("web:x.png has no place in the cache").size(), 1);
    // The pad is cleared only after a save; a refused one leaves the strokes to be saved under
    // another name.
    EXPECT_FALSE(pad->View().Signature().IsEmpty()) << "the signature is kept";
}

TEST_F(SignatureTest, ThePenTakesTheButtonTextColourOfTheStyle)
{
    auto pad = NewPad("");
    // Lets pending events run first, so the default colour is checked on a settled view.
    QCoreApplication::processEvents();
    EXPECT_EQ(pad->View().Signature().PenColor(), QColor::fromRgba(SIGNATURE_LINE_COLOR));

    QObject book;
    QObject buttonStyle(&book);
    buttonStyle.setObjectName("buttonstyle");
    QObject text(&buttonStyle);
    text.setObjectName("text");
    text.setProperty("color", QColor(Qt::white));
    // The plain objects imitate a style book: "buttonstyle" with a child "text" that has a colour.
    // The book is a local, so it is active only while the event below is handled.
    SetActiveStyleBook(&book);
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(&pad->View(), &change);
    SetActiveStyleBook(nullptr);
    // The colour was taken over during the style change and stays after the book is gone.
    EXPECT_EQ(pad->View().Signature().PenColor(), QColor(Qt::white));

    Draw(*pad);
    const QImage drawn = pad->View().Signature().Render();
    EXPECT_EQ(drawn.pixel(70, 40), QColor(Qt::white).rgba());
}

} // namespace
