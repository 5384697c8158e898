// Device controls: the camera ("camera": live picture, shots saved as PNG in the private file
// space, reported or uploaded with their statuses) and the phone button ("phoneCall": a
// caption and the commands "dial", "hangup" and "sms", which this station cannot carry out).
// UI thread, except the upload callbacks (uploader thread) and GetStatus (status thread).
#pragma once

#include "RUX.Classes.h"
#include "widgets/NYV.Camera.h"

#include <QDateTime>
#include <QPushButton>

#include <atomic>
#include <functional>

enum class TRuxPictureQuality : int32_t { Low = 0, Medium = 1, High = 2 };

struct HRuxPictureQuality
{
    static const QStringList &Names();
    // The quality named AText without regard to case (a-z); EConvertError
    // "Invalid TRuxPictureQuality value: %s." otherwise.
    static TRuxPictureQuality FromString(const QString &AText);
};

// "photos" and "/photos" give "/photos/"; an empty text stays empty.
QString NormalizeUploadRoot(const QString &AText);
// The rounded percentage of AProgress bytes out of ADataLength; 0 while the total is 0.
int32_t UploadPercent(int64_t ADataLength, int64_t AProgress);

class TRuxCamera : public TPositionedRuxControl
{
    RUX_CONTROL(TRuxCamera, "camera", TNyvCamera)

public:
    using TClock = std::function<QDateTime()>;

    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    void set_visible(TRuxVisibility AValue) override;
    bool GetStatus(int32_t AStatusID, int32_t &AStatusCode, QString &AStatusText,
        int32_t &AStatusProgress) override;

    void set_fileName(const QString &AValue);
    const QString &get_fileName() const { return f_fileName; }
    void set_quality(TRuxPictureQuality AValue);
    TRuxPictureQuality get_quality();
    void set_uploadTo(const QString &AValue);
    const QString &get_uploadTo() const { return f_uploadTo; }
    // The local path of the upload folder and the file name.
    QString GetAbsoluteFileName() const;
    bool Uploading() const { return FUploading.load(); }
    int32_t UploadProgress() const { return FUploadProgress.load(); }
    // The local time that names the shots; the system clock unless set.
    void SetClock(TClock AClock) { FClock = std::move(AClock); }

private:
    std::atomic<bool> FUploading {false};
    std::atomic<int32_t> FUploadProgress {0};
    QString f_fileName;
    QString f_uploadTo;
    bool FKeepFileName = false;
    TClock FClock;

    void Camera_Start();
    void Camera_Cancel();
    void Camera_Capture();
    void DoCapture(const QImage &APhoto);
    // "yyyymmdd-hhnnss.png" (with "photo\" in front without an upload folder); a name whose
    // file exists already gets "-1", "-2" ... before the extension.
    QString NewFileName() const;
    void SavePicture(const QImage &APhoto, const QString &APath) const;
    void QueueUpload(const QString &APath);
};

// The platform's phone-dialer service; this station's platform offers none.
class IPhoneDialerService
{
public:
    virtual ~IPhoneDialerService() = default;
};
IPhoneDialerService *FindPhoneDialerService();

class TRuxPhone : public TPositionedRuxControl
{
    RUX_CONTROL(TRuxPhone, "phoneCall", QPushButton)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    void Exec(const QString &ACommand) override;
    bool GetStatus(int32_t AStatusID, int32_t &AStatusCode, QString &AStatusText,
        int32_t &AStatusProgress) override;

    // Runs the command named AValue, also when it is the same as the last one.
    void set_cmd(const QString &AValue);
    const QString &get_cmd() const { return f_cmd; }
    const QString &get_message() const { return f_message; }
    IPhoneDialerService *PhoneDialerService() const { return FPhoneDialerService; }

private:
    IPhoneDialerService *FPhoneDialerService = nullptr;
    QString f_cmd;
    QString f_message;

    void CtrlClick();
    void Phone_Dial();
    void Phone_Hangup();
    void Phone_Message();
};

// Registers the camera, then the phone button.
void RegisterDeviceCtrls();
