/*
 * Posts one local file with its form fields to the file server and turns the reply into a result
 * the caller can query. The constructor or SetServer supplies the base URL and key, which Upload
 * needs before it can send. Upload clears the previous result, builds the form, posts it and hands
 * a 200 reply to ReadAnswer, which fills either the URLs and record number or the error message.
 * The result fields belong to the latest call, so they must be read before the next Upload.
 */
#include "QOR.MediaUpload.h"

#include "Ostrel.IO.h"
#include "PhpArrays.h"
#include "QOR.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace {

// Folds only the letters A-Z, as the station compares names.
QString LowerAscii(const QString &AText)
{
    QString Result = AText;
    // ".JPG" becomes ".jpg", while a letter such as "Ä" is left alone.
    for (QChar &C : Result)
        if (C >= u'A' && C <= u'Z')
            C = QChar(C.unicode() + (u'a' - u'A'));
    return Result;
}

// Turns each "\/" still present in a URL of the answer into "/"; other text passes unchanged.
QString Unescaped(const QString &AURL)
{
    return QString(AURL).replace(QStringLiteral("\\/"), QStringLiteral("/"));
}

} // namespace

TQorMediaUploader::TQorMediaUploader(const THttpOptions &AOptions)
    : FClient(AOptions)
{
    // Without OSTREL_IO both values stay empty, and Upload raises until SetServer gives a base
    // URL.
    if (OSTREL_IO) {
        FBaseURL = OSTREL_IO->Server().FilesBaseURL;
        FUploadKey = OSTREL_IO->Server().UploadKey;
    }
}

void TQorMediaUploader::SetOnUploading(THttpProgress ACallback)
{
    FUploadCallback = std::move(ACallback);
    FClient.SetSendProgress(FUploadCallback);
}

void TQorMediaUploader::SetServer(const QString &ABaseURL, const QString &AUploadKey)
{
    // Taken as given, with no slash added. ABaseURL must end in "/", because Upload appends
    // "upload.php" directly.
    FBaseURL = ABaseURL;
    FUploadKey = AUploadKey;
}

bool TQorMediaUploader::IsImageFile(const QString &AFileName)
{
    // Dropping the folders first keeps a dot in a folder name from counting. The last dot decides,
    // so "a.png.txt" is no image.
    const QString Name = QFileInfo(AFileName).fileName();
    const qsizetype Dot = Name.lastIndexOf(u'.');
    if (Dot < 0)
        return false;
    const QString Extension = LowerAscii(Name.mid(Dot));
    return Extension == u".jpg" || Extension == u".png" || Extension == u".gif"
        || Extension == u".bmp";
}

QString TQorMediaUploader::AuthValue(const QString &AUploadKey, const QString &ADateTime,
    const QString &AUserName, const QString &AAppName)
{
    // The four parts are joined without separators and hashed as UTF-8; their order is part of the
    // value.
    const QByteArray Text = (AUploadKey + ADateTime + AUserName + AAppName).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(Text, QCryptographicHash::Md5).toHex());
}

bool TQorMediaUploader::Upload(const QString &UserName, const QString &AppName,
    const QString &FolderName, const QString &LocalFile, bool Shared, bool RestrictImageSize)
{
    // Cleared before anything can fail, so a raise or a False never leaves the URLs of an earlier
    // upload behind.
    FErrorMessage.clear();
    FFinalURL.clear();
    FThumbnailURL.clear();
    FRecNo = 0;
    if (FBaseURL.isEmpty())
        RaiseQorError(QStringLiteral("No file server is configured"));

    // Read once because the same text goes into "dt" and into the digest. Two readings could fall
    // in different seconds and would no longer agree.
    const QString DateTime = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), FClock());
    THttpMultipart Body;
    Body.AddField(QStringLiteral("user"), UserName);
    Body.AddField(QStringLiteral("app"), AppName);
    Body.AddField(QStringLiteral("folder"), FolderName);
    Body.AddField(QStringLiteral("shared"), Shared ? QStringLiteral("1") : QStringLiteral("0"));
    Body.AddField(
        QStringLiteral("img"), IsImageFile(LocalFile) ? QStringLiteral("1") : QStringLiteral("0"));
    Body.AddField(QStringLiteral("dt"), DateTime);
    Body.AddField(QStringLiteral("auth"), AuthValue(FUploadKey, DateTime, UserName, AppName));
    // The inverse of the parameter: a restricted size sends "0", an unrestricted one "1".
    Body.AddField(
        QStringLiteral("orig"), RestrictImageSize ? QStringLiteral("0") : QStringLiteral("1"));
    Body.AddFile(QStringLiteral("file"), LocalFile);

    const THttpResponse Response
        = FClient.PostMultipart(FBaseURL + QStringLiteral("upload.php"), Body);
    if (Response.StatusCode != 200) {
        FErrorMessage = Response.StatusText;
        return false;
    }
    return ReadAnswer(Response.Body);
}

bool TQorMediaUploader::ReadAnswer(const QByteArray &ABody)
{
    PhpArrays::TArray Answer(false);
    try {
        Answer.ParseJson(QString::fromUtf8(ABody));
    } catch (const Exception &E) {
        FErrorMessage = E.Message();
        return false;
    }
    // The match is exact, case included. An empty message is replaced by a fixed text, so a
    // refusal always carries a reason.
    if (Answer.Values(QStringLiteral("result")).AsString() != u"OK") {
        FErrorMessage = Answer.Values(QStringLiteral("message")).AsString();
        if (FErrorMessage.isEmpty())
            FErrorMessage = QStringLiteral("The upload script gave no result");
        return false;
    }
    // Reached only after "OK"; on a refusal these three fields keep the cleared values from
    // Upload.
    FFinalURL = Unescaped(Answer.Values(QStringLiteral("url")).AsString());
    FThumbnailURL = Unescaped(Answer.Values(QStringLiteral("thumb")).AsString());
    FRecNo = Answer.Values(QStringLiteral("_recno")).AsInteger();
    return true;
}
