// The track bar ("value") and the range bar ("valueLeft", "valueRight"): "min", "max" and
// "step" on the bar widgets, tick and thumb sizes from the bar's height, and the auto event
// "onChange" with the values rounded to integers. UI thread only.
#pragma once

#include "RUX.Classes.h"
#include "widgets/NYV.Bars.h"

class TTrackBarRuxControl : public TPositionedRuxControl
{
    RUX_VIEW(TNyvBarBase)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;

    virtual void ApplyAutoStyle();
    virtual void CtrlChange() = 0;
    virtual int32_t get_step();
    virtual void set_step(int32_t AValue);
    int32_t get_min();
    int32_t get_max();
    void set_min(int32_t AValue);
    void set_max(int32_t AValue);

protected:
    // Rounds to the nearest integer, ties to even.
    static int32_t RoundValue(double AValue);
};

class TRuxTrackBar : public TTrackBarRuxControl
{
    RUX_CONTROL(TRuxTrackBar, "trackBar", TNyvTrackBar)

public:
    void ReadState(TQorControlReader &AReader) override;
    void CtrlChange() override;
    int32_t get_step() override;
    void set_step(int32_t AValue) override;
    int32_t get_value();
    void set_value(int32_t AValue);
};

class TRuxRangeBar : public TTrackBarRuxControl
{
    RUX_CONTROL(TRuxRangeBar, "rangeBar", TNyvRangeBar)

public:
    void ReadState(TQorControlReader &AReader) override;
    void ApplyAutoStyle() override;
    void CtrlChange() override;
    int32_t get_step() override;
    void set_step(int32_t AValue) override;
    int32_t get_valueLeft();
    int32_t get_valueRight();
    void set_valueLeft(int32_t AValue);
    void set_valueRight(int32_t AValue);
};
