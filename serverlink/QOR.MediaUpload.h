// One upload of a file to the file server's "upload.php": a multipart POST that names the
// user, the application and the target folder and carries the authorisation value; the
// script's JSON answer gives the stored file's URL, its thumbnail's URL and a record number.
#pragma once

#include "http/HttpClient.h"
#include "rtl/DateUtils.h"

#include <QString>

#include <atomic>
#include <cstdint>

class TQorMediaUploader
{
public:
    // The file server's base URL and the upload key come from the station's server settings
    // (OSTREL_IO) as they stand at construction, unless SetServer names others.
    explicit TQorMediaUploader(const THttpOptions &AOptions = {});

    const QString &ErrorMessage() const { return FErrorMessage; }
    const QString &FinalURL() const { return FFinalURL; }
    const QString &ThumbnailURL() const { return FThumbnailURL; }
    int32_t _RecNo() const { return FRecNo; }
    const THttpProgress &OnUploading() const { return FUploadCallback; }
    void SetOnUploading(THttpProgress ACallback);

    void SetServer(const QString &ABaseURL, const QString &AUploadKey);
    void SetCancelFlag(const std::atomic<bool> *AFlag) { FClient.SetCancelFlag(AFlag); }
    // The clock of the "dt" part; tests set a fixed one.
    void SetClock(TClock AClock) { FClock = std::move(AClock); }

    // True when the script stored the file. An answer other than 200, or a refusal by the
    // script: False with the reason in ErrorMessage. A file that cannot be read, a connection
    // that cannot be made, or no file server in the settings: raises.
    bool Upload(const QString &UserName, const QString &AppName, const QString &FolderName,
        const QString &LocalFile, bool Shared, bool RestrictImageSize);

    // "1" for the image extensions .jpg, .png, .gif and .bmp (any case), else "0".
    static bool IsImageFile(const QString &AFileName);
    // The MD5 of key, time text, user and application, as 32 lower-case hexadecimal digits.
    static QString AuthValue(const QString &AUploadKey, const QString &ADateTime,
        const QString &AUserName, const QString &AAppName);

private:
    QString FErrorMessage;
    QString FFinalURL;
    QString FThumbnailURL;
    int32_t FRecNo = 0;
    THttpProgress FUploadCallback;

    QString FBaseURL;
    QString FUploadKey;
    TClock FClock = SystemClock();
    THttpClient FClient;

    bool ReadAnswer(const QByteArray &ABody);
};
