// The standard controls (form, label, button, text edit, memo, check box, radio button, switch,
// progress bar, menu), the button base of the pickers, and the codec of lists inside
// properties.
#pragma once

#include "RUX.Classes.Buttons.h"
#include "RUX.Classes.h"
#include "RUX.h"
#include "widgets/FMX.RuxButton.h"
#include "widgets/NYV.StdCtrls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QList>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>

// Lists inside properties: written as "['a','b']" or "[0,2,5]"; read in that form or as
// texts separated by ";". Nothing is escaped: an item must not contain ",".
QString EncodeItem(const QString &S);
QString EncodeItem(int32_t AValue);
QString EncodeList(const QStringList &AItems);
QString EncodeList(const QList<int32_t> &AItems);
QString DecodeItem(const QString &S);
QStringList DecodeList(const QString &S);

class TRuxForm : public TPositionedRuxControl
{
    RUX_CONTROL(TRuxForm, "form", TNyvPanel)

public:
    // A form's view lives in the application's container, not in a parent control.
    static std::unique_ptr<TRuxForm> CreateForm(
        IRuxControlHost *AOwner, const QString &AName, QWidget *AContainer);
    // The generic constructor: a form cannot have a parent control.
    void Create(CRuxControl AClass, IRuxControlHost *AOwner, const QString &AName,
        TRuxControl *AParent) override;

    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    void set_visible(TRuxVisibility AValue) override;
    int32_t get_borderWidth();
    void Activate() override;
    void Deactivate() override;
};

class TRuxLabel : public TTextyFMXControl
{
    RUX_CONTROL(TRuxLabel, "label", TNyvLabel)

public:
    void ReadState(TQorControlReader &AReader) override;

private:
    bool FClickHooked = false;
    void CtrlClick();
};

class TRuxButton : public TButtonyRuxControl<TTextyFMXControl>
{
    RUX_CONTROL(TRuxButton, "button", TButton)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;

private:
    void CtrlMouseUp();
};

class TRuxTextEdit : public TTextyFMXControl
{
    RUX_CONTROL(TRuxTextEdit, "textEdit", QLineEdit)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    bool Get_ReadOnly();
    void Set_ReadOnly(bool AValue);

private:
    Qt::FocusPolicy FEditableFocusPolicy = Qt::StrongFocus;
    void CtrlChanging();
};

class TRuxMemo : public TTextyFMXControl
{
    RUX_CONTROL(TRuxMemo, "memo", QPlainTextEdit)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    QString get_text() override;
    TRuxTextAlign get_textAlign() override;
    void set_text(const QString &AValue) override;
    void set_textAlign(TRuxTextAlign AValue) override;

private:
    void CtrlChanging();
};

class TRuxCheckBox : public TTextyFMXControl
{
    RUX_CONTROL(TRuxCheckBox, "checkBox", TNyvCheckBox)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;

private:
    void CtrlChange();
};

class TRuxRadioButton : public TGraphicsTextyTMSControl
{
    RUX_CONTROL(TRuxRadioButton, "radioButton", QRadioButton)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    QString get_text() override;
    void set_text(const QString &AValue) override;

private:
    // Checks or unchecks the button, also the checked one of its group.
    void SetChecked(bool AValue);
    void CtrlChange();
};

class TRuxSwitch : public TPositionedRuxControl
{
    RUX_CONTROL(TRuxSwitch, "switch", TNyvSwitch)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;

private:
    void CtrlChange();
};

class TRuxProgressBar : public TGlobalFontyTMSControl
{
    RUX_CONTROL(TRuxProgressBar, "progressBar", QProgressBar)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    int32_t get_value();

private:
    void CtrlChange();
};

class TRuxMenu : public TPositionedRuxControl
{
    RUX_CONTROL(TRuxMenu, "menu", QMenuBar)
};

// The base of the button-based pickers: a push button whose click runs ButtonClick.
class TButtonTMSControl : public TGraphicsTextyTMSControl
{
    RUX_VIEW(QPushButton)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    QString get_text() override;
    void set_text(const QString &AValue) override;
    TRuxTextAlign get_textAlign() override;
    void set_textAlign(TRuxTextAlign AValue) override;

protected:
    virtual void ButtonClick() = 0;

private:
    Qt::Alignment FTextAlign = Qt::AlignHCenter;
};

// Registers the standard controls in their order.
void RegisterStdCtrls();
