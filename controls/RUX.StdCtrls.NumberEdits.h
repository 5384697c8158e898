// The number and money edits: the server's "decimals", "min", "max", "readOnly" and "value" on
// the number edit widget, and the auto event "onChange" with "text" and "value" when the user
// commits a changed text. UI thread only; bounds the widget refuses raise ENyvEditError.
#pragma once

#include "RUX.Classes.h"
#include "widgets/NYV.NumberEdits.h"

class TNumberEditControl : public TTextyFMXControl
{
    RUX_VIEW(TNyvNumberEdit)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    // The server's text goes through the widget's vetting, like typed text.
    void set_text(const QString &AValue) override;

    int32_t get_decimals();
    void set_decimals(int32_t AValue);
    double get_min();
    double get_max();
    void set_min(double AValue);
    void set_max(double AValue);
    bool get_readOnly();
    void set_readOnly(bool AValue);
    // The text as a number; EConvertError for an empty text.
    double get_value();
    // Also on a read-only edit.
    void set_value(double AValue);

private:
    void ReadBounds(TQorValueReader &AProperties);
    void CtrlChange();
};

class TRuxNumberEdit : public TNumberEditControl
{
    RUX_CONTROL(TRuxNumberEdit, "numberEdit", TNyvNumberEdit)
};

class TRuxMoneyEdit : public TNumberEditControl
{
    RUX_CONTROL(TRuxMoneyEdit, "moneyEdit", TNyvMoneyEdit)
};
