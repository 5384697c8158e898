#include "RUX.ImgCtrls.h"

#include "RUX.h"
#include "Zel.Logging.h"

TNyvImageButton &TRuxImageButton::Button() const
{
    return static_cast<TNyvImageButton &>(View());
}

void TRuxImageButton::ReadState(TQorControlReader &AReader)
{
    TGraphicsTextyResourcyTMSControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    if (RUX_BUTTON_BEHAVIOR == RUX_BUTTON_BEHAVIOR_STICKY) {
        int32_t state = 0;
        if (properties.Read("state", state))
            SetState(state);
    }
    try {
        if (properties.Get("color"))
            Button().SetColor(properties.AsColor());
    } catch (const Exception &) {
        // The button has no colour of its own: a bad value changes nothing.
    }
    QString fileName;
    if (properties.Read("fileName", fileName)) {
        F_fileName = fileName;
        if (fileName.isEmpty())
            Button().Clear();
        else
            RequestResource(0, fileName);
    }
    if (BindEvent(AReader, "onClick") && !FClickHooked) {
        QObject::connect(&Button(), &QPushButton::clicked, Context(),
            [this] { RuxGuarded([this] { CtrlClick(); }); });
        FClickHooked = true;
    }
}

QString TRuxImageButton::get_text()
{
    return Button().text();
}

void TRuxImageButton::set_text(const QString &AValue)
{
    Button().setText(AValue);
}

void TRuxImageButton::OnResourceAvailable(int32_t, const QString &ALocalFileName)
{
    Button().LoadImage(ALocalFileName);
}

void TRuxImageButton::CtrlClick()
{
    __trace_performance("button clicked");
    if (RUX_BUTTON_BEHAVIOR != RUX_BUTTON_BEHAVIOR_STICKY) {
        SendCustomEvent("onClick", {});
        return;
    }
    SetState(Button_Selected);
    SendCustomEvent("onClick", {{"state", qint64(GetState())}});
}

void TRuxImageButton::SetState(int32_t AValue)
{
    TNyvImageButton &button = Button();
    switch (AValue) {
    case Button_Disabled:
    case Button_Normal:
        button.setEnabled(AValue == Button_Normal);
        button.setChecked(false);
        button.setCheckable(false);
        button.setDown(false);
        break;
    case Button_Selected:
        if (Owner())
            Owner()->Notify(this, RUXEVT_BUTON_PRESSED);
        button.setEnabled(true);
        button.setCheckable(true);
        button.setChecked(true);
        button.setDown(true);
        break;
    default:
        break;
    }
}

TRuxButtonState TRuxImageButton::GetState()
{
    TNyvImageButton &button = Button();
    if (button.testAttribute(Qt::WA_ForceDisabled))
        return Button_Disabled;
    if (button.isDown() || (button.isCheckable() && button.isChecked()))
        return Button_Selected;
    return Button_Normal;
}

void RegisterImgCtrls()
{
    RegisterControls({ClassOf<TRuxImageButton>(), ClassOf<TRuxButtonImage>()});
}
