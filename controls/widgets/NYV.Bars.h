// The track bar (one thumb) and the range bar (two thumbs): horizontal sliders over a
// fractional scale from Min to Max, with tick lines drawn every TickMarkStep units. Values stay
// fractional while dragged; whoever reports them rounds. UI thread only.
#pragma once

#include "NYV.StdCtrls.h"

#include <QList>
#include <QRectF>

// The x positions of the tick lines in ARect for a scale from AMin to AMax with a line every
// AStep units, the first at the left end. None for a step of 0 or less, AMax not above AMin, an
// empty rectangle, or lines that would stand less than a pixel apart.
QList<qreal> TickLinePositions(const QRectF &ARect, double AMin, double AMax, int32_t AStep);

// What both bars share: the scale, the tick lines, the sizes of ticks and thumbs.
class TNyvBarBase : public TNyvLayout
{
    Q_OBJECT

public:
    explicit TNyvBarBase(QWidget *AParent = nullptr);

    double Min() const { return FMin; }
    double Max() const { return FMax; }
    // Values are kept inside the new range.
    void SetMin(double AValue);
    void SetMax(double AValue);
    int32_t TickMarkStep() const { return FTickMarkStep; }
    void SetTickMarkStep(int32_t AValue);
    int32_t TickMarkSize() const { return FTickMarkSize; }
    void SetTickMarkSize(int32_t AValue);
    int32_t TickMarkSpacing() const { return FTickMarkSpacing; }
    void SetTickMarkSpacing(int32_t AValue);
    QSize ThumbSize() const { return FThumbSize; }
    void SetThumbSize(QSize AValue);

    // The stretch of the scale: thumb centres run from its left to its right end.
    QRectF TrackRect() const;
    // The band below the track that holds the tick lines.
    QRectF TickRect() const;
    double ValueAt(qreal AX) const;
    qreal PositionOf(double AValue) const;
    // Draws the tick lines into ARect.
    void DrawTickLines(QPainter &APainter, const QRectF &ARect) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    // A value changed, by the user or by code.
    void Changed();

protected:
    double Clamped(double AValue) const;
    // Puts the values back into the range after a change of it.
    virtual void ClampValues() = 0;
    // The thumb a press at AX takes; -1 for none.
    virtual int ThumbAt(qreal AX) const = 0;
    virtual void MoveThumb(int AThumb, double AValue) = 0;
    virtual QList<double> ThumbValues() const = 0;
    // The thumb sizes, in the order of ThumbValues.
    virtual QList<QSize> ThumbSizes() const;
    qreal MaxThumbWidth() const;

    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    double FMin = 0;
    double FMax = 100;
    int32_t FTickMarkStep = 0;
    int32_t FTickMarkSize = 7;
    int32_t FTickMarkSpacing = 6;
    QSize FThumbSize {6, 13};
    int FDragged = -1;
};

class TNyvTrackBar : public TNyvBarBase
{
    Q_OBJECT

public:
    explicit TNyvTrackBar(QWidget *AParent = nullptr);
    double Value() const { return FValue; }
    void SetValue(double AValue);

protected:
    void ClampValues() override;
    int ThumbAt(qreal AX) const override;
    void MoveThumb(int AThumb, double AValue) override;
    QList<double> ThumbValues() const override { return {FValue}; }

private:
    double FValue = 0;
};

class TNyvRangeBar : public TNyvBarBase
{
    Q_OBJECT

public:
    explicit TNyvRangeBar(QWidget *AParent = nullptr);
    double ValueLeft() const { return FValueLeft; }
    double ValueRight() const { return FValueRight; }
    // The left value stays at or below the right one, and the right at or above the left.
    void SetValueLeft(double AValue);
    void SetValueRight(double AValue);
    QSize RightThumbSize() const { return FRightThumbSize; }
    void SetRightThumbSize(QSize AValue);

protected:
    void ClampValues() override;
    int ThumbAt(qreal AX) const override;
    void MoveThumb(int AThumb, double AValue) override;
    QList<double> ThumbValues() const override { return {FValueLeft, FValueRight}; }
    QList<QSize> ThumbSizes() const override;

private:
    double FValueLeft = 0;
    double FValueRight = 100;
    QSize FRightThumbSize {6, 13};
};
