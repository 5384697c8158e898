/*
 * Drives the one-thumb and two-thumb bar widgets from the server's properties and reports their
 * values back. The shared base creates the view, reads the range and step, and then derives tick
 * and thumb sizes from the bar's height. The derived classes call that base first and apply their
 * values afterwards, since the values depend on the range. A change in the widget comes back
 * through the virtual CtrlChange, which reads the values from the view again. The widget holds all
 * state.
 */
#include "RUX.StdCtrls.Bars.h"

#include <cmath>

// Shared base.

int32_t TTrackBarRuxControl::RoundValue(double AValue)
{
    // Ties go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    return int32_t(std::nearbyint(AValue));
}

void TTrackBarRuxControl::CreateInstance(QWidget *AParent)
{
    TPositionedRuxControl::CreateInstance(AParent);
    TNyvBarBase &bar = View();
    Connect(&bar, &TNyvBarBase::Changed, [this] { CtrlChange(); });
    bar.resize(200, 40);
    bar.SetAdaptToStyle(true);
}

void TTrackBarRuxControl::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    int32_t value = 0;
    if (properties.Read("min", value))
        set_min(value);
    if (properties.Read("max", value))
        set_max(value);
    if (properties.Read("step", value))
        set_step(value);
    // Runs on each message, even one without "step", and works from the height the bar has by now.
    ApplyAutoStyle();
    BindEvent(AReader, "onChange");
}

void TTrackBarRuxControl::ApplyAutoStyle()
{
    TNyvBarBase &bar = View();
    const float h = float(bar.height());
    // For a height of 40 the ticks get 40 / 6 = 7, the spacing (20 - 7) / 2 = 6.5, rounded to 6,
    // and the thumb 13 high and 13 / 2 = 6 wide.
    const int32_t tickSize = RoundValue(h / 6);
    bar.SetTickMarkSize(tickSize);
    bar.SetTickMarkSpacing(RoundValue((h / 2 - float(tickSize)) / 2));
    const int32_t thumbHeight = RoundValue(h / 3);
    bar.SetThumbSize(QSize(thumbHeight / 2, thumbHeight));
    // The sizes stay as set whatever the style says.
    bar.SetAdaptToStyle(false);
}

int32_t TTrackBarRuxControl::get_step()
{
    // The base takes the step from the tick spacing, which ApplyAutoStyle overwrites; both derived
    // bars override the pair to use TickMarkStep instead.
    return View().TickMarkSpacing();
}

void TTrackBarRuxControl::set_step(int32_t AValue)
{
    View().SetTickMarkSpacing(AValue);
}

int32_t TTrackBarRuxControl::get_min()
{
    return RoundValue(View().Min());
}

int32_t TTrackBarRuxControl::get_max()
{
    return RoundValue(View().Max());
}

void TTrackBarRuxControl::set_min(int32_t AValue)
{
    View().SetMin(AValue);
}

void TTrackBarRuxControl::set_max(int32_t AValue)
{
    View().SetMax(AValue);
}

// Track bar.

void TRuxTrackBar::ReadState(TQorControlReader &AReader)
{
    // The value comes after the range of the same message, so the new range holds it.
    TTrackBarRuxControl::ReadState(AReader);
    int32_t value = 0;
    if (AReader.Properties().Read("value", value))
        set_value(value);
}

int32_t TRuxTrackBar::get_step()
{
    return View().TickMarkStep();
}

void TRuxTrackBar::set_step(int32_t AValue)
{
    View().SetTickMarkStep(AValue);
}

int32_t TRuxTrackBar::get_value()
{
    return RoundValue(View().Value());
}

void TRuxTrackBar::set_value(int32_t AValue)
{
    View().SetValue(AValue);
}

void TRuxTrackBar::CtrlChange()
{
    SendAutoEvent("onChange", {{"value", qint64(get_value())}});
}

// Range bar.

void TRuxRangeBar::ReadState(TQorControlReader &AReader)
{
    TTrackBarRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    int32_t left = get_valueLeft();
    int32_t right = get_valueRight();
    const bool hasLeft = properties.Read("valueLeft", left);
    const bool hasRight = properties.Read("valueRight", right);
    // A new left value beyond the old right one waits for the new right value.
    if (hasLeft && hasRight && left > View().ValueRight()) {
        // With 10 to 20 shown and 30 to 40 arriving, 30 lies beyond 20, so right moves to 40
        // before left moves to 30.
        set_valueRight(right);
        set_valueLeft(left);
        return;
    }
    // Moving down needs the opposite order: from 30 to 40 towards 10 to 20, left drops to 10 first
    // and right follows.
    if (hasLeft)
        set_valueLeft(left);
    if (hasRight)
        set_valueRight(right);
}

void TRuxRangeBar::ApplyAutoStyle()
{
    // The same formula as the base uses for its thumb, so both thumbs match in size.
    const int32_t thumbHeight = RoundValue(float(View().height()) / 3);
    View().SetRightThumbSize(QSize(thumbHeight / 2, thumbHeight));
    TTrackBarRuxControl::ApplyAutoStyle();
}

int32_t TRuxRangeBar::get_step()
{
    return View().TickMarkStep();
}

void TRuxRangeBar::set_step(int32_t AValue)
{
    View().SetTickMarkStep(AValue);
}

int32_t TRuxRangeBar::get_valueLeft()
{
    return RoundValue(View().ValueLeft());
}

int32_t TRuxRangeBar::get_valueRight()
{
    return RoundValue(View().ValueRight());
}

void TRuxRangeBar::set_valueLeft(int32_t AValue)
{
    View().SetValueLeft(AValue);
}

void TRuxRangeBar::set_valueRight(int32_t AValue)
{
    View().SetValueRight(AValue);
}

void TRuxRangeBar::CtrlChange()
{
    SendAutoEvent("onChange",
        {{"valueLeft", qint64(get_valueLeft())}, {"valueRight", qint64(get_valueRight())}});
}
