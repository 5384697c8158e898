/*
 * Implements sliders with one thumb or two over a shared base that does the geometry, painting and
 * mouse handling. The base turns a mouse position into a value with ValueAt, picks a thumb through
 * ThumbAt and hands the value to MoveThumb, which the derived bars route to their setters. Those
 * setters keep values within the limits and emit Changed only when a stored value really changes.
 * PositionOf goes the other way, from value to pixel, for painting.
 */
#include "NYV.Bars.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

// Width 100, range 0 to 10 and step 2 give a spacing of 20 and six lines, at 0, 20, 40, 60, 80 and
// 100 from the left edge.
QList<qreal> TickLinePositions(const QRectF &ARect, double AMin, double AMax, int32_t AStep)
{
    QList<qreal> result;
    const float length = float(ARect.width());
    if (AStep <= 0 || AMax <= AMin || length <= 0)
        return result;
    const float spacing = float(length / (AMax - AMin) * AStep);
    // Closer lines would be a grey smear, and a tiny step would mean millions of them.
    if (spacing < 1)
        return result;
    // Rounding down leaves out a last partial step: with step 3 in that range the spacing is 30
    // and the last line sits at 90, not at the end.
    const int count = int(std::floor(length / spacing));
    for (int i = 0; i <= count; ++i)
        result.append(ARect.left() + i * qreal(spacing));
    return result;
}

// Shared base.

TNyvBarBase::TNyvBarBase(QWidget *AParent)
    : TNyvLayout(AParent)
{
    setFocusPolicy(Qt::StrongFocus);
}

double TNyvBarBase::Clamped(double AValue) const
{
    // std::clamp needs its lower bound not above the upper one, so a maximum below the minimum
    // counts as equal to it and every value becomes FMin.
    return std::clamp(AValue, FMin, std::max(FMin, FMax));
}

void TNyvBarBase::SetMin(double AValue)
{
    if (AValue == FMin)
        return;
    // The limit is stored before ClampValues because clamping reads it; this may emit Changed.
    FMin = AValue;
    ClampValues();
    update();
}

void TNyvBarBase::SetMax(double AValue)
{
    if (AValue == FMax)
        return;
    FMax = AValue;
    ClampValues();
    update();
}

void TNyvBarBase::SetTickMarkStep(int32_t AValue)
{
    if (AValue == FTickMarkStep)
        return;
    FTickMarkStep = AValue;
    update();
}

void TNyvBarBase::SetTickMarkSize(int32_t AValue)
{
    FTickMarkSize = AValue;
    update();
}

void TNyvBarBase::SetTickMarkSpacing(int32_t AValue)
{
    FTickMarkSpacing = AValue;
    update();
}

void TNyvBarBase::SetThumbSize(QSize AValue)
{
    FThumbSize = AValue;
    update();
}

// An override must give one size per entry of ThumbValues, in the same order, since paintEvent
// uses one index for both.
QList<QSize> TNyvBarBase::ThumbSizes() const
{
    return {FThumbSize};
}

qreal TNyvBarBase::MaxThumbWidth() const
{
    int result = 0;
    for (const QSize &size : ThumbSizes())
        result = std::max(result, size.width());
    return result;
}

QRectF TNyvBarBase::TrackRect() const
{
    // Half the widest thumb stays free at each end, so a thumb centred on an end still fits: width
    // 200 and a thumb of 20 give a track from 10 to 190.
    const qreal inset = MaxThumbWidth() / 2;
    const qreal centre = height() / 2.0;
    return QRectF(inset, centre - 2, std::max<qreal>(0, width() - 2 * inset), 4);
}

QRectF TNyvBarBase::TickRect() const
{
    const QRectF track = TrackRect();
    return QRectF(
        track.left(), track.center().y() + FTickMarkSpacing, track.width(), FTickMarkSize);
}

// On a track from 10 to 190 with limits 0 and 100, x = 55 gives 45 / 180 * 100 = 25; positions
// beyond the ends give the nearest limit.
double TNyvBarBase::ValueAt(qreal AX) const
{
    const QRectF track = TrackRect();
    if (track.width() <= 0 || FMax <= FMin)
        return FMin;
    return Clamped(FMin + (AX - track.left()) / track.width() * (FMax - FMin));
}

qreal TNyvBarBase::PositionOf(double AValue) const
{
    const QRectF track = TrackRect();
    if (FMax <= FMin)
        return track.left();
    return track.left() + (Clamped(AValue) - FMin) / (FMax - FMin) * track.width();
}

void TNyvBarBase::DrawTickLines(QPainter &APainter, const QRectF &ARect) const
{
    // Lines sit on whole pixels, as the scale's ends do.
    const QPainter::RenderHints hints = APainter.renderHints();
    APainter.setRenderHint(QPainter::Antialiasing, false);
    APainter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    for (qreal x : TickLinePositions(ARect, FMin, FMax, FTickMarkStep))
        APainter.drawLine(QPointF(x, ARect.top()), QPointF(x, ARect.bottom()));
    APainter.setRenderHints(hints);
}

QSize TNyvBarBase::sizeHint() const
{
    return {200, 40};
}

void TNyvBarBase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = TrackRect();
    painter.fillRect(track, palette().color(QPalette::Mid));
    const QList<double> values = ThumbValues();
    // Two values mean a range, whose span between the thumbs is highlighted.
    if (values.size() == 2) {
        const qreal left = PositionOf(values[0]);
        painter.fillRect(QRectF(left, track.top(), PositionOf(values[1]) - left, track.height()),
            palette().color(QPalette::Highlight));
    }
    DrawTickLines(painter, TickRect());
    const QList<QSize> sizes = ThumbSizes();
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QSizeF size = sizes[i];
        const QRectF thumb(QPointF(PositionOf(values[i]) - size.width() / 2,
                               track.center().y() - size.height() / 2),
            size);
        painter.fillRect(
            thumb, palette().color(i == FDragged ? QPalette::Highlight : QPalette::Button));
        painter.setPen(palette().color(QPalette::Shadow));
        painter.drawRect(thumb);
    }
}

void TNyvBarBase::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton || !isEnabled())
        return TNyvLayout::mousePressEvent(AEvent);
    const qreal x = AEvent->position().x();
    // The pressed thumb jumps to the mouse at once and is remembered in FDragged for the moves
    // that follow; -1 means no drag.
    FDragged = ThumbAt(x);
    if (FDragged >= 0)
        MoveThumb(FDragged, ValueAt(x));
    update();
}

void TNyvBarBase::mouseMoveEvent(QMouseEvent *AEvent)
{
    if (FDragged >= 0)
        MoveThumb(FDragged, ValueAt(AEvent->position().x()));
}

void TNyvBarBase::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (FDragged >= 0)
        MoveThumb(FDragged, ValueAt(AEvent->position().x()));
    FDragged = -1;
    update();
}

// Track bar.

TNyvTrackBar::TNyvTrackBar(QWidget *AParent)
    : TNyvBarBase(AParent)
{ }

// Clamping before the comparison means that pushing further against a limit emits nothing.
void TNyvTrackBar::SetValue(double AValue)
{
    const double value = Clamped(AValue);
    if (value == FValue)
        return;
    FValue = value;
    update();
    Q_EMIT Changed();
}

void TNyvTrackBar::ClampValues()
{
    // Setting the value again clamps it to the new limits and emits Changed only if it had to
    // move.
    SetValue(FValue);
}

int TNyvTrackBar::ThumbAt(qreal) const
{
    // With a single thumb, a press anywhere takes hold of it.
    return 0;
}

void TNyvTrackBar::MoveThumb(int, double AValue)
{
    SetValue(AValue);
}

// Range bar.

TNyvRangeBar::TNyvRangeBar(QWidget *AParent)
    : TNyvBarBase(AParent)
{ }

void TNyvRangeBar::SetValueLeft(double AValue)
{
    // The left value stops at the right one: with 20 and 60, setting the left to 80 gives 60. To
    // move both up beyond the old right value, set the right one first.
    const double value = std::min(Clamped(AValue), FValueRight);
    if (value == FValueLeft)
        return;
    FValueLeft = value;
    update();
    Q_EMIT Changed();
}

void TNyvRangeBar::SetValueRight(double AValue)
{
    // The mirrored rule: the right value stops at the left one, so moving both below the old left
    // value needs the left one set first.
    const double value = std::max(Clamped(AValue), FValueLeft);
    if (value == FValueRight)
        return;
    FValueRight = value;
    update();
    Q_EMIT Changed();
}

void TNyvRangeBar::SetRightThumbSize(QSize AValue)
{
    FRightThumbSize = AValue;
    update();
}

QList<QSize> TNyvRangeBar::ThumbSizes() const
{
    return {ThumbSize(), FRightThumbSize};
}

void TNyvRangeBar::ClampValues()
{
    // Both values are clamped before either is stored, and written directly. With 20 and 60 and a
    // new minimum of 70, SetValueLeft would stop at the old right value 60, below the minimum;
    // here both become 70, with a single Changed.
    const double left = Clamped(FValueLeft);
    const double right = Clamped(FValueRight);
    if (left == FValueLeft && right == FValueRight)
        return;
    FValueLeft = left;
    FValueRight = right;
    update();
    Q_EMIT Changed();
}

int TNyvRangeBar::ThumbAt(qreal AX) const
{
    // The nearer thumb; on a tie the one that can move that way.
    const qreal left = std::abs(AX - PositionOf(FValueLeft));
    const qreal right = std::abs(AX - PositionOf(FValueRight));
    // With both thumbs at 55, a press at 40 takes the left and one at 70 the right. A press
    // exactly midway between separate thumbs takes the right one.
    if (left == right)
        return AX < PositionOf(FValueLeft) ? 0 : 1;
    return left < right ? 0 : 1;
}

void TNyvRangeBar::MoveThumb(int AThumb, double AValue)
{
    if (AThumb == 0)
        SetValueLeft(AValue);
    else
        SetValueRight(AValue);
}
