/*
 * Turns a text into a matrix of dark and light modules with libqrencode and paints that matrix as
 * a centred square. SetText rebuilds the matrix at once, while painting and Cells only read it.
 * The matrix is either square or empty, and an empty one paints as plain white.
 */
#include "FMX.QOR.QRCode.h"

#include "QOR.h"
#include "Zel.Logging.h"

#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <memory>

TQorQRCode::TQorQRCode(QWidget *AParent)
    : QWidget(AParent)
{ }

TQRCellKind TQorQRCode::Cells(int32_t ARow, int32_t ACol) const
{
    // With an empty matrix Rows() is 0, so every index raises the error.
    if (ARow < 0 || ARow >= Rows())
        RaiseQorError("Row index is out of bounds: %d", {ARow});
    if (ACol < 0 || ACol >= Columns())
        RaiseQorError("Column index is out of bounds: %d", {ACol});
    return FCells[ARow][ACol];
}

void TQorQRCode::SetMargin(float AValue)
{
    if (AValue == FMargin)
        return;
    if (AValue < 0.0f || AValue > 0.5f)
        RaiseQorError(
            "Invalid margin size: %f. Margin must be between 0.0 and 0.5.", {double(AValue)});
    FMargin = AValue;
    update();
}

void TQorQRCode::SetText(const QString &AValue)
{
    if (AValue == FText)
        return;
    FText = AValue;
    Regenerate();
    update();
}

void TQorQRCode::Regenerate()
{
    // Counts every attempt, including those that leave the matrix empty.
    ++FGenerations;
    FCells.clear();
    if (FText.isEmpty())
        return;
    const QByteArray utf8 = FText.toUtf8();
    // The deleter hands the result to QRcode_free on every way out.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) {
        __warn("QR code: the text of %d bytes does not fit into a QR code", int(utf8.size()));
        return;
    }
    const int width = code->width;
    FCells.assign(width, std::vector<TQRCellKind>(width, QR_Cell_White));
    for (int row = 0; row < width; ++row) {
        for (int column = 0; column < width; ++column) {
            // Only the lowest bit of a module's byte tells dark from light; the higher bits
            // describe the module's role.
            if (code->data[row * width + column] & 1)
                FCells[row][column] = QR_Cell_Black;
        }
    }
}

void TQorQRCode::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The margin is a share of the shorter side, taken on both sides: a 200 x 100 widget with
    // margin 0.1 gives side 80, left 60 and top 10.
    const qreal side = (1 - 2 * FMargin) * std::min(width(), height());
    const qreal left = (width() - side) / 2;
    const qreal top = (height() - side) / 2;
    if (FCells.empty())
        return;
    const qreal moduleWidth = side / Columns();
    const qreal moduleHeight = side / Rows();
    // Each dark module reaches half a unit beyond its cell, so neighbours overlap without seams.
    for (int32_t row = 0; row < Rows(); ++row) {
        for (int32_t column = 0; column < Columns(); ++column) {
            if (FCells[row][column] != QR_Cell_Black)
                continue;
            painter.fillRect(QRectF(left + column * moduleWidth - 0.5,
                                 top + row * moduleHeight - 0.5, moduleWidth + 1, moduleHeight + 1),
                Qt::black);
        }
    }
}
