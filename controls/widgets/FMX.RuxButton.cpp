#include "FMX.RuxButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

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

void TButton::SetTextAlignment(Qt::Alignment AValue)
{
    const Qt::Alignment horizontal = AValue & Qt::AlignHorizontal_Mask;
    if (horizontal == FTextAlignment)
        return;
    FTextAlignment = horizontal;
    update();
}

void TButton::paintEvent(QPaintEvent *AEvent)
{
    if (FTextAlignment == Qt::AlignHCenter || !icon().isNull()) {
        QPushButton::paintEvent(AEvent);
        return;
    }
    // The style centres a push button's text: the button is drawn without it, and the text
    // goes into the contents rectangle with the alignment asked for.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString text = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this) / 2;
    contents.adjust(margin, 0, -margin, 0);
    if (option.state & (QStyle::State_Sunken | QStyle::State_On))
        contents.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
            style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    painter.drawItemText(contents, int(FTextAlignment | Qt::AlignVCenter | Qt::TextShowMnemonic),
        option.palette, isEnabled(), text, QPalette::ButtonText);
}
