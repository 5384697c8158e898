#include "RUX.StdCtrls.h"

#include "DAX.SysUtils.h"
#include "Zel.Logging.h"

#include <QTextDocument>
#include <QTextOption>

// List codec.

namespace {
// Removes every character of code 32 or below at both ends.
QString TrimControls(const QString &S)
{
    qsizetype first = 0;
    qsizetype last = S.size();
    while (first < last && S[first].unicode() <= 32)
        ++first;
    while (last > first && S[last - 1].unicode() <= 32)
        --last;
    return S.mid(first, last - first);
}

template<typename TList>
QString EncodeItems(const TList &AItems)
{
    QString body;
    bool first = true;
    for (const auto &item : AItems) {
        if (!first)
            body += QLatin1Char(',');
        body += EncodeItem(item);
        first = false;
    }
    return QLatin1Char('[') + body + QLatin1Char(']');
}

qint64 AsFlag(bool AValue)
{
    return AValue ? 1 : 0;
}
} // namespace

QString EncodeItem(const QString &S)
{
    return QLatin1Char('\'') + S + QLatin1Char('\'');
}

QString EncodeItem(int32_t AValue)
{
    return IntToStr(AValue);
}

QString EncodeList(const QStringList &AItems)
{
    return EncodeItems(AItems);
}

QString EncodeList(const QList<int32_t> &AItems)
{
    return EncodeItems(AItems);
}

QString DecodeItem(const QString &S)
{
    if (!S.isEmpty() && S[0] == QLatin1Char('\''))
        return S.mid(1, S.size() - 2);
    return S;
}

QStringList DecodeList(const QString &S)
{
    if (S.isEmpty())
        return {};
    if (S[0] != QLatin1Char('['))
        return Explode(S, QStringLiteral(";"), DAX::List_Params);
    const QString inner = TrimControls(S.mid(1, S.size() - 2));
    QStringList result;
    if (inner.isEmpty())
        return result;
    for (const QString &part : inner.split(QLatin1Char(',')))
        result.append(DecodeItem(TrimControls(part)));
    return result;
}

// Form.

std::unique_ptr<TRuxForm> TRuxForm::CreateForm(
    IRuxControlHost *AOwner, const QString &AName, QWidget *AContainer)
{
    auto form = std::make_unique<TRuxForm>();
    form->TPositionedRuxControl::Create(ClassOf<TRuxForm>(), AOwner, AName, nullptr);
    form->BeginUpdate(tcsInitializing);
    try {
        form->CreateInstance(AContainer);
    } catch (...) {
        form->EndUpdate(tcsInitializing);
        throw;
    }
    form->EndUpdate(tcsInitializing);
    return form;
}

void TRuxForm::Create(CRuxControl, IRuxControlHost *, const QString &, TRuxControl *)
{
    RaiseQorError("Invalid use of TRuxForm: a form cannot have a parent UI control.");
}

TNyvPanel &TRuxForm::Panel() const
{
    return static_cast<TNyvPanel &>(View());
}

void TRuxForm::CreateInstance(QWidget *AParent)
{
    TPositionedRuxControl::CreateInstance(AParent);
    Panel().SetStrokeWidth(2);
}

void TRuxForm::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    // Every value of the position layer's table is accepted here as well.
    if (properties.Get("visible"))
        Panel().setVisible(properties.AsVisibility() != Is_Hidden);
    int32_t borderWidth = 0;
    if (properties.Read("borderWidth", borderWidth))
        Panel().SetStrokeWidth(borderWidth);
    if (!Panel().isHidden())
        Panel().raise();
}

void TRuxForm::set_visible(TRuxVisibility AValue)
{
    if (AValue == get_visible())
        return;
    TPositionedRuxControl::set_visible(AValue);
    if (AValue == Is_Hidden)
        SendAutoEvent("onHide", {});
    else if (AValue == Is_Visible)
        SendAutoEvent("onShow", {});
}

int32_t TRuxForm::get_borderWidth()
{
    return Panel().StrokeWidth();
}

void TRuxForm::Activate()
{
    Panel().SetHitTest(false);
}

void TRuxForm::Deactivate()
{
    TPositionedRuxControl::Deactivate();
}

// Label.

void TRuxLabel::ReadState(TQorControlReader &AReader)
{
    TTextyFMXControl::ReadState(AReader);
    if (BindEvent(AReader, "onClick")) {
        auto &label = static_cast<TNyvLabel &>(View());
        if (!FClickHooked) {
            QObject::connect(&label, &TNyvLabel::Clicked, Context(),
                [this] { RuxGuarded([this] { CtrlClick(); }); });
            FClickHooked = true;
        }
        label.SetHitTest(true);
    }
}

void TRuxLabel::CtrlClick()
{
    SendCustomEvent("onClick", {});
}

// Button.

TButton &TRuxButton::Button() const
{
    return static_cast<TButton &>(View());
}

void TRuxButton::CreateInstance(QWidget *AParent)
{
    TTextyFMXControl::CreateInstance(AParent);
    QObject::connect(&Button(), &QPushButton::released, Context(),
        [this] { RuxGuarded([this] { CtrlMouseUp(); }); });
}

void TRuxButton::ReadState(TQorControlReader &AReader)
{
    TTextyFMXControl::ReadState(AReader);
    if (RUX_BUTTON_BEHAVIOR == RUX_BUTTON_BEHAVIOR_STICKY) {
        int32_t state = 0;
        if (AReader.Properties().Read("state", state))
            SetState(state);
    }
    if (BindEvent(AReader, "onClick") && !FClickHooked) {
        QObject::connect(&Button(), &QPushButton::clicked, Context(),
            [this] { RuxGuarded([this] { CtrlClick(); }); });
        FClickHooked = true;
    }
}

TRuxButtonState TRuxButton::GetState()
{
    TButton &button = Button();
    if (button.testAttribute(Qt::WA_ForceDisabled))
        return Button_Disabled;
    if (button.isDown() || (button.isCheckable() && button.isChecked()))
        return Button_Selected;
    return Button_Normal;
}

void TRuxButton::SetState(int32_t AValue)
{
    TButton &button = Button();
    switch (AValue) {
    case Button_Disabled:
        button.setEnabled(false);
        button.setChecked(false);
        button.setCheckable(false);
        button.setDown(false);
        break;
    case Button_Normal:
        button.setEnabled(true);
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

void TRuxButton::CtrlClick()
{
    __trace_performance("button clicked");
    if (RUX_BUTTON_BEHAVIOR != RUX_BUTTON_BEHAVIOR_STICKY) {
        SendCustomEvent("onClick", {});
        return;
    }
    SetState(Button_Selected);
    SendCustomEvent("onClick", {{"state", qint64(GetState())}});
}

void TRuxButton::CtrlMouseUp()
{
    // A released button loses its pressed look unless it is held selected.
    TButton &button = Button();
    if (!(button.isCheckable() && button.isChecked()))
        button.setDown(false);
    button.update();
}

// Text edit.

QLineEdit &TRuxTextEdit::Edit() const
{
    return static_cast<QLineEdit &>(View());
}

void TRuxTextEdit::CreateInstance(QWidget *AParent)
{
    TTextyFMXControl::CreateInstance(AParent);
    set_fontColor(0xFF000000);
    FEditableFocusPolicy = Edit().focusPolicy();
    QObject::connect(&Edit(), &QLineEdit::textEdited, Context(),
        [this] { RuxGuarded([this] { CtrlChanging(); }); });
}

void TRuxTextEdit::ReadState(TQorControlReader &AReader)
{
    TTextyFMXControl::ReadState(AReader);
    bool readOnly = Get_ReadOnly();
    if (AReader.Properties().Read("readOnly", readOnly))
        Set_ReadOnly(readOnly);
    BindEvent(AReader, "onChange");
}

bool TRuxTextEdit::Get_ReadOnly()
{
    return Edit().isReadOnly();
}

void TRuxTextEdit::Set_ReadOnly(bool AValue)
{
    if (AValue == Get_ReadOnly())
        return;
    Edit().setReadOnly(AValue);
    // A read-only edit leaves the tab order; an editable one takes its place again.
    Edit().setFocusPolicy(AValue ? Qt::ClickFocus : FEditableFocusPolicy);
}

void TRuxTextEdit::CtrlChanging()
{
    SendAutoEvent("onChange", {{"text", Edit().text()}});
}

// Memo.

QPlainTextEdit &TRuxMemo::Memo() const
{
    return static_cast<QPlainTextEdit &>(View());
}

void TRuxMemo::CreateInstance(QWidget *AParent)
{
    TTextyFMXControl::CreateInstance(AParent);
    QObject::connect(&Memo(), &QPlainTextEdit::textChanged, Context(),
        [this] { RuxGuarded([this] { CtrlChanging(); }); });
}

void TRuxMemo::ReadState(TQorControlReader &AReader)
{
    TTextyFMXControl::ReadState(AReader);
    bool readOnly = Memo().isReadOnly();
    if (AReader.Properties().Read("readOnly", readOnly))
        Memo().setReadOnly(readOnly);
    BindEvent(AReader, "onChange");
}

QString TRuxMemo::get_text()
{
    return Memo().toPlainText();
}

void TRuxMemo::set_text(const QString &AValue)
{
    if (AValue != Memo().toPlainText())
        Memo().setPlainText(AValue);
}

TRuxTextAlign TRuxMemo::get_textAlign()
{
    return _TTextAlign::AsRuxTextAlign(Memo().document()->defaultTextOption().alignment());
}

void TRuxMemo::set_textAlign(TRuxTextAlign AValue)
{
    QTextDocument *document = Memo().document();
    QTextOption option = document->defaultTextOption();
    option.setAlignment(_TRuxTextAlign::AsTextAlign(AValue));
    document->setDefaultTextOption(option);
}

void TRuxMemo::CtrlChanging()
{
    SendAutoEvent("onChange", {{"text", Memo().toPlainText()}});
}

// Check box.

QCheckBox &TRuxCheckBox::CheckBox() const
{
    return static_cast<QCheckBox &>(View());
}

void TRuxCheckBox::CreateInstance(QWidget *AParent)
{
    TTextyFMXControl::CreateInstance(AParent);
    SetStyledSettings({TStyledSetting::Style});
    set_fontColor(0xFFFFFFFF);
    QObject::connect(&CheckBox(), &QCheckBox::clicked, Context(),
        [this] { RuxGuarded([this] { CtrlChange(); }); });
}

void TRuxCheckBox::ReadState(TQorControlReader &AReader)
{
    TTextyFMXControl::ReadState(AReader);
    bool value = false;
    if (AReader.Properties().Read("value", value))
        CheckBox().setChecked(value);
    BindEvent(AReader, "onChange");
}

void TRuxCheckBox::CtrlChange()
{
    SendAutoEvent("onChange", {{"value", AsFlag(CheckBox().isChecked())}});
}

// Radio button.

QRadioButton &TRuxRadioButton::Radio() const
{
    return static_cast<QRadioButton &>(View());
}

void TRuxRadioButton::CreateInstance(QWidget *AParent)
{
    TGraphicsTextyTMSControl::CreateInstance(AParent);
    QObject::connect(&Radio(), &QRadioButton::toggled, Context(),
        [this] { RuxGuarded([this] { CtrlChange(); }); });
}

void TRuxRadioButton::ReadState(TQorControlReader &AReader)
{
    TGraphicsTextyTMSControl::ReadState(AReader);
    bool value = false;
    if (AReader.Properties().Read("value", value))
        Radio().setChecked(value);
    BindEvent(AReader, "onChange");
}

QString TRuxRadioButton::get_text()
{
    return Radio().text();
}

void TRuxRadioButton::set_text(const QString &AValue)
{
    Radio().setText(AValue);
}

void TRuxRadioButton::CtrlChange()
{
    // A server value on a grouped button unchecks its siblings: that is no user change.
    if (IsAnyStateBeingRead())
        return;
    SendAutoEvent("onChange", {{"value", AsFlag(Radio().isChecked())}});
}

// Switch.

TNyvSwitch &TRuxSwitch::Switch() const
{
    return static_cast<TNyvSwitch &>(View());
}

void TRuxSwitch::CreateInstance(QWidget *AParent)
{
    TPositionedRuxControl::CreateInstance(AParent);
    QObject::connect(&Switch(), &TNyvSwitch::clicked, Context(),
        [this] { RuxGuarded([this] { CtrlChange(); }); });
}

void TRuxSwitch::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    bool value = false;
    if (AReader.Properties().Read("value", value))
        Switch().setChecked(value);
    BindEvent(AReader, "onChange");
}

void TRuxSwitch::CtrlChange()
{
    SendAutoEvent("onChange", {{"value", AsFlag(Switch().isChecked())}});
}

// Progress bar.

QProgressBar &TRuxProgressBar::Bar() const
{
    return static_cast<QProgressBar &>(View());
}

void TRuxProgressBar::CreateInstance(QWidget *AParent)
{
    TGlobalFontyTMSControl::CreateInstance(AParent);
    Bar().setRange(0, 100);
    Bar().setFormat(QStringLiteral("%v"));
    QObject::connect(&Bar(), &QProgressBar::valueChanged, Context(),
        [this] { RuxGuarded([this] { CtrlChange(); }); });
}

void TRuxProgressBar::ReadState(TQorControlReader &AReader)
{
    TGlobalFontyTMSControl::ReadState(AReader);
    int32_t value = 0;
    if (AReader.Properties().Read("value", value))
        Bar().setValue(value);
    BindEvent(AReader, "onChange");
}

int32_t TRuxProgressBar::get_value()
{
    return Bar().value();
}

void TRuxProgressBar::CtrlChange()
{
    SendAutoEvent("onChange", {{"value", qint64(get_value())}});
}

// Button base of the pickers.

QPushButton &TButtonTMSControl::Button() const
{
    return static_cast<QPushButton &>(View());
}

void TButtonTMSControl::CreateInstance(QWidget *AParent)
{
    TGraphicsTextyTMSControl::CreateInstance(AParent);
    QObject::connect(&Button(), &QPushButton::clicked, Context(),
        [this] { RuxGuarded([this] { ButtonClick(); }); });
}

void TButtonTMSControl::ReadState(TQorControlReader &AReader)
{
    TGraphicsTextyTMSControl::ReadState(AReader);
    QString text;
    if (AReader.Properties().Read("text", text))
        Button().setText(text);
    // The click is hooked once, when the view is created.
    BindEvent(AReader, "onSelect");
}

QString TButtonTMSControl::get_text()
{
    return Button().text();
}

void TButtonTMSControl::set_text(const QString &AValue)
{
    Button().setText(AValue);
}

TRuxTextAlign TButtonTMSControl::get_textAlign()
{
    return _TTextAlign::AsRuxTextAlign(FTextAlign);
}

void TButtonTMSControl::set_textAlign(TRuxTextAlign AValue)
{
    FTextAlign = _TRuxTextAlign::AsTextAlign(AValue);
}

void RegisterStdCtrls()
{
    RegisterControls(
        {ClassOf<TRuxForm>(), ClassOf<TRuxButton>(), ClassOf<TRuxLabel>(), ClassOf<TRuxTextEdit>(),
            ClassOf<TRuxMemo>(), ClassOf<TRuxCheckBox>(), ClassOf<TRuxRadioButton>(),
            ClassOf<TRuxMenu>(), ClassOf<TRuxSwitch>(), ClassOf<TRuxProgressBar>()});
}
