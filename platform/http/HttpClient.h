// The station's HTTP client on libcurl: synchronous GET into memory or into a file and
// multipart POST, with progress callbacks that can abort, for use on worker threads.
// One THttpClient serves one thread at a time; its connection is reused between requests.
#pragma once

#include "rtl/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

// A request that could not be carried out: no connection, a time-out, a protocol error, a file
// that cannot be read or written. An answer with any status code is no error.
class EHttpError : public Exception
{
public:
    using Exception::Exception;
};

// The transfer was stopped by a progress callback or by the client's cancel flag.
class EHttpAborted : public EHttpError
{
public:
    using EHttpError::EHttpError;
};

// Initialises libcurl for the process; call once before the first client is created (the
// start-up code and test fixtures do). Further calls do nothing. DoneHttp releases it.
void InitHttp();
void DoneHttp();

// The largest body a request takes unless its options say otherwise: 256 MB, or what the
// station's settings give (SetDefaultMaxBodySize). Any thread may read it.
constexpr int64_t StandardMaxBodySize = 256ll * 1024 * 1024;
int64_t DefaultMaxBodySize();
void SetDefaultMaxBodySize(int64_t ABytes);

struct THttpOptions
{
    // Time allowed to establish the connection.
    int ConnectTimeoutMs = 15000;
    // A transfer slower than LowSpeedLimit bytes per second for LowSpeedTimeSec seconds fails:
    // a stalled server ends the request with an error instead of holding the thread.
    int LowSpeedLimit = 1;
    int LowSpeedTimeSec = 30;
    // Limit for the whole request; 0 means none (large files may take long).
    int TimeoutMs = 0;
    // The largest body taken, counted after decoding (a compressed answer may expand a
    // thousandfold): a larger one fails with EHttpError and nothing of it is kept. 0: none.
    int64_t MaxBodySize = DefaultMaxBodySize();
    int MaxRedirects = 10;
    // An extra certificate bundle to trust; empty means the system's store.
    QString CaBundle;
};

struct THttpResponse
{
    int StatusCode = 0;
    // The reason text of the status line, or "HTTP <code>" when the answer gives none.
    QString StatusText;
    QString ContentType;
    // The body. For GetToFile: only the body of an answer other than 200, which is not saved.
    QByteArray Body;
};

// Progress of one direction: the total size (0 while unknown), the bytes so far, and a flag
// the callback sets to stop the transfer. A callback may throw: the transfer is stopped and
// the exception leaves the request call.
using THttpProgress = std::function<void(int64_t ATotal, int64_t ACurrent, bool &AAbort)>;

// The parts of a multipart/form-data body, sent in the order they were added.
class THttpMultipart
{
public:
    struct TPart
    {
        QString Name;
        QByteArray Value; // a field's content (UTF-8)
        QString FilePath; // a file part: the file to send under its own name
    };

    void AddField(const QString &AName, const QString &AValue);
    void AddFile(const QString &AName, const QString &AFilePath);
    const std::vector<TPart> &Parts() const { return FParts; }

private:
    std::vector<TPart> FParts;
};

class THttpClient
{
public:
    explicit THttpClient(const THttpOptions &AOptions = {});
    ~THttpClient();
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    const THttpOptions &Options() const { return FOptions; }
    void SetOptions(const THttpOptions &AOptions) { FOptions = AOptions; }
    void SetReceiveProgress(THttpProgress ACallback) { FReceiveProgress = std::move(ACallback); }
    void SetSendProgress(THttpProgress ACallback) { FSendProgress = std::move(ACallback); }
    // While the flag is set, any transfer in progress stops with EHttpAborted (checked at
    // least once a second, also while the server sends nothing).
    void SetCancelFlag(const std::atomic<bool> *AFlag) { FCancelFlag = AFlag; }

    // GET with the body kept in memory.
    THttpResponse Get(const QString &AURL);
    // GET with the body written to a temporary file beside AFileName, which replaces
    // AFileName only when the answer is 200 and complete (see files/AtomicFile.h; the file is
    // private to the user). Any other outcome leaves an existing AFileName as it was and no
    // partial file behind.
    THttpResponse GetToFile(const QString &AURL, const QString &AFileName);
    // POST of a multipart/form-data body. A file part that cannot be opened raises EHttpError
    // before anything is sent.
    THttpResponse PostMultipart(const QString &AURL, const THttpMultipart &ABody);

    struct TTransfer;

private:
    void *FCurl = nullptr;
    THttpOptions FOptions;
    THttpProgress FReceiveProgress;
    THttpProgress FSendProgress;
    const std::atomic<bool> *FCancelFlag = nullptr;

    void Prepare(const QString &AURL, TTransfer &ATransfer);
    void Perform(TTransfer &ATransfer);
};
