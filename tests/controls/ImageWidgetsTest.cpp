// The SVG fill patch as a table, and the picture widgets: the image button's icon in its text
// colour across style changes, the themed image, the image view.
#include "LogCapture.h"
#include "QOR.h"
#include "widgets/NYV.Core.h"
#include "widgets/NYV.ImgCtrls.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row of the table: the SVG text, the colour to put in, and the exact text expected back. Name
// becomes part of the test's name, so it must be unique and hold only letters and digits.
struct TPatchCase
{
    const char *Name;
    const char *Code;
    TAlphaColor Color;
    const char *Expected;
};

// The top byte is alpha: FF makes this an opaque red, which is written as #FF0000 with no opacity
// beside it.
constexpr TAlphaColor Red = 0xFFFF0000;

// Style rules and elements are patched differently. A rule has its fill replaced, or gets one in
// front. A self-closing element after the sheet gets a fill attribute unless it has a class, as
// its rule then colours it. Elements before a sheet, or after one that is never closed, stay as
// they are. Alpha goes into a separate fill-opacity: 0x80 is 128, and 128 / 255 gives 0.502.
const TPatchCase PatchCases[] = {
    {"RuleWithoutFillGetsOneFirst", "<svg><style>.a{stroke:blue}</style></svg>", Red,
        "<svg><style>.a{fill:#FF0000; stroke:blue}</style></svg>"},
    {"RuleFillValueIsReplaced", "<style>.a{fill:#000;opacity:1}</style>", Red,
        "<style>.a{fill:#FF0000;opacity:1}</style>"},
    {"RuleFillAtTheEndDropsTheRest", "<style>.a{opacity:1;fill:#000}</style>", Red,
        "<style>.a{opacity:1;fill:#FF0000}</style>"},
    {"EveryRuleOfTheSheet", "<style>.a{fill:blue}.b{stroke:red} tail</style>", Red,
        "<style>.a{fill:#FF0000}.b{fill:#FF0000; stroke:red} tail</style>"},
    {"SearchesIgnoreCase", "<STYLE>.a{FILL:red}</STYLE>", Red, "<STYLE>.a{FILL:#FF0000}</STYLE>"},
    {"SheetWithoutClosingBrace", "<style>.a{stroke:blue</style><path/>", Red,
        "<style>.a{fill:#FF0000; stroke:blue</style><path fill=\"#FF0000\"/>"},
    {"SheetWithoutClosingTag", "<style>.a{stroke:blue}<path/>", Red,
        "<style>.a{fill:#FF0000; stroke:blue}<path/>"},
    {"SelfClosingElementGetsAFill", "<svg><path d=\"M0 0\"/></svg>", Red,
        "<svg><path d=\"M0 0\" fill=\"#FF0000\"/></svg>"},
    {"ElementWithAClassKeepsItsRule", "<svg><path class=\"a\" d=\"M0\"/></svg>", Red,
        "<svg><path class=\"a\" d=\"M0\"/></svg>"},
    {"ElementWithAnEndTagIsUnchanged", "<svg><rect width=\"4\"></rect></svg>", Red,
        "<svg><rect width=\"4\"></rect></svg>"},
    {"ExistingFillAttributeIsReplacedNotDoubled", "<path fill='blue' d=\"M0\"/>", Red,
        "<path fill=\"#FF0000\" d=\"M0\"/>"},
    {"ElementsBeforeTheSheetAreKept", "<path d=\"1\"/><style>.a{}</style><path d=\"2\"/>", Red,
        "<path d=\"1\"/><style>.a{fill:#FF0000; }</style><path d=\"2\" fill=\"#FF0000\"/>"},
    {"TextWithoutClosingAngle", "<svg><path d=\"M0\"", Red, "<svg><path d=\"M0\""},
    {"TextWithoutTags", "plain text", Red, "plain text"},
    {"TranslucentColourCarriesAnOpacity", "<style>.a{stroke:blue}</style><path d=\"M0\"/>",
        0x80FF0000,
        "<style>.a{fill:#FF0000;fill-opacity:0.502; stroke:blue}</style>"
        "<path d=\"M0\" fill=\"#FF0000\" fill-opacity=\"0.502\"/>"},
};

class PatchSVGColorTest : public ::testing::TestWithParam<TPatchCase>
{ };

} // namespace

TEST_P(PatchSVGColorTest, Patches)
{
    const TPatchCase &test = GetParam();
    // Compared as std::string so that a failure prints readable text.
    EXPECT_EQ(PatchSVGColor(QString::fromUtf8(test.Code), test.Color).toStdString(), test.Expected);
}

// Names each case after its row instead of its position, so a failure points to the row and stays
// valid when rows are moved.
INSTANTIATE_TEST_SUITE_P(Cases, PatchSVGColorTest, ::testing::ValuesIn(PatchCases),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

namespace {

const char *SquareSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
                        "viewBox=\"0 0 16 16\"><rect x=\"0\" y=\"0\" width=\"16\" "
                        "height=\"16\"/></svg>";

QRgb Centre(const QImage &AImage)
{
    return AImage.pixel(AImage.width() / 2, AImage.height() / 2);
}

class ImageWidgetsTest : public ::testing::Test
{
protected:
    // The application palette is shared by the whole process, so it is kept here and put back in
    // the destructor. Otherwise a colour set by one test would reach the next.
    ImageWidgetsTest() { FSavedPalette = QApplication::palette(); }
    ~ImageWidgetsTest() override { QApplication::setPalette(FSavedPalette); }

    // Returns the full path for the loaders. The file is closed when the function ends, so its
    // contents are complete before a widget opens it.
    QString WriteFile(const QString &AName, const QByteArray &AData)
    {
        const QString path = Dir.path() + "/" + AName;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AData);
        return path;
    }
    QString WritePng(const QString &AName, QColor AColor)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(AColor);
        const QString path = Dir.path() + "/" + AName;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Starts from the widget's own palette so that the other colours stay. Setting it makes Qt
    // send the widget a palette change, which is how these tests bring about a style change.
    static void SetButtonText(QWidget &AWidget, QColor AColor)
    {
        QPalette palette = AWidget.palette();
        palette.setColor(QPalette::ButtonText, AColor);
        AWidget.setPalette(palette);
    }
    // Does the same for the whole application, for widgets that have no colour of their own yet.
    static void SetApplicationButtonText(QColor AColor)
    {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::ButtonText, AColor);
        QApplication::setPalette(palette);
    }

    TLogCapture Log {TSeverityLevel::debug};
    QTemporaryDir Dir;
    QPalette FSavedPalette;
};

} // namespace

TEST_F(ImageWidgetsTest, ImageButtonDrawsItsSvgInTheTextColourAcrossStyleChanges)
{
    TNyvImageButton button;
    button.resize(120, 40);
    // Set before loading, so the first drawing of the icon already has to use it.
    SetButtonText(button, Qt::blue);
    button.LoadImage(WriteFile("icon.SVG", SquareSvg));

    EXPECT_EQ(button.ImageCode(), QString::fromUtf8(SquareSvg));
    EXPECT_TRUE(button.ImageShown());
    EXPECT_EQ(button.iconSize(), QSize(32, 32));
    EXPECT_EQ(Centre(button.IconImage()), QColor(Qt::blue).rgba());

    // No call to the button's own methods follows: the palette change alone must redraw the icon.
    SetButtonText(button, Qt::green);
    EXPECT_EQ(Centre(button.IconImage()), QColor(Qt::green).rgba());

    button.LoadImage(WritePng("photo.png", Qt::red));
    // The SVG text is kept for recolouring and dropped when a PNG takes its place. If it stayed,
    // the next colour change would bring the old icon back.
    EXPECT_TRUE(button.ImageCode().isEmpty());
    EXPECT_EQ(Centre(button.IconImage()), QColor(Qt::red).rgba());
    SetButtonText(button, Qt::yellow);
    EXPECT_EQ(Centre(button.IconImage()), QColor(Qt::red).rgba());

    button.Clear();
    EXPECT_FALSE(button.ImageShown());
    EXPECT_TRUE(button.icon().isNull());
    EXPECT_TRUE(button.ImageCode().isEmpty());
}

TEST_F(ImageWidgetsTest, ImageButtonRefusesFilesItCannotShow)
{
    TNyvImageButton button;
    // Covers broken XML, bytes that are no picture and a missing file. Each one throws, and the
    // button is left without an image.
    EXPECT_THROW(button.LoadImage(WriteFile("broken.svg", "<svg")), EQorError);
    EXPECT_THROW(button.LoadImage(WriteFile("broken.png", "not a picture")), EQorError);
    EXPECT_THROW(button.LoadImage(Dir.path() + "/missing.png"), EQorError);
    EXPECT_FALSE(button.ImageShown());
    // With no image to colour, the request leaves the colour at 0.
    button.SetColor(0xFF123456);
    EXPECT_EQ(button.Color(), 0u);
}

TEST_F(ImageWidgetsTest, ThemedImageFollowsTheStyleUntilGivenAColour)
{
    // Set before the widgets are made, so white is the colour they start with.
    SetApplicationButtonText(Qt::white);
    QWidget parent;
    parent.setLayout(new QHBoxLayout);
    // The helper makes the image a child of the parent and adds it to the layout, so the parent
    // deletes it and the test must not.
    TNyvThemedImage *image = AddThemedSVGImage(&parent, Qt::AlignRight, SquareSvg);
    // The parent is not shown, so the size is set by hand instead of being left to the layout.
    image->resize(16, 16);

    EXPECT_EQ(image->parentWidget(), &parent);
    EXPECT_EQ(parent.layout()->indexOf(image), 0);
    EXPECT_EQ(image->ImageType(), SVG);
    EXPECT_TRUE(image->AutoColor());
    EXPECT_EQ(Centre(image->Snapshot()), QColor(Qt::white).rgba());
    EXPECT_EQ(image->ColorID(), "#FFFFFFFF");

    SetButtonText(parent, QColor(0x20, 0x40, 0x60)); // a style change reaches the parent
    EXPECT_EQ(Centre(image->Snapshot()), QColor(0x20, 0x40, 0x60).rgba());

    // Giving a colour also ends the following of the style, so the parent's next change to white
    // leaves the image red.
    image->SetColor(0xFFFF0000);
    EXPECT_FALSE(image->AutoColor());
    SetButtonText(parent, Qt::white);
    EXPECT_EQ(Centre(image->Snapshot()), QColor(Qt::red).rgba());
    // Alpha comes first here: 0xFFFF0000 reads #FFFF0000.
    EXPECT_EQ(image->ColorID(), "#FFFF0000");

    // Takes up the parent's present colour at once, including the change it ignored meanwhile.
    image->SetAutoColor(true);
    EXPECT_EQ(Centre(image->Snapshot()), QColor(Qt::white).rgba());
}

TEST_F(ImageWidgetsTest, ThemedImageReportsAnSvgItCannotDraw)
{
    TNyvThemedImage image;
    // Unlike the image button, this widget does not throw on a broken SVG: it stays empty and logs
    // one line.
    image.LoadSVG("<svg");
    EXPECT_TRUE(image.Bitmap().IsEmpty());
    EXPECT_EQ(Log.Lines().filter("cannot draw its SVG image").size(), 1);
}

TEST_F(ImageWidgetsTest, ImageViewShowsAndClearsItsPicture)
{
    TNyvImage view;
    view.resize(40, 20);
    // Without fill and stroke, the picture is the only thing that can make a pixel opaque, so
    // alpha 0 means that no picture is there.
    view.SetFillColor(0);
    view.SetStrokeColor(0);
    view.LoadImage(WritePng("big.png", Qt::red));

    const QImage shown = view.Snapshot();
    EXPECT_EQ(Centre(shown), QColor(Qt::red).rgba());
    // A square picture in a 40 x 20 view is at most 20 wide and so begins at x = 10 or later,
    // which leaves x = 1 clear.
    EXPECT_EQ(qAlpha(shown.pixel(1, 10)), 0); // centred, not stretched to the width
    // An empty path clears the view quietly, whereas the missing file below throws.
    view.LoadImage("");
    EXPECT_TRUE(view.Bitmap().IsEmpty());
    EXPECT_EQ(qAlpha(Centre(view.Snapshot())), 0);
    EXPECT_THROW(view.LoadImage(Dir.path() + "/missing.png"), EQorError);
}

TEST_F(ImageWidgetsTest, ContainerLetsWhatLiesBeneathShowAndFollowsTheStyle)
{
    QWidget parent;
    parent.resize(40, 40);
    // Makes the parent paint its window colour, so there is red beneath the container to be seen.
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::red);
    parent.setPalette(palette);
    auto *container = new TNyvContainer(&parent);
    container->setGeometry(10, 10, 20, 20);
    palette.setColor(QPalette::Window, Qt::blue); // a fill of its own would show blue
    container->setPalette(palette);

    EXPECT_TRUE(container->AdaptToStyle());
    // The container covers 10 to 29 in both directions, so (20, 20) lies inside it and red must
    // have come through from the parent.
    EXPECT_EQ(parent.grab().toImage().pixel(20, 20), QColor(Qt::red).rgba());
}
