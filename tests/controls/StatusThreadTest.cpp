#include "ApplicationFixture.h"

#include "RUX.Statuses.h"

#include <future>
#include <memory>
#include <thread>

namespace {

using std::chrono::milliseconds;

// Operations of probes on an active application whose status clock the test moves by hand.
// The running status thread reads the same clock, so whichever pass comes first reports.
class StatusThreadTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        App->SetStatusClock(
            [this] { return TQorApplication::TStatusTime(milliseconds(Now.load())); });
        ASSERT_EQ(Layout(R"({"forms": [{"name": "main"}], "objects": [
            {"name": "picker", "type": "statusProbe", "form": "main",
             "events": {"onStatus": "picker.status"}},
            {"name": "camera", "type": "statusProbe", "form": "main",
             "events": {"onStatus": "camera.status"}},
            {"name": "mute", "type": "statusProbe", "form": "main"}]})"),
            "");
        Picker = ControlAs<TStatusProbe>("picker");
        Camera = ControlAs<TStatusProbe>("camera");
        IO.Clear();
    }
    // Moves the clock to AMs and runs a pass.
    void PassAt(int64_t AMs)
    {
        Now = AMs;
        App->StatusPool().Pass();
    }
    // "object statusID statusText statusProgress [extra pairs]" of each report so far.
    QStringList Reports()
    {
        QStringList result;
        for (const TPostedEvent &event : IO.Events())
            result.append(event.EventID + " " + PairsText(event.Properties));
        IO.Clear();
        return result;
    }

    std::atomic<int64_t> Now {1'000'000};
    TStatusProbe *Picker = nullptr;
    TStatusProbe *Camera = nullptr;
};

TEST_F(StatusThreadTest, ReportsOnceMoreThanASecondHasPassed)
{
    Picker->Progress = 40;
    App->BeginOperation(Picker, STATUS_UPLOADING, {{"file", "a.png"}});
    PassAt(1'000'500);
    PassAt(1'001'000);
    EXPECT_EQ(Reports(), QStringList());
    PassAt(1'001'001);
    EXPECT_EQ(Reports(),
        QStringList({"picker.status statusID=7,statusText=uploading 40%,statusProgress=40,"
                     "file=a.png"}));
    // The next report counts from the last one.
    Picker->Progress = 80;
    PassAt(1'002'001);
    EXPECT_EQ(Reports(), QStringList());
    PassAt(1'002'002);
    EXPECT_EQ(Reports(),
        QStringList({"picker.status statusID=7,statusText=uploading 80%,statusProgress=80,"
                     "file=a.png"}));
    const auto operations = App->StatusPool().Operations();
    ASSERT_EQ(operations.size(), 1U);
    EXPECT_EQ(operations[0].R, 2);
    EXPECT_EQ(operations[0].Count, 2);

    App->EndOperation(Picker, STATUS_UPLOADING);
    PassAt(1'010'000);
    EXPECT_EQ(Reports(), QStringList());
}

TEST_F(StatusThreadTest, EndRemovesEveryEntryOfThatControlAndId)
{
    App->BeginOperation(Picker, STATUS_UPLOADING, {});
    App->BeginOperation(Picker, STATUS_UPLOADING, {});
    App->BeginOperation(Picker, STATUS_UPLOAD, {});
    App->BeginOperation(Camera, STATUS_UPLOADING, {});
    PassAt(1'001'001);
    EXPECT_EQ(Reports().size(), 4);

    App->EndOperation(Picker, STATUS_UPLOADING);
    const auto operations = App->StatusPool().Operations();
    ASSERT_EQ(operations.size(), 2U);
    EXPECT_EQ(operations[0].Control, Picker);
    EXPECT_EQ(operations[0].ID, STATUS_UPLOAD);
    EXPECT_EQ(operations[1].Control, Camera);
    PassAt(1'002'002);
    EXPECT_EQ(Reports(),
        QStringList({"picker.status statusID=6,statusText=uploading 0%,statusProgress=0",
            "camera.status statusID=7,statusText=uploading 0%,statusProgress=0"}));
}

TEST_F(StatusThreadTest, SilentOrFailingControlsDoNotStopTheOthers)
{
    auto *mute = ControlAs<TStatusProbe>("mute");
    App->BeginOperation(Picker, STATUS_UPLOADING, {});
    App->BeginOperation(mute, STATUS_UPLOADING, {});
    App->BeginOperation(Camera, STATUS_UPLOADING, {});
    Picker->Throws = true;
    Camera->Answers = false;
    PassAt(1'001'001);
    // The picker failed, the camera did not answer, and "mute" has no bound "onStatus".
    EXPECT_EQ(Reports(), QStringList());
    EXPECT_EQ(LinesOf("ERROR:"), QStringList({"Status report of picker failed: the probe failed"}));
    EXPECT_EQ(LinesOf("WARNING:"),
        QStringList(
            {"Cannot send event \"onStatus\" for control mute: event is not found. Ignored."}));

    Picker->Throws = false;
    Camera->Answers = true;
    PassAt(1'002'002);
    EXPECT_EQ(Reports().size(), 2);
}

TEST_F(StatusThreadTest, ReportsStopWithDeactivationAndResumeAfterActivation)
{
    App->BeginOperation(Picker, STATUS_UPLOADING, {});
    App->Deactivate();
    PassAt(1'005'000);
    EXPECT_EQ(Reports(), QStringList());
    // Ending an operation that is no longer kept is harmless.
    App->EndOperation(Picker, STATUS_UPLOADING);

    App->Activate();
    App->BeginOperation(Picker, STATUS_UPLOADING, {});
    PassAt(1'006'001);
    EXPECT_EQ(Reports().size(), 1);
}

TEST_F(StatusThreadTest, UploaderThreadsMayBeginAndEndWhileTheApplicationDeactivates)
{
    std::atomic<bool> stop {false};
    std::thread uploader([&] {
        while (!stop) {
            App->BeginOperation(Picker, STATUS_UPLOADING, {});
            App->EndOperation(Picker, STATUS_UPLOADING);
        }
    });
    for (int i = 0; i < 20; ++i) {
        App->Deactivate();
        App->Activate();
        PassAt(Now + 1001);
    }
    stop = true;
    uploader.join();
    // The uploader ended every operation it began, whatever the application did meanwhile.
    EXPECT_TRUE(App->StatusPool().Operations().empty());
}

TEST(StatusThread, StoppingWakesItsSleep)
{
    // With an hour between passes, only a wake-up lets the destructor return. It runs on a
    // thread of its own so that a missed wake-up fails here instead of hanging the program;
    // pool and thread are then left to that thread.
    auto pool = std::make_shared<TQorApplication::TStatusPool>(
        [] { return std::chrono::steady_clock::now(); });
    pool->Open();
    auto *thread = new TQorApplication::TStatusThread(*pool, std::chrono::hours(1));
    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    std::thread([pool, thread, stopped = std::move(stopped)]() mutable {
        delete thread;
        stopped.set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the status thread slept through its stop";
}

} // namespace
