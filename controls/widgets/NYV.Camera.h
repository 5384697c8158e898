// The camera widget: the live picture of the device's back camera with a round shutter button
// at the bottom. The device sits behind INyvCameraBackend (QCamera with QMediaCaptureSession
// in the station, a fake that delivers generated frames in tests), which writes its frames into
// the preview's video sink; a shot is the sink's current frame, taken at once. Without a camera
// the widget shows "no camera" and never becomes active. UI thread only; errors are Exception.
#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVideoSink;
class QVideoWidget;

enum class TNyvPictureQuality : int32_t { Low = 0, Medium = 1, High = 2 };

// The camera device as the widget uses it.
class INyvCameraBackend
{
public:
    virtual ~INyvCameraBackend() = default;
    // False when the device has no camera or the camera reported an error when it was made.
    virtual bool IsAvailable() const = 0;
    // Why there is no camera; empty while there is one.
    virtual QString ErrorText() const = 0;
    // Where the frames go while the camera is active.
    virtual void SetVideoSink(QVideoSink *ASink) = 0;
    virtual bool IsActive() const = 0;
    virtual void SetActive(bool AValue) = 0;
    // The resolutions the device offers, smallest first; empty without a camera.
    virtual QList<QSize> Resolutions() const = 0;
    virtual void SetResolution(const QSize &ASize) = 0;
};

// Makes the backend of every new camera widget: the device's back camera unless tests install
// another factory. Returns the factory it replaces; an empty one restores the device's.
using TNyvCameraBackendFactory = std::function<std::unique_ptr<INyvCameraBackend>()>;
TNyvCameraBackendFactory SetCameraBackendFactory(TNyvCameraBackendFactory AFactory);
std::unique_ptr<INyvCameraBackend> CreateCameraBackend();

// The round shutter: a translucent white circle that fits the bar it sits in.
class TNyvShutterButton : public QWidget
{
    Q_OBJECT

public:
    explicit TNyvShutterButton(QWidget *AParent = nullptr);

Q_SIGNALS:
    void Clicked();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
};

class TNyvCamera : public QWidget
{
    Q_OBJECT

public:
    explicit TNyvCamera(QWidget *AParent = nullptr);
    ~TNyvCamera() override;

    bool GetActive() const;
    // Starts or stops the camera; the shutter shows while it is active.
    void SetActive(bool AValue);
    const QString &GetFileName() const { return FFileName; }
    void SetFileName(const QString &AValue) { FFileName = AValue; }
    // The stored quality, also without a camera; setting it picks the smallest, a middle or
    // the largest resolution of the device.
    TNyvPictureQuality GetPictureQuality() const { return FQuality; }
    void SetPictureQuality(TNyvPictureQuality AValue);
    // Hiding the widget stops the camera first.
    void setVisible(bool AVisible) override;

    void Start() { SetActive(true); }
    // Stops the camera, clears the preview and reports Cancelled.
    void Cancel();
    // Raises Exception "The camera is not active" unless it is; otherwise reports the
    // preview's current picture through Captured.
    void TakeShot();
    // What a press on the shutter does: TakeShot. The owner hooks Shutter().Clicked to it
    // through its guard, so that the error of an inactive camera reaches its handler.
    void ShutterButtonClick() { TakeShot(); }
    // The preview's current picture; a null image before the first frame.
    QImage CurrentPicture() const;

    bool HasCamera() const;
    QVideoSink *VideoSink() const;
    TNyvShutterButton &Shutter() const { return *FShutterButton; }
    QWidget &ShutterBar() const { return *FShutter; }
    QLabel &NoCameraText() const { return *FNoCamera; }

Q_SIGNALS:
    void Cancelled();
    void Captured(const QImage &APhoto);

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    std::unique_ptr<INyvCameraBackend> FCamera;
    QVideoWidget *FImageView = nullptr;
    QString FFileName;
    QWidget *FShutter = nullptr;
    TNyvShutterButton *FShutterButton = nullptr;
    QLabel *FNoCamera = nullptr;
    TNyvPictureQuality FQuality = TNyvPictureQuality::Medium;

    void LayOut();
};
