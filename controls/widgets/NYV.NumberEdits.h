// The number and money edits: single-line edits holding a number within optional bounds and
// with at most a given number of decimals. Every change of the text, typed, pasted or set by
// code, is vetted by the edit model first; a refused change leaves text and caret as they
// were. The money edit re-formats its text after each committed change.
// UI thread only. Bounds errors raise ENyvEditError.
#pragma once

#include "Zel.SysUtils.h"

#include <QLineEdit>
#include <QValidator>

class ENyvEditError : public ExceptionEx
{
public:
    using ExceptionEx::ExceptionEx;
};

// The number texts the edit takes: an optional "-", then digits with an optional "." and
// digits ("1." and ".5" too). Blanks, "+", exponents and words are no number here.
bool TryReadNumberText(const QString &S, double &AValue);

class TNyvNumberEdit;

// Vets each proposed text of its edit and remembers whether the last one was refused.
class TNyvNumberEditModel
{
public:
    explicit TNyvNumberEditModel(TNyvNumberEdit &AEdit)
        : FEdit(AEdit)
    { }
    // True when AValue is accepted (AValidText := AValue, the edit's value := its number);
    // false when refused (AValidText := the edit's current text).
    bool DoValidating(const QString &AValue, QString &AValidText);
    // A committed change: the money edit re-formats its text first.
    void DoChange();
    bool Skipping() const { return FSkipping; }
    void SetSkipping(bool AValue) { FSkipping = AValue; }

private:
    TNyvNumberEdit &FEdit;
    bool FSkipping = false;
};

class TNyvNumberEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TNyvNumberEdit(QWidget *AParent = nullptr);
    ~TNyvNumberEdit() override;

    double Max() const { return FMax; }
    double Min() const { return FMin; }
    double Value() const { return FValue; }
    int32_t Precision() const { return FPrecision; }
    void SetValue(double AValue);
    void SetPrecision(int32_t AValue);
    void SetMax(double AValue);
    void SetMin(double AValue);
    // Bounds equal to each other mean no bounds.
    bool IsValidValue(double AValue) const;
    // The text of the value with the edit's precision.
    void UpdateView();
    // Batch mode: the setters store without checks or display until EndUpdate.
    bool BeginUpdate();
    // Checks the bounds, clamps the value into them and shows it; with the minimum above the
    // maximum the bounds of BeginUpdate come back, batch mode ends and ENyvEditError is raised.
    bool EndUpdate();
    // Sets the text through the model's vetting, as typing would; false when refused.
    bool SetVettedText(const QString &AText);
    virtual bool IsMoney() const { return false; }
    TNyvNumberEditModel &Model() { return FModel; }

Q_SIGNALS:
    // A changed text was committed (Enter or leaving the edit).
    void Changed();

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    friend class TNyvNumberEditModel;
    class TVetting;

    double FMax = 0;
    double FMin = 0;
    double FValue = 0;
    int32_t FPrecision = 0;
    bool FUpdating = false;
    bool FValidating = false;
    double FSavedMin = 0;
    double FSavedMax = 0;
    QString FCommittedText;
    TNyvNumberEditModel FModel;
    TVetting *FVetting;

    void UpdateNumber();
    void Commit();
    // Shows AText without vetting (the edit's own formatted values).
    void ShowText(const QString &AText);
};

class TNyvMoneyEdit : public TNyvNumberEdit
{
    Q_OBJECT

public:
    using TNyvNumberEdit::TNyvNumberEdit;
    bool IsMoney() const override { return true; }
};
