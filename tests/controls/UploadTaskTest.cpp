/*
 * Sends real uploads from a label's AddUploadTask through the shared uploader to a local HTTP
 * server, then checks what arrived there and which callbacks ran. SetUp writes one file before the
 * uploader starts, and the end callbacks store their result under FLock and signal FChanged.
 * WaitForEnd blocks the test on that signal, so a test reads the stored result only after it has
 * returned true.
 */
#include "ControlsFixture.h"
#include "Ostrel.IO.h"
#include "RUX.IO.h"
#include "RUX.StdCtrls.h"
#include "UploadStation.h"
#include "http/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <condition_variable>

// A station root in a temporary folder whose server settings name the local file server.
class UploadTaskTest : public ControlsTest, protected TUploadStation
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        QDir().mkpath(OwnRoot() + "data/scans");
        WriteFile("data/scans/page1.txt", "page one");
        StartUploads("up/");
    }
    // Undoes SetUp in reverse: the uploader goes before the base fixture is torn down.
    void TearDown() override
    {
        StopUploads();
        ControlsTest::TearDown();
    }
    // The predicate catches an end signalled before the wait began and ignores spurious wakeups;
    // 30 seconds without an end give false. FEnded is not reset, so it serves one wait per test.
    bool WaitForEnd()
    {
        std::unique_lock<std::mutex> lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(30), [this] { return FEnded; });
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    bool FEnded = false;
    bool FSuccess = false;
    TDataTransferTask FTask;
};

TEST_F(UploadTaskTest, UploadsTheMappedFileForTheCurrentUserAndApplication)
{
    RUX_USER_NAME.Set("ann");
    RUX_APP_NAME.Set("crm");
    auto label = Make<TRuxLabel>("label1");
    label->AddUploadTask("docs", OwnRoot() + "data/scans/page1.txt", 1, nullptr, nullptr,
        [this](const TDataTransferTask &ATask, bool ASuccess) {
            std::lock_guard<std::mutex> lock(FLock);
            FTask = ATask;
            FSuccess = ASuccess;
            FEnded = true;
            FChanged.notify_all();
        },
        {{"tag", QString("t1")}});
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(FSuccess);
    // The file's folder below data/ is appended to the given one: "docs" and data/scans/page1.txt
    // make "docs/scans/", without the file name.
    EXPECT_EQ(FTask.RemotePath, "docs/scans/");
    EXPECT_EQ(FTask.LocalPath, OwnRoot() + "data/scans/page1.txt");
    ASSERT_EQ(FTask.Params.size(), 1);
    EXPECT_EQ(FTask.Params[0].second.toString(), "t1");
    const auto uploads = Server.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].Value("user"), "ann");
    EXPECT_EQ(uploads[0].Value("app"), "crm");
    EXPECT_EQ(uploads[0].Value("folder"), "docs/scans/");
}

TEST_F(UploadTaskTest, CallbacksOfAControlThatIsGoneAreDropped)
{
    const QString file = OwnRoot() + "data/scans/page1.txt";
    // The first task holds the worker until the label is gone.
    std::mutex holdLock;
    std::condition_variable holdChanged;
    bool released = false;
    KOV_UPLOADER->AddTask(
        file, "first",
        [&](const TDataTransferTask &) {
            std::unique_lock<std::mutex> lock(holdLock);
            holdChanged.wait(lock, [&] { return released; });
        },
        nullptr, nullptr);
    auto label = Make<TRuxLabel>("label1");
    std::atomic<int> calls {0};
    label->AddUploadTask(
        "docs", file, 0, [&](const TDataTransferTask &) { ++calls; }, nullptr,
        [&](const TDataTransferTask &, bool) { ++calls; });
    // The last task tells when the label's task has been worked off.
    KOV_UPLOADER->AddTask(file, "last", nullptr, nullptr, [this](const TDataTransferTask &, bool) {
        std::lock_guard<std::mutex> lock(FLock);
        FEnded = true;
        FChanged.notify_all();
    });
    // The label goes while its task still waits behind the first one, which is let go only
    // afterwards.
    label.reset();
    {
        std::lock_guard<std::mutex> lock(holdLock);
        released = true;
    }
    holdChanged.notify_all();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(calls, 0);
    // Only the callbacks are dropped: the label's file is still uploaded, between "first" and
    // "last".
    EXPECT_EQ(Server.Uploads().size(), 3u);
}

TEST_F(UploadTaskTest, WithoutTheUploaderTheTaskIsRefused)
{
    // TearDown resets the uploader again, which does nothing on an empty pointer.
    KOV_UPLOADER.reset();
    auto label = Make<TRuxLabel>("label1");
    try {
        label->AddUploadTask(
            "docs", OwnRoot() + "data/scans/page1.txt", 0, nullptr, nullptr, nullptr);
        FAIL() << "no error";
    } catch (const ERuxError &E) {
        EXPECT_EQ(E.Message(), "The uploader is not running");
    }
}
