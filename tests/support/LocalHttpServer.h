// A small HTTP/1.1 server on 127.0.0.1 and a free port for the tests: serves canned answers
// (any status, slow, stalled, gzip-compressed) and plays the file server's "upload.php",
// recording every request and every upload it receives. Each connection runs on a thread of
// its own, so a stalled answer never holds up other requests.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TLocalHttpServer
{
public:
    struct Response
    {
        int Status = 200;
        // The status line's reason text; empty gives the usual text for the status.
        QByteArray Reason;
        // Send the status line without any reason text ("HTTP/1.1 500").
        bool OmitReason = false;
        QByteArray Body;
        // A large body shared between answers without copies (used instead of Body).
        std::shared_ptr<const QByteArray> SharedBody;
        QByteArray ContentType = "application/octet-stream";
        // Compress the body and answer with "Content-Encoding: gzip" when the client accepts it.
        bool Gzip = false;
        // Slow answer: the body in pieces of ChunkSize bytes with ChunkDelayMs between them.
        int ChunkSize = 0;
        int ChunkDelayMs = 0;
        // Stalled answer: the headers and the first StallAfterBytes bytes of the body, then
        // nothing until the client gives up or the server stops.
        int64_t StallAfterBytes = -1;
        // Cut-off answer: the headers announce the whole body, the connection closes after
        // CloseAfterBytes bytes.
        int64_t CloseAfterBytes = -1;
    };

    struct Request
    {
        QByteArray Method;
        QByteArray Path; // without the query
        QByteArray Query; // after "?", without it
        std::map<QByteArray, QByteArray> Headers; // names in lower case
        QByteArray Body;
        QByteArray Header(const QByteArray &AName) const;
    };

    struct UploadPart
    {
        QByteArray Name;
        QByteArray FileName; // empty for a plain field
        QByteArray ContentType;
        QByteArray Data;
    };

    struct Upload
    {
        std::vector<UploadPart> Parts; // in the order of the body
        bool Authorised = false; // "auth" matched the upload key
        QByteArray Value(const QByteArray &AName) const;
        std::vector<QByteArray> Names() const;
    };

    TLocalHttpServer();
    ~TLocalHttpServer();
    TLocalHttpServer(const TLocalHttpServer &) = delete;
    TLocalHttpServer &operator=(const TLocalHttpServer &) = delete;

    uint16_t Port() const { return FPort; }
    // "http://127.0.0.1:<port>/"
    QString BaseUrl() const;
    QString Url(const QString &APath) const { return BaseUrl() + APath; }

    // Answers for a path (without the leading "/"); any other path gets 404.
    void SetResponse(const QString &APath, const Response &AResponse);
    void SetFile(const QString &APath, const QByteArray &ABody);

    // "upload.php" below any folder plays the upload script: it checks "auth" against the MD5 of
    // key + dt + user + app, and answers {"result":"OK","url":...,"thumb":...,"_recno":n} with
    // every "/" escaped as "\/", or {"result":"ERROR","message":...}.
    void SetUploadKey(const QByteArray &AKey);
    // The next uploads are refused with this message (empty: accept again).
    void SetUploadRefusal(const QByteArray &AMessage);
    // The next uploads get this status with no JSON body (0: answer normally).
    void SetUploadStatus(int AStatus);
    // Holds each upload's answer until ReleaseUploads (to queue work behind a running upload).
    void HoldUploads(bool AHold);

    std::vector<Request> Requests() const;
    std::vector<Upload> Uploads() const;
    // Waits until at least ACount requests have arrived (their headers were read); false when
    // ATimeout passes first.
    bool WaitForRequests(
        size_t ACount, std::chrono::milliseconds ATimeout = std::chrono::seconds(20));

private:
    int FListenFd = -1;
    int FWakePipe[2] = {-1, -1};
    uint16_t FPort = 0;
    std::atomic<bool> FStopping {false};
    std::thread FAcceptThread;

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::thread> FConnections;
    std::map<QByteArray, Response> FResponses;
    std::vector<Request> FRequests;
    std::vector<Upload> FUploads;
    QByteArray FUploadKey = "testkey0001";
    QByteArray FUploadRefusal;
    int FUploadStatus = 0;
    bool FHoldUploads = false;
    int64_t FNextRecNo = 1000;

    void AcceptLoop();
    void Serve(int AFd);
    bool ReadRequest(int AFd, Request &ARequest);
    void Answer(int AFd, const Request &ARequest);
    void AnswerUpload(int AFd, const Request &ARequest);
    void SendResponse(int AFd, const Request &ARequest, const Response &AResponse);
    // Waits up to AMs for the socket to close or the server to stop; true when it is over.
    bool WaitForEnd(int AFd, int AMs);
    bool SendAll(int AFd, const char *AData, size_t ASize);
};

// The former names, while branches written against them are in flight.
using LocalHttpServer = TLocalHttpServer;
