// The loader thread against a real local HTTP server: saving into the cache, the hand-over on
// the UI thread, the ".log" file of a refused download, failures and a control freed early.
#include "LocalHttpServer.h"
#include "LogCapture.h"
#include "QOR.h"
#include "RUX.Resources.h"
#include "http/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// OnUIThread is worked out inside the callback, because the calling thread can no longer be told
// once the test looks at the list.
struct TArrival
{
    int32_t ResourceID;
    QString FileName;
    bool OnUIThread;
};

// A control's stand-in: records what arrives; its context dies with it.
class TFakeResourceControl : public IResourcyRuxControl
{
public:
    // The list is kept by reference, so it must outlive the control. The test that frees its
    // control early depends on this: it reads the list afterwards.
    explicit TFakeResourceControl(std::vector<TArrival> &AArrivals)
        : FArrivals(AArrivals)
    { }
    // Appends without a lock, which holds only while hand-overs run on the UI thread, the same
    // thread on which the tests read the list.
    void OnResourceAvailable(int32_t AResourceID, const QString &AFileName) override
    {
        FArrivals.push_back({AResourceID, AFileName, QThread::currentThread() == qApp->thread()});
    }
    QObject *Context() { return &FContext; }

private:
    std::vector<TArrival> &FArrivals;
    QObject FContext;
};

// A file that cannot be opened gives the same empty array as an empty file, so tests that care
// about the difference ask QFile::exists as well.
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ResourceLoaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitHttp(); }
    // Runs before the fixture's members are destroyed, so no loader is left that could still use
    // Control, Arrivals or Server. Resetting the clock keeps a test's fixed time out of the next
    // test.
    void TearDown() override
    {
        DoneResourceLoaders();
        SetResourceLoaderClock({});
    }

    // Waits until every loader has ended and the queued hand-overs have run.
    bool WaitForLoaders()
    {
        // qWaitFor runs the event loop while it waits, so hand-overs may already arrive here. The
        // processEvents after it catches one queued just before the count fell to 0. After 20
        // seconds the result is false.
        const bool ended = QTest::qWaitFor([] { return RunningResourceLoaders() == 0; }, 20000);
        QCoreApplication::processEvents();
        return ended;
    }
    void Load(int32_t AResourceID, const QString &APath, const QString &ALocalName)
    {
        TResourceLoaderThread::Create(
            &Control, Control.Context(), AResourceID, Server.Url(APath), Cache(ALocalName));
    }
    // Cache("") is the cache folder itself. The fixture does not create that folder, so a loader
    // has to make it.
    QString Cache(const QString &AName) const { return Root.path() + "/cache/" + AName; }

    TLogCapture Log {TSeverityLevel::debug};
    TLocalHttpServer Server;
    QTemporaryDir Root;
    // Declared before Control, which holds a reference to it: members are destroyed in reverse
    // order, so the list goes last.
    std::vector<TArrival> Arrivals;
    TFakeResourceControl Control {Arrivals};
};

} // namespace

TEST_F(ResourceLoaderTest, SavesTheFileIntoNewFoldersAndHandsItOverOnTheUIThread)
{
    Server.SetFile("app/img/logo.png", "PNGDATA");
    Load(7, "app/img/logo.png", "demo/img/logo.png");

    // Waits for the hand-over and not for the loader's end, so the checks below also show that the
    // file is already complete when the control hears of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Arrivals.empty(); }, 20000));
    EXPECT_EQ(Arrivals[0].ResourceID, 7);
    EXPECT_EQ(Arrivals[0].FileName, Cache("demo/img/logo.png"));
    EXPECT_TRUE(Arrivals[0].OnUIThread);
    EXPECT_EQ(ReadAll(Cache("demo/img/logo.png")), "PNGDATA");
    EXPECT_FALSE(QFile::exists(Cache("demo/img/logo.png.log")));
    EXPECT_TRUE(Log.Lines().filter("TResourceLoaderThread.Create").size() == 1);
    // Once the loaders have ended and the queue has run, the count must still be one: there is no
    // second hand-over.
    EXPECT_TRUE(WaitForLoaders());
    EXPECT_EQ(Arrivals.size(), 1u);
}

TEST_F(ResourceLoaderTest, ARefusedFileLeavesItsLogAndALaterRequestFetchesAgain)
{
    TLocalHttpServer::Response missing;
    missing.Status = 404;
    missing.Body = "no such file";
    Server.SetResponse("logo.png", missing);
    // The fixed time makes the DATE line predictable: day before month, and the 89 milliseconds
    // padded to three digits, as in 05:06:07.089.
    SetResourceLoaderClock([] { return EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 89); });
    Load(0, "logo.png", "logo.png");
    ASSERT_TRUE(WaitForLoaders());

    EXPECT_TRUE(Arrivals.empty());
    EXPECT_FALSE(QFile::exists(Cache("logo.png")));
    // Four parts mean three line breaks and none after the last line, since a trailing one would
    // add a fifth, empty part.
    const QStringList lines = QString::fromUtf8(ReadAll(Cache("logo.png.log"))).split("\r\n");
    ASSERT_EQ(lines.size(), 4) << lines.join("|").toStdString();
    EXPECT_EQ(lines[0], "DATE: 04.03.2026 05:06:07.089");
    EXPECT_EQ(lines[1], "CODE: 404");
    EXPECT_EQ(lines[2], "TEXT: no such file");
    EXPECT_EQ(lines[3], "URL:  " + Server.Url("logo.png"));
    EXPECT_FALSE(ReadAll(Cache("logo.png.log")).endsWith("\n"));

    // The log of the first try is still in the cache here and must not keep the second request
    // from being sent.
    Server.SetFile("logo.png", "NOW THERE");
    Load(0, "logo.png", "logo.png");
    ASSERT_TRUE(WaitForLoaders());
    ASSERT_EQ(Arrivals.size(), 1u);
    EXPECT_EQ(ReadAll(Cache("logo.png")), "NOW THERE");
}

TEST_F(ResourceLoaderTest, AFailedRequestWarnsAndLeavesNothing)
{
    QString url;
    {
        // The server lives only in this block, so its address outlives it and the request gets no
        // answer at all. That is why no ".log" file is expected, unlike with a 404.
        TLocalHttpServer gone;
        url = gone.Url("x.png");
    }
    TResourceLoaderThread::Create(&Control, Control.Context(), 0, url, Cache("x.png"));
    ASSERT_TRUE(WaitForLoaders());

    EXPECT_TRUE(Arrivals.empty());
    EXPECT_FALSE(QFile::exists(Cache("x.png")));
    EXPECT_FALSE(QFile::exists(Cache("x.png.log")));
    const QStringList warnings = Log.Lines().filter("] Exception!");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(QRegularExpression(R"(\[TResourceLoaderThread [0-9A-Fa-f]{8}\] Exception!)")
                    .match(warnings[0])
                    .hasMatch())
        << warnings[0].toStdString();
    // The closing line is logged after a failed request too.
    EXPECT_EQ(Log.Lines().filter("END Execute").size(), 1);
}

TEST_F(ResourceLoaderTest, AControlFreedBeforeTheDownloadEndsIsNotCalled)
{
    TLocalHttpServer::Response slow;
    // 64 bytes in chunks of 8 are eight chunks with 30 ms pauses, about 200 ms in all, which
    // leaves time to free the control during the download.
    slow.Body = QByteArray(64, 'x');
    slow.ChunkSize = 8;
    slow.ChunkDelayMs = 30;
    Server.SetResponse("slow.png", slow);
    std::vector<TArrival> arrivals;
    auto control = std::make_unique<TFakeResourceControl>(arrivals);
    TResourceLoaderThread::Create(
        control.get(), control->Context(), 3, Server.Url("slow.png"), Cache("slow.png"));
    // The request must have reached the server before the control goes, or the test would not
    // cover a download under way.
    ASSERT_TRUE(Server.WaitForRequests(1));
    control.reset();

    ASSERT_TRUE(WaitForLoaders());
    QCoreApplication::processEvents();
    EXPECT_TRUE(arrivals.empty());
    // The download is not broken off with the control: the whole body still lands in the cache for
    // later use.
    EXPECT_EQ(ReadAll(Cache("slow.png")), slow.Body);
}

TEST_F(ResourceLoaderTest, AFolderThatCannotBeMadeRaisesAndStartsNothing)
{
    // A plain file takes the name that "file/sub" needs as a folder, so making that folder must
    // fail. The cache folder is created first, because opening a QFile does not create folders.
    QFile blocker(Cache("file"));
    ASSERT_TRUE(QDir().mkpath(Cache("")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The error reaches the caller of Create directly, before a loader counts as running or a
    // request goes out.
    EXPECT_THROW(Load(0, "a.png", "file/sub/a.png"), EQorError);
    EXPECT_EQ(RunningResourceLoaders(), 0);
    EXPECT_EQ(Log.Lines().filter("ERROR creating directory").size(), 1);
    EXPECT_EQ(Server.Requests().size(), 0u);
}

TEST_F(ResourceLoaderTest, SeveralMissingResourcesLoadAtOnce)
{
    for (int index = 0; index < 3; ++index)
        Server.SetFile(QString("f%1.png").arg(index), QByteArray::number(index));
    for (int index = 0; index < 3; ++index)
        Load(index, QString("f%1.png").arg(index), QString("f%1.png").arg(index));
    ASSERT_TRUE(WaitForLoaders());

    ASSERT_EQ(Arrivals.size(), 3u);
    std::vector<int32_t> ids;
    for (const TArrival &arrival : Arrivals) {
        ids.push_back(arrival.ResourceID);
        // The body of each file is its own index, so this catches a file handed over under another
        // resource's ID, whatever the order of arrival.
        EXPECT_EQ(ReadAll(arrival.FileName), QByteArray::number(arrival.ResourceID));
    }
    // Loaders may finish in a different order than they were started, so the IDs are sorted before
    // comparing.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t> {0, 1, 2}));
}

TEST_F(ResourceLoaderTest, ACutOffAnswerLeavesNoPartialFile)
{
    TLocalHttpServer::Response cut;
    cut.Body = QByteArray(4096, 'x');
    // The connection closes after 100 of the 4096 bytes.
    cut.CloseAfterBytes = 100;
    Server.SetResponse("cut.png", cut);
    Load(0, "cut.png", "cut.png");
    ASSERT_TRUE(WaitForLoaders());

    EXPECT_TRUE(Arrivals.empty());
    // Hidden files are listed too, so a leftover temporary file with a dot name would also fail
    // the test.
    EXPECT_EQ(QDir(Cache("")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(ResourceLoaderTest, TheUnitEndStopsAStalledDownload)
{
    TLocalHttpServer::Response stalled;
    stalled.Body = QByteArray(4096, 'x');
    // After 10 of 4096 bytes the server sends no more, so the download has to be broken off from
    // this side.
    stalled.StallAfterBytes = 10;
    Server.SetResponse("stalled.png", stalled);
    Load(0, "stalled.png", "stalled.png");
    ASSERT_TRUE(Server.WaitForRequests(1));

    DoneResourceLoaders();
    // Checked without waiting: the loaders must have ended by the time DoneResourceLoaders
    // returns.
    EXPECT_EQ(RunningResourceLoaders(), 0);
    // Gives a wrongly queued hand-over the chance to run, so that the empty list below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Arrivals.empty());
    EXPECT_EQ(QDir(Cache("")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(ResourceLoaderTest, AtMostTheLimitOfLoadersRunAndTheOthersWaitInOrder)
{
    TLocalHttpServer::Response stalled;
    stalled.Body = QByteArray(4096, 'x');
    stalled.StallAfterBytes = 0;
    for (int index = 0; index < 5; ++index)
        Server.SetResponse(QString("s%1.png").arg(index), stalled);
    SetMaxResourceLoaders(2);
    for (int index = 0; index < 5; ++index)
        Load(index, QString("s%1.png").arg(index), QString("s%1.png").arg(index));
    // Of five requests two get a thread and three wait. RunningResourceLoaders counts the waiting
    // ones as well, hence 5.
    EXPECT_EQ(ResourceLoaderThreads(), 2);
    EXPECT_EQ(RunningResourceLoaders(), 5);
    ASSERT_TRUE(Server.WaitForRequests(2));
    DoneResourceLoaders(); // the two stalled ones end, the waiting three are dropped
    EXPECT_EQ(RunningResourceLoaders(), 0);
    EXPECT_EQ(ResourceLoaderThreads(), 0);
    EXPECT_EQ(Server.Requests().size(), 2u);

    // One at a time: the requests arrive in the order asked for, each file is handed over.
    SetMaxResourceLoaders(1);
    for (int index = 0; index < 4; ++index) {
        Server.SetFile(QString("f%1.png").arg(index), QByteArray::number(index));
        Load(index, QString("f%1.png").arg(index), QString("f%1.png").arg(index));
    }
    EXPECT_EQ(ResourceLoaderThreads(), 1);
    ASSERT_TRUE(WaitForLoaders());
    // The limit outlives the fixture, so it goes back to the default for the tests that follow.
    SetMaxResourceLoaders(DefaultMaxResourceLoaders);
    const std::vector<TLocalHttpServer::Request> requests = Server.Requests();
    ASSERT_EQ(requests.size(), 6u);
    // The first two requests came from the stalled downloads, so f0.png is at index 2 and f3.png
    // at index 5.
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(requests[size_t(index) + 2].Path, QString("/f%1.png").arg(index).toUtf8());
    EXPECT_EQ(Arrivals.size(), 4u);
}

TEST_F(ResourceLoaderTest, AFileOverTheDownloadLimitIsNeitherKeptNorHandedOver)
{
    TLocalHttpServer::Response bomb; // small on the wire, 2 MB once decoded
    bomb.Body = QByteArray(2 * 1024 * 1024, '\0');
    bomb.Gzip = true;
    Server.SetResponse("bomb.png", bomb);
    // The limit applies to the decoded size: 2097152 bytes exceed 1048576, however small the gzip
    // data is.
    SetDefaultMaxBodySize(1024 * 1024);
    Load(0, "bomb.png", "bomb.png");
    // The result is kept and asserted only after the limit is restored, because a failing ASSERT
    // leaves the test at once.
    const bool ended = WaitForLoaders();
    SetDefaultMaxBodySize(StandardMaxBodySize);
    ASSERT_TRUE(ended);

    EXPECT_TRUE(Arrivals.empty());
    EXPECT_EQ(QDir(Cache("")).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(Log.Lines().filter("] Exception!").size(), 1);
    EXPECT_EQ(Log.Lines().filter("larger than the limit of 1048576 bytes").size(), 1);
}
