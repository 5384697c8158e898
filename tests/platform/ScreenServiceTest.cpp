/*
 * Checks the two sources of screen data: the platform service, compared with Qt's primary screen,
 * and a fixed one that returns the values it was built with.
 */
#include "device/ScreenService.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

TEST(ScreenService, PlatformServiceReadsThePrimaryScreen)
{
    const auto service = CreatePlatformScreenService();
    ASSERT_NE(service, nullptr) << "the tests run a QApplication";
    const QScreen *screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(service->GetScreenSize(), QSizeF(screen->size()));
    EXPECT_FLOAT_EQ(service->GetScreenScale(), float(screen->devicePixelRatio()));
    // A square screen counts as landscape, because only a height greater than the width makes it
    // portrait.
    const TScreenOrientation expected = screen->size().height() > screen->size().width()
        ? TScreenOrientation::Portrait
        : TScreenOrientation::Landscape;
    EXPECT_EQ(service->GetScreenOrientation(), expected);
}

TEST(ScreenService, FixedServiceKeepsWhatItIsTold)
{
    // The size alone can't tell an inverted orientation from a normal one, so this value must be
    // stored rather than worked out.
    TFixedScreenService service(QSizeF(800, 1280), 2.0f, TScreenOrientation::InvertedPortrait);
    EXPECT_EQ(service.GetScreenSize(), QSizeF(800, 1280));
    EXPECT_EQ(service.GetScreenOrientation(), TScreenOrientation::InvertedPortrait);
    const TScreenOrientations allowed
        = {TScreenOrientation::Landscape, TScreenOrientation::InvertedLandscape};
    service.SetSupportedScreenOrientations(allowed);
    EXPECT_EQ(service.Supported(), allowed);
}

} // namespace
