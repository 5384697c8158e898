// The screen the station runs on, behind a small interface so that tests can give any size,
// scale and orientation.
#pragma once

#include "rtl/Sets.h"

#include <QSizeF>

#include <cstdint>
#include <memory>

// The platform's orientation values; the numbers are those the station logs.
enum class TScreenOrientation : int32_t {
    Portrait = 0,
    Landscape = 1,
    InvertedPortrait = 2,
    InvertedLandscape = 3,
};
using TScreenOrientations = TSet<TScreenOrientation>;

class IScreenService
{
public:
    virtual ~IScreenService() = default;
    // The logical size of the screen (device-independent pixels).
    virtual QSizeF GetScreenSize() const = 0;
    // Physical pixels per logical pixel.
    virtual float GetScreenScale() const = 0;
    virtual TScreenOrientation GetScreenOrientation() const = 0;
    // The orientations the window may take.
    virtual void SetSupportedScreenOrientations(TScreenOrientations AOrientations) = 0;
};

// The primary screen of the running QGuiApplication; nullptr when there is none.
std::unique_ptr<IScreenService> CreatePlatformScreenService();

// A screen of given size, scale and orientation, for tests and headless runs. Remembers the
// orientations it was told to allow.
class TFixedScreenService : public IScreenService
{
public:
    TFixedScreenService(QSizeF ASize, float AScale, TScreenOrientation AOrientation)
        : FSize(ASize)
        , FScale(AScale)
        , FOrientation(AOrientation)
    { }

    QSizeF GetScreenSize() const override { return FSize; }
    float GetScreenScale() const override { return FScale; }
    TScreenOrientation GetScreenOrientation() const override { return FOrientation; }
    void SetSupportedScreenOrientations(TScreenOrientations AOrientations) override
    {
        FSupported = AOrientations;
    }

    void SetScreen(QSizeF ASize, float AScale, TScreenOrientation AOrientation)
    {
        FSize = ASize;
        FScale = AScale;
        FOrientation = AOrientation;
    }
    TScreenOrientations Supported() const { return FSupported; }

private:
    QSizeF FSize;
    float FScale;
    TScreenOrientation FOrientation;
    TScreenOrientations FSupported;
};
