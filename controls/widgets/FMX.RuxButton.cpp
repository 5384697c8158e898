/*
 * Draws a push button without its hover look and, when asked, with text aligned to one side.
 * Centred text or an icon leaves the painting to QPushButton; otherwise paintEvent passes the
 * style option and the rectangle from TextRect to PaintWithAlignedText. Both ways use the option
 * from initStyleOption, so neither shows hovering.
 */
#include "FMX.RuxButton.h"

#include "NYV.StdCtrls.h"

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

void TButton::SetTextAlignment(Qt::Alignment AValue)
{
    // Vertical flags are dropped, so a value differing only in them causes no repaint.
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
    // The style centres a push button's text: it goes into the contents rectangle instead.
    QStyleOptionButton option;
    initStyleOption(&option);
    PaintWithAlignedText(
        *this, option, QStyle::CE_PushButton,
        [this](const QStyleOptionButton &AOption) { return TextRect(AOption); }, FTextAlignment,
        QPalette::ButtonText);
}

QRect TButton::TextRect(const QStyleOptionButton &AOption) const
{
    QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &AOption, this);
    // Half the style's margin goes on each side: a margin of 8 takes 4 from the left and 4 from
    // the right.
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &AOption, this) / 2;
    contents.adjust(margin, 0, -margin, 0);
    if (AOption.state & (QStyle::State_Sunken | QStyle::State_On))
        contents.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &AOption, this),
            style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &AOption, this));
    return contents;
}
