// The signature pad: a transparent surface that records the strokes drawn on it with the
// mouse, a pen or a finger, and an "OK" button in its footer that asks for the signature to be
// submitted. The pen is SIGNATURE_LINE_WIDTH wide in the style's button text colour (the
// "buttonstyle"/"text" object of the style book), SIGNATURE_LINE_COLOR when the style has
// none. UI thread only.
#pragma once

#include "Zel.Types.h"
#include "widgets/NYV.Core.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPushButton>
#include <QWidget>

inline constexpr int SIGNATURE_LINE_WIDTH = 3;
inline constexpr TAlphaColor SIGNATURE_LINE_COLOR = 0xFF0000FF;

// The drawing surface: each press, move and release makes one stroke.
class TNyvSignaturePad : public QWidget
{
    Q_OBJECT

public:
    using TStroke = QList<QPointF>;

    explicit TNyvSignaturePad(QWidget *AParent = nullptr);

    const QList<TStroke> &Strokes() const { return FStrokes; }
    bool IsEmpty() const { return FStrokes.isEmpty(); }
    void Clear();
    QColor PenColor() const { return FPenColor; }
    void SetPenColor(const QColor &AValue);
    // The strokes alone on a transparent ARGB image the size of the pad.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void tabletEvent(QTabletEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    QList<TStroke> FStrokes;
    bool FDrawing = false;
    QColor FPenColor = QColor::fromRgba(SIGNATURE_LINE_COLOR);

    void BeginStroke(const QPointF &APoint);
    void ExtendStroke(const QPointF &APoint);
    void EndStroke();
    void DrawStrokes(QPainter &APainter) const;
};

class TNyvSignature : public TNyvContainer
{
    Q_OBJECT

public:
    explicit TNyvSignature(QWidget *AParent = nullptr);

    TNyvSignaturePad &Signature() const { return *FSignature; }
    QWidget &Footer() const { return *FFooter; }
    QPushButton &OkButton() const { return *FOkButton; }

    // Writes the strokes as a PNG file, whole or not at all (EFileWriteError).
    void SaveToFile(const QString &AFileName) const;

    const QString &Design() const { return FDesign; }
    void SetDesign(const QString &AValue)
    {
        if (AValue != FDesign)
            FDesign = AValue;
    }

Q_SIGNALS:
    void Submit();
    void Cancel();

protected:
    void ApplyStyle() override;

private:
    TNyvSignaturePad *FSignature;
    QWidget *FFooter;
    QPushButton *FOkButton;
    QString FDesign;
};
