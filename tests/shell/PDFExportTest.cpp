/*
 * Exports a widget with a known pixel pattern through ExportControlAsPDF and reads the results
 * back, so that size, colours and file handling can be checked against exact values. The fixture
 * gives each test a temporary folder, a shown form holding the pattern control and a viewer hook
 * that records file names. Success cases compare the PDF page with its BMP and PNG copies. Failure
 * cases check which exception is raised and what is left in the folder. The last test covers the
 * file name helper alone and needs no widget.
 */
#include "Ostrel.AddOns.PDF.h"
#include "Ostrel.h"
#include "QOR.h"
#include "files/AtomicFile.h"

#include "FileSizeLimit.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Four coloured quadrants and a diagonal line: a picture whose pixels tell where they came from.
class TPatternWidget : public QWidget
{
public:
    explicit TPatternWidget(QWidget *AParent)
        : QWidget(AParent)
    { }
    // Read again at each paint, so a test can change it between two exports and get a different
    // picture from the same control.
    QColor TopLeft = Qt::red;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const int w = width() / 2;
        const int h = height() / 2;
        painter.fillRect(0, 0, w, h, TopLeft);
        // The right and lower parts take the remainder, not w and h again, so an odd width or
        // height leaves no unpainted strip.
        painter.fillRect(w, 0, width() - w, h, QColor(0, 160, 0));
        painter.fillRect(0, h, w, height() - h, QColor(20, 40, 220));
        painter.fillRect(w, h, width() - w, height() - h, QColor(250, 200, 0));
        painter.setPen(Qt::black);
        // Drawn last, over the quadrants: pixel (0, 0) is therefore black and not TopLeft, and
        // sample points must keep off the diagonal.
        painter.drawLine(0, 0, width() - 1, height() - 1);
    }
};

QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The largest difference of any colour channel between two pictures of the same size.
int MaxChannelDifference(const QImage &A, const QImage &B)
{
    // Both pictures go to one format without alpha, so only the visible colours are compared and
    // not how they are stored.
    const QImage a = A.convertToFormat(QImage::Format_RGB32);
    const QImage b = B.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    // The bounds come from the first picture only; the caller has to assert equal sizes
    // beforehand.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

class PDFExport : public ::testing::Test
{
protected:
    PDFExport()
    {
        // The hook captures this, so it must not outlive the fixture; the previous one is kept for
        // the destructor to put back.
        FPreviousHook = SetDocumentViewerHook(
            [this](const QString &AFileName) { FOpened.append(AFileName); });
        FForm.resize(640, 480);
        // The form is the parent and deletes the control, so FControl is a plain pointer that
        // needs no delete.
        FControl = new TPatternWidget(&FForm);
        // Columns 20 to 319 and rows 30 to 229 lie wholly inside the 640 x 480 form, so nothing is
        // clipped unless a test moves or enlarges the control.
        FControl->setGeometry(20, 30, 300, 200);
        FForm.show();
    }
    ~PDFExport() override { SetDocumentViewerHook(FPreviousHook); }

    QString PathOf(const QString &AName) const { return FDir.filePath(AName); }

    // Removes the folder with the exported files when the fixture is destroyed. Being declared
    // first, it goes last, after the form.
    QTemporaryDir FDir;
    TDocumentViewerHook FPreviousHook;
    QStringList FOpened;
    QWidget FForm;
    TPatternWidget *FControl = nullptr;
};

TEST_F(PDFExport, OnePageOfThePictureSizeWithIdenticalCopies)
{
    const QString pdf = PathOf("export.pdf");
    ExportControlAsPDF(FControl, pdf);

    const QImage bmp(PathOf("export.bmp"), "BMP");
    const QImage png(PathOf("export.png"), "PNG");
    ASSERT_EQ(bmp.size(), QSize(300, 200));
    ASSERT_EQ(png.size(), QSize(300, 200));
    EXPECT_EQ(bmp.convertToFormat(QImage::Format_RGB32), png.convertToFormat(QImage::Format_RGB32));
    // The quadrants of a 300 x 200 control meet at (150, 100), so (10, 150) is bottom left and
    // (290, 10) is top right.
    EXPECT_EQ(png.pixelColor(10, 150), QColor(20, 40, 220));
    EXPECT_EQ(png.pixelColor(290, 10), QColor(0, 160, 0));
    EXPECT_EQ(png.pixelColor(0, 0), QColor(Qt::black));

    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    ASSERT_EQ(document.pageCount(), 1);
    // One pixel becomes one point, so the page measures the same as the picture.
    EXPECT_EQ(document.pagePointSize(0), QSizeF(300, 200));
    // Rendered at the page's own size, so page pixels and PNG pixels can be compared one to one.
    const QImage page = document.render(0, QSize(300, 200));
    ASSERT_EQ(page.size(), QSize(300, 200));
    // A difference of 2 per channel is left for rounding in the PDF renderer.
    EXPECT_LE(MaxChannelDifference(page, png), 2);

    const QByteArray bytes = ReadAll(pdf);
    // DCTDecode is the PDF name for JPEG data, which would blur the sharp colour edges;
    // FlateDecode is lossless.
    EXPECT_FALSE(bytes.contains("/DCTDecode"));
    EXPECT_TRUE(bytes.contains("/FlateDecode"));
    // The viewer gets the PDF once and is not called for the copies.
    EXPECT_EQ(FOpened, QStringList({pdf}));
}

TEST_F(PDFExport, ScrolledControlIsCapturedAsShown)
{
    // The control lies half outside the form: the part outside shows nothing of it.
    FControl->move(490, 30);
    // The form is 640 wide, so 150 columns of the control are visible from 490 on: column 140 is
    // still red, column 160 is white.
    const QImage picture = GetSnapshot(FControl);
    ASSERT_EQ(picture.size(), QSize(300, 200));
    EXPECT_EQ(picture.pixelColor(140, 10), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(160, 10), QColor(Qt::white));

    FControl->move(-100, 30);
    // Now columns 0 to 99 are off the left edge. Column 110 shows red and 160 green, so the
    // picture keeps the control's own coordinates and is not shifted to the visible part.
    const QImage left = GetSnapshot(FControl);
    ASSERT_EQ(left.size(), QSize(300, 200));
    EXPECT_EQ(left.pixelColor(90, 10), QColor(Qt::white));
    EXPECT_EQ(left.pixelColor(110, 10), QColor(Qt::red));
    EXPECT_EQ(left.pixelColor(160, 10), QColor(0, 160, 0));
}

TEST_F(PDFExport, ScaledAreaGivesTheShownSize)
{
    QGraphicsScene scene;
    auto *area = new QWidget;
    area->resize(1000, 800);
    auto *control = new TPatternWidget(area);
    control->setGeometry(100, 60, 300, 200);
    scene.addWidget(area);
    QGraphicsView view(&scene);
    // Halves what is shown: the 300 x 200 control covers 150 x 100 pixels, with its quadrants
    // meeting at (75, 50).
    view.setTransform(QTransform::fromScale(0.5, 0.5));
    view.resize(600, 500);
    view.show();

    const QString pdf = PathOf("scaled.pdf");
    ExportControlAsPDF(control, pdf);
    const QImage png(PathOf("scaled.png"));
    ASSERT_EQ(png.size(), QSize(150, 100));
    EXPECT_EQ(png.pixelColor(10, 75), QColor(20, 40, 220));
    EXPECT_EQ(png.pixelColor(140, 75), QColor(250, 200, 0));
    EXPECT_EQ(png.pixelColor(140, 5), QColor(0, 160, 0));
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    EXPECT_EQ(document.pagePointSize(0), QSizeF(150, 100));
}

TEST_F(PDFExport, ExportingTwiceOverwritesAllThreeFiles)
{
    const QString pdf = PathOf("twice.pdf");
    ExportControlAsPDF(FControl, pdf);
    const QByteArray firstPdf = ReadAll(pdf);
    const QByteArray firstBmp = ReadAll(PathOf("twice.bmp"));
    const QByteArray firstPng = ReadAll(PathOf("twice.png"));

    // Colour and size both change, so none of the three files can come out the same by chance.
    FControl->TopLeft = QColor(200, 0, 200);
    FControl->resize(120, 80);
    ExportControlAsPDF(FControl, pdf);
    EXPECT_NE(ReadAll(pdf), firstPdf);
    EXPECT_NE(ReadAll(PathOf("twice.bmp")), firstBmp);
    EXPECT_NE(ReadAll(PathOf("twice.png")), firstPng);
    const QImage bmp(PathOf("twice.bmp"));
    ASSERT_EQ(bmp.size(), QSize(120, 80));
    // In the 120 x 80 picture the top left quadrant is 60 x 40, and the diagonal passes column 20
    // near row 13, clear of this point.
    EXPECT_EQ(bmp.pixelColor(20, 10), QColor(200, 0, 200));
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    EXPECT_EQ(document.pagePointSize(0), QSizeF(120, 80));
}

TEST_F(PDFExport, UnwritablePathRaises)
{
    // An ordinary file stands where the export path needs a folder, so the PDF cannot be created
    // there.
    QFile blocker(PathOf("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(ExportControlAsPDF(FControl, PathOf("plain-file/out.pdf")), EOstrelError);
    EXPECT_TRUE(FOpened.isEmpty());
}

TEST_F(PDFExport, PictureCopyThatCannotBeSavedRaises)
{
    // A folder named like the PNG copy: the PDF and the BMP are written, the PNG is refused.
    ASSERT_TRUE(QDir(FDir.path()).mkdir("blocked.png"));
    EXPECT_THROW(ExportControlAsPDF(FControl, PathOf("blocked.pdf")), EOstrelError);
    // A failed copy does not roll back the files written before it.
    EXPECT_TRUE(QFileInfo::exists(PathOf("blocked.pdf")));
    EXPECT_TRUE(QFileInfo::exists(PathOf("blocked.bmp")));
}

TEST_F(PDFExport, AControlLargerThanTheLimitIsRefusedBeforeAnythingIsDrawn)
{
    FControl->setObjectName("huge");
    FControl->resize(20000, 20000);
    try {
        ExportControlAsPDF(FControl, PathOf("huge.pdf"));
        FAIL() << "no error";
    } catch (const EOstrelError &E) {
        EXPECT_EQ(E.Message(),
            "Cannot export control huge: its picture of 20000 x 20000 pixels is larger than the "
            "limit of 100 megapixels");
    }
    // Just over the limit is refused too; the files stay unwritten.
    FControl->resize(10001, 10000);
    EXPECT_THROW(ExportControlAsPDF(FControl, PathOf("huge.pdf")), EOstrelError);
    EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(FOpened.isEmpty());
}

TEST_F(PDFExport, AnExportOnAFullDiskKeepsTheEarlierFilesWhole)
{
    ExportControlAsPDF(FControl, PathOf("keep.pdf"));
    QStringList names = {"keep.pdf", "keep.bmp", "keep.png"};
    QList<QByteArray> before;
    for (const QString &name : names)
        before << ReadAll(PathOf(name));
    // A new colour makes the second export differ, so even a partly replaced file would show in
    // the byte comparison below.
    FControl->TopLeft = Qt::magenta;
    const TLimitedRun run = RunWithFileSizeLimit(1000, [&] {
        SetFileErrorReporter([](const QString &) {});
        ExportControlAsPDF(FControl, PathOf("keep.pdf"));
        return QStringLiteral("written");
    });
    ASSERT_TRUE(run.Exited);
    EXPECT_TRUE(run.Output.startsWith("exception: Cannot write " + PathOf("keep.pdf")))
        << run.Output.toStdString();
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadAll(PathOf(names[i])), before[i]) << names[i].toStdString();
    // Hidden files are counted too, so a temporary file left behind by the failed write would fail
    // the test.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(PDFExport, ControlWithoutFormRaisesAssertion)
{
    // Without a parent there is no form around the control. This raises EQorAssertion, not the
    // EOstrelError of the file failures.
    TPatternWidget lonely(nullptr);
    lonely.setObjectName("grid1");
    lonely.resize(50, 50);
    try {
        ExportControlAsPDF(&lonely, PathOf("lonely.pdf"));
        FAIL() << "no error";
    } catch (const EQorAssertion &E) {
        EXPECT_TRUE(QString::fromUtf8(E.what()).contains(
            "Cannot export control grid1: failed to find the container form."))
            << E.what();
    }
    EXPECT_FALSE(QFileInfo::exists(PathOf("lonely.pdf")));
}

TEST_F(PDFExport, NameWhoseCopiesWouldReplaceItRaises)
{
    // The PNG copy of x.png would again be called x.png and overwrite the export itself, so the
    // name is refused before a file appears.
    EXPECT_THROW(ExportControlAsPDF(FControl, PathOf("x.png")), EOstrelError);
    EXPECT_FALSE(QFileInfo::exists(PathOf("x.png")));
}

TEST(PDFFileNames, ChangeFileExt)
{
    // Only a dot after the last separator starts an extension, and a backslash counts as a
    // separator: the dots in b.c and docs.x belong to folders, so .bmp is appended. With two
    // extensions only the last is replaced.
    const struct
    {
        const char *Name;
        const char *Expected;
    } cases[] = {
        {"export.pdf", "export.bmp"},
        {"/a/b.c/report", "/a/b.c/report.bmp"},
        {"/a/archive.tar.pdf", "/a/archive.tar.bmp"},
        {"noext", "noext.bmp"},
        {"C:\\docs.x\\file", "C:\\docs.x\\file.bmp"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChangeFileExt(c.Name, ".bmp"), QString(c.Expected)) << c.Name;
}

} // namespace
