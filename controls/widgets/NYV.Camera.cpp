/*
 * Shows a camera preview with a round shutter button along its bottom edge and emits the current
 * frame as an image. The widget talks to the camera only through a backend, which writes frames
 * into the preview's video sink; pictures are read back from that same sink. The backend is made
 * in the widget's constructor, by an installed factory or else on Qt Multimedia, so a factory
 * affects only widgets created after it is set.
 */
#include "NYV.Camera.h"

#include "Zel.Logging.h"
#include "rtl/SysUtils.h"

#include <QCamera>
#include <QCameraDevice>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>
#include <mutex>

namespace {

constexpr int SHUTTER_HEIGHT = 40;

// The device's back camera (the default one when none faces back).
class TQtCameraBackend : public INyvCameraBackend
{
public:
    // On failure FCamera stays null and FError holds the reason; the other methods test FCamera
    // and then do nothing or return an empty result.
    TQtCameraBackend()
    {
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty()) {
            FError = QStringLiteral("no camera");
            return;
        }
        QCameraDevice device = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice &input : inputs) {
            if (input.position() == QCameraDevice::BackFace) {
                device = input;
                break;
            }
        }
        FCamera = std::make_unique<QCamera>(device);
        // A camera that cannot be used says so at once; errorOccurred would not come later.
        if (FCamera->error() != QCamera::NoError) {
            // The text is copied before the camera that supplies it is destroyed.
            FError = FCamera->errorString();
            FCamera.reset();
            return;
        }
        FSession.setCamera(FCamera.get());
    }
    ~TQtCameraBackend() override
    {
        if (FCamera)
            FCamera->stop();
    }

    bool IsAvailable() const override { return FCamera != nullptr; }
    QString ErrorText() const override { return FError; }
    void SetVideoSink(QVideoSink *ASink) override { FSession.setVideoSink(ASink); }
    bool IsActive() const override { return FCamera && FCamera->isActive(); }
    void SetActive(bool AValue) override
    {
        if (FCamera)
            FCamera->setActive(AValue);
    }
    QList<QSize> Resolutions() const override
    {
        QList<QSize> result;
        if (!FCamera)
            return result;
        for (const QCameraFormat &format : FCamera->cameraDevice().videoFormats()) {
            // A device may offer one resolution in several pixel formats or frame rates; it is
            // listed once.
            if (!result.contains(format.resolution()))
                result.append(format.resolution());
        }
        // Ascending by area, which SetPictureQuality relies on to find the smallest, middle and
        // largest. The 64-bit product avoids overflow.
        std::sort(result.begin(), result.end(), [](const QSize &A, const QSize &B) {
            return qint64(A.width()) * A.height() < qint64(B.width()) * B.height();
        });
        return result;
    }
    void SetResolution(const QSize &ASize) override
    {
        if (!FCamera)
            return;
        // The first format of that size is taken; if none matches, the current format stays.
        for (const QCameraFormat &format : FCamera->cameraDevice().videoFormats()) {
            if (format.resolution() == ASize) {
                FCamera->setCameraFormat(format);
                return;
            }
        }
    }

private:
    // Declared before the session so that it is destroyed after it, and the session never outlives
    // the camera it refers to.
    std::unique_ptr<QCamera> FCamera;
    QMediaCaptureSession FSession;
    QString FError;
};

// Guards Factory, which is shared by all callers in the process.
std::mutex FactoryLock;
TNyvCameraBackendFactory Factory;

} // namespace

TNyvCameraBackendFactory SetCameraBackendFactory(TNyvCameraBackendFactory AFactory)
{
    std::lock_guard<std::mutex> lock(FactoryLock);
    // After the swap AFactory holds the previous factory, which is returned so that the caller can
    // put it back. An empty one restores the Qt backend.
    std::swap(Factory, AFactory);
    return AFactory;
}

std::unique_ptr<INyvCameraBackend> CreateCameraBackend()
{
    TNyvCameraBackendFactory factory;
    {
        std::lock_guard<std::mutex> lock(FactoryLock);
        // Copied under the lock but called outside it, so a factory may itself call
        // SetCameraBackendFactory without deadlock, and slow camera creation blocks nobody.
        factory = Factory;
    }
    if (factory)
        return factory();
    return std::make_unique<TQtCameraBackend>();
}

// Shutter.

TNyvShutterButton::TNyvShutterButton(QWidget *AParent)
    : QWidget(AParent)
{
    setCursor(Qt::PointingHandCursor);
}

void TNyvShutterButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xFF, 0xFF));
    // The circle takes the shorter side and is centred: in a strip of 320 by 40 it is 40 wide and
    // starts at x = 140.
    const int diameter = std::min(width(), height());
    painter.drawEllipse(
        QRect((width() - diameter) / 2, (height() - diameter) / 2, diameter, diameter));
}

void TNyvShutterButton::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // The whole rectangle counts, not just the circle. Releasing outside it drops the click.
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()))
        Q_EMIT Clicked();
}

// Camera.

TNyvCamera::TNyvCamera(QWidget *AParent)
    : QWidget(AParent)
{
    __trace("creating camera control");
    FCamera = CreateCameraBackend();
    __trace("configuring camera control...");
    __trace("creating image view");
    FImageView = new QVideoWidget(this);
    // Connected once here; the sink belongs to the preview, so the backend must be gone before the
    // preview is.
    FCamera->SetVideoSink(FImageView->videoSink());
    __trace("creating sutter container");
    FShutter = new QWidget(this);
    __trace("creating sutter button");
    FShutterButton = new TNyvShutterButton(FShutter);
    FNoCamera = new QLabel(QStringLiteral("no camera"), this);
    FNoCamera->setAlignment(Qt::AlignCenter);
    // The text lies over the shutter, whose press still says that the camera is not active.
    FNoCamera->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Decided once, at construction; the label does not follow later changes of the camera.
    FNoCamera->setVisible(!FCamera->IsAvailable());
    if (!FCamera->IsAvailable())
        __warn("Camera: %s", FCamera->ErrorText());
    LayOut();
}

TNyvCamera::~TNyvCamera()
{
    // The backend writes into the preview's sink: it goes first.
    FCamera.reset();
}

bool TNyvCamera::HasCamera() const
{
    return FCamera->IsAvailable();
}

QVideoSink *TNyvCamera::VideoSink() const
{
    return FImageView->videoSink();
}

bool TNyvCamera::GetActive() const
{
    return FCamera->IsActive();
}

void TNyvCamera::SetActive(bool AValue)
{
    __trace("setting camera active = %d", int(AValue));
    // Compared with the backend's real state, not a remembered one. When they agree, the shutter's
    // visibility is left alone too.
    if (AValue == GetActive())
        return;
    FCamera->SetActive(AValue);
    FShutter->setVisible(AValue);
}

void TNyvCamera::SetPictureQuality(TNyvPictureQuality AValue)
{
    if (AValue == FQuality)
        return;
    // Kept even when the backend reports no sizes to choose from.
    FQuality = AValue;
    const QList<QSize> sizes = FCamera->Resolutions();
    if (sizes.isEmpty())
        return;
    switch (AValue) {
    case TNyvPictureQuality::Low:
        FCamera->SetResolution(sizes.first());
        break;
    case TNyvPictureQuality::Medium:
        // For an even count this is the upper of the two middle sizes: index 2 of 4. With a single
        // size all three qualities give the same one.
        FCamera->SetResolution(sizes[sizes.size() / 2]);
        break;
    case TNyvPictureQuality::High:
        FCamera->SetResolution(sizes.last());
        break;
    }
}

// QWidget's show() and hide() both come through here. Hiding stops the camera, but showing does
// not start it again; the owner has to call SetActive.
void TNyvCamera::setVisible(bool AVisible)
{
    if (!AVisible && !isHidden())
        SetActive(false);
    QWidget::setVisible(AVisible);
}

void TNyvCamera::Cancel()
{
    // Stopped before the sink is cleared, so that running capture does not refill it. The empty
    // frame removes the last picture, and CurrentPicture then gives a null image.
    SetActive(false);
    VideoSink()->setVideoFrame(QVideoFrame());
    Q_EMIT Cancelled();
}

// Leaves the camera running, so several shots can follow one another. If it is active but no frame
// has arrived yet, Captured carries a null image.
void TNyvCamera::TakeShot()
{
    if (!GetActive())
        throw Exception(QStringLiteral("The camera is not active"));
    Q_EMIT Captured(CurrentPicture());
}

QImage TNyvCamera::CurrentPicture() const
{
    return VideoSink()->videoFrame().toImage();
}

void TNyvCamera::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayOut();
}

// Run by the constructor and after each resize, since no Qt layout manages the children.
void TNyvCamera::LayOut()
{
    FImageView->setGeometry(rect());
    FNoCamera->setGeometry(rect());
    FShutter->setGeometry(0, height() - SHUTTER_HEIGHT, width(), SHUTTER_HEIGHT);
    // Takes the size just given to the strip, so it has to follow that line. The button fills the
    // strip, making its full width clickable.
    FShutterButton->setGeometry(FShutter->rect());
    // Raised in this order, the strip lies over the preview and the label over both.
    FShutter->raise();
    FNoCamera->raise();
}
