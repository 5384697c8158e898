/*
 * Runs two device controls, a camera and a phone button, from the properties and commands they
 * receive. A shot arrives in DoCapture through the view's Captured signal, gets its file name, is
 * encoded and written to the private file space, and is then either reported with "onCapture" or
 * queued for upload. The upload callbacks work on the uploader thread and keep their state in two
 * atomics, which GetStatus reads while the timed status runs. The phone button leads clicks, the
 * "_cmd" property and Exec to the same few command methods.
 */
#include "RUX.DeviceCtrls.h"

#include "DAX.SysUtils.h"
#include "KOV.DataTransfer.h"
#include "RUX.IO.h"
#include "RUX.Statuses.h"
#include "Zel.Dialogs.h"
#include "Zel.Logging.h"
#include "files/AtomicFile.h"
#include "files/PrivateFolders.h"
#include "widgets/Zel.FMX.Styles.OwnLooks.h"

#include <QBuffer>
#include <QFileInfo>

#include <cmath>

// Picture quality.

const QStringList &HRuxPictureQuality::Names()
{
    // The position of a name is its TRuxPictureQuality value, so this order must follow the enum:
    // "medium" is found at index 1 and becomes Medium.
    static const QStringList names = {"low", "medium", "high"};
    return names;
}

TRuxPictureQuality HRuxPictureQuality::FromString(const QString &AText)
{
    const int index = TextIndex(AText, Names());
    if (index < 0)
        throw EConvertError(Format("Invalid TRuxPictureQuality value: %s.", AText));
    return static_cast<TRuxPictureQuality>(index);
}

QString NormalizeUploadRoot(const QString &AText)
{
    // An empty root must not turn into "/": DoCapture takes a non-empty root as the request to
    // upload.
    if (AText.isEmpty())
        return AText;
    QString result = AText;
    // The end is completed before the front is tested: "photos" becomes "photos/" and then
    // "/photos/", while a lone "/" passes both tests unchanged.
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    if (!result.startsWith(QLatin1Char('/')))
        result.prepend(QLatin1Char('/'));
    return result;
}

int32_t UploadPercent(int64_t ADataLength, int64_t AProgress)
{
    if (ADataLength <= 0)
        return 0;
    // The product is formed in double, so large byte counts cannot overflow a 64-bit integer. 2 of
    // 3 bytes give 66.67 and thus 67. Nothing caps the result: progress beyond the total gives
    // more than 100.
    return static_cast<int32_t>(std::lround(double(AProgress) * 100.0 / double(ADataLength)));
}

// Camera.

void TRuxCamera::CreateInstance(QWidget *AParent)
{
    __trace("creating camera instance...");
    TPositionedRuxControl::CreateInstance(AParent);
    __trace("creating camera instance...");
    Connect(&View(), &TNyvCamera::Captured, [this](const QImage &APhoto) { DoCapture(APhoto); });
    Connect(
        &View().Shutter(), &TNyvShutterButton::Clicked, [this] { View().ShutterButtonClick(); });
}

void TRuxCamera::ReadState(TQorControlReader &AReader)
{
    __trace("reading camera state...");
    TPositionedRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    QString text;
    // A property that Read does not deliver keeps its current value, so a later state may carry
    // just the changes.
    if (properties.Read("fileName", text))
        set_fileName(text);
    if (properties.Read("quality", text))
        set_quality(HRuxPictureQuality::FromString(text));
    if (properties.Read("uploadTo", text))
        set_uploadTo(NormalizeUploadRoot(text));
    BindEvent(AReader, "onCapture");
    BindEvent(AReader, "onUpload");
    BindEvent(AReader, "onStatus");
    __trace("exit reading camera state");
}

// The device follows the visibility: every value other than Is_Visible cancels the camera, so a
// control that is not shown does not keep the picture running.
void TRuxCamera::set_visible(TRuxVisibility AValue)
{
    TPositionedRuxControl::set_visible(AValue);
    if (AValue == Is_Visible)
        Camera_Start();
    else
        Camera_Cancel();
    __trace("CAMERA %s.visible = #%d", Name(), int(AValue));
}

void TRuxCamera::Camera_Start()
{
    View().Start();
    if (!View().GetActive()) {
        // No camera or a failed start: reporting "active" would be false.
        __warn("CAMERA %s: the camera did not become active (%s)", Name(),
            View().HasCamera() ? QStringLiteral("start failed") : QStringLiteral("no camera"));
        PostStatus(STATUS_INACTIVE, STATUS_TEXT_INACTIVE, 0);
        return;
    }
    PostStatus(STATUS_ACTIVE, STATUS_TEXT_ACTIVE, 0);
}

void TRuxCamera::Camera_Cancel()
{
    View().Cancel();
    PostStatus(STATUS_INACTIVE, STATUS_TEXT_INACTIVE, 0);
}

// Posts the status and leaves the view alone. DoCapture calls it first, so the status goes out
// before the shot is saved, even if saving then raises an error.
void TRuxCamera::Camera_Capture()
{
    PostStatus(STATUS_INACTIVE, STATUS_TEXT_INACTIVE, 0);
}

// A non-empty name given here is kept for all following shots, each replacing the file before it;
// an empty one returns to generated names. A value equal to the current name changes neither the
// name nor FKeepFileName.
void TRuxCamera::set_fileName(const QString &AValue)
{
    if (AValue != f_fileName) {
        f_fileName = AValue;
        FKeepFileName = !AValue.isEmpty();
    }
    __trace("CAMERA %s.fileName = %s", Name(), f_fileName);
}

void TRuxCamera::set_quality(TRuxPictureQuality AValue)
{
    // The cast needs TNyvPictureQuality to number its levels as TRuxPictureQuality does (0, 1, 2);
    // get_quality relies on the same match in the other direction.
    const auto quality = static_cast<TNyvPictureQuality>(AValue);
    if (quality != View().GetPictureQuality())
        View().SetPictureQuality(quality);
    __trace("CAMERA %s.quality = #%d", Name(), int(View().GetPictureQuality()));
}

TRuxPictureQuality TRuxCamera::get_quality()
{
    return static_cast<TRuxPictureQuality>(View().GetPictureQuality());
}

// Stores the root as given. Paths are built by plain joining with the file name, so callers pass
// it through NormalizeUploadRoot first, as ReadState does.
void TRuxCamera::set_uploadTo(const QString &AValue)
{
    f_uploadTo = AValue;
    __trace("CAMERA %s.uploadTo = %s", Name(), f_uploadTo);
}

QString TRuxCamera::GetAbsoluteFileName() const
{
    // Without RUX_IO the path is empty, which SavePicture turns into an error.
    return RUX_IO ? RUX_IO->PathOf(f_uploadTo + f_fileName) : QString();
}

bool TRuxCamera::GetStatus(
    int32_t AStatusID, int32_t &AStatusCode, QString &AStatusText, int32_t &AStatusProgress)
{
    if (AStatusID != STATUS_UPLOADING)
        return TPositionedRuxControl::GetStatus(
            AStatusID, AStatusCode, AStatusText, AStatusProgress);
    // Runs on the status thread, so it touches only the atomic. The value is loaded once so that
    // the text and the number always show the same percentage.
    const int32_t progress = FUploadProgress.load();
    AStatusCode = STATUS_UPLOADING;
    AStatusText = UploadingStatusText(progress);
    AStatusProgress = progress;
    return true;
}

QString TRuxCamera::NewFileName() const
{
    const QDateTime now = FClock ? FClock() : QDateTime::currentDateTime();
    // The "photo\" folder becomes part of f_fileName and so also of the name reported by
    // "onCapture". With an upload root the root itself serves as the folder.
    const QString folder = f_uploadTo.isEmpty() ? QStringLiteral("photo\\") : QString();
    const QString stem = folder + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem + QStringLiteral(".png");
    // A second shot within the same second must not overwrite the first.
    for (int counter = 1; RUX_IO && QFileInfo::exists(RUX_IO->PathOf(f_uploadTo + name)); ++counter)
        name = stem + QStringLiteral("-%1.png").arg(counter);
    return name;
}

// Checks, encodes and only then touches the disk, so a picture that cannot be encoded leaves an
// existing file as it was. Every failure found here is raised as an error, which keeps DoCapture
// from reporting or uploading the shot.
void TRuxCamera::SavePicture(const QImage &APhoto, const QString &APath) const
{
    if (APath.isEmpty())
        RaiseRuxError("Cannot save the picture: invalid file name %s", {f_uploadTo + f_fileName});
    if (APhoto.isNull())
        RaiseRuxError("Cannot save the picture: the camera has no picture yet");
    const QFileInfo target(APath);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The extension of the target selects the image format: generated names give PNG, while a name
    // set through set_fileName brings its own.
    if (!APhoto.save(&buffer, target.suffix().toLatin1().constData()))
        RaiseRuxError("Cannot save the picture as %s", {APath});
    if (!ForcePrivateDirectories(target.absolutePath()))
        RaiseRuxError("Cannot create the folder %s", {target.absolutePath()});
    WriteFileAtomically(APath, data);
}

void TRuxCamera::DoCapture(const QImage &APhoto)
{
    Camera_Capture();
    // The name must be settled before the path is built from it. A generated name stays in
    // f_fileName until the next shot, so get_fileName tells which file was written last.
    if (!FKeepFileName)
        f_fileName = NewFileName();
    const QString path = GetAbsoluteFileName();
    SavePicture(APhoto, path);
    // With an upload root no "onCapture" is fired; success is reported by "onUpload" once the
    // transfer has ended.
    if (!f_uploadTo.isEmpty())
        QueueUpload(path);
    else
        FireUserEvent("onCapture", {{"fileName", f_fileName}});
}

void TRuxCamera::QueueUpload(const QString &APath)
{
    // The callbacks run on the uploader thread: they read only what they captured and the
    // atomic upload state.
    const QString uploadTo = f_uploadTo;
    // Copied now because the next shot may change f_fileName while this task is still waiting.
    const TQorPairs params = {{"fileName", f_fileName}};
    auto onBegin = [this, params](const TDataTransferTask &) {
        PostStatusEx(STATUS_UPLOAD, STATUS_TEXT_UPLOAD, 0, params);
        // Reset before the timed status starts, or its first report could show the final
        // percentage of the previous upload.
        FUploadProgress = 0;
        FUploading = true;
        StartTimedStatus(STATUS_UPLOADING, params);
    };
    auto onProgress = [this](const TDataTransferTask &, int64_t ADataLength, int64_t AProgress,
                          bool &) { FUploadProgress = UploadPercent(ADataLength, AProgress); };
    auto onEnd = [this, params, uploadTo](const TDataTransferTask &, bool ASuccess) {
        FUploading = false;
        // The timed status is stopped before the outcome is posted, so that "uploading" does not
        // go on being reported after it.
        StopTimedStatus(STATUS_UPLOADING);
        if (ASuccess) {
            TQorPairs properties = {{"uploadTo", uploadTo}};
            properties.append(params);
            FireUserEvent("onUpload", properties);
            PostStatusEx(STATUS_UPLOADED, STATUS_TEXT_UPLOADED, 100, params);
        } else {
            PostStatusEx(ERROR_UPLOAD_FAILED, STATUS_TEXT_UPLOAD_FAILED, 0, params);
        }
    };
    AddUploadTask(f_uploadTo, APath, GetSubfolderLevel(f_fileName), onBegin, onProgress, onEnd,
        {{"fileName", f_fileName}});
}

// Phone button.

IPhoneDialerService *FindPhoneDialerService()
{
    return nullptr;
}

void TRuxPhone::CreateInstance(QWidget *AParent)
{
    TPositionedRuxControl::CreateInstance(AParent);
    QPalette colours;
    SetTextColor(colours, 0xFFFFFFFF);
    SetOwnColours(View(), colours);
    // White text needs a dark face to read on the light styles too: a call-green one, set on
    // the button itself because the styles' sheets paint buttons in their own button colour.
    View().setStyleSheet(QStringLiteral("QPushButton { background-color: #2e7d32; color: #ffffff; }"
                                        "QPushButton:pressed { background-color: #1b5e20; }"));
    Connect(&View(), &QPushButton::clicked, [this] { CtrlClick(); });
    FPhoneDialerService = FindPhoneDialerService();
}

void TRuxPhone::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    QString text;
    if (properties.Read("text", text))
        View().setText(text);
    if (properties.Read("_cmd", text))
        set_cmd(text);
    if (properties.Read("message", text))
        f_message = text;
    BindEvent(AReader, "onStatus");
}

void TRuxPhone::set_cmd(const QString &AValue)
{
    f_cmd = AValue;
    // The case numbers are positions in this list, so both must be changed together. A text that
    // is not listed is still stored in f_cmd but runs nothing.
    switch (TextIndex(AValue, {"dial", "hangup", "sms"})) {
    case 0:
        Phone_Dial();
        break;
    case 1:
        Phone_Hangup();
        break;
    case 2:
        Phone_Message();
        break;
    default:
        break;
    }
}

// Runs a command without recording it: f_cmd keeps the value last given to set_cmd.
void TRuxPhone::Exec(const QString &ACommand)
{
    if (SameText(ACommand, QStringLiteral("dial")))
        Phone_Dial();
    else if (SameText(ACommand, QStringLiteral("hangup")))
        Phone_Hangup();
    else
        TPositionedRuxControl::Exec(ACommand);
}

// The answer is built from constants alone, so the status thread needs no access to the control's
// fields.
bool TRuxPhone::GetStatus(
    int32_t AStatusID, int32_t &AStatusCode, QString &AStatusText, int32_t &AStatusProgress)
{
    if (AStatusID != STATUS_PHONE_DIALING)
        return TPositionedRuxControl::GetStatus(
            AStatusID, AStatusCode, AStatusText, AStatusProgress);
    AStatusCode = STATUS_PHONE_DIALING;
    AStatusText = STATUS_TEXT_PHONE_DIALING;
    AStatusProgress = 0;
    return true;
}

void TRuxPhone::CtrlClick()
{
    Phone_Dial();
}

void TRuxPhone::Phone_Dial() { }

void TRuxPhone::Phone_Message() { }

void TRuxPhone::Phone_Hangup()
{
    // Shown on the next turn of the event loop: a box must not hold up the message handling.
    QMetaObject::invokeMethod(
        Context(),
        [] { RuxGuarded([] { Zel::ShowMessage("Hangup command is not implemented yet."); }); },
        Qt::QueuedConnection);
}

void RegisterDeviceCtrls()
{
    RegisterControls({
        ClassOf<TRuxCamera>(), // "camera"
        ClassOf<TRuxPhone>(), // "phoneCall"
    });
}
