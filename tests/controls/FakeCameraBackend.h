// A camera device for tests: what the widget asked of it, and frames of one colour written
// into the preview's sink on demand. Tests say whether a camera exists and whether it starts.
#pragma once

#include "widgets/NYV.Camera.h"

#include <QColor>
#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>

struct TFakeCamera
{
    bool Available = true;
    bool StartFails = false;
    bool Active = false;
    QList<QSize> Sizes = {{320, 240}, {640, 480}, {1280, 720}};
    QSize Resolution;
    QVideoSink *Sink = nullptr;

    // One frame of AColor, as the device would deliver it.
    void Deliver(QColor AColor, QSize ASize = QSize(64, 48))
    {
        QImage image(ASize, QImage::Format_ARGB32);
        image.fill(AColor);
        QVideoFrame frame(QVideoFrameFormat(ASize, QVideoFrameFormat::Format_BGRA8888));
        frame.map(QVideoFrame::WriteOnly);
        for (int y = 0; y < ASize.height(); ++y)
            std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y),
                size_t(ASize.width()) * 4);
        frame.unmap();
        Sink->setVideoFrame(frame);
    }
};

class TFakeCameraBackend : public INyvCameraBackend
{
public:
    explicit TFakeCameraBackend(TFakeCamera &ACamera)
        : FCamera(ACamera)
    { }

    bool IsAvailable() const override { return FCamera.Available; }
    QString ErrorText() const override
    {
        return FCamera.Available ? QString() : QStringLiteral("no camera");
    }
    void SetVideoSink(QVideoSink *ASink) override { FCamera.Sink = ASink; }
    bool IsActive() const override { return FCamera.Active; }
    void SetActive(bool AValue) override
    {
        FCamera.Active = AValue && FCamera.Available && !FCamera.StartFails;
    }
    QList<QSize> Resolutions() const override
    {
        return FCamera.Available ? FCamera.Sizes : QList<QSize>();
    }
    void SetResolution(const QSize &ASize) override { FCamera.Resolution = ASize; }

private:
    TFakeCamera &FCamera;
};
