#include "FMX.RuxButton.h"

#include <QStyleOptionButton>

bool IsUsedTrigger(const QString &ATrigger)
{
    return ATrigger == QLatin1String("IsPressed") || ATrigger == QLatin1String("IsFocused");
}

TButton::TButton(QWidget *AParent)
    : QPushButton(AParent)
{ }

void TButton::initStyleOption(QStyleOptionButton *AOption) const
{
    QPushButton::initStyleOption(AOption);
    // The style's mouse-over look never plays.
    AOption->state &= ~QStyle::State_MouseOver;
}
