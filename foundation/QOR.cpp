/*
 * Raises the system's errors and answers questions about screens from constant tables indexed by
 * the screen type, so enum and tables must keep the same order. Choosing screens and listing an
 * application are separate tests: the choice can fall back to the desktop layout, while the
 * listing test only intersects with the station's table entry.
 */
#include "QOR.h"

#include <QFileInfo>

// The finished text goes to the constructor without arguments, so a % in the expression is not
// formatted again.
EQorAssertion::EQorAssertion(const char *AExpression, const char *AFile, int ALine)
    : EQorError(Format("Assertion failure: %s (%s, line %d)", AExpression,
        QFileInfo(QString::fromUtf8(AFile)).fileName(), ALine))
{ }

void RaiseQorError(const QString &AMessage)
{
    throw EQorError(AMessage);
}

void RaiseQorError(const QString &AMessage, FormatArgs AParams)
{
    throw EQorError(AMessage, AParams);
}

TQorScreenType TQorScreenType_::Create(const QString &S)
{
    for (int i = 0; i < QOR_SCREEN_TYPE_COUNT; ++i)
        if (SameText(S, QLatin1String(ScreenDetails[i].Name)))
            return static_cast<TQorScreenType>(i);
    throw EQorError(QStringLiteral("Invalid screen type: ") + S);
}

QString TQorScreenType_::GetName(TQorScreenType AValue)
{
    // at() throws std::out_of_range for a value cast from outside the enum.
    return QLatin1String(ScreenDetails.at(AValue).Name);
}

int32_t TQorScreenType_::GetWidth(TQorScreenType AValue)
{
    return ScreenDetails.at(AValue).Width;
}

int32_t TQorScreenType_::GetHeight(TQorScreenType AValue)
{
    return ScreenDetails.at(AValue).Height;
}

TQorScreenTypes SelectAppScreens(TQorScreenTypes AAvailableScreens, TQorScreenType ABaseScreen)
{
    const TQorScreenTypes desktop = AAvailableScreens * TQorScreenTypes {Screen_Desktop};
    const TQorScreenTypes phones
        = AAvailableScreens * TQorScreenTypes {Screen_PhonePt, Screen_PhoneLs};
    const TQorScreenTypes tablets
        = AAvailableScreens * TQorScreenTypes {Screen_TabletPt, Screen_TabletLs};
    // The fallback may itself be empty, when the application offers no desktop layout.
    auto either = [&desktop](TQorScreenTypes APreferred) {
        return APreferred.IsEmpty() ? desktop : APreferred;
    };
    switch (ABaseScreen) {
    case Screen_Desktop4K:
        return either(AAvailableScreens * TQorScreenTypes {Screen_Desktop4K});
    case Screen_PhonePt:
    case Screen_PhoneLs:
        return either(phones);
    case Screen_TabletPt:
    case Screen_TabletLs:
        // Tablets fall back twice: an application offering desktop and PhonePt gives PhonePt here,
        // one offering only desktop gives desktop.
        return either(tablets.IsEmpty() ? phones : tablets);
    case Screen_PrinterA4:
        return either(AAvailableScreens * TQorScreenTypes {Screen_PrinterA4});
    case Screen_Desktop:
        break;
    }
    return desktop;
}

bool IsKosherApp(TQorScreenTypes AAppScreens, TQorScreenType AStationScreen)
{
    return !(AAppScreens * KOSHER_SCREENS.at(AStationScreen)).IsEmpty();
}
