/*
 * Keeps the colours and fonts set by code in dynamic properties of each widget, so they live and
 * die with it. The setters write both the record and the widget's look; ReapplyOwnLooks later lays
 * the records over what a new style left. Resolve masks tell which parts were set.
 */
#include "Zel.FMX.Styles.OwnLooks.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char *OWN_COLOURS = "ruxOwnColours";
constexpr const char *OWN_FONT = "ruxOwnFont";

// AOver's resolved parts over AUnder's; the result resolves what either resolves (a palette or
// a font).
template<typename TLook>
TLook Merged(const TLook &AOver, const TLook &AUnder)
{
    TLook merged = AOver.resolve(AUnder);
    // The mask is set to the union explicitly, so parts taken from AUnder also count as set and
    // are not left open to inheritance.
    merged.setResolveMask(AOver.resolveMask() | AUnder.resolveMask());
    return merged;
}

// The look remembered under AName; one that resolves nothing when none is.
template<typename TLook>
TLook Remembered(const QWidget &AWidget, const char *AName)
{
    const QVariant own = AWidget.property(AName);
    if (own.isValid())
        return own.value<TLook>();
    TLook none;
    // With an empty mask, merging a first look over this one marks just that look's parts as set.
    none.setResolveMask(0);
    return none;
}

} // namespace

void SetOwnColours(QWidget &AWidget, const QPalette &AColours)
{
    AWidget.setProperty(OWN_COLOURS, Merged(AColours, OwnColours(AWidget)));
    AWidget.setPalette(Merged(AColours, AWidget.palette()));
}

void SetOwnFont(QWidget &AWidget, const QFont &AFont)
{
    AWidget.setProperty(OWN_FONT, Merged(AFont, OwnFont(AWidget)));
    AWidget.setFont(Merged(AFont, AWidget.font()));
}

void ReplaceOwnColours(QWidget &AWidget, const QPalette &AColours)
{
    // Nothing is merged, so roles remembered earlier are forgotten.
    AWidget.setProperty(OWN_COLOURS, AColours);
    AWidget.setPalette(AColours);
}

void ReplaceOwnFont(QWidget &AWidget, const QFont &AFont)
{
    AWidget.setProperty(OWN_FONT, AFont);
    AWidget.setFont(AFont);
}

QPalette OwnColours(const QWidget &AWidget)
{
    return Remembered<QPalette>(AWidget, OWN_COLOURS);
}

QFont OwnFont(const QWidget &AWidget)
{
    return Remembered<QFont>(AWidget, OWN_FONT);
}

void ReapplyOwnLooks()
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        // Widgets without a record are skipped and keep the new style's palette untouched.
        if (widget->property(OWN_COLOURS).isValid())
            widget->setPalette(Merged(OwnColours(*widget), widget->palette()));
        if (widget->property(OWN_FONT).isValid())
            widget->setFont(Merged(OwnFont(*widget), widget->font()));
    }
}
