/*
 * Runs THttpClient against a local HTTP server and checks what a caller gets back: status, text
 * and body, saved files, size limits, progress calls and errors. A test sets answers on Server,
 * makes a request through Client, then compares the response, the requests the server recorded or
 * the files in a temporary folder. HTTP error statuses come back as ordinary responses, while
 * broken, stalled, oversized or cancelled transfers raise. Several failure tests put a good file
 * in place beforehand and list the whole folder afterwards, so a damaged target or a leftover
 * partial file is noticed.
 */
#include "http/HttpClient.h"
#include "LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace {

// The marker text keeps a file that cannot be opened apart from an empty one, which reads as an
// empty array.
QByteArray ReadAll(const QString &AFileName)
{
    QFile File(AFileName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE returns from this helper alone, so the calling test goes on after a failed open.
// File closes at the end of the scope, which writes out buffered data before a caller reads it.
void WriteAll(const QString &AFileName, const QByteArray &AData)
{
    QFile File(AFileName);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(AData);
}

// A port on 127.0.0.1 where nothing listens.
uint16_t ClosedPort()
{
    const int Fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
    // tells which. The socket is closed without having listened, so a connection to the port is
    // refused.
    sockaddr_in Address {};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Fd, reinterpret_cast<sockaddr *>(&Address), sizeof Address);
    socklen_t Length = sizeof Address;
    getsockname(Fd, reinterpret_cast<sockaddr *>(&Address), &Length);
    close(Fd);
    return ntohs(Address.sin_port);
}

// The I / 13 term shifts the letters as the data goes on, so that a lost or swapped block shows.
// Index 0 gives 'a', and index 26 gives (182 + 2) % 26 = 2, a 'c', where the first term alone
// would be back at 'a'.
QByteArray Pattern(int ASize)
{
    QByteArray Data;
    Data.reserve(ASize);
    for (int I = 0; I < ASize; ++I)
        Data.append(static_cast<char>('a' + (I * 7 + I / 13) % 26));
    return Data;
}

// GoogleTest builds a new fixture for each test, so answers, files and callbacks do not carry
// over. Client is declared last and thus destroyed first, while the server still exists.
class HttpClientTest : public testing::Test
{
protected:
    // Runs once before the first fixture object exists, so the Client member is built with the
    // library already initialised.
    static void SetUpTestSuite() { InitHttp(); }

    TLocalHttpServer Server;
    QTemporaryDir Dir;
    THttpClient Client;

    QString Path(const QString &AName) const { return Dir.filePath(AName); }
    // Hidden files are listed too, so a temporary file with a leading dot would not escape the
    // checks.
    QStringList DirEntries() const
    {
        return QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    static THttpOptions QuickStallOptions()
    {
        THttpOptions Options;
        Options.LowSpeedLimit = 1;
        Options.LowSpeedTimeSec = 1;
        return Options;
    }
};

TEST_F(HttpClientTest, GetKeepsTheBodyTheStatusAndTheContentType)
{
    TLocalHttpServer::Response Answer;
    Answer.Body = "hello";
    Answer.ContentType = "text/plain";
    Server.SetResponse("a/b.txt", Answer);

    const THttpResponse Response = Client.Get(Server.Url("a/b.txt"));
    EXPECT_EQ(Response.StatusCode, 200);
    EXPECT_EQ(Response.StatusText, "OK");
    EXPECT_EQ(Response.ContentType, "text/plain");
    EXPECT_EQ(Response.Body, "hello");
}

TEST_F(HttpClientTest, StatusTextIsTheReasonOrHttpAndTheCode)
{
    struct Case
    {
        int Status;
        QByteArray Reason;
        bool OmitReason;
        QString Expected;
    };
    // An empty Reason lets the server send the standard text, as Not Found for 404. OmitReason
    // leaves it out, and the client then puts HTTP before the code. Error statuses do not raise:
    // the 404 case must return its body, "body of 404".
    const Case Cases[] = {
        {404, "", false, "Not Found"},
        {500, "", false, "Internal Server Error"},
        {503, "Down for maintenance", false, "Down for maintenance"},
        {500, "", true, "HTTP 500"},
        {200, "", true, "HTTP 200"},
    };
    for (const Case &C : Cases) {
        TLocalHttpServer::Response Answer;
        Answer.Status = C.Status;
        Answer.Reason = C.Reason;
        Answer.OmitReason = C.OmitReason;
        Answer.Body = "body of " + QByteArray::number(C.Status);
        Server.SetResponse("x", Answer);
        const THttpResponse Response = Client.Get(Server.Url("x"));
        EXPECT_EQ(Response.StatusCode, C.Status) << C.Expected.toStdString();
        EXPECT_EQ(Response.StatusText, C.Expected);
        EXPECT_EQ(Response.Body, Answer.Body);
    }
}

TEST_F(HttpClientTest, CompressedAnswersAreOfferedAndDecoded)
{
    TLocalHttpServer::Response Answer;
    // The text is 8 * 20000 = 160000 bytes, so the progress total must stay under 16000. A client
    // counting decoded bytes would report ten times that.
    Answer.Body = QByteArray("station ").repeated(20000);
    Answer.Gzip = true;
    Server.SetResponse("big.txt", Answer);
    int64_t LastTotal = 0;
    Client.SetReceiveProgress([&](int64_t ATotal, int64_t, bool &) { LastTotal = ATotal; });

    const THttpResponse Response = Client.Get(Server.Url("big.txt"));
    EXPECT_EQ(Response.Body, Answer.Body);
    EXPECT_TRUE(Server.Requests().back().Header("accept-encoding").contains("gzip"));
    // The size on the wire was the compressed one.
    EXPECT_GT(LastTotal, 0);
    EXPECT_LT(LastTotal, Answer.Body.size() / 10);
}

TEST_F(HttpClientTest, GetToFileReplacesTheFileOnlyOnStatus200)
{
    const QString Target = Path("cached.bin");
    Server.SetFile("new.bin", "new content");
    TLocalHttpServer::Response Missing;
    Missing.Status = 404;
    Missing.Body = "no such file";
    Server.SetResponse("gone.bin", Missing);

    // The failing request comes first, while the old file exists, to show that a 404 leaves it
    // untouched. The error text goes to Response.Body; a 200 answer goes to the file and leaves
    // Body empty.
    WriteAll(Target, "old content");
    THttpResponse Response = Client.GetToFile(Server.Url("gone.bin"), Target);
    EXPECT_EQ(Response.StatusCode, 404);
    EXPECT_EQ(Response.StatusText, "Not Found");
    EXPECT_EQ(Response.Body, "no such file");
    EXPECT_EQ(ReadAll(Target), "old content");

    Response = Client.GetToFile(Server.Url("new.bin"), Target);
    EXPECT_EQ(Response.StatusCode, 200);
    EXPECT_TRUE(Response.Body.isEmpty());
    EXPECT_EQ(ReadAll(Target), "new content");
    EXPECT_EQ(DirEntries(), QStringList {"cached.bin"});
}

TEST_F(HttpClientTest, GetToFileCreatesNoFileForAnErrorAnswer)
{
    const THttpResponse Response = Client.GetToFile(Server.Url("nothing"), Path("n.bin"));
    EXPECT_EQ(Response.StatusCode, 404);
    EXPECT_TRUE(DirEntries().isEmpty());
}

TEST_F(HttpClientTest, AnEmptyFileIsSavedToo)
{
    Server.SetFile("empty", "");
    Client.GetToFile(Server.Url("empty"), Path("empty"));
    EXPECT_EQ(ReadAll(Path("empty")), "");
}

TEST_F(HttpClientTest, CutOffAndStalledAnswersFailAndKeepTheOldFile)
{
    TLocalHttpServer::Response CutOff;
    CutOff.Body = Pattern(100000);
    // The connection ends after 5000 of 100000 bytes, while the other answer stops after 3 and
    // stays silent. That second one needs the low speed limits to end.
    CutOff.CloseAfterBytes = 5000;
    Server.SetResponse("cut", CutOff);
    TLocalHttpServer::Response Stalled;
    Stalled.Body = Pattern(100000);
    Stalled.StallAfterBytes = 3;
    Server.SetResponse("stall", Stalled);
    Client.SetOptions(QuickStallOptions());

    const QString Target = Path("keep.bin");
    WriteAll(Target, "good copy");
    for (const char *Name : {"cut", "stall"}) {
        EXPECT_THROW(Client.GetToFile(Server.Url(Name), Target), EHttpError) << Name;
        EXPECT_EQ(ReadAll(Target), "good copy");
        EXPECT_EQ(DirEntries(), QStringList {"keep.bin"});
    }
}

TEST_F(HttpClientTest, ABodyOverTheLimitFailsOnItsDecodedSizeAndNothingOfItIsKept)
{
    struct TCase
    {
        const char *Name;
        TLocalHttpServer::Response Answer;
    };
    TLocalHttpServer::Response Plain;
    Plain.Body = Pattern(300000);
    TLocalHttpServer::Response Bomb; // a few kB on the wire, 4 MB once decoded
    Bomb.Body = QByteArray(4 * 1024 * 1024, '\0');
    Bomb.Gzip = true;
    TLocalHttpServer::Response Unannounced; // chunked, no length given beforehand
    Unannounced.Body = Pattern(300000);
    Unannounced.ChunkSize = 64 * 1024;
    TLocalHttpServer::Response Refusal; // the body of an error answer counts too
    Refusal.Status = 500;
    Refusal.Body = Pattern(300000);
    // All four decoded bodies exceed the limit of 100000: three hold 300000 bytes and the gzip one
    // 4194304. Since that one is small on the wire, counting received bytes would let it through.
    const std::vector<TCase> Cases
        = {{"plain", Plain}, {"gzip", Bomb}, {"chunked", Unannounced}, {"refusal", Refusal}};
    THttpOptions Options;
    Options.MaxBodySize = 100000;
    Client.SetOptions(Options);
    const QString Target = Path("keep.bin");
    WriteAll(Target, "good copy");
    for (const TCase &Case : Cases) {
        Server.SetResponse(Case.Name, Case.Answer);
        try {
            Client.GetToFile(Server.Url(Case.Name), Target);
            ADD_FAILURE() << Case.Name << ": no error";
        } catch (const EHttpError &AError) {
            EXPECT_EQ(AError.Message(), "The answer is larger than the limit of 100000 bytes")
                << Case.Name;
        }
        EXPECT_EQ(ReadAll(Target), "good copy") << Case.Name;
        EXPECT_EQ(DirEntries(), QStringList {"keep.bin"}) << Case.Name;
        EXPECT_THROW(Client.Get(Server.Url(Case.Name)), EHttpError) << Case.Name;
    }
    // A body of exactly the limit is taken.
    Server.SetFile("exact", Pattern(100000));
    EXPECT_EQ(Client.Get(Server.Url("exact")).Body.size(), 100000);
}

TEST_F(HttpClientTest, TheDefaultLimitIsTheStationsSetting)
{
    EXPECT_EQ(THttpOptions().MaxBodySize, StandardMaxBodySize);
    // THttpOptions takes the default when it is built, so Options keeps 1000 after the default is
    // put back. The setting outlives this test, and without the reset it would apply to later
    // ones.
    SetDefaultMaxBodySize(1000);
    const THttpOptions Options;
    SetDefaultMaxBodySize(StandardMaxBodySize);
    EXPECT_EQ(Options.MaxBodySize, 1000);
}

TEST_F(HttpClientTest, AStalledServerEndsInATimeOutError)
{
    TLocalHttpServer::Response Stalled;
    Stalled.Body = "never sent";
    Stalled.StallAfterBytes = 0;
    Server.SetResponse("stall", Stalled);
    Client.SetOptions(QuickStallOptions());
    // Handlers are tried in order, so the abort type stands ahead of EHttpError, which could
    // otherwise take it.
    try {
        Client.Get(Server.Url("stall"));
        FAIL() << "no error";
    } catch (const EHttpAborted &) {
        FAIL() << "reported as an abort";
    } catch (const EHttpError &E) {
        EXPECT_TRUE(E.Message().contains("too slow", Qt::CaseInsensitive)) << E.what();
    }
}

TEST_F(HttpClientTest, RequestsThatCannotBeMadeRaise)
{
    const QString Urls[] = {
        QStringLiteral("http://127.0.0.1:%1/x").arg(ClosedPort()),
        "file:///etc/hostname",
        "ftp://127.0.0.1/x",
        "not a url",
    };
    for (const QString &Url : Urls)
        EXPECT_THROW(Client.Get(Url), EHttpError) << Url.toStdString();
}

TEST_F(HttpClientTest, ReceiveProgressCountsUpToTheTotal)
{
    TLocalHttpServer::Response Slow;
    Slow.Body = Pattern(64 * 1024);
    Slow.ChunkSize = 8 * 1024;
    Slow.ChunkDelayMs = 5;
    Server.SetResponse("slow", Slow);
    std::vector<std::pair<int64_t, int64_t>> Calls;
    Client.SetReceiveProgress(
        [&](int64_t ATotal, int64_t ACurrent, bool &) { Calls.emplace_back(ATotal, ACurrent); });

    const THttpResponse Response = Client.GetToFile(Server.Url("slow"), Path("slow"));
    EXPECT_EQ(ReadAll(Path("slow")), Slow.Body);
    ASSERT_GE(Calls.size(), 2u);
    // Equal neighbours are allowed, as a call may come without new data. The total is checked in
    // the last call alone, since a chunked answer gives no length beforehand.
    for (size_t I = 1; I < Calls.size(); ++I)
        EXPECT_LE(Calls[I - 1].second, Calls[I].second);
    EXPECT_EQ(Calls.back().first, 64 * 1024);
    EXPECT_EQ(Calls.back().second, 64 * 1024);
}

TEST_F(HttpClientTest, AProgressCallbackCanAbort)
{
    TLocalHttpServer::Response Slow;
    Slow.Body = Pattern(64 * 1024);
    Slow.ChunkSize = 4 * 1024;
    Slow.ChunkDelayMs = 5;
    Server.SetResponse("slow", Slow);
    // Aborting once ACurrent is above 0 stops a transfer that has delivered data, so there is a
    // partial download to clear away.
    Client.SetReceiveProgress(
        [&](int64_t, int64_t ACurrent, bool &AAbort) { AAbort = ACurrent > 0; });
    EXPECT_THROW(Client.GetToFile(Server.Url("slow"), Path("slow")), EHttpAborted);
    EXPECT_TRUE(DirEntries().isEmpty());
}

TEST_F(HttpClientTest, AThrowingCallbackLeavesTheRequestAndTheClientStaysUsable)
{
    Server.SetFile("f", Pattern(1000));
    // The exception has to reach the caller of Get with its own type, not turned into an
    // EHttpError.
    Client.SetReceiveProgress([](int64_t, int64_t, bool &) { throw std::runtime_error("boom"); });
    EXPECT_THROW(Client.Get(Server.Url("f")), std::runtime_error);

    Client.SetReceiveProgress({});
    EXPECT_EQ(Client.Get(Server.Url("f")).Body, Pattern(1000));
}

TEST_F(HttpClientTest, TheCancelFlagStopsAStalledTransfer)
{
    TLocalHttpServer::Response Stalled;
    Stalled.Body = "never sent";
    Stalled.StallAfterBytes = 0;
    Server.SetResponse("stall", Stalled);
    std::atomic<bool> Cancel {false};
    Client.SetCancelFlag(&Cancel);
    // Waiting for the request to arrive makes the flag hit a running transfer instead of one not
    // yet started.
    std::thread Canceller([&] {
        Server.WaitForRequests(1);
        Cancel = true;
    });
    // EXPECT_THROW lets the test go on after a failure, so the thread is joined in either case;
    // destroying a joinable thread would end the program.
    EXPECT_THROW(Client.Get(Server.Url("stall")), EHttpAborted);
    Canceller.join();
}

TEST_F(HttpClientTest, MultipartPostSendsThePartsInOrder)
{
    const QString File = Path("Scan 01.JPG");
    const QByteArray Content = Pattern(300000);
    WriteAll(File, Content);
    THttpMultipart Body;
    Body.AddField("user", "ann");
    Body.AddField("app", QString::fromUtf8("crm-\xc3\xa4"));
    Body.AddField("folder", "");
    Body.AddFile("file", File);
    Body.AddField("after", "last");
    int64_t Total = 0, Sent = 0;
    Client.SetSendProgress([&](int64_t ATotal, int64_t ACurrent, bool &) {
        Total = ATotal;
        Sent = ACurrent;
    });

    const THttpResponse Response = Client.PostMultipart(Server.Url("up/upload.php"), Body);
    EXPECT_EQ(Response.StatusCode, 200);
    const std::vector<TLocalHttpServer::Upload> Uploads = Server.Uploads();
    ASSERT_EQ(Uploads.size(), 1u);
    const TLocalHttpServer::Upload &Upload = Uploads[0];
    EXPECT_EQ(Upload.Names(), (std::vector<QByteArray> {"user", "app", "folder", "file", "after"}));
    EXPECT_EQ(Upload.Value("app"), "crm-\xc3\xa4");
    EXPECT_EQ(Upload.Value("folder"), "");
    EXPECT_EQ(Upload.Parts[3].FileName, "Scan 01.JPG");
    EXPECT_EQ(Upload.Value("file"), Content);
    // The total covers the whole request body with its part headers and other fields, so it
    // exceeds the 300000 bytes of the file.
    EXPECT_GT(Total, Content.size());
    EXPECT_EQ(Sent, Total);
}

TEST_F(HttpClientTest, MultipartPostWithAMissingFileRaisesBeforeSending)
{
    THttpMultipart Body;
    Body.AddField("user", "ann");
    Body.AddFile("file", Path("missing.txt"));
    EXPECT_THROW(Client.PostMultipart(Server.Url("upload.php"), Body), EHttpError);
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(HttpClientTest, SendProgressCanAbortAnUpload)
{
    WriteAll(Path("big.bin"), Pattern(4 * 1024 * 1024));
    THttpMultipart Body;
    Body.AddFile("file", Path("big.bin"));
    Client.SetSendProgress([](int64_t, int64_t ACurrent, bool &AAbort) { AAbort = ACurrent > 0; });
    EXPECT_THROW(Client.PostMultipart(Server.Url("upload.php"), Body), EHttpAborted);
}

TEST(HttpClientInit, AClientNeedsTheLibraryInitialised)
{
    InitHttp();
    InitHttp(); // a second call does nothing
    EXPECT_NO_THROW(THttpClient {});
}

} // namespace
