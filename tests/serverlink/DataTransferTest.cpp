/*
 * Exercises background downloads, a synchronous downloader and the path functions around them,
 * with a local HTTP server and a temporary folder. Queued tasks run on the worker's own thread and
 * report through callbacks, which write short texts into a shared, locked event log. A test waits
 * on that log for the last event it needs, then compares the order of events, the files left on
 * disk or the captured log lines. Where the worker sits in an inner block, it is destroyed before
 * the checks after that block run.
 */
#include "KOV.DataTransfer.h"
#include "LocalHttpServer.h"
#include "LogCapture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

// What the callbacks saw, in order, across threads.
class TEventLog
{
public:
    void Add(const QString &AEvent)
    {
        {
            std::lock_guard Guard(FLock);
            FEvents.append(AEvent);
        }
        FChanged.notify_all();
    }
    QStringList Events() const
    {
        std::lock_guard Guard(FLock);
        return FEvents;
    }
    // Waits until AEvent has been seen ACount times (bounded, so a fault fails instead of hanging).
    bool WaitFor(const QString &AEvent, int ACount = 1)
    {
        // The predicate is checked before the first sleep, so an event that came earlier still
        // counts. The text must match in full: waiting for "end a.txt ok" runs to the limit if the
        // task ended with "end a.txt failed".
        std::unique_lock Guard(FLock);
        return FChanged.wait_for(
            Guard, std::chrono::seconds(30), [&] { return FEvents.count(AEvent) >= ACount; });
    }
    // The events without the progress entries.
    QStringList Milestones() const
    {
        // How many progress entries arrive depends on timing, so exact comparisons of order use
        // this list.
        QStringList Result;
        for (const QString &Event : Events())
            if (!Event.startsWith("progress"))
                Result.append(Event);
        return Result;
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    QStringList FEvents;
};

QByteArray ReadAll(const QString &AFileName)
{
    QFile File(AFileName);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
}

class DataTransferTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { InitHttp(); }

    TLogCapture Log {TSeverityLevel::debug};
    TLocalHttpServer Server;
    QTemporaryDir Dir;
    TEventLog Events;

    THttpOptions QuickStall() const
    {
        THttpOptions Options;
        Options.LowSpeedTimeSec = 1;
        return Options;
    }
    QString Folder() const { return Dir.path() + "/"; }

    // Queues a download whose callbacks record "<what> <name>" into Events.
    void QueueDownload(
        TDataTransferThread &AWorker, const QString &AName, TTransferGuardRef AGuard = nullptr)
    {
        // AName serves as the file name on the server and as the first task parameter, which is
        // how the callbacks know their task: Params[0] is the pair {"name", AName}. Without a
        // guard the task carries a null one.
        AWorker.AddTask(
            Folder(), Server.Url(AName),
            [this](const TDataTransferTask &ATask) {
                Events.Add("begin " + ATask.Params[0].second.toString());
            },
            [this](const TDataTransferTask &ATask, int64_t, int64_t, bool &) {
                Events.Add("progress " + ATask.Params[0].second.toString());
            },
            [this](const TDataTransferTask &ATask, bool ASuccess) {
                Events.Add(QStringLiteral("end %1 %2")
                               .arg(ATask.Params[0].second.toString(), ASuccess ? "ok" : "failed"));
            },
            {{"name", AName}}, std::move(AGuard));
    }
};

TEST_F(DataTransferTest, TasksRunOneAfterAnotherInQueueOrder)
{
    TLocalHttpServer::Response Slow;
    // 40000 bytes in chunks of 10000 make four pieces with short pauses, so the transfer lasts
    // long enough to report progress while it runs.
    Slow.Body = QByteArray(40000, 'x');
    Slow.ChunkSize = 10000;
    Slow.ChunkDelayMs = 5;
    for (const char *Name : {"one.bin", "two.bin", "three.bin"})
        Server.SetResponse(Name, Slow);
    {
        TKovDownloader Worker;
        for (const char *Name : {"one.bin", "two.bin", "three.bin"})
            QueueDownload(Worker, Name);
        ASSERT_TRUE(Events.WaitFor("end three.bin ok"));
    }
    EXPECT_EQ(Events.Milestones(),
        (QStringList {"begin one.bin", "end one.bin ok", "begin two.bin", "end two.bin ok",
            "begin three.bin", "end three.bin ok"}));
    const QStringList All = Events.Events();
    for (const char *Name : {"one.bin", "two.bin", "three.bin"}) {
        const qsizetype Begin = All.indexOf(QString("begin ") + Name);
        const qsizetype End = All.indexOf(QString("end ") + Name + " ok");
        const qsizetype Progress = All.indexOf(QString("progress ") + Name);
        EXPECT_TRUE(Begin < Progress && Progress < End) << Name;
        EXPECT_EQ(ReadAll(Folder() + Name), Slow.Body);
    }
}

TEST_F(DataTransferTest, TheWorkerWritesItsLogLines)
{
    Server.SetFile("a.txt", "abc");
    {
        TKovDownloader Worker;
        QueueDownload(Worker, "a.txt");
        ASSERT_TRUE(Events.WaitFor("end a.txt ok"));
    }
    const QString Url = Server.Url("a.txt");
    // %1 takes the thread name and %2 the text, which callers escape where it holds a path or URL,
    // whose dots would otherwise match any character. The info tag is optional, and the thread
    // number is left open.
    const QString Line = QStringLiteral(R"(^\[09:05:03\.007\] (\[info\] )?%1 THREAD @ \d+> %2$)");
    const auto Matching = [&](const QString &AThread, const QString &AText) {
        return Log.Lines().filter(QRegularExpression(Line.arg(AThread, AText))).size();
    };
    EXPECT_EQ(Matching("DOWNLOADER",
                  QRegularExpression::escape("begin transfer: " + Folder() + " to " + Url)),
        1);
    EXPECT_EQ(Matching("DOWNLOADER",
                  QRegularExpression::escape("end transfer: " + Folder() + " to " + Url)),
        1);
    // Progress lines are debug lines (no tag) of the misspelt thread name.
    EXPECT_GE(Matching("DWONLOADER", "transferring: 3 of 3"), 1);
    EXPECT_TRUE(Log.Lines().filter("[info] DWONLOADER").isEmpty());
}

TEST_F(DataTransferTest, ProgressLinesAreDebugLines)
{
    LOG->SetMaxSeverityLevel(TSeverityLevel::info);
    Server.SetFile("a.txt", "abc");
    {
        TKovDownloader Worker;
        QueueDownload(Worker, "a.txt");
        ASSERT_TRUE(Events.WaitFor("end a.txt ok"));
    }
    EXPECT_TRUE(Log.Lines().filter("transferring").isEmpty());
    EXPECT_EQ(Log.Lines().filter("[info] DOWNLOADER THREAD").size(), 2);
}

TEST_F(DataTransferTest, AFailedDownloadKeepsTheCachedFile)
{
    QFile Old(Folder() + "logo.png");
    ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
    Old.write("cached");
    Old.close();
    {
        TKovDownloader Worker;
        QueueDownload(Worker, "logo.png");
        ASSERT_TRUE(Events.WaitFor("end logo.png failed"));
    }
    EXPECT_EQ(ReadAll(Folder() + "logo.png"), "cached");
    // Hidden files are listed as well, so a partial download left beside the cached file would
    // show up here.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"logo.png"});
}

TEST_F(DataTransferTest, AStalledServerEndsTheTaskWithAnError)
{
    TLocalHttpServer::Response Stalled;
    Stalled.Body = "never";
    Stalled.StallAfterBytes = 0;
    Server.SetResponse("stall.bin", Stalled);
    Server.SetFile("next.bin", "next");
    {
        TKovDownloader Worker(QuickStall());
        QueueDownload(Worker, "stall.bin");
        QueueDownload(Worker, "next.bin");
        // Both tasks go through one worker, so this also shows that the thread survives the stall
        // and takes the next task.
        ASSERT_TRUE(Events.WaitFor("end next.bin ok"));
    }
    EXPECT_TRUE(Events.Events().contains("end stall.bin failed"));
    EXPECT_FALSE(QFile::exists(Folder() + "stall.bin"));
    EXPECT_EQ(Log.Lines()
                  .filter(QRegularExpression(
                      "ERROR: DOWNLOADER THREAD @ \\d+> transfer failed: .*too slow",
                      QRegularExpression::CaseInsensitiveOption))
                  .size(),
        1);
}

TEST_F(DataTransferTest, ThrowingCallbacksEndTheirTaskAndTheThreadGoesOn)
{
    for (const char *Name : {"a", "b", "c", "d"})
        Server.SetFile(Name, "data");
    {
        TKovDownloader Worker;
        // Takes the text after the last slash of the remote path, so a URL ending in "/a" is
        // recorded as "a ok" or "a failed".
        const auto End = [this](const TDataTransferTask &ATask, bool ASuccess) {
            Events.Add(ATask.RemotePath.section('/', -1) + (ASuccess ? " ok" : " failed"));
        };
        const auto Throw
            = [](const TDataTransferTask &) { throw std::runtime_error("begin broke"); };
        // An exception from the begin callback fails the task and leaves no file, yet its end
        // callback still runs.
        Worker.AddTask(Folder(), Server.Url("a"), Throw, nullptr, End);
        // Throws an int, which a handler for std::exception would not catch, so the worker needs a
        // catch for everything else.
        Worker.AddTask(
            Folder(), Server.Url("b"), nullptr,
            [](const TDataTransferTask &, int64_t, int64_t, bool &) { throw 42; }, End);
        // By now the file is complete, so c stays on disk; since the callback throws without
        // recording, c does not appear in the event log.
        Worker.AddTask(Folder(), Server.Url("c"), nullptr, nullptr,
            [](const TDataTransferTask &, bool) { throw std::runtime_error("end broke"); });
        Worker.AddTask(Folder(), Server.Url("d"), nullptr, nullptr, End);
        ASSERT_TRUE(Events.WaitFor("d ok"));
    }
    EXPECT_EQ(Events.Events(), (QStringList {"a failed", "b failed", "d ok"}));
    EXPECT_FALSE(QFile::exists(Folder() + "a"));
    EXPECT_FALSE(QFile::exists(Folder() + "b"));
    EXPECT_TRUE(QFile::exists(Folder() + "c"));
    EXPECT_EQ(Log.Lines().filter("begin callback failed: begin broke").size(), 1);
    EXPECT_EQ(Log.Lines().filter("end callback failed: end broke").size(), 1);
}

TEST_F(DataTransferTest, ATaskWithoutCallbacksIsTransferred)
{
    Server.SetFile("quiet.txt", "quiet");
    Server.SetFile("last.txt", "last");
    {
        TKovDownloader Worker;
        // Null callbacks leave nothing to wait for, so the second task's end serves as the sign
        // that this one is over.
        Worker.AddTask(Folder(), Server.Url("quiet.txt"), nullptr, nullptr, nullptr);
        QueueDownload(Worker, "last.txt");
        ASSERT_TRUE(Events.WaitFor("end last.txt ok"));
    }
    EXPECT_EQ(ReadAll(Folder() + "quiet.txt"), "quiet");
}

TEST_F(DataTransferTest, AProgressCallbackCanAbortItsTask)
{
    TLocalHttpServer::Response Slow;
    Slow.Body = QByteArray(40000, 'x');
    Slow.ChunkSize = 1000;
    Slow.ChunkDelayMs = 5;
    Server.SetResponse("big.bin", Slow);
    {
        TKovDownloader Worker;
        // The abort flag is an output parameter, set here on the first progress call. The body
        // comes in 40 chunks with pauses, so the transfer is still under way then.
        Worker.AddTask(
            Folder(), Server.Url("big.bin"), nullptr,
            [](const TDataTransferTask &, int64_t, int64_t, bool &AAbort) { AAbort = true; },
            [this](const TDataTransferTask &, bool ASuccess) {
                Events.Add(ASuccess ? "ok" : "failed");
            });
        ASSERT_TRUE(Events.WaitFor("failed"));
    }
    EXPECT_FALSE(QFile::exists(Folder() + "big.bin"));
}

TEST_F(DataTransferTest, ARevokedGuardDropsLateCallbacks)
{
    TLocalHttpServer::Response Slow;
    // Twenty chunks with pauses of 10 ms take about 200 ms, which leaves time to revoke the guard
    // between the first and the last callback.
    Slow.Body = QByteArray(20000, 'x');
    Slow.ChunkSize = 1000;
    Slow.ChunkDelayMs = 10;
    Server.SetResponse("slow.bin", Slow);
    Server.SetFile("after.bin", "after");
    const TTransferGuardRef Guard = TTransferGuard::Create();
    {
        TKovDownloader Worker;
        QueueDownload(Worker, "slow.bin", Guard);
        QueueDownload(Worker, "after.bin");
        ASSERT_TRUE(Events.WaitFor("begin slow.bin"));
        Guard->Revoke();
        // Counted after Revoke has returned, so events recorded before it are allowed, and only
        // callbacks that come later make the test fail.
        const qsizetype Seen = Events.Events().size();
        ASSERT_TRUE(Events.WaitFor("end after.bin ok"));
        const QStringList Later = Events.Events().mid(Seen);
        EXPECT_TRUE(Later.filter("slow.bin").isEmpty()) << Later.join(", ").toStdString();
    }
    // The transfer itself was not stopped.
    EXPECT_EQ(ReadAll(Folder() + "slow.bin"), Slow.Body);
}

TEST_F(DataTransferTest, ShutdownAbortsTheTransferAndDropsTheQueue)
{
    TLocalHttpServer::Response Stalled;
    Stalled.Body = "never";
    Stalled.StallAfterBytes = 0;
    Server.SetResponse("stall.bin", Stalled);
    Server.SetFile("queued.bin", "queued");
    {
        // Default options: only the abort can end the stalled transfer quickly.
        TKovDownloader Worker;
        QueueDownload(Worker, "stall.bin");
        QueueDownload(Worker, "queued.bin");
        // Once the request has reached the server, the first task is in its transfer and the
        // second still waits in the queue. Leaving the block then destroys the worker in that
        // state.
        ASSERT_TRUE(Server.WaitForRequests(1));
    }
    // The running task still gets its end callback, while the queued one reports nothing, and the
    // server sees no request for it.
    EXPECT_EQ(Events.Milestones(), (QStringList {"begin stall.bin", "end stall.bin failed"}));
    EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST(DataTransferUnit, InitCreatesBothWorkersAndDoneFreesThem)
{
    InitDataTransfer();
    EXPECT_NE(KOV_UPLOADER, nullptr);
    EXPECT_NE(KOV_DOWNLOADER, nullptr);
    DoneDataTransfer();
    EXPECT_EQ(KOV_UPLOADER, nullptr);
    EXPECT_EQ(KOV_DOWNLOADER, nullptr);
}

// ---- TQorDownloader ----------------------------------------------------------------------------

TEST_F(DataTransferTest, DownloaderReportsTheStatusText)
{
    TQorDownloader Downloader;
    Server.SetFile("f.txt", "content");
    EXPECT_TRUE(Downloader.Download(Server.Url("f.txt"), Folder()));
    EXPECT_EQ(Downloader.ErrorMessage(), "");
    EXPECT_EQ(ReadAll(Folder() + "f.txt"), "content");

    EXPECT_FALSE(Downloader.Download(Server.Url("missing.txt"), Folder()));
    EXPECT_EQ(Downloader.ErrorMessage(), "Not Found");
    EXPECT_FALSE(QFile::exists(Folder() + "missing.txt"));

    // The message of one download does not stay for the next.
    EXPECT_TRUE(Downloader.Download(Server.Url("f.txt"), Dir.path()));
    EXPECT_EQ(Downloader.ErrorMessage(), "");
}

TEST_F(DataTransferTest, DownloaderRefusesAURLWithoutAFileName)
{
    TQorDownloader Downloader;
    // The last segment decodes to "..", which would name the parent folder.
    EXPECT_FALSE(Downloader.Download(Server.Url("a/%2E%2E"), Folder()));
    EXPECT_FALSE(Downloader.ErrorMessage().isEmpty());
    // The refusal comes before any request is sent.
    EXPECT_TRUE(Server.Requests().empty());
}

TEST(DataTransferPaths, FileNameOfURL)
{
    // The last path segment is taken without query and fragment, decoded, and then checked. So
    // "logo.png?v=2#top" gives "logo.png" and "my%20file.pdf" gives "my file.pdf", while
    // "..%2Fetc%2Fpasswd" is refused because its decoded form holds slashes. An encoded backslash,
    // null or line feed is refused in the same way; an empty name stands for refusal.
    const std::pair<const char *, const char *> Cases[] = {
        {"http://h/a/b.png", "b.png"},
        {"https://h/app/crm/logo.png?v=2#top", "logo.png"},
        {"http://h/a/my%20file.pdf", "my file.pdf"},
        {"http://h/a/", ""},
        {"http://h", ""},
        {"http://h/a/..", ""},
        {"http://h/a/.", ""},
        {"http://h/a/%2E%2E", ""},
        {"http://h/a/..%2Fetc%2Fpasswd", ""},
        {"http://h/a/b%5Cc.txt", ""},
        {"http://h/a/b%00c", ""},
        {"http://h/a/b%0Ac", ""},
        {"http://h/?name=x.png", ""},
    };
    for (const auto &[Url, Name] : Cases)
        EXPECT_EQ(TQorDownloader::FileNameOfURL(Url), Name) << Url;
}

// ---- Path functions ----------------------------------------------------------------------------

TEST(DataTransferPaths, DelimitersAndSplitting)
{
    struct Case
    {
        QString Input;
        int Position;
        QString Path, Name;
        int Level;
    };
    // Positions count from 1, and 0 means no delimiter. In "C:\data\scan.pdf" the second backslash
    // is character 8, so the path is the seven characters before it. A colon is a delimiter for
    // splitting but does not count as a folder level, hence level 0 for "C:scan.pdf" and 2 for the
    // first row.
    const Case Cases[] = {
        {R"(C:\data\scan.pdf)", 8, R"(C:\data)", "scan.pdf", 2},
        {"C:scan.pdf", 2, "C", "scan.pdf", 0},
        {"/home/ann/scan.pdf", 10, "/home/ann", "scan.pdf", 3},
        {R"(docs\2024/05)", 10, R"(docs\2024)", "05", 2},
        {"scan.pdf", 0, "", "scan.pdf", 0},
        {"", 0, "", "", 0},
        {"folder/", 7, "folder", "", 1},
    };
    for (const Case &C : Cases) {
        // Starting values that no case expects show that the outputs are written even when nothing
        // is found.
        int Position = -1;
        EXPECT_EQ(FindLastDelimiter(C.Input, Position), C.Position > 0) << C.Input.toStdString();
        EXPECT_EQ(Position, C.Position) << C.Input.toStdString();
        QString Path = "junk", Name = "junk";
        EXPECT_EQ(SplitFileName(C.Input, Path, Name), C.Position > 0);
        EXPECT_EQ(Path, C.Path) << C.Input.toStdString();
        EXPECT_EQ(Name, C.Name) << C.Input.toStdString();
        EXPECT_EQ(GetSubfolderLevel(C.Input), C.Level) << C.Input.toStdString();
    }
}

TEST(DataTransferPaths, MapIOFiles)
{
    struct Case
    {
        QString RemoteFolder, LocalFile;
        int Level;
        QString Base, Subfolder, FileName, RemotePath;
    };
    // The level tells how many folders, counted from the file upwards, move from the base into the
    // subfolder. For C:\data\2024\05\scan.pdf, level 2 gives base C:\data and subfolder 2024\05\,
    // and the remote path becomes docs/2024/05/. A level beyond the depth takes what there is but
    // leaves the drive or the root in the base. The subfolder's backslashes turn into slashes,
    // while those in the remote folder stay, as in docs\05/.
    const Case Cases[] = {
        {"docs", R"(C:\data\2024\05\scan.pdf)", 2, R"(C:\data)", R"(2024\05\)", "scan.pdf",
            "docs/2024/05/"},
        {"docs", R"(C:\data\2024\05\scan.pdf)", 0, R"(C:\data\2024\05)", "", "scan.pdf", "docs/"},
        {"docs/", R"(C:\data\2024\05\scan.pdf)", 2, R"(C:\data)", R"(2024\05\)", "scan.pdf",
            "docs/2024/05/"},
        {R"(docs\)", R"(C:\data\2024\05\scan.pdf)", 1, R"(C:\data\2024)", R"(05\)", "scan.pdf",
            R"(docs\05/)"},
        {"docs", R"(C:\data\scan.pdf)", 3, "C:", R"(data\)", "scan.pdf", "docs/data/"},
        {"docs", R"(C:\scan.pdf)", 3, "C:", "", "scan.pdf", "docs/"},
        {"docs", "/home/ann/2024/scan.pdf", 2, "/home", "ann/2024/", "scan.pdf", "docs/ann/2024/"},
        {"docs", "/home/ann/scan.pdf", 5, "/", "home/ann/", "scan.pdf", "docs/home/ann/"},
        {"docs", "/scan.pdf", 1, "/", "", "scan.pdf", "docs/"},
        {"docs", "ann/2024/scan.pdf", 5, "", "ann/2024/", "scan.pdf", "docs/ann/2024/"},
        {"docs", "scan.pdf", 1, "", "", "scan.pdf", "docs/"},
        {"", "/tmp/x/scan.pdf", 1, "/tmp", "x/", "scan.pdf", "/x/"},
    };
    for (const Case &C : Cases) {
        const std::string Label = (C.LocalFile + " @" + QString::number(C.Level)).toStdString();
        QString Base, Subfolder, FileName;
        SplitSubfolderBase(C.LocalFile, C.Level, Base, Subfolder, FileName);
        EXPECT_EQ(Base, C.Base) << Label;
        EXPECT_EQ(Subfolder, C.Subfolder) << Label;
        EXPECT_EQ(FileName, C.FileName) << Label;
        QString LocalFileName, RemotePath;
        MapIOFiles(C.RemoteFolder, C.LocalFile, C.Level, LocalFileName, RemotePath);
        EXPECT_EQ(RemotePath, C.RemotePath) << Label;
        // The local name names the same file.
        EXPECT_EQ(LocalFileName, C.LocalFile) << Label;
    }
}

} // namespace
