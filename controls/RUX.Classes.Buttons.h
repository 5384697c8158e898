// The three-state logic of button-like controls (disabled, normal, selected), written once over
// any adapter base: TButtonyRuxControl<TBase> adds GetState/SetState and the click that reports
// "onClick". The control's view must be a QAbstractButton. UI thread only.
#pragma once

#include "ORV.Readers.h"
#include "RUX.Core.h"
#include "RUX.h"
#include "Zel.Logging.h"

#include <QAbstractButton>

enum TRuxButtonState : int32_t { Button_Disabled = 0, Button_Normal = 1, Button_Selected = 2 };

template<typename TBase>
class TButtonyRuxControl : public TBase
{
public:
    TRuxButtonState GetState()
    {
        QAbstractButton &button = StateButton();
        if (button.testAttribute(Qt::WA_ForceDisabled))
            return Button_Disabled;
        if (button.isDown() || (button.isCheckable() && button.isChecked()))
            return Button_Selected;
        return Button_Normal;
    }

    // Values other than the three states change nothing. Selecting tells the application, which
    // releases the other selected buttons under the sticky behaviour.
    void SetState(int32_t AValue)
    {
        QAbstractButton &button = StateButton();
        switch (AValue) {
        case Button_Disabled:
        case Button_Normal:
            button.setEnabled(AValue == Button_Normal);
            button.setChecked(false);
            button.setCheckable(false);
            button.setDown(false);
            break;
        case Button_Selected:
            if (this->Owner())
                this->Owner()->Notify(this, RUXEVT_BUTON_PRESSED);
            button.setEnabled(true);
            button.setCheckable(true);
            button.setChecked(true);
            button.setDown(true);
            break;
        default:
            break;
        }
    }

    // Plain clicks send "onClick"; sticky ones select the button and send its state.
    virtual void CtrlClick()
    {
        __trace_performance("button clicked");
        if (RUX_BUTTON_BEHAVIOR != RUX_BUTTON_BEHAVIOR_STICKY) {
            this->SendCustomEvent("onClick", {});
            return;
        }
        SetState(Button_Selected);
        this->SendCustomEvent("onClick", {{"state", qint64(GetState())}});
    }

protected:
    // The server's "state", read under the sticky behaviour only.
    void ReadButtonState(TQorControlReader &AReader)
    {
        if (RUX_BUTTON_BEHAVIOR != RUX_BUTTON_BEHAVIOR_STICKY)
            return;
        int32_t state = 0;
        if (AReader.Properties().Read("state", state))
            SetState(state);
    }

    // Binds "onClick"; the first binding hooks the view's click to CtrlClick.
    void BindClick(TQorControlReader &AReader)
    {
        if (this->BindEvent(AReader, "onClick") && !FClickHooked) {
            this->Connect(&StateButton(), &QAbstractButton::clicked, [this] { CtrlClick(); });
            FClickHooked = true;
        }
    }

private:
    bool FClickHooked = false;

    QAbstractButton &StateButton() const
    {
        auto *button = qobject_cast<QAbstractButton *>(&this->TRuxControl::View());
        QOR_ASSERT(button != nullptr);
        return *button;
    }
};
