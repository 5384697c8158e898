/*
 * Implements the basic controls, the text codec for lists and the registration of the control
 * classes. The controls follow one pattern: CreateInstance prepares the view and hooks its signal,
 * ReadState lets the base read first and then applies the control's own properties and binds its
 * event, and a small handler turns the signal into that event. Which Qt signal is hooked matters,
 * since some fire only for the user and others for values set by code too. The form departs from
 * this: it is made through CreateForm and has no parent control.
 */
#include "RUX.StdCtrls.h"

#include "RUX.StdCtrls.Bars.h"
#include "RUX.StdCtrls.ComboBoxes.h"
#include "RUX.StdCtrls.Lists.h"
#include "RUX.StdCtrls.NumberEdits.h"
#include "RUX.StdCtrls.Pickers.h"
#include "RUX.StdCtrls.QRCode.h"
#include "RUX.StdCtrls.Tabs.h"

#include "DAX.SysUtils.h"
#include "Zel.Logging.h"

#include <QTextDocument>
#include <QTextOption>

#include <algorithm>

// List codec.

namespace {
// Removes every character of code 32 or below at both ends.
QString TrimControls(const QString &S)
{
    qsizetype first = 0;
    qsizetype last = S.size();
    while (first < last && S[first].unicode() <= 32)
        ++first;
    // This loop stops at first, so a text of nothing but blanks ends as an empty one instead of
    // crossing over.
    while (last > first && S[last - 1].unicode() <= 32)
        --last;
    return S.mid(first, last - first);
}

// Serves texts and numbers alike, since the overloads of EncodeItem decide about the quotes: a and
// b give ['a','b'], 1 and 2 give [1,2]. An empty list gives [].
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

// Events carry a checked state as the number 1 or 0, not as a bool.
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
    // An opening quote is enough to mark a quoted item, and the last character is then dropped as
    // the closing one: 'ab' has four characters and gives the two in the middle. An item without a
    // quote, such as a number, is returned as it is.
    if (!S.isEmpty() && S[0] == QLatin1Char('\''))
        return S.mid(1, S.size() - 2);
    return S;
}

// Reads two notations. A text that starts with a bracket is the form EncodeList writes; any other
// text is a list parted by semicolons. For [ 'a', 2 ] the brackets go first, then the blanks
// around the parts, then the quotes, which leaves a and 2.
QStringList DecodeList(const QString &S)
{
    if (S.isEmpty())
        return {};
    if (S[0] != QLatin1Char('['))
        return Explode(S, QStringLiteral(";"), DAX::List_Params);
    const QString inner = TrimControls(S.mid(1, S.size() - 2));
    QStringList result;
    // Splitting an empty text would yield one empty item, so [] has to be answered before the
    // split.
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
    // The qualified name calls the base's Create directly; the form's own override does nothing
    // but raise. The null stands for the parent control a form does not have.
    form->TPositionedRuxControl::Create(ClassOf<TRuxForm>(), AOwner, AName, nullptr);
    form->BeginUpdate(tcsInitializing);
    // The initializing state is given back on both ways out. If creating the view fails, the
    // exception goes on to the caller and the unique_ptr destroys the half-made form.
    try {
        form->CreateInstance(AContainer);
    } catch (...) {
        form->EndUpdate(tcsInitializing);
        throw;
    }
    form->EndUpdate(tcsInitializing);
    return form;
}

// Closes the usual way of creating a control, which passes a parent; forms come from CreateForm.
void TRuxForm::Create(CRuxControl, IRuxControlHost *, const QString &, TRuxControl *)
{
    RaiseQorError("Invalid use of TRuxForm: a form cannot have a parent UI control.");
}

void TRuxForm::CreateInstance(QWidget *AParent)
{
    TPositionedRuxControl::CreateInstance(AParent);
    View().SetStrokeWidth(2);
}

void TRuxForm::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    // Every value of the position layer's table is accepted here as well.
    if (properties.Get("visible"))
        View().setVisible(properties.AsVisibility() != Is_Hidden);
    int32_t borderWidth = 0;
    if (properties.Read("borderWidth", borderWidth))
        View().SetStrokeWidth(borderWidth);
    // Done last, after "visible" has been applied, so any message to a form that is not hidden
    // brings it to the front of its siblings. isHidden asks about the form's own setting and is
    // not swayed by a parent that is not shown yet.
    if (!View().isHidden())
        View().raise();
}

void TRuxForm::set_visible(TRuxVisibility AValue)
{
    // Without this test, a repeated value would send "onShow" or "onHide" again although nothing
    // changed. Values other than the two below change the visibility without an event.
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
    return View().StrokeWidth();
}

void TRuxForm::Activate()
{
    View().SetHitTest(false);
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
        TNyvLabel &label = View();
        // Each message that binds the event comes through here, and a second connection would send
        // every click twice. The flag keeps it to one.
        if (!FClickHooked) {
            Connect(&label, &TNyvLabel::Clicked, [this] { CtrlClick(); });
            FClickHooked = true;
        }
        // The label is made to take the mouse only once a click is bound.
        label.SetHitTest(true);
    }
}

void TRuxLabel::CtrlClick()
{
    SendCustomEvent("onClick", {});
}

// Button.

void TRuxButton::CreateInstance(QWidget *AParent)
{
    TTextyFMXControl::CreateInstance(AParent);
    Connect(&View(), &QPushButton::released, [this] { CtrlMouseUp(); });
}

void TRuxButton::ReadState(TQorControlReader &AReader)
{
    TTextyFMXControl::ReadState(AReader);
    ReadButtonState(AReader);
    // The text and the button's own state are read before the click is bound.
    BindClick(AReader);
}

void TRuxButton::CtrlMouseUp()
{
    // A released button loses its pressed look unless it is held selected.
    TButton &button = View();
    if (!(button.isCheckable() && button.isChecked()))
        button.setDown(false);
    button.update();
}

// Text edit.

void TRuxTextEdit::CreateInstance(QWidget *AParent)
{
    TTextyFMXControl::CreateInstance(AParent);
    set_fontColor(0xFF000000);
    // Kept from the fresh view, before any message can make it read-only, because Set_ReadOnly
    // needs it to give the edit its focus behaviour back.
    FEditableFocusPolicy = View().focusPolicy();
    // Qt emits textEdited for the user's typing but not for setText, so a text from the server is
    // not echoed.
    Connect(&View(), &QLineEdit::textEdited, [this] { CtrlChanging(); });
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
    return View().isReadOnly();
}

void TRuxTextEdit::Set_ReadOnly(bool AValue)
{
    // An unchanged flag leaves the focus policy alone as well.
    if (AValue == Get_ReadOnly())
        return;
    View().setReadOnly(AValue);
    // A read-only edit leaves the tab order; an editable one takes its place again.
    View().setFocusPolicy(AValue ? Qt::ClickFocus : FEditableFocusPolicy);
}

void TRuxTextEdit::CtrlChanging()
{
    SendAutoEvent("onChange", {{"text", View().text()}});
}

// Memo.

void TRuxMemo::CreateInstance(QWidget *AParent)
{
    TTextyFMXControl::CreateInstance(AParent);
    // Unlike the line edit's textEdited, this signal also fires when code replaces the text.
    Connect(&View(), &QPlainTextEdit::textChanged, [this] { CtrlChanging(); });
}

void TRuxMemo::ReadState(TQorControlReader &AReader)
{
    TTextyFMXControl::ReadState(AReader);
    bool readOnly = View().isReadOnly();
    if (AReader.Properties().Read("readOnly", readOnly))
        View().setReadOnly(readOnly);
    BindEvent(AReader, "onChange");
}

QString TRuxMemo::get_text()
{
    return View().toPlainText();
}

void TRuxMemo::set_text(const QString &AValue)
{
    // setPlainText resets the cursor and the undo history and emits textChanged even for the same
    // text, so an equal text is left alone.
    if (AValue != View().toPlainText())
        View().setPlainText(AValue);
}

TRuxTextAlign TRuxMemo::get_textAlign()
{
    // The memo has no alignment of its own here; it is the default option of the document.
    return _TTextAlign::AsRuxTextAlign(View().document()->defaultTextOption().alignment());
}

void TRuxMemo::set_textAlign(TRuxTextAlign AValue)
{
    QTextDocument *document = View().document();
    // defaultTextOption returns a copy. Changing that copy keeps the other settings, such as the
    // wrapping, and it takes effect only when it is set back.
    QTextOption option = document->defaultTextOption();
    option.setAlignment(_TRuxTextAlign::AsTextAlign(AValue));
    document->setDefaultTextOption(option);
}

void TRuxMemo::CtrlChanging()
{
    SendAutoEvent("onChange", {{"text", View().toPlainText()}});
}

// Check box.

void TRuxCheckBox::CreateInstance(QWidget *AParent)
{
    TTextyFMXControl::CreateInstance(AParent);
    // The text colour stays the style's until the server sets one: a fixed white would vanish on
    // the light styles.
    SetStyledSettings({TStyledSetting::Style, TStyledSetting::FontColor});
    // clicked comes from the user's action and not from setChecked, so the server's value in
    // ReadState causes no event.
    Connect(&View(), &QCheckBox::clicked, [this] { CtrlChange(); });
}

void TRuxCheckBox::ReadState(TQorControlReader &AReader)
{
    TTextyFMXControl::ReadState(AReader);
    bool value = false;
    if (AReader.Properties().Read("value", value))
        View().setChecked(value);
    BindEvent(AReader, "onChange");
}

void TRuxCheckBox::CtrlChange()
{
    SendAutoEvent("onChange", {{"value", AsFlag(View().isChecked())}});
}

// Radio button.

void TRuxRadioButton::CreateInstance(QWidget *AParent)
{
    TGraphicsTextyTMSControl::CreateInstance(AParent);
    // toggled fires for every change of state, whoever makes it. When the user picks another
    // button of the group, the one that loses its check gets here as well and reports 0.
    // CtrlChange has to sort out the server's changes itself.
    Connect(&View(), &QRadioButton::toggled, [this] { CtrlChange(); });
}

void TRuxRadioButton::ReadState(TQorControlReader &AReader)
{
    TGraphicsTextyTMSControl::ReadState(AReader);
    bool value = false;
    if (AReader.Properties().Read("value", value))
        SetChecked(value);
    BindEvent(AReader, "onChange");
}

void TRuxRadioButton::SetChecked(bool AValue)
{
    QRadioButton &view = View();
    // The plain call does for checking, for a button already unchecked and for one outside an
    // exclusive group. Only unchecking the checked button of a group needs the detour.
    if (AValue || !view.isChecked() || !view.autoExclusive()) {
        view.setChecked(AValue);
        return;
    }
    // Qt keeps the checked button of an exclusive group checked; the server may uncheck it.
    view.setAutoExclusive(false);
    view.setChecked(false);
    // Exclusive again at once, so the user's next pick still unchecks the others.
    view.setAutoExclusive(true);
}

QString TRuxRadioButton::get_text()
{
    return View().text();
}

void TRuxRadioButton::set_text(const QString &AValue)
{
    View().setText(AValue);
}

void TRuxRadioButton::CtrlChange()
{
    // A server value on a grouped button unchecks its siblings: that is no user change.
    if (IsAnyStateBeingRead())
        return;
    SendAutoEvent("onChange", {{"value", AsFlag(View().isChecked())}});
}

// Switch.

void TRuxSwitch::CreateInstance(QWidget *AParent)
{
    TPositionedRuxControl::CreateInstance(AParent);
    Connect(&View(), &TNyvSwitch::clicked, [this] { CtrlChange(); });
}

void TRuxSwitch::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    bool value = false;
    if (AReader.Properties().Read("value", value))
        View().setChecked(value);
    BindEvent(AReader, "onChange");
}

void TRuxSwitch::CtrlChange()
{
    SendAutoEvent("onChange", {{"value", AsFlag(View().isChecked())}});
}

// Progress bar.

void TRuxProgressBar::CreateInstance(QWidget *AParent)
{
    TGlobalFontyTMSControl::CreateInstance(AParent);
    // Set at creation, since ReadState takes its limits from the view.
    View().setRange(0, 100);
    // %v shows the value itself, where Qt's default format shows a percentage with its sign.
    View().setFormat(QStringLiteral("%v"));
    Connect(&View(), &QProgressBar::valueChanged, [this] { CtrlChange(); });
}

void TRuxProgressBar::ReadState(TQorControlReader &AReader)
{
    TGlobalFontyTMSControl::ReadState(AReader);
    int32_t value = 0;
    // Qt drops a value outside the range and keeps the old one: the bar shows the nearest end.
    if (AReader.Properties().Read("value", value))
        View().setValue(std::clamp(value, View().minimum(), View().maximum()));
    BindEvent(AReader, "onChange");
}

int32_t TRuxProgressBar::get_value()
{
    return View().value();
}

void TRuxProgressBar::CtrlChange()
{
    SendAutoEvent("onChange", {{"value", qint64(get_value())}});
}

// Button base of the pickers.

void TButtonTMSControl::CreateInstance(QWidget *AParent)
{
    TGraphicsTextyTMSControl::CreateInstance(AParent);
    // ButtonClick is virtual, so this one connection leads to the dialog of whichever picker
    // derives from the class.
    Connect(&View(), &QPushButton::clicked, [this] { ButtonClick(); });
}

void TButtonTMSControl::ReadState(TQorControlReader &AReader)
{
    TGraphicsTextyTMSControl::ReadState(AReader);
    QString text;
    if (AReader.Properties().Read("text", text))
        View().setText(text);
    // The click is hooked once, when the view is created.
    BindEvent(AReader, "onSelect");
}

QString TButtonTMSControl::get_text()
{
    return View().text();
}

void TButtonTMSControl::set_text(const QString &AValue)
{
    View().setText(AValue);
}

TRuxTextAlign TButtonTMSControl::get_textAlign()
{
    return _TTextAlign::AsRuxTextAlign(FTextAlign);
}

void TButtonTMSControl::set_textAlign(TRuxTextAlign AValue)
{
    FTextAlign = _TRuxTextAlign::AsTextAlign(AValue);
}

// Hands the control classes to the registry in one call. A new control of this group needs its
// entry here, with its header included above.
void RegisterStdCtrls()
{
    // One list in the registry's order; the classes of the groups come from their own files.
    RegisterControls({
        ClassOf<TRuxForm>(), // "form"
        ClassOf<TRuxButton>(), // "button"
        ClassOf<TRuxLabel>(), // "label"
        ClassOf<TRuxTextEdit>(), // "textEdit"
        ClassOf<TRuxMemo>(), // "memo"
        ClassOf<TRuxCheckBox>(), // "checkBox"
        ClassOf<TRuxDataComboBox>(), // "comboBox"
        ClassOf<TRuxRadioButton>(), // "radioButton"
        ClassOf<TRuxMenu>(), // "menu"
        ClassOf<TRuxSwitch>(), // "switch"
        ClassOf<TRuxColorPicker>(), // "colorPicker"
        ClassOf<TRuxDirectoryPicker>(), // "directoryPicker"
        ClassOf<TRuxFilePicker>(), // "filePicker"
        ClassOf<TRuxDatePicker>(), // "datePicker"
        ClassOf<TRuxTimePicker>(), // "timePicker"
        ClassOf<TRuxNumberEdit>(), // "numberEdit"
        ClassOf<TRuxRadioGroup>(), // "radioGroup"
        ClassOf<TRuxMoneyEdit>(), // "moneyEdit"
        ClassOf<TRuxPageSet>(), // "pageSet"
        ClassOf<TRuxTabSet>(), // "tabSet"
        ClassOf<TRuxProgressBar>(), // "progressBar"
        ClassOf<TRuxTrackBar>(), // "trackBar"
        ClassOf<TRuxRangeBar>(), // "rangeBar"
        ClassOf<TRuxCheckListBox>(), // "checkListBox"
        ClassOf<TRuxCheckGroup>(), // "checkGroup"
        ClassOf<TRuxListBox>(), // "listBox"
        ClassOf<TRuxListTree>(), // "listTree"
        ClassOf<TRuxQRCode>(), // "qrLabel"
    });
}
