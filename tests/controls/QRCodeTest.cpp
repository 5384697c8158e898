// The QR label and its widget: the matrix of a text decodes back to the text (ZXing reading a
// grab of the painted widget), the square's size and place, no second build for the same text,
// and the errors of the margin and the cell indexes.
#include "ControlsFixture.h"
#include "QOR.h"
#include "RUX.Controls.h"
#include "RUX.StdCtrls.QRCode.h"
#include "widgets/FMX.QOR.QRCode.h"

#include <QPainter>

// Texts as UTF-8 (std::string) rather than the older wide strings.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace {

// What ZXing reads in a grab of AWidget, on a white border that stands in for the quiet zone.
QString Decode(QWidget &AWidget)
{
    const QImage grab = AWidget.grab().toImage();
    QImage framed(grab.width() + 40, grab.height() + 40, QImage::Format_Grayscale8);
    framed.fill(Qt::white);
    QPainter painter(&framed);
    painter.drawImage(20, 20, grab);
    painter.end();
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result
        = ZXing::ReadBarcode({framed.constBits(), framed.width(), framed.height(),
                                 ZXing::ImageFormat::Lum, static_cast<int>(framed.bytesPerLine())},
            hints);
    return result.isValid() ? QString::fromStdString(result.text()) : QString("<none>");
}

// The bounding box of the dark pixels.
QRect DarkArea(QWidget &AWidget)
{
    const QImage image = AWidget.grab().toImage();
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

class QRCodeTest : public ControlsTest
{
protected:
    std::unique_ptr<TRuxQRCode> MakeLabel(int AWidth, int AHeight)
    {
        auto label = Make<TRuxQRCode>("qr1");
        Apply(*label,
            QString(R"({"properties":{"x":0,"y":0,"w":%1,"h":%2}})").arg(AWidth).arg(AHeight));
        return label;
    }
};

TEST_F(QRCodeTest, HelloIsTheSmallestMatrixAndDecodesBackFromThePaintedLabel)
{
    auto label = MakeLabel(200, 200);
    Apply(*label, R"({"properties":{"text":"hello"}})");
    EXPECT_EQ(label->View().Rows(), 21);
    EXPECT_EQ(label->View().Columns(), 21);
    EXPECT_EQ(Decode(label->View()), "hello"); // lower case kept
}

TEST_F(QRCodeTest, TextsOutsideAsciiDecodeBackAsUtf8)
{
    auto label = MakeLabel(300, 300);
    Apply(*label, R"({"properties":{"text":"Grüße, Привет 1234"}})");
    EXPECT_EQ(Decode(label->View()), "Grüße, Привет 1234");
}

TEST_F(QRCodeTest, PaintsACentredSquareOfNinetyPercentOfTheShorterSide)
{
    auto label = MakeLabel(200, 100);
    Apply(*label, R"({"properties":{"text":"hello"}})");
    const QRect dark = DarkArea(label->View());
    // Each module reaches half a pixel beyond its cell, so the edges may grow by one pixel.
    EXPECT_NEAR(dark.width(), 90, 1);
    EXPECT_NEAR(dark.height(), 90, 1);
    EXPECT_NEAR(dark.center().x() + 0.5, 100, 1);
    EXPECT_NEAR(dark.center().y() + 0.5, 50, 1);
}

TEST_F(QRCodeTest, AFreshLabelAndAnEmptyTextPaintWhiteOnly)
{
    auto label = MakeLabel(100, 100);
    EXPECT_TRUE(DarkArea(label->View()).isNull());
    Apply(*label, R"({"properties":{"text":""}})");
    EXPECT_EQ(label->View().Generations(), 0);
    Apply(*label, R"({"properties":{"text":"x"}})");
    Apply(*label, R"({"properties":{"text":""}})");
    EXPECT_EQ(label->View().Rows(), 0);
    EXPECT_TRUE(DarkArea(label->View()).isNull());
}

TEST_F(QRCodeTest, TheSameTextAgainDoesNotRegenerate)
{
    auto label = MakeLabel(100, 100);
    Apply(*label, R"({"properties":{"text":"hello"}})");
    Apply(*label, R"({"properties":{"text":"hello","x":5}})");
    EXPECT_EQ(label->View().Generations(), 1);
    Apply(*label, R"({"properties":{"text":"Hello"}})");
    EXPECT_EQ(label->View().Generations(), 2);
}

TEST_F(QRCodeTest, ATextTooLongForAnyVersionGivesAnEmptyMatrixAndAWarning)
{
    TQorQRCode code;
    code.SetText(QString(8000, QChar('x')));
    EXPECT_EQ(code.Rows(), 0);
    ASSERT_EQ(Warnings().size(), 1);
    EXPECT_TRUE(Warnings()[0].contains("does not fit into a QR code"));
}

TEST_F(QRCodeTest, RefusesMarginsOutsideZeroToAHalfAndCellsOutsideTheMatrix)
{
    TQorQRCode code;
    code.SetMargin(0.5f);
    EXPECT_EQ(code.Margin(), 0.5f);
    try {
        code.SetMargin(0.6f);
        FAIL() << "no error";
    } catch (const EQorError &AError) {
        EXPECT_EQ(
            AError.Message(), "Invalid margin size: 0.60. Margin must be between 0.0 and 0.5.");
    }
    EXPECT_EQ(code.Margin(), 0.5f);
    EXPECT_THROW(code.SetMargin(-0.01f), EQorError);

    code.SetText("hello");
    EXPECT_EQ(code.Cells(0, 0), QR_Cell_Black); // the corner of a finder pattern
    try {
        (void)code.Cells(-1, 0);
        FAIL() << "no error";
    } catch (const EQorError &AError) {
        EXPECT_EQ(AError.Message(), "Row index is out of bounds: -1");
    }
    try {
        (void)code.Cells(0, 21);
        FAIL() << "no error";
    } catch (const EQorError &AError) {
        EXPECT_EQ(AError.Message(), "Column index is out of bounds: 21");
    }
}

TEST_F(QRCodeTest, IsRegisteredAsQrLabel)
{
    RegisterAllControls();
    CRuxControl found = nullptr;
    ASSERT_TRUE(FindRegisteredControl("qrLabel", found));
    EXPECT_EQ(found, ClassOf<TRuxQRCode>());
}

} // namespace
