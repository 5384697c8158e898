// The view of the "button" control: a push button that plays only the pressed and focused
// looks of its style; hovering changes nothing.
#pragma once

#include <QPushButton>
#include <QString>

// True only for the style triggers "IsPressed" and "IsFocused" (case-sensitive).
bool IsUsedTrigger(const QString &ATrigger);

class TButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TButton(QWidget *AParent = nullptr);

protected:
    void initStyleOption(QStyleOptionButton *AOption) const override;
};
