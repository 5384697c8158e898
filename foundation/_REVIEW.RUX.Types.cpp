/*
 * Converts visibility texts to enum values and maps text alignment to and from Qt flags, raising
 * an error when a text or a Qt alignment has no counterpart.
 */
#include "_REVIEW.RUX.Types.h"

#include "QOR.h"

TRuxVisibility _TRuxVisibility::FromString(const QString &S)
{
    // The index of the matching name is cast to the enum, so ITEM_NAMES must keep the order of
    // TRuxVisibility.
    for (size_t i = 0; i < ITEM_NAMES.size(); ++i)
        if (SameText(S, QLatin1String(ITEM_NAMES[i])))
            return static_cast<TRuxVisibility>(i);
    if (SameText(S, QLatin1String("enabled")) || SameText(S, QLatin1String("true")))
        return Is_Visible;
    if (SameText(S, QLatin1String("false")))
        return Is_Hidden;
    RaiseQorError(QStringLiteral("Invalid visibility value: %s"), {S});
}

Qt::Alignment _TRuxTextAlign::AsTextAlign(TRuxTextAlign AValue)
{
    switch (AValue) {
    case Align_Center:
        return Qt::AlignHCenter;
    case Align_Right:
        return Qt::AlignTrailing;
    case Align_Left:
    default:
        return Qt::AlignLeading;
    }
}

TRuxTextAlign _TTextAlign::AsRuxTextAlign(Qt::Alignment AValue)
{
    // Vertical flags are masked off first: AlignRight with AlignVCenter gives Align_Right, while a
    // purely vertical or justified value matches nothing below and raises.
    const Qt::Alignment horizontal
        = AValue & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
    if (horizontal == Qt::AlignLeading)
        return Align_Left;
    if (horizontal == Qt::AlignHCenter)
        return Align_Center;
    if (horizontal == Qt::AlignTrailing)
        return Align_Right;
    RaiseQorError(QStringLiteral("Invalid text align value: #%d"), {AValue.toInt()});
}
