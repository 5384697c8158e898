// The view of the "button" control: a push button that plays only the pressed and focused
// looks of its style; hovering changes nothing. Its text is centred unless a horizontal
// alignment is set (textAlignment).
#pragma once

#include <QPushButton>
#include <QString>

// True only for the style triggers "IsPressed" and "IsFocused" (case-sensitive).
bool IsUsedTrigger(const QString &ATrigger);

class TButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment textAlignment READ TextAlignment WRITE SetTextAlignment)

public:
    explicit TButton(QWidget *AParent = nullptr);

    Qt::Alignment TextAlignment() const { return FTextAlignment; }
    void SetTextAlignment(Qt::Alignment AValue);

protected:
    void initStyleOption(QStyleOptionButton *AOption) const override;
    void paintEvent(QPaintEvent *AEvent) override;

private:
    Qt::Alignment FTextAlignment = Qt::AlignHCenter;

    // Where the aligned text goes: the contents less the margins, shifted while pressed.
    QRect TextRect(const QStyleOptionButton &AOption) const;
};
