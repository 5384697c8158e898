/*
 * Carries out HTTP requests on one libcurl handle per client and turns the outcome into a response
 * or an exception. InitHttp must have run before a client is built. A request puts a TTransfer on
 * the stack, Prepare binds its address to the handle, and Perform runs libcurl, whose callbacks
 * fill in status, type and body. Callbacks store their errors and stop the transfer; Perform
 * raises them once libcurl has returned. An HTTP status such as 404 is an ordinary response. The
 * handle is reused, so a client handles one request at a time.
 */
#include "http/HttpClient.h"

#include "files/AtomicFile.h"

#include <QFile>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

// Guards GInitialised together with the global libcurl calls, so two threads cannot initialise at
// once.
std::mutex GInitLock;
bool GInitialised = false;
std::atomic<int64_t> GMaxBodySize {StandardMaxBodySize};

constexpr long ReceiveBufferSize = 128 * 1024;

// Joins libcurl's general text for the code with the detail it left in the error buffer, in
// brackets, unless the detail is empty or says the same.
QString CurlText(CURLcode ACode, const char *ABuffer)
{
    QString Text = QString::fromUtf8(curl_easy_strerror(ACode));
    const QString Detail = QString::fromUtf8(ABuffer).trimmed();
    if (!Detail.isEmpty() && Detail != Text)
        Text += QStringLiteral(" (") + Detail + QStringLiteral(")");
    return Text;
}

// "HTTP/1.1 404 Not Found" -> 404 and "Not Found"; false for any other header line.
bool ParseStatusLine(const QByteArray &ALine, int &ACode, QString &AReason)
{
    if (!ALine.startsWith("HTTP/"))
        return false;
    const QByteArray Line = ALine.trimmed();
    const qsizetype CodeStart = Line.indexOf(' ');
    if (CodeStart < 0)
        return false;
    // The reason may be absent: in "HTTP/2 404" the first space is at 6 and there is no second, so
    // CodeEnd becomes 10, the code is 404 and the reason is empty.
    qsizetype CodeEnd = Line.indexOf(' ', CodeStart + 1);
    if (CodeEnd < 0)
        CodeEnd = Line.size();
    bool Ok = false;
    const int Code = Line.mid(CodeStart + 1, CodeEnd - CodeStart - 1).toInt(&Ok);
    if (!Ok)
        return false;
    ACode = Code;
    AReason = QString::fromLatin1(Line.mid(CodeEnd).trimmed());
    return true;
}

} // namespace

int64_t DefaultMaxBodySize()
{
    return GMaxBodySize.load();
}

void SetDefaultMaxBodySize(int64_t ABytes)
{
    GMaxBodySize.store(ABytes);
}

// Repeated calls do nothing. After a failure the flag stays false, so a later call tries again.
void InitHttp()
{
    std::lock_guard Guard(GInitLock);
    if (GInitialised)
        return;
    const CURLcode Code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (Code != CURLE_OK)
        throw EHttpError(QStringLiteral("Cannot initialise the HTTP library: ")
            + QString::fromUtf8(curl_easy_strerror(Code)));
    GInitialised = true;
}

// Calls are not counted: one DoneHttp undoes any number of InitHttp calls. Clients must be
// destroyed first, as their handles need the library.
void DoneHttp()
{
    std::lock_guard Guard(GInitLock);
    if (!GInitialised)
        return;
    curl_global_cleanup();
    GInitialised = false;
}

void THttpMultipart::AddField(const QString &AName, const QString &AValue)
{
    FParts.push_back({AName, AValue.toUtf8(), QString()});
}

void THttpMultipart::AddFile(const QString &AName, const QString &AFilePath)
{
    // Only the path is stored; the file is read when the request is sent. PostMultipart tells
    // files from fields by a non-empty path.
    FParts.push_back({AName, QByteArray(), AFilePath});
}

// The state of one request, shared with libcurl's callbacks.
struct THttpClient::TTransfer
{
    THttpResponse Response;
    // Receives each piece of the body; returns false when it cannot take it.
    std::function<bool(const char *AData, size_t ASize)> OnBody;
    // The message for a body that was refused, by the size limit or by OnBody; Perform prefers it
    // to libcurl's plain write error.
    QString SinkError;
    // An exception caught in a callback. It must not unwind through libcurl's C code, so it waits
    // here for Perform.
    std::exception_ptr Failure;
    int64_t MaxBodySize = 0;
    int64_t BodySize = 0;
    bool Cancelled = false;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    const THttpProgress *ReceiveProgress = nullptr;
    const THttpProgress *SendProgress = nullptr;
    const std::atomic<bool> *CancelFlag = nullptr;
    // The last reported total and current figures. They start at -1, which no real figure equals,
    // so the first real one is reported.
    curl_off_t LastReceive[2] = {-1, -1};
    curl_off_t LastSend[2] = {-1, -1};

    static size_t WriteBody(char *AData, size_t ASize, size_t ACount, void *AUser);
    static size_t ReadHeader(char *AData, size_t ASize, size_t ACount, void *AUser);
    static int Progress(void *AUser, curl_off_t ADlTotal, curl_off_t ADlNow, curl_off_t AUlTotal,
        curl_off_t AUlNow);

    // Calls a progress callback when its figures moved; true when the transfer must stop.
    bool Report(
        const THttpProgress *ACallback, curl_off_t (&ALast)[2], curl_off_t ATotal, curl_off_t ANow);
};

// Returning anything but the length handed in makes libcurl end the transfer with
// CURLE_WRITE_ERROR.
size_t THttpClient::TTransfer::WriteBody(char *AData, size_t ASize, size_t ACount, void *AUser)
{
    auto &Self = *static_cast<TTransfer *>(AUser);
    const size_t Length = ASize * ACount;
    try {
        Self.BodySize += static_cast<int64_t>(Length);
        // Checked before the piece is stored: with a limit of 100, pieces of 60 and 50 bytes make
        // 110, and the second is refused. A limit of zero or less turns this check off.
        if (Self.MaxBodySize > 0 && Self.BodySize > Self.MaxBodySize) {
            Self.SinkError = QStringLiteral("The answer is larger than the limit of %1 bytes")
                                 .arg(Self.MaxBodySize);
            return 0;
        }
        if (Self.OnBody)
            return Self.OnBody(AData, Length) ? Length : 0;
        Self.Response.Body.append(AData, static_cast<qsizetype>(Length));
        return Length;
    } catch (...) {
        Self.Failure = std::current_exception();
        return 0;
    }
}

// Called by libcurl once per header line, before the body, so OnBody can rely on StatusCode.
size_t THttpClient::TTransfer::ReadHeader(char *AData, size_t ASize, size_t ACount, void *AUser)
{
    auto &Self = *static_cast<TTransfer *>(AUser);
    const size_t Length = ASize * ACount;
    try {
        const QByteArray Line(AData, static_cast<qsizetype>(Length));
        int Code = 0;
        QString Reason;
        if (ParseStatusLine(Line, Code, Reason)) {
            // Each answer (a redirect, "100 Continue", the final one) starts anew.
            Self.Response.StatusCode = Code;
            Self.Response.StatusText = Reason;
            Self.Response.ContentType.clear();
        } else if (Line.size() > 13 && Line.left(13).toLower() == "content-type:") {
            Self.Response.ContentType = QString::fromLatin1(Line.mid(13).trimmed());
        }
        return Length;
    } catch (...) {
        Self.Failure = std::current_exception();
        return 0;
    }
}

bool THttpClient::TTransfer::Report(
    const THttpProgress *ACallback, curl_off_t (&ALast)[2], curl_off_t ATotal, curl_off_t ANow)
{
    // Both figures at zero mean nothing is moving in this direction, such as the upload side of a
    // plain GET.
    if (!ACallback || !*ACallback || (ATotal == 0 && ANow == 0))
        return false;
    if (ALast[0] == ATotal && ALast[1] == ANow)
        return false;
    ALast[0] = ATotal;
    ALast[1] = ANow;
    bool Abort = false;
    (*ACallback)(static_cast<int64_t>(ATotal), static_cast<int64_t>(ANow), Abort);
    return Abort;
}

// libcurl calls this repeatedly, also while no data flows, which lets a cancel take effect on a
// stalled transfer. A non-zero result stops it.
int THttpClient::TTransfer::Progress(
    void *AUser, curl_off_t ADlTotal, curl_off_t ADlNow, curl_off_t AUlTotal, curl_off_t AUlNow)
{
    auto &Self = *static_cast<TTransfer *>(AUser);
    try {
        if (Self.CancelFlag && Self.CancelFlag->load()) {
            Self.Cancelled = true;
            return 1;
        }
        // Sending is reported first; if its callback asks to stop, the receive callback is not
        // called any more.
        if (Self.Report(Self.SendProgress, Self.LastSend, AUlTotal, AUlNow)
            || Self.Report(Self.ReceiveProgress, Self.LastReceive, ADlTotal, ADlNow)) {
            Self.Cancelled = true;
            return 1;
        }
        return 0;
    } catch (...) {
        Self.Failure = std::current_exception();
        return 1;
    }
}

THttpClient::THttpClient(const THttpOptions &AOptions)
    : FOptions(AOptions)
{
    {
        // The lock covers just the check of the flag; it is released before the handle is created.
        std::lock_guard Guard(GInitLock);
        if (!GInitialised)
            throw EHttpError(QStringLiteral("The HTTP library is not initialised (InitHttp)"));
    }
    FCurl = curl_easy_init();
    if (!FCurl)
        throw EHttpError(QStringLiteral("Cannot create an HTTP session"));
}

THttpClient::~THttpClient()
{
    curl_easy_cleanup(static_cast<CURL *>(FCurl));
}

// Sets the handle up from scratch for one request. ATransfer must stay at its address until
// Perform is done, because libcurl holds pointers to it. PostMultipart adds its own options after
// this call, since the reset would wipe them.
void THttpClient::Prepare(const QString &AURL, TTransfer &ATransfer)
{
    CURL *Curl = static_cast<CURL *>(FCurl);
    // Reset drops the previous request's options but keeps the open connection.
    curl_easy_reset(Curl);
    // libcurl copies string options, so this local buffer and the bundle path below may go out of
    // scope.
    const QByteArray Url = AURL.toUtf8();
    curl_easy_setopt(Curl, CURLOPT_URL, Url.constData());
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, ATransfer.ErrorBuffer);
    // Addresses come from the server: only HTTP and HTTPS, also after a redirect.
    curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(Curl, CURLOPT_MAXREDIRS, static_cast<long>(FOptions.MaxRedirects));
    curl_easy_setopt(Curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host being contacted; the option above
    // checks its chain.
    curl_easy_setopt(Curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty path leaves libcurl's default certificate store in force.
    if (!FOptions.CaBundle.isEmpty()) {
        const QByteArray Bundle = QFile::encodeName(FOptions.CaBundle);
        curl_easy_setopt(Curl, CURLOPT_CAINFO, Bundle.constData());
    }
    // Every encoding libcurl can decode is offered and decoded.
    curl_easy_setopt(Curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FOptions.ConnectTimeoutMs));
    curl_easy_setopt(Curl, CURLOPT_TIMEOUT_MS, static_cast<long>(FOptions.TimeoutMs));
    // These two work as a pair: a transfer slower than the limit in bytes per second for the given
    // number of seconds is ended.
    curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(FOptions.LowSpeedLimit));
    curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FOptions.LowSpeedTimeSec));
    curl_easy_setopt(Curl, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    // An announced length above the limit fails at once; the decoded size is checked as the
    // body arrives.
    curl_easy_setopt(
        Curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FOptions.MaxBodySize));
    ATransfer.MaxBodySize = FOptions.MaxBodySize;
    curl_easy_setopt(Curl, CURLOPT_USERAGENT, "Ostrel station");
    curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, &TTransfer::WriteBody);
    curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &ATransfer);
    curl_easy_setopt(Curl, CURLOPT_HEADERFUNCTION, &TTransfer::ReadHeader);
    curl_easy_setopt(Curl, CURLOPT_HEADERDATA, &ATransfer);
    // Progress reporting is off by default in libcurl; without this line Progress would not run
    // and the cancel flag would go unread.
    curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, &TTransfer::Progress);
    curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, &ATransfer);
    // These point to the client's members, so the client must outlive the request. An empty
    // callback is skipped in Report.
    ATransfer.ReceiveProgress = &FReceiveProgress;
    ATransfer.SendProgress = &FSendProgress;
    ATransfer.CancelFlag = FCancelFlag;
}

// Runs the prepared request and picks the most telling error. The order matters: a stopped
// callback also makes libcurl return an error code, so the stored causes are looked at before that
// code.
void THttpClient::Perform(TTransfer &ATransfer)
{
    CURL *Curl = static_cast<CURL *>(FCurl);
    const CURLcode Code = curl_easy_perform(Curl);
    // The options point into this call's data: drop them before it goes.
    curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, nullptr);
    if (ATransfer.Failure)
        std::rethrow_exception(ATransfer.Failure);
    // Cancelling has its own exception type, so callers can tell a stop on request from a failed
    // transfer.
    if (Code == CURLE_ABORTED_BY_CALLBACK || ATransfer.Cancelled)
        throw EHttpAborted(QStringLiteral("The transfer was aborted"));
    if (Code == CURLE_WRITE_ERROR && !ATransfer.SinkError.isEmpty())
        throw EHttpError(ATransfer.SinkError);
    if (Code == CURLE_FILESIZE_EXCEEDED)
        throw EHttpError(QStringLiteral("The answer is larger than the limit of %1 bytes")
                             .arg(FOptions.MaxBodySize));
    if (Code != CURLE_OK)
        throw EHttpError(CurlText(Code, ATransfer.ErrorBuffer));
    long Status = 0;
    curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &Status);
    ATransfer.Response.StatusCode = static_cast<int>(Status);
    // Servers may send no reason text; a 404 without one becomes "HTTP 404".
    if (ATransfer.Response.StatusText.isEmpty())
        ATransfer.Response.StatusText = QStringLiteral("HTTP %1").arg(Status);
}

THttpResponse THttpClient::Get(const QString &AURL)
{
    TTransfer Transfer;
    Prepare(AURL, Transfer);
    Perform(Transfer);
    return std::move(Transfer.Response);
}

THttpResponse THttpClient::GetToFile(const QString &AURL, const QString &AFileName)
{
    // The body goes into a temporary file beside the target, which is renamed over the target
    // only once the whole answer is there.
    // A file that cannot be written is a request that cannot be carried out (EHttpError).
    TAtomicFileWriter File(AFileName);
    TTransfer Transfer;
    Transfer.OnBody = [&](const char *AData, size_t ASize) {
        // Anything but a 200 keeps its body in memory, so the caller can read an error page while
        // the file stays empty.
        if (Transfer.Response.StatusCode != 200) {
            Transfer.Response.Body.append(AData, static_cast<qsizetype>(ASize));
            return true;
        }
        try {
            File.Write(AData, static_cast<qint64>(ASize));
            return true;
        } catch (const EFileWriteError &AError) {
            // The write error becomes a message and a false result. WriteBody then returns 0,
            // libcurl reports a write error, and Perform throws this text as EHttpError.
            Transfer.SinkError = AError.Message();
            return false;
        }
    };
    try {
        // Opening comes first, so a target that cannot be written fails before anything is sent.
        File.Open();
        Prepare(AURL, Transfer);
        Perform(Transfer);
        // Any other answer: the temporary file goes with File, the target stays as it was.
        if (Transfer.Response.StatusCode == 200)
            File.Commit();
    } catch (const EFileWriteError &AError) {
        throw EHttpError(AError.Message());
    }
    // After a 200 the body is in the file and Response.Body is empty.
    return std::move(Transfer.Response);
}

THttpResponse THttpClient::PostMultipart(const QString &AURL, const THttpMultipart &ABody)
{
    for (const THttpMultipart::TPart &Part : ABody.Parts()) {
        if (Part.FilePath.isEmpty())
            continue;
        // Tried before any traffic, so an unreadable file is named in the error. This handle
        // closes at the end of the pass; libcurl opens the file again itself.
        QFile Check(Part.FilePath);
        if (!Check.open(QIODevice::ReadOnly))
            throw EHttpError(QStringLiteral("Cannot open file \"%1\": %2")
                                 .arg(Part.FilePath, Check.errorString()));
    }
    TTransfer Transfer;
    Prepare(AURL, Transfer);
    CURL *Curl = static_cast<CURL *>(FCurl);
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> Mime(
        curl_mime_init(Curl), curl_mime_free);
    for (const THttpMultipart::TPart &Part : ABody.Parts()) {
        curl_mimepart *MimePart = curl_mime_addpart(Mime.get());
        curl_mime_name(MimePart, Part.Name.toUtf8().constData());
        // Field values are copied with an explicit size, so zero bytes inside them survive. Files
        // are read from disk during sending and are not loaded whole into memory.
        if (Part.FilePath.isEmpty())
            curl_mime_data(
                MimePart, Part.Value.constData(), static_cast<size_t>(Part.Value.size()));
        else
            curl_mime_filedata(MimePart, QFile::encodeName(Part.FilePath).constData());
    }
    curl_easy_setopt(Curl, CURLOPT_MIMEPOST, Mime.get());
    // No "Expect: 100-continue" round trip before the body.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> Headers(
        curl_slist_append(nullptr, "Expect:"), curl_slist_free_all);
    curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers.get());
    // libcurl keeps pointers to the body and the headers: unbind them however the call ends.
    struct TUnbind
    {
        // Declared after Mime and Headers and therefore destroyed before them: the handle lets go
        // of both while they still exist, also when Perform throws.
        CURL *Curl;
        ~TUnbind()
        {
            curl_easy_setopt(Curl, CURLOPT_MIMEPOST, nullptr);
            curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, nullptr);
        }
    } Unbind {Curl};
    Perform(Transfer);
    return std::move(Transfer.Response);
}
