/*
 * Serves prepared responses and an imitation upload script over loopback HTTP, and records what
 * clients send. One thread accepts connections, and each connection gets a thread of its own that
 * reads one request, answers it and closes. The test and these threads share the responses, upload
 * settings and records under FLock; FChanged announces new records, released uploads and shutdown.
 * Every poll also watches FWakePipe, so the destructor can end any wait on a socket.
 */
#include "LocalHttpServer.h"

#include <QCryptographicHash>
#include <QList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <stdexcept>

namespace {

// An unlisted code still gets a word, so the status line stays complete.
QByteArray ReasonFor(int AStatus)
{
    switch (AStatus) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray Gzip(const QByteArray &AData)
{
    z_stream Stream {};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own format.
    if (deflateInit2(&Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY)
        != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    QByteArray Out;
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH is enough, and any
    // result but Z_STREAM_END is an error. The surplus is cut off afterwards.
    Out.resize(static_cast<qsizetype>(deflateBound(&Stream, static_cast<uLong>(AData.size()))));
    Stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData.constData()));
    Stream.avail_in = static_cast<uInt>(AData.size());
    Stream.next_out = reinterpret_cast<Bytef *>(Out.data());
    Stream.avail_out = static_cast<uInt>(Out.size());
    const int Result = deflate(&Stream, Z_FINISH);
    Out.resize(static_cast<qsizetype>(Stream.total_out));
    deflateEnd(&Stream);
    if (Result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return Out;
}

// A JSON text as PHP's json_encode writes it: "/" escaped as "\/".
QByteArray JsonText(const QByteArray &AValue)
{
    QByteArray Out = "\"";
    for (const char C : AValue) {
        switch (C) {
        case '"':
            Out += "\\\"";
            break;
        case '\\':
            Out += "\\\\";
            break;
        case '/':
            Out += "\\/";
            break;
        case '\n':
            Out += "\\n";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\t':
            Out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(C) < 0x20)
                Out += "\\u00"
                    + QByteArray::number(static_cast<unsigned char>(C), 16).rightJustified(2, '0');
            else
                Out += C;
        }
    }
    return Out + "\"";
}

// The value of a header parameter: boundary=xyz, name="x".
QByteArray HeaderParameter(const QByteArray &AHeader, const QByteArray &AName)
{
    // AName must be lower case, because the item is lowered before the comparison. For form-data;
    // name="file"; filename="a.txt" the name "name" gives file: the item must start with it, so
    // filename doesn't match.
    for (QByteArray Item : AHeader.split(';')) {
        Item = Item.trimmed();
        if (!Item.toLower().startsWith(AName + "="))
            continue;
        QByteArray Value = Item.mid(AName.size() + 1);
        if (Value.size() >= 2 && Value.startsWith('"') && Value.endsWith('"'))
            Value = Value.mid(1, Value.size() - 2);
        return Value;
    }
    return {};
}

// Collects the parts up to the closing delimiter. A part without a blank line after its headers,
// or without a delimiter after its data, ends the parse; the parts before it are kept.
std::vector<TLocalHttpServer::UploadPart> ParseMultipart(
    const QByteArray &ABody, const QByteArray &ABoundary)
{
    std::vector<TLocalHttpServer::UploadPart> Parts;
    const QByteArray Delimiter = "--" + ABoundary;
    qsizetype Position = ABody.indexOf(Delimiter);
    while (Position >= 0) {
        Position += Delimiter.size();
        if (ABody.mid(Position, 2) == "--")
            break; // the closing delimiter
        Position += 2; // CR LF after the delimiter
        const qsizetype HeaderEnd = ABody.indexOf("\r\n\r\n", Position);
        if (HeaderEnd < 0)
            break;
        // The line break before a delimiter belongs to the delimiter, not to the data. An empty
        // part has Next equal to HeaderEnd + 4 and so gets no bytes.
        const qsizetype Next = ABody.indexOf("\r\n" + Delimiter, HeaderEnd + 4);
        if (Next < 0)
            break;
        TLocalHttpServer::UploadPart Part;
        // Splitting at LF leaves a CR on each line, which trimmed() removes.
        for (const QByteArray &Line : ABody.mid(Position, HeaderEnd - Position).split('\n')) {
            const QByteArray Header = Line.trimmed();
            const QByteArray Lower = Header.toLower();
            if (Lower.startsWith("content-disposition:")) {
                Part.Name = HeaderParameter(Header, "name");
                Part.FileName = HeaderParameter(Header, "filename");
            } else if (Lower.startsWith("content-type:")) {
                Part.ContentType = Header.mid(13).trimmed();
            }
        }
        Part.Data = ABody.mid(HeaderEnd + 4, Next - HeaderEnd - 4);
        Parts.push_back(std::move(Part));
        // Skips CR LF, so that Position is on the delimiter again, as the top of the loop expects.
        Position = Next + 2;
    }
    return Parts;
}

} // namespace

// ReadRequest stores the names in lower case, so the lookup ignores case. A missing header gives
// an empty value.
QByteArray TLocalHttpServer::Request::Header(const QByteArray &AName) const
{
    const auto Found = Headers.find(AName.toLower());
    return Found == Headers.end() ? QByteArray() : Found->second;
}

// The first part of that name wins. A missing field and an empty one look the same to the caller.
QByteArray TLocalHttpServer::Upload::Value(const QByteArray &AName) const
{
    for (const UploadPart &Part : Parts)
        if (Part.Name == AName)
            return Part.Data;
    return {};
}

std::vector<QByteArray> TLocalHttpServer::Upload::Names() const
{
    std::vector<QByteArray> Result;
    for (const UploadPart &Part : Parts)
        Result.push_back(Part.Name);
    return Result;
}

TLocalHttpServer::TLocalHttpServer()
{
    if (pipe2(FWakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    FListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListenFd < 0)
        throw std::runtime_error("socket failed");
    const int One = 1;
    setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    sockaddr_in Address {};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel picks a free port, which getsockname reads back below, so several servers can run
    // side by side.
    Address.sin_port = 0;
    if (bind(FListenFd, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0
        || listen(FListenFd, 64) != 0)
        throw std::runtime_error("bind/listen failed");
    socklen_t Length = sizeof Address;
    getsockname(FListenFd, reinterpret_cast<sockaddr *>(&Address), &Length);
    FPort = ntohs(Address.sin_port);
    // Started last, because the thread uses the listening socket and the wake pipe at once.
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TLocalHttpServer::~TLocalHttpServer()
{
    {
        // Set under the lock so that an upload thread can't test the flag, miss the notification
        // and then sleep for good.
        std::lock_guard Guard(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    // Nobody reads this byte, so the pipe stays readable and a single write wakes all the polling
    // threads.
    [[maybe_unused]] const ssize_t Written = write(FWakePipe[1], "x", 1);
    // The accept thread must be gone before the list is taken, or it could still add a connection.
    FAcceptThread.join();
    std::vector<std::thread> Connections;
    {
        // The threads are joined outside the lock, since they may need it to finish. The
        // descriptors are closed only after that.
        std::lock_guard Guard(FLock);
        Connections.swap(FConnections);
    }
    for (std::thread &Connection : Connections)
        Connection.join();
    close(FListenFd);
    close(FWakePipe[0]);
    close(FWakePipe[1]);
}

QString TLocalHttpServer::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(FPort);
}

// The path is given without its leading slash and without a query: "files/a.txt" answers GET
// /files/a.txt?x=1. Setting a path again replaces its response.
void TLocalHttpServer::SetResponse(const QString &APath, const Response &AResponse)
{
    std::lock_guard Guard(FLock);
    FResponses[APath.toUtf8()] = AResponse;
}

void TLocalHttpServer::SetFile(const QString &APath, const QByteArray &ABody)
{
    Response File;
    File.Body = ABody;
    SetResponse(APath, File);
}

void TLocalHttpServer::SetUploadKey(const QByteArray &AKey)
{
    std::lock_guard Guard(FLock);
    FUploadKey = AKey;
}

// A message that isn't empty makes authorised uploads fail with it; an empty one lifts the
// refusal.
void TLocalHttpServer::SetUploadRefusal(const QByteArray &AMessage)
{
    std::lock_guard Guard(FLock);
    FUploadRefusal = AMessage;
}

// Any value but 0 goes before the authorisation check and the refusal; 0 returns to the normal
// answers.
void TLocalHttpServer::SetUploadStatus(int AStatus)
{
    std::lock_guard Guard(FLock);
    FUploadStatus = AStatus;
}

// The notification lets held uploads check the flag again when the hold is lifted.
void TLocalHttpServer::HoldUploads(bool AHold)
{
    {
        std::lock_guard Guard(FLock);
        FHoldUploads = AHold;
    }
    FChanged.notify_all();
}

// Returns a copy, so the caller can go through it while connections add more.
std::vector<TLocalHttpServer::Request> TLocalHttpServer::Requests() const
{
    std::lock_guard Guard(FLock);
    return FRequests;
}

std::vector<TLocalHttpServer::Upload> TLocalHttpServer::Uploads() const
{
    std::lock_guard Guard(FLock);
    return FUploads;
}

// Counts all requests since the server started, not just new ones. Returns at once if there are
// enough already, and false if the time runs out first.
bool TLocalHttpServer::WaitForRequests(size_t ACount, std::chrono::milliseconds ATimeout)
{
    std::unique_lock Guard(FLock);
    return FChanged.wait_for(Guard, ATimeout, [&] { return FRequests.size() >= ACount; });
}

void TLocalHttpServer::AcceptLoop()
{
    while (!FStopping) {
        pollfd Fds[2] = {{FListenFd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
        if (poll(Fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (Fds[1].revents != 0)
            return;
        if ((Fds[0].revents & POLLIN) == 0)
            continue;
        const int Fd = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (Fd < 0)
            continue;
        std::lock_guard Guard(FLock);
        // The thread owns Fd and closes it however Serve ends. Finished threads stay in the list
        // until the destructor joins them.
        FConnections.emplace_back([this, Fd] {
            Serve(Fd);
            close(Fd);
        });
    }
}

void TLocalHttpServer::Serve(int AFd)
{
    Request Incoming;
    if (!ReadRequest(AFd, Incoming))
        return;
    try {
        Answer(AFd, Incoming);
    } catch (const std::exception &) {
        // A failed answer ends the connection; the client sees the cut.
    }
}

// Gives false if the peer closes early, the server stops or the request line has fewer than two
// words. Only a request that arrived whole is recorded.
bool TLocalHttpServer::ReadRequest(int AFd, Request &ARequest)
{
    QByteArray Data;
    char Buffer[64 * 1024];
    auto ReadMore = [&] {
        pollfd Fds[2] = {{AFd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
        if (poll(Fds, 2, -1) <= 0 || Fds[1].revents != 0)
            return false;
        const ssize_t Count = recv(AFd, Buffer, sizeof Buffer, 0);
        if (Count <= 0)
            return false;
        Data.append(Buffer, Count);
        return true;
    };
    qsizetype HeaderEnd = -1;
    // Searches the whole buffer after each read, so an end mark split between two reads is found
    // as well.
    while ((HeaderEnd = Data.indexOf("\r\n\r\n")) < 0)
        if (!ReadMore())
            return false;
    const QList<QByteArray> Lines = Data.left(HeaderEnd).split('\n');
    const QList<QByteArray> RequestLine = Lines.value(0).trimmed().split(' ');
    if (RequestLine.size() < 2)
        return false;
    ARequest.Method = RequestLine[0];
    const QByteArray Target = RequestLine[1];
    // "/a/b?x=1" becomes path "/a/b" and query "x=1".
    const qsizetype Question = Target.indexOf('?');
    ARequest.Path = Question < 0 ? Target : Target.left(Question);
    ARequest.Query = Question < 0 ? QByteArray() : Target.mid(Question + 1);
    for (qsizetype I = 1; I < Lines.size(); ++I) {
        const qsizetype Colon = Lines[I].indexOf(':');
        // Lines without a name before the colon are skipped, and a repeated header keeps its last
        // value.
        if (Colon > 0)
            ARequest.Headers[Lines[I].left(Colon).trimmed().toLower()]
                = Lines[I].mid(Colon + 1).trimmed();
    }
    // A missing header converts to 0, which means no body.
    const qsizetype Length = ARequest.Header("content-length").toLongLong();
    // Such a client holds its body back until it gets this interim reply, so it must go out before
    // the body is read.
    if (ARequest.Header("expect").toLower() == "100-continue") {
        const QByteArray Continue = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!SendAll(AFd, Continue.constData(), static_cast<size_t>(Continue.size())))
            return false;
    }
    // Whatever came after the headers in the same read is the start of the body and stays in Data.
    Data.remove(0, HeaderEnd + 4);
    while (Data.size() < Length)
        if (!ReadMore())
            return false;
    ARequest.Body = Data.left(Length);
    {
        // Recorded before anything is answered, so a client that has its response can rely on
        // finding the request in Requests().
        std::lock_guard Guard(FLock);
        FRequests.push_back(ARequest);
    }
    FChanged.notify_all();
    return true;
}

void TLocalHttpServer::Answer(int AFd, const Request &ARequest)
{
    if (ARequest.Method == "POST" && ARequest.Path.endsWith("/upload.php")) {
        AnswerUpload(AFd, ARequest);
        return;
    }
    Response Answer;
    {
        std::lock_guard Guard(FLock);
        const auto Found = FResponses.find(ARequest.Path.mid(1));
        if (Found != FResponses.end()) {
            // Copied, so that the lock isn't held during a send that may be slow or stall on
            // purpose.
            Answer = Found->second;
        } else {
            Answer.Status = 404;
            Answer.Body = "Not Found";
            Answer.ContentType = "text/plain";
        }
    }
    SendResponse(AFd, ARequest, Answer);
}

void TLocalHttpServer::AnswerUpload(int AFd, const Request &ARequest)
{
    Upload Received;
    Received.Parts = ParseMultipart(
        ARequest.Body, HeaderParameter(ARequest.Header("content-type"), "boundary"));
    Response Answer;
    Answer.ContentType = "application/json";
    {
        std::unique_lock Guard(FLock);
        // The expected value is the MD5, in lower-case hex, of key, dt, user and app joined
        // without separators. A missing field counts as empty.
        const QByteArray Expected = QCryptographicHash::hash(
            FUploadKey + Received.Value("dt") + Received.Value("user") + Received.Value("app"),
            QCryptographicHash::Md5)
                                        .toHex();
        Received.Authorised = Received.Value("auth") == Expected;
        // Recorded and announced before the wait, so a test can see an upload that is being held.
        // The wait gives up the lock, and shutdown ends it too.
        FUploads.push_back(Received);
        FChanged.notify_all();
        FChanged.wait(Guard, [&] { return !FHoldUploads || FStopping; });
        if (FUploadStatus != 0) {
            Answer.Status = FUploadStatus;
            Answer.ContentType = "text/plain";
            Answer.Body = ReasonFor(FUploadStatus);
        } else if (!Received.Authorised) {
            Answer.Body = R"({"result":"ERROR","message":"Invalid authorization"})";
        } else if (!FUploadRefusal.isEmpty()) {
            Answer.Body = R"({"result":"ERROR","message":)" + JsonText(FUploadRefusal) + "}";
        } else {
            QByteArray Folder = Received.Value("folder");
            // User "u1", app "demo", folder "docs" and file "a.txt" give u1/demo/docs/a.txt;
            // without a folder it is u1/demo/a.txt.
            if (!Folder.isEmpty() && !Folder.endsWith('/'))
                Folder += '/';
            QByteArray FileName;
            for (const UploadPart &Part : Received.Parts)
                if (Part.Name == "file")
                    FileName = Part.FileName;
            const QByteArray Stored
                = Received.Value("user") + "/" + Received.Value("app") + "/" + Folder + FileName;
            const QByteArray Base = BaseUrl().toUtf8();
            Answer.Body = R"({"result":"OK","url":)" + JsonText(Base + "files/" + Stored)
                + R"(,"thumb":)" + JsonText(Base + "thumbs/" + Stored) + R"(,"_recno":)"
                + QByteArray::number(FNextRecNo++) + "}";
        }
    }
    SendResponse(AFd, ARequest, Answer);
}

void TLocalHttpServer::SendResponse(int AFd, const Request &ARequest, const Response &AResponse)
{
    // A shared body takes precedence over the response's own.
    QByteArray Body = AResponse.SharedBody ? *AResponse.SharedBody : AResponse.Body;
    const bool Compressed = AResponse.Gzip && ARequest.Header("accept-encoding").contains("gzip");
    if (Compressed)
        Body = Gzip(Body);
    QByteArray Head = "HTTP/1.1 " + QByteArray::number(AResponse.Status);
    if (!AResponse.OmitReason)
        Head += " " + (AResponse.Reason.isEmpty() ? ReasonFor(AResponse.Status) : AResponse.Reason);
    Head += "\r\nContent-Type: " + AResponse.ContentType;
    // Announces the full size even if less will be sent below, so the client can tell that a
    // shortened body was cut off.
    Head += "\r\nContent-Length: " + QByteArray::number(Body.size());
    if (Compressed)
        Head += "\r\nContent-Encoding: gzip";
    Head += "\r\nConnection: close\r\n\r\n";
    if (!SendAll(AFd, Head.constData(), static_cast<size_t>(Head.size())))
        return;

    // A negative value switches a limit off, and the smaller of two wins: a body of 1000 with 600
    // and 400 stops after 400. With 0 only the head goes out.
    int64_t Limit = Body.size();
    if (AResponse.StallAfterBytes >= 0)
        Limit = std::min<int64_t>(Limit, AResponse.StallAfterBytes);
    if (AResponse.CloseAfterBytes >= 0)
        Limit = std::min<int64_t>(Limit, AResponse.CloseAfterBytes);
    // Without a chunk size everything goes in one piece. A limit of 1000 in chunks of 400 is sent
    // as 400, 400 and 200.
    const int64_t Chunk = AResponse.ChunkSize > 0 ? AResponse.ChunkSize : Limit;
    for (int64_t Sent = 0; Sent < Limit; Sent += Chunk) {
        const int64_t Size = std::min(Chunk, Limit - Sent);
        if (!SendAll(AFd, Body.constData() + Sent, static_cast<size_t>(Size)))
            return;
        // The pause falls between pieces, not after the last, and ends early if the client leaves
        // or the server stops.
        if (AResponse.ChunkDelayMs > 0 && Sent + Size < Limit
            && WaitForEnd(AFd, AResponse.ChunkDelayMs))
            return;
    }
    // Keeps the connection open and silent, as a hanging server would, until the client goes away
    // or the server stops.
    if (AResponse.StallAfterBytes >= 0)
        WaitForEnd(AFd, -1);
}

// True means that the connection or the server is ending, false that AMs passed without that. With
// -1 there is no time limit.
bool TLocalHttpServer::WaitForEnd(int AFd, int AMs)
{
    for (;;) {
        pollfd Fds[2] = {{AFd, POLLIN | POLLRDHUP, 0}, {FWakePipe[0], POLLIN, 0}};
        const int Ready = poll(Fds, 2, AMs);
        if (Ready == 0)
            return false;
        if (Ready < 0)
            return errno != EINTR;
        if (Fds[1].revents != 0 || (Fds[0].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)
            return true;
        // Input is read and dropped, as poll would otherwise report it again at once.
        char Discard[4096];
        if (recv(AFd, Discard, sizeof Discard, 0) <= 0)
            return true;
    }
}

// Gives true only when the kernel has taken all the bytes. Waiting in poll instead of send lets
// the wake pipe interrupt a client that doesn't read.
bool TLocalHttpServer::SendAll(int AFd, const char *AData, size_t ASize)
{
    while (ASize > 0) {
        pollfd Fds[2] = {{AFd, POLLOUT, 0}, {FWakePipe[0], POLLIN, 0}};
        if (poll(Fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (Fds[1].revents != 0 || (Fds[0].revents & (POLLERR | POLLHUP)) != 0)
            return false;
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by
        // default ends the whole test program. A send may also take only part of the data, hence
        // the loop.
        const ssize_t Count = send(AFd, AData, ASize, MSG_NOSIGNAL);
        if (Count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        AData += Count;
        ASize -= static_cast<size_t>(Count);
    }
    return true;
}
