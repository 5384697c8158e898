/*
 * Answers questions about the primary screen through Qt, translating Qt's orientation values into
 * the program's own. The factory hands out a service only when a GUI application and a screen
 * exist at that moment. The screen can still vanish later, so each query has a fallback value.
 */
#include "ScreenService.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

TScreenOrientation FromQt(Qt::ScreenOrientation AOrientation, QSizeF ASize)
{
    switch (AOrientation) {
    case Qt::PortraitOrientation:
        return TScreenOrientation::Portrait;
    case Qt::LandscapeOrientation:
        return TScreenOrientation::Landscape;
    case Qt::InvertedPortraitOrientation:
        return TScreenOrientation::InvertedPortrait;
    case Qt::InvertedLandscapeOrientation:
        return TScreenOrientation::InvertedLandscape;
    case Qt::PrimaryOrientation:
        // Qt's value for "primary" names no direction, so the size decides: 800 by 1280 is
        // portrait, while a square counts as landscape.
        break;
    }
    return ASize.height() > ASize.width() ? TScreenOrientation::Portrait
                                          : TScreenOrientation::Landscape;
}

// Asks the primary screen on every call, so a screen that goes away leaves no dangling pointer.
// Desktop windowing systems rotate no windows: the allowed orientations are only kept.
class TQtScreenService : public IScreenService
{
public:
    QSizeF GetScreenSize() const override
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        // A default QSizeF is invalid, -1 by -1, so callers can tell a missing screen with
        // isValid.
        return screen ? QSizeF(screen->size()) : QSizeF();
    }
    float GetScreenScale() const override
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? float(screen->devicePixelRatio()) : 1.0f;
    }
    TScreenOrientation GetScreenOrientation() const override
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? FromQt(screen->orientation(), screen->size())
                      : TScreenOrientation::Landscape;
    }
    void SetSupportedScreenOrientations(TScreenOrientations AOrientations) override
    {
        FSupported = AOrientations;
    }

private:
    TScreenOrientations FSupported;
};

} // namespace

std::unique_ptr<IScreenService> CreatePlatformScreenService()
{
    // The cast also gives null when no application exists or it is a plain QCoreApplication; this
    // comes first because screens belong to the GUI application.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    if (!QGuiApplication::primaryScreen())
        return nullptr;
    return std::make_unique<TQtScreenService>();
}
