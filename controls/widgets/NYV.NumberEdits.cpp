/*
 * Keeps the text of a number edit and its value in step. Typed text passes from the line edit
 * through the TVetting validator to DoValidating(), which stores the number in FValue; values set
 * by code take the other way, through UpdateView() and ShowText(), with vetting switched off.
 * FCommittedText holds the last text shown by code or committed, and Commit() reports a change
 * only when the text differs from it. Between BeginUpdate() and EndUpdate() the setters just
 * store, and the checks follow at the end.
 */
#include "NYV.NumberEdits.h"

#include <QKeyEvent>

#include <cmath>

// Checks the shape by hand before converting: "-" and "." fail for want of a digit, "1.2.3" at its
// second point. A trailing point gets a zero, so "1." is read as "1.0".
bool TryReadNumberText(const QString &S, double &AValue)
{
    qsizetype i = 0;
    if (i < S.size() && S[i] == QLatin1Char('-'))
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < S.size(); ++i) {
        const QChar c = S[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else if (c == QLatin1Char('.') && !point)
            point = true;
        else
            return false;
    }
    if (digits == 0)
        return false;
    // The text now holds only what the locale-independent reading takes as a finite number.
    return TryStrToFloat(point && S.endsWith(QLatin1Char('.')) ? S + QLatin1Char('0') : S, AValue);
}

// Model.

bool TNyvNumberEditModel::DoValidating(const QString &AValue, QString &AValidText)
{
    // Empty text is accepted but leaves FValue as it was, which is why the setters test the text
    // as well as the value.
    if (AValue.isEmpty()) {
        FSkipping = false;
        AValidText.clear();
        return true;
    }
    double number = 0;
    bool accepted = TryReadNumberText(AValue, number) && FEdit.IsValidValue(number);
    const qsizetype point = AValue.indexOf(QLatin1Char('.'));
    // Counts the characters after the point: "12.345" has 6 - 2 - 1 = 3 and is refused at
    // precision 2, while "12." has 0 and passes even at precision 0.
    if (accepted && point >= 0)
        accepted = AValue.size() - point - 1 <= FEdit.Precision();
    if (!accepted) {
        FSkipping = true;
        AValidText = FEdit.text();
        return false;
    }
    FSkipping = false;
    AValidText = AValue;
    FEdit.FValue = number;
    return true;
}

void TNyvNumberEditModel::DoChange()
{
    // An emptied money edit stays empty: re-formatting would bring back the old value.
    if (FEdit.IsMoney() && !FEdit.text().isEmpty())
        FEdit.UpdateView();
    Q_EMIT FEdit.Changed();
}

// Vetting of every text the line edit is about to show.

class TNyvNumberEdit::TVetting : public QValidator
{
public:
    explicit TVetting(TNyvNumberEdit &AEdit)
        : QValidator(&AEdit)
        , FEdit(AEdit)
    { }
    // Set while the edit shows its own text. Vetting that text would write the rounded number
    // back: 1.256 shown as "1.26" would turn FValue into 1.26.
    bool Showing = false;

    State validate(QString &AInput, int &) const override
    {
        if (Showing)
            return Acceptable;
        QString valid;
        // Intermediate is not used: a text is either taken or refused on the spot.
        return FEdit.FModel.DoValidating(AInput, valid) ? Acceptable : Invalid;
    }

private:
    TNyvNumberEdit &FEdit;
};

// Widget.

TNyvNumberEdit::TNyvNumberEdit(QWidget *AParent)
    : QLineEdit(AParent)
    , FModel(*this)
    , FVetting(new TVetting(*this))
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(FVetting);
    connect(this, &QLineEdit::editingFinished, this, &TNyvNumberEdit::Commit);
}

TNyvNumberEdit::~TNyvNumberEdit() = default;

void TNyvNumberEdit::SetValue(double AValue)
{
    // An empty edit shows the value even when it equals the one held.
    if (AValue == FValue && !text().isEmpty())
        return;
    // Batch mode stores even a value outside the bounds; UpdateNumber() clamps it later.
    if (FUpdating) {
        FValue = AValue;
        return;
    }
    // A value that is no finite number could never be typed: it is ignored like one outside
    // the bounds.
    if (!std::isfinite(AValue) || !IsValidValue(AValue))
        return;
    FValue = AValue;
    UpdateView();
}

void TNyvNumberEdit::SetPrecision(int32_t AValue)
{
    if (AValue == FPrecision)
        return;
    FPrecision = AValue;
    // An empty edit stays empty, ready for typing.
    if (!FUpdating && !text().isEmpty())
        UpdateView();
}

void TNyvNumberEdit::SetMax(double AValue)
{
    if (AValue == FMax)
        return;
    if (FUpdating) {
        FMax = AValue;
        return;
    }
    // Bounds are checked against each other one at a time: from the initial 0 and 0, a range of 5
    // to 10 needs the maximum set first, or a batch.
    if (AValue < FMin)
        throw ENyvEditError(
            "The max value (%f) cannot be less than the min one (%f).", {AValue, FMin});
    FMax = AValue;
    if (FValue > FMax) {
        FValue = FMax;
        UpdateView();
    }
}

void TNyvNumberEdit::SetMin(double AValue)
{
    if (AValue == FMin)
        return;
    if (FUpdating) {
        FMin = AValue;
        return;
    }
    if (AValue > FMax)
        throw ENyvEditError(
            "The max value (%f) cannot be less than the min one (%f).", {FMax, AValue});
    FMin = AValue;
    if (FValue < FMin) {
        FValue = FMin;
        UpdateView();
    }
}

bool TNyvNumberEdit::IsValidValue(double AValue) const
{
    return FMin == FMax || (FMin <= AValue && AValue <= FMax);
}

void TNyvNumberEdit::UpdateView()
{
    // The inner call builds the pattern: precision 2 gives "%.2f", which shows 1.5 as "1.50".
    ShowText(Format(Format("%%.%df", FPrecision), FValue));
}

bool TNyvNumberEdit::BeginUpdate()
{
    // Batches do not nest; a second call returns false and keeps the bounds saved by the first.
    if (FUpdating)
        return false;
    FSavedMin = FMin;
    FSavedMax = FMax;
    FUpdating = true;
    return true;
}

bool TNyvNumberEdit::EndUpdate()
{
    if (!FUpdating)
        return false;
    // Cleared before the check, so batch mode is over even when UpdateNumber() throws. Only the
    // bounds are restored then.
    FUpdating = false;
    try {
        UpdateNumber();
    } catch (...) {
        FMin = FSavedMin;
        FMax = FSavedMax;
        throw;
    }
    return true;
}

void TNyvNumberEdit::UpdateNumber()
{
    if (FMin > FMax)
        throw ENyvEditError("Invalid bounds: min = %f, max = %f", {FMin, FMax});
    // With bounds 1 to 10 a value of 0 becomes 1 and is shown even in an empty edit.
    const double before = FValue;
    if (FMin != 0 || FMax != 0)
        FValue = qBound(FMin, FValue, FMax);
    // An empty edit stays empty unless the bounds moved its value.
    if (FValue != before || !text().isEmpty())
        UpdateView();
}

bool TNyvNumberEdit::SetVettedText(const QString &AText)
{
    QString valid;
    if (!FModel.DoValidating(AText, valid))
        return false;
    // Also records the text as committed, so leaving the edit afterwards emits no Changed().
    ShowText(valid);
    return true;
}

void TNyvNumberEdit::ShowText(const QString &AText)
{
    FVetting->Showing = true;
    setText(AText);
    FVetting->Showing = false;
    FCommittedText = AText;
}

void TNyvNumberEdit::keyPressEvent(QKeyEvent *AEvent)
{
    FValidating = true;
    FModel.SetSkipping(false);
    // The line edit undoes a refused change, caret included.
    try {
        // Enter runs Commit() and the handlers of Changed() inside this call, so an exception from
        // them can pass through here; the flags are reset on that way too.
        QLineEdit::keyPressEvent(AEvent);
    } catch (...) {
        FModel.SetSkipping(false);
        FValidating = false;
        throw;
    }
    FModel.SetSkipping(false);
    FValidating = false;
}

void TNyvNumberEdit::Commit()
{
    if (text() == FCommittedText)
        return;
    // Recorded before the handlers run: if one takes the focus away, the second editingFinished
    // finds nothing new. It is read again below because formatting or a handler may have altered
    // the text.
    FCommittedText = text();
    FModel.DoChange();
    FCommittedText = text();
}
