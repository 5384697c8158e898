/*
 * Links the server's number properties to the number widget and reports the widget's changes.
 * ReadState applies precision, the read-only flag and the bounds before the value, so that the
 * value meets the widget as the same message has just set it up. The number has no field of its
 * own: get_value parses the widget's text, and set_value hands a number back to the widget.
 * CtrlChange is hooked up in CreateInstance and builds the event from that same text.
 */
#include "RUX.StdCtrls.NumberEdits.h"

void TNumberEditControl::CreateInstance(QWidget *AParent)
{
    TTextyFMXControl::CreateInstance(AParent);
    Connect(&View(), &TNyvNumberEdit::Changed, [this] { CtrlChange(); });
}

void TNumberEditControl::ReadState(TQorControlReader &AReader)
{
    TTextyFMXControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    int32_t decimals = 0;
    if (properties.Read("decimals", decimals))
        set_decimals(decimals);
    bool readOnly = false;
    if (properties.Read("readOnly", readOnly))
        set_readOnly(readOnly);
    ReadBounds(properties);
    double value = 0;
    if (properties.Read("value", value))
        set_value(value);
    BindEvent(AReader, "onChange");
}

void TNumberEditControl::ReadBounds(TQorValueReader &AProperties)
{
    double min = get_min();
    double max = get_max();
    const bool hasMin = AProperties.Read("min", min);
    const bool hasMax = AProperties.Read("max", max);
    // With 0 to 10 in force and 20 to 30 sent, a minimum of 20 set alone would stand above the old
    // maximum of 10.
    if (hasMin && hasMax) {
        // Both bounds of one message are checked against each other, not against the old ones.
        TNyvNumberEdit &edit = View();
        edit.BeginUpdate();
        edit.SetMin(min);
        edit.SetMax(max);
        edit.EndUpdate();
    } else if (hasMin) {
        set_min(min);
    } else if (hasMax) {
        set_max(max);
    }
}

void TNumberEditControl::set_text(const QString &AValue)
{
    View().SetVettedText(AValue);
}

int32_t TNumberEditControl::get_decimals()
{
    return View().Precision();
}

void TNumberEditControl::set_decimals(int32_t AValue)
{
    View().SetPrecision(AValue);
}

double TNumberEditControl::get_min()
{
    return View().Min();
}

double TNumberEditControl::get_max()
{
    return View().Max();
}

void TNumberEditControl::set_min(double AValue)
{
    View().SetMin(AValue);
}

void TNumberEditControl::set_max(double AValue)
{
    View().SetMax(AValue);
}

bool TNumberEditControl::get_readOnly()
{
    return View().isReadOnly();
}

void TNumberEditControl::set_readOnly(bool AValue)
{
    View().setReadOnly(AValue);
}

double TNumberEditControl::get_value()
{
    double value = 0;
    const QString text = View().text();
    // The reader for number texts goes first; what it does not accept falls to StrToFloat, which
    // raises for an empty text.
    if (TryReadNumberText(text, value))
        return value;
    return StrToFloat(text);
}

void TNumberEditControl::set_value(double AValue)
{
    TNyvNumberEdit &edit = View();
    // The empty test guards get_value, which would raise here. An equal number leaves the text as
    // it stands.
    if (!edit.text().isEmpty() && AValue == get_value())
        return;
    // The flag is lifted only for the write and then put back, so the server can fill an edit the
    // user may not change.
    const bool readOnly = edit.isReadOnly();
    edit.setReadOnly(false);
    edit.SetValue(AValue);
    edit.setReadOnly(readOnly);
}

void TNumberEditControl::CtrlChange()
{
    const QString text = View().text();
    // An emptied edit has no number to report.
    if (text.isEmpty())
        SendAutoEvent("onChange", {{"text", text}});
    else
        SendAutoEvent("onChange", {{"text", text}, {"value", get_value()}});
}
