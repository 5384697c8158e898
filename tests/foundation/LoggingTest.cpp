/*
 * Checks the log from the text of a single line up to the sinks that receive it, the nesting of
 * trace calls and the forwarding of lines through QOR_IO. Most tests let a TLogCapture set up LOG
 * with a standing clock, add a sink of their own, log through the macros and compare whole lines.
 * Lifetimes matter throughout: a sink writes its started banner when it is created and its stopped
 * banner when the last reference to it goes. Tests that read a file or stderr therefore close the
 * logging block first. LOG, the log clock, TRACE_OPTIONS and QOR_IO are global, so a test that
 * changes one of them has to put it back.
 */
#include "LogCapture.h"
#include "Ostrel.h"
#include "Zel.Logging.Net.h"
#include "Zel.Logging.Sys.h"
#include "Zel.Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

// The same moment as EncodeTime(9, 5, 3, 7), as every line shows it while the test clock stands
// still.
const QString T = QStringLiteral("[09:05:03.007]");

TEST(LogLine, FormatPerLevelAndOption)
{
    const TDateTime at = EncodeTime(9, 5, 3, 7);
    struct Case
    {
        TZelLogOptions options;
        TSeverityLevel level;
        QString expected;
    };
    // Info carries its tag even without options, while debug shows one only with Log_Severity. The
    // thread comes before the time whenever both are present, and 0xabc123 is padded to eight hex
    // digits.
    const QList<Case> cases = {
        {LOG_OPTIONS, TSeverityLevel::info, "[09:05:03.007] [info] abc"},
        {LOG_OPTIONS, TSeverityLevel::debug, "[09:05:03.007] abc"},
        {LOG_OPTIONS, TSeverityLevel::err, "[09:05:03.007] ERROR: abc"},
        {LOG_OPTIONS, TSeverityLevel::emerg, "[09:05:03.007] EMERG: abc"},
        {LOG_OPTIONS, TSeverityLevel::alert, "[09:05:03.007] ALERT: abc"},
        {LOG_OPTIONS, TSeverityLevel::crit, "[09:05:03.007] CRIT: abc"},
        {LOG_OPTIONS, TSeverityLevel::warning, "[09:05:03.007] WARNING: abc"},
        {LOG_OPTIONS, TSeverityLevel::notice, "[09:05:03.007] Notice: abc"},
        {{Log_Timestamp, Log_Severity}, TSeverityLevel::debug, "[09:05:03.007] [debug] abc"},
        {{Log_ThreadID, Log_Timestamp}, TSeverityLevel::info,
            "[00abc123][09:05:03.007] [info] abc"},
        {{Log_ThreadID}, TSeverityLevel::debug, "[00abc123] abc"},
        {{}, TSeverityLevel::debug, "abc"},
        {{}, TSeverityLevel::info, "[info] abc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatLogLine(c.options, c.level, "abc", at, 0xabc123), c.expected);
}

TEST(LogLine, TimeIsWrittenAsTheDateFormatWritesIt)
{
    // FormatDateTime serves as the reference, so rounding has to agree too: 0.123456789 of a day
    // is 10666666.57 ms, which lies between two printable values.
    const struct
    {
        const char *Name;
        TDateTime Time;
    } cases[] = {
        {"midnight", EncodeDate(2026, 12, 21)},
        {"last millisecond of a day", EncodeDate(2026, 12, 21) + EncodeTime(23, 59, 59, 999)},
        {"a morning", EncodeDate(2026, 12, 21) + EncodeTime(9, 5, 3, 7)},
        {"between two milliseconds", EncodeDate(2026, 12, 21) + 0.123456789},
        {"before the epoch", EncodeDate(1850, 3, 4) + EncodeTime(13, 14, 15, 16)},
        {"the first day", EncodeDate(1, 1, 1) + EncodeTime(1, 2, 3, 4)},
        {"the last day", EncodeDate(9999, 12, 31) + EncodeTime(22, 33, 44, 555)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatLogLine({Log_Timestamp}, TSeverityLevel::debug, "x", c.Time, 0),
            "[" + FormatDateTime("hh:nn:ss.zzz", c.Time) + "] x")
            << c.Name;
    // 1e10 days is some 27 million years, far beyond the year 9999, and has to raise instead of
    // printing a wrong time.
    EXPECT_THROW(FormatLogLine({Log_Timestamp}, TSeverityLevel::debug, "x", 1e10, 0), Exception);
}

TEST(Log, LinesCarryTheInjectedClock)
{
    TLogCapture capture(TSeverityLevel::debug);
    __info("abc");
    __debug("abc");
    __err("abc");
    __warn("%s=%d", "n", 5);
    __notice("n%s", "!");
    // The form without a level in its name writes at info.
    __log("x%dy", 7);
    EXPECT_EQ(capture.Lines(),
        QStringList({T + " [info] abc", T + " abc", T + " ERROR: abc", T + " WARNING: n=5",
            T + " Notice: n!", T + " [info] x7y"}));
}

TEST(Log, PlainFormsDoNotFormatAndPatternMismatchRaises)
{
    TLogCapture capture(TSeverityLevel::info);
    // With a single argument the text is taken as it is, so percent signs in foreign text do no
    // harm.
    __info("100% sure %d");
    EXPECT_EQ(capture.Lines(), QStringList({T + " [info] 100% sure %d"}));
    // Once there are arguments the pattern is applied, and a wrong type or a missing argument
    // raises to the caller. This holds for lines that are really written; lines that no sink takes
    // are not formatted.
    EXPECT_THROW(__info("%d", "text"), EConvertError);
    EXPECT_THROW(__err("%s %s", "one"), EConvertError);
}

TEST(Log, MaximumLevelFiltersLinesAndTracing)
{
    TLogCapture capture(TSeverityLevel::info);
    __debug("hidden");
    __trace("hidden");
    __trace("hidden %d", 1);
    // Below the debug level, entering returns an empty text and does not count, and the exit
    // further down does not count either. The depth therefore stays 0 rather than ending at -1.
    EXPECT_EQ(__trace_enter("enter %d", 1), QString());
    EXPECT_EQ(__trace_enter("enter %d", {1}, "extra", {}), QString());
    __trace_exit("exit");
    EXPECT_EQ(LOG->TraceLevel(), 0);
    __info("shown");
    EXPECT_EQ(capture.Lines(), QStringList({T + " [info] shown"}));

    LOG->SetMaxSeverityLevel(TSeverityLevel::err);
    __warn("hidden");
    __err("shown");
    // The "shown" from before the change and the error; the warning no longer passes.
    EXPECT_EQ(capture.Lines().size(), 2);
}

TEST(Log, SinkLevelFiltersButBannersAlwaysArrive)
{
    TLogCapture capture(TSeverityLevel::debug);
    auto sink = TMemoryLogger::Create("TWarningSink");
    LOG->AddLogger(sink, TSeverityLevel::warning);
    // Runs through every level from emerg (0) to debug (7).
    for (int level = 0; level <= 7; ++level)
        LOG->log(
            static_cast<TSeverityLevel>(level), SeverityTag(static_cast<TSeverityLevel>(level)));
    const QStringList lines = sink->Lines();
    // The started banner, which is an info line and arrives in spite of the warning limit, and the
    // levels 0 to 4.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], T + " [info] " + T + " LOGGER STARTED (TWarningSink)");
    const QStringList expected = {"EMERG:", "ALERT:", "CRIT:", "ERROR:", "WARNING:"};
    // The tag appears twice, once as the prefix of the line and once because the test logs it as
    // the message.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i + 1], T + " " + expected[i] + " " + expected[i]);
    EXPECT_EQ(capture.Lines().size(), 8); // the debug sink got them all
    LOG->RemoveLogger(sink);
    EXPECT_EQ(sink->Lines().size(), 6); // still referenced here: no stopped banner yet
    __err("after removal");
    EXPECT_EQ(sink->Lines().size(), 6);
}

TEST(Log, SinksRunInOrderOfAdditionAndOnce)
{
    TLogCapture capture;
    QStringList order;
    std::mutex orderLock;
    // Writes its name in front of each line into a list shared by two sinks, which makes the order
    // of the calls between them visible.
    class TOrderSink : public TPlainTextLogger
    {
    public:
        // The constructor is protected, so a sink can only come into being through Wrap and is
        // held by a shared_ptr from the start.
        static std::shared_ptr<TOrderSink> Create(QString AName, QStringList *AOrder)
        {
            return Wrap(new TOrderSink(AName, AOrder));
        }
        QString ClassName() const override { return FName; }

    protected:
        TOrderSink(QString AName, QStringList *AOrder)
            : FName(AName)
            , FOrder(AOrder)
        { }
        void WriteLogLine(const QString &S) override { FOrder->append(FName + ":" + S); }

    private:
        QString FName;
        QStringList *FOrder;
    };
    auto file = TOrderSink::Create("file", &order);
    auto debug = TOrderSink::Create("debug", &order);
    // The started banners were written while the sinks were being created; they are dropped so
    // that the list holds logged lines only.
    order.clear();
    LOG->AddLogger(file, TSeverityLevel::debug);
    LOG->AddLogger(debug, TSeverityLevel::debug);
    // The second call does not change the level either: "file" still receives the info and debug
    // lines below.
    LOG->AddLogger(file, TSeverityLevel::err); // already there: nothing changes
    __info("one");
    __debug("two");
    EXPECT_EQ(order,
        QStringList({"file:" + T + " [info] one", "debug:" + T + " [info] one",
            "file:" + T + " two", "debug:" + T + " two"}));
    // The log gives up its references first; the two resets then drop the last ones, and the
    // stopped banners go into order, which is still alive.
    LOG->ClearLoggers();
    file.reset();
    debug.reset();
}

TEST(Log, FreeingTheLogStopsSinksNewestFirst)
{
    QStringList order;
    class TBannerSink : public TPlainTextLogger
    {
    public:
        static std::shared_ptr<TBannerSink> Create(QString AName, QStringList *AOrder)
        {
            return Wrap(new TBannerSink(AName, AOrder));
        }
        QString ClassName() const override { return FName; }

    protected:
        TBannerSink(QString AName, QStringList *AOrder)
            : FName(AName)
            , FOrder(AOrder)
        { }
        void WriteLogLine(const QString &S) override { FOrder->append(S); }

    private:
        QString FName;
        QStringList *FOrder;
    };
    // This test frees the log itself, so it does without TLogCapture and sets the clock by hand,
    // before the first banner is written.
    SetLogClock([] { return EncodeTime(9, 5, 3, 7); });
    InitLogging();
    EXPECT_EQ(LOG->MaxSeverityLevel(), TSeverityLevel::info);
    // The log holds the only reference to each sink, so DoneLogging really ends them.
    LOG->AddLogger(TBannerSink::Create("TFirst", &order), TSeverityLevel::debug);
    LOG->AddLogger(TBannerSink::Create("TSecond", &order), TSeverityLevel::debug);
    DoneLogging();
    // Must come after DoneLogging, because the stopped banners still take their time from this
    // clock.
    SetLogClock(nullptr);
    EXPECT_EQ(order,
        QStringList({T + " [info] " + T + " LOGGER STARTED (TFirst)",
            T + " [info] " + T + " LOGGER STARTED (TSecond)",
            T + " [info] " + T + " LOGGER STOPPED (TSecond)",
            T + " [info] " + T + " LOGGER STOPPED (TFirst)"}));
    EXPECT_EQ(LOG, nullptr);
    // LOG is null from here on, and the macros have to cope with that.
    __err("no log: nothing happens");
}

TEST(Trace, NestingIndentsAndUnbalancedExitsStopAtEmpty)
{
    TLogCapture capture(TSeverityLevel::debug);
    // Returns the formatted text, so that a caller can pass the same words to the exit.
    EXPECT_EQ(__trace_enter("A%d", 1), "A1");
    __trace("B");
    // The second pattern shows up in the line after "//" but is not part of the returned text.
    EXPECT_EQ(__trace_enter("C", {}, "x=%d", {5}), "C");
    __trace("D %s", "d");
    __trace_exit("C");
    __trace_exit("A%d", 1);
    // One exit too many takes the depth to -1. The indent stops at zero, so "E" is written at the
    // margin.
    __trace_exit("unbalanced");
    EXPECT_EQ(LOG->TraceLevel(), -1);
    __trace("E");
    // Each level indents by three spaces after the one that follows the stamp: B at depth 1 has
    // four spaces in front, D at depth 2 has seven. An enter line uses the depth before it is
    // raised, an exit line the depth after it is lowered.
    EXPECT_EQ(capture.Lines(),
        QStringList({T + " >> A1", T + "    B", T + "    >> C // x=5", T + "       D d",
            T + "    << C", T + " << A1", T + " << unbalanced", T + " E"}));
}

TEST(Trace, ARefusedPatternWritesNothingAndKeepsTheDepth)
{
    TLogCapture capture(TSeverityLevel::debug);
    EXPECT_EQ(__trace_enter("A"), "A");
    EXPECT_THROW(__trace("B %d", "text"), EConvertError);
    // The first pattern is fine and the second is refused. If the depth were raised before both
    // are formatted, it would stay one too high, as no exit follows.
    EXPECT_THROW(__trace_enter("C", {}, "x=%d", {"text"}), EConvertError);
    EXPECT_EQ(LOG->TraceLevel(), 1);
    __trace("D %s", "d");
    __trace_exit("A");
    EXPECT_EQ(LOG->TraceLevel(), 0);
    EXPECT_EQ(capture.Lines(), QStringList({T + " >> A", T + "    D d", T + " << A"}));
}

TEST(Trace, PerformanceLinesOnlyWithTheOption)
{
    TLogCapture capture(TSeverityLevel::debug);
    EXPECT_FALSE(TRACE_OPTIONS.Contains(Trace_Performance));
    __trace_performance("tick");
    EXPECT_TRUE(capture.Lines().isEmpty());
    // The options are global, so the old set is kept and restored before the check, leaving later
    // tests unaffected.
    const TZelTraceOptions saved = TRACE_OPTIONS;
    TRACE_OPTIONS.Include(Trace_Performance);
    __trace_performance("tick");
    TRACE_OPTIONS = saved;
    EXPECT_EQ(capture.Lines(), QStringList({T + " [PERFMON] tick"}));
}

// Records posted events; optionally writes a log line from inside PostEvent, as the client's
// queue would while it works.
class TRecordingIO : public IQorIO
{
public:
    struct TEvent
    {
        QString EventID, ObjectID;
        TQorPairs Header, Properties, Parameters, Tags;
    };
    void SendEvent(const QString &, const QString &, const TQorPairs &, const TQorPairs &,
        const TQorPairs &, const TQorPairs &) override
    {
        ADD_FAILURE() << "the log posts, never sends";
    }
    void PostEvent(const QString &AEventID, const QString &AObjectID, const TQorPairs &AHeader,
        const TQorPairs &AProperties, const TQorPairs &AParameters, const TQorPairs &ATags) override
    {
        // The number is taken under the lock but logged after it is released. FLock is not
        // recursive, so a log line that found its way back here would otherwise block forever.
        qsizetype count = 0;
        {
            std::lock_guard<std::mutex> lock(FLock);
            Events.append({AEventID, AObjectID, AHeader, AProperties, AParameters, ATags});
            count = Events.size();
        }
        if (LogInsidePost)
            __info("posted event %d", count);
    }
    QStringList Messages()
    {
        std::lock_guard<std::mutex> lock(FLock);
        QStringList result;
        for (const TEvent &e : Events)
            result.append(e.Parameters.value(0).Value.toString());
        return result;
    }
    std::mutex FLock;
    QList<TEvent> Events;
    bool LogInsidePost = false;
};

// Sets up a debug-level capture with a server sink beside it. QOR_IO stays empty until a test
// stores its recorder there, so each test decides when the client appears.
class ServerSink : public testing::Test
{
protected:
    void SetUp() override
    {
        Sink = TQorLogger::Create();
        LOG->AddLogger(Sink, TSeverityLevel::debug);
    }
    // Runs before the members are destroyed. IO is declared last and goes first, so without this
    // the sink's stopped banner would be posted to a dead object.
    void TearDown() override { QOR_IO.store(nullptr); }

    // Declared first, so that LOG exists when SetUp adds the sink and is still there when Sink is
    // released.
    TLogCapture Capture {TSeverityLevel::debug};
    std::shared_ptr<TQorLogger> Sink;
    TRecordingIO IO;
};

TEST_F(ServerSink, PostsDebugEventsWithMessageAndSeverity)
{
    // Logged while there is no client. The line is dropped and not kept for later, which is why
    // one event is expected below.
    __info("before the client");
    QOR_IO.store(&IO);
    __warn("abc");
    ASSERT_EQ(IO.Events.size(), 1);
    const TRecordingIO::TEvent &e = IO.Events[0];
    EXPECT_EQ(e.EventID, "debug");
    EXPECT_EQ(e.ObjectID, "");
    EXPECT_TRUE(e.Header.isEmpty());
    EXPECT_TRUE(e.Properties.isEmpty());
    EXPECT_TRUE(e.Tags.isEmpty());
    ASSERT_EQ(e.Parameters.size(), 2);
    EXPECT_EQ(e.Parameters[0].Name, "message");
    EXPECT_EQ(e.Parameters[0].Value.toString(), T + " WARNING: abc");
    EXPECT_EQ(e.Parameters[1].Name, "severity");
    EXPECT_EQ(e.Parameters[1].Value.typeId(), QMetaType::LongLong);
    // The event has its own scale for severity: a warning goes out as -1, although its level
    // number in the log is 4.
    EXPECT_EQ(e.Parameters[1].Value.toLongLong(), -1);
}

TEST_F(ServerSink, FilterMatchesWithoutRegardToCase)
{
    QOR_IO.store(&IO);
    Sink->SetFilter("mqtt");
    // The filter has to occur as one run of characters, whatever their case, so the spaced letters
    // do not match.
    const QList<std::pair<QString, bool>> cases = {
        {"MQTT connected", true},
        {"an mqtt packet", true},
        {"MqTt", true},
        {"http request", false},
        {"m q t t", false},
    };
    QStringList expected;
    for (const auto &[line, forwarded] : cases) {
        __info(line);
        if (forwarded)
            expected.append(T + " [info] " + line);
    }
    EXPECT_EQ(IO.Messages(), expected);
    Sink->SetFilter("");
    __info("anything");
    EXPECT_EQ(IO.Messages().size(), expected.size() + 1);
}

TEST_F(ServerSink, SilentWhileQorIOIsEmptyAndAtItsStoppedBanner)
{
    __info("dropped");
    EXPECT_TRUE(IO.Events.isEmpty());
    QOR_IO.store(&IO);
    __info("sent");
    QOR_IO.store(nullptr);
    __info("dropped again");
    EXPECT_EQ(IO.Messages(), QStringList({T + " [info] sent"}));
    // Drops the fixture's reference first; otherwise ClearLoggers would not release the last one
    // and no stopped banner would be written.
    Sink.reset();
    LOG->ClearLoggers(); // the stopped banner finds QOR_IO empty
    EXPECT_EQ(IO.Events.size(), 1);
}

TEST_F(ServerSink, NeverForwardsItsOwnOrGuardedLines)
{
    QOR_IO.store(&IO);
    IO.LogInsidePost = true; // a line written while posting must not come back
    __info("one");
    EXPECT_EQ(IO.Messages(), QStringList({T + " [info] one"}));
    // The inner line is not lost: the other sink has it, and just the way back to the client is
    // closed.
    EXPECT_EQ(Capture.Lines(), QStringList({T + " [info] one", T + " [info] posted event 1"}));
    {
        // Works through its lifetime: lines are held back from the server until the block ends,
        // and "two" goes out again.
        TLogForwardGuard publishing; // the client while it publishes
        __info("published");
    }
    __info("two");
    EXPECT_EQ(IO.Messages(), QStringList({T + " [info] one", T + " [info] two"}));
}

// Fails on every write, the started banner included, to show what the log does with a broken sink.
class TFailingSink : public TPlainTextLogger
{
public:
    static std::shared_ptr<TFailingSink> Create() { return Wrap(new TFailingSink()); }
    QString ClassName() const override { return QStringLiteral("TFailingSink"); }
    // Raised before the throw, so it counts attempts and not successes.
    int Calls = 0;

protected:
    void WriteLogLine(const QString &) override
    {
        ++Calls;
        throw EConvertError("disk full");
    }
};

TEST(Log, FailingSinkNeverThrowsAndReportsOnce)
{
    // Has to begin before the sink is created, since its started banner is already the first
    // failure.
    testing::internal::CaptureStderr();
    {
        TLogCapture capture;
        auto failing = TFailingSink::Create();
        LOG->AddLogger(failing, TSeverityLevel::debug);
        auto after = TMemoryLogger::Create("TAfter");
        LOG->AddLogger(after, TSeverityLevel::debug);
        EXPECT_NO_THROW(__info("one"));
        EXPECT_NO_THROW(__info("two"));
        EXPECT_EQ(failing->Calls, 3); // started banner and two lines: it keeps trying
        // The sink added after the failing one still gets its banner and both lines: an error in
        // one sink does not end the round.
        EXPECT_EQ(after->Lines().size(), 3);
        EXPECT_EQ(capture.Lines().size(), 2);
    }
    // Read after the block, so that a failure at the stopped banner would be counted too. Each
    // further failure stays silent.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(QString::fromStdString(err).count("TFailingSink failed: disk full"), 1) << err;
}

TEST(FileLogger, AppendsUtf8LinesWithCrLfAndCreatesFolders)
{
    QTemporaryDir dir;
    // Neither folder exists yet; the sink has to create both.
    const QString name = dir.filePath("a/b/station.log");
    {
        TLogCapture capture;
        LOG->AddLogger(TFileLogger::Create(name), TSeverityLevel::info);
        __info("Grüße");
        __debug("not at info");
        __err("bad");
    }
    // Opened once the sink has gone, which puts the stopped banner at the end of the file.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray expected
        = (T + " [info] " + T + " LOGGER STARTED (TFileLogger)\r\n" + T + " [info] Grüße\r\n" + T
            + " ERROR: bad\r\n" + T + " [info] " + T + " LOGGER STOPPED (TFileLogger)\r\n")
              .toUtf8();
    EXPECT_EQ(file.readAll(), expected);
    // The log holds the server's payloads: the file and the folders made for it are private.
    EXPECT_EQ(QFileInfo(name).permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    for (const char *folder : {"a", "a/b"})
        EXPECT_EQ(QFileInfo(dir.filePath(folder)).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                | QFile::WriteUser | QFile::ExeUser)
            << folder;
}

TEST(FileLogger, UnwritableFileIsReportedOnceAndNeverThrows)
{
    QTemporaryDir dir;
    // A plain file stands where the path needs a folder. That makes the log impossible to open
    // even for a user whom permissions would not stop.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    testing::internal::CaptureStderr();
    {
        TLogCapture capture;
        LOG->AddLogger(
            TFileLogger::Create(dir.filePath("blocker/sub/x.log")), TSeverityLevel::debug);
        EXPECT_NO_THROW(__info("one"));
        EXPECT_NO_THROW(__info("two"));
        // The broken file sink does not keep the lines from the capture.
        EXPECT_EQ(capture.Lines().size(), 2);
    }
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(err.count("TFileLogger failed: Cannot open log file"), 1) << err.toStdString();
}

TEST(FileLogger, DefaultNameIsProgramPathAndTime)
{
    const QString name
        = TFileLogger::DefaultFileName(EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 0));
    // The time is written with dashes instead of colons. Only the end of the name is compared,
    // because the folder depends on where the test program lies.
    EXPECT_TRUE(name.endsWith("test_foundation2024-05-06 07-08-09.log")) << name.toStdString();
}

TEST(Log, ManyThreadsWriteWholeLines)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("threads.log");
    // 8 threads with 400 rounds of three lines each make 9600 lines, and 9602 in the file with the
    // two banners. Thread numbers must stay below 10 for the patterns below, which read a single
    // digit.
    constexpr int THREADS = 8;
    constexpr int LINES = 400;
    {
        TLogCapture capture(TSeverityLevel::debug);
        LOG->AddLogger(TFileLogger::Create(name), TSeverityLevel::debug);
        std::vector<std::thread> writers;
        for (int t = 0; t < THREADS; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < LINES; ++i) {
                    __info("thread %d line %d %s", t, i, QString(40, QLatin1Char('x')));
                    // Each enter is paired with an exit on the same thread, so the depth has to be
                    // back at 0 after all threads are joined.
                    const QString m = __trace_enter("t%d", t);
                    __trace_exit(m);
                }
            });
        // Sinks may come and go while others write: both take the log's lock.
        auto late = TMemoryLogger::Create("TLate");
        LOG->AddLogger(late, TSeverityLevel::info);
        auto removed = TMemoryLogger::Create("TRemoved");
        LOG->AddLogger(removed, TSeverityLevel::info);
        LOG->RemoveLogger(removed);
        for (std::thread &w : writers)
            w.join();
        EXPECT_EQ(LOG->TraceLevel(), 0);
        // The first line is the banner. This sink takes info only, so each remaining line must end
        // with the 40 letters; a missing tail would mean a line that was cut or mixed with
        // another.
        for (const QString &line : late->Lines().mid(1))
            EXPECT_TRUE(line.endsWith(QString(40, QLatin1Char('x')))) << line.toStdString();
        EXPECT_EQ(capture.Lines().size(), THREADS * LINES * 3);
    }
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), THREADS * LINES * 3 + 2);
    const QRegularExpression info(R"(^\[09:05:03\.007\] \[info\] thread (\d) line (\d+) x{40}$)");
    // Any number of three-space indents is accepted, so the result does not depend on how the
    // threads' enters and exits fall between each other.
    const QRegularExpression trace(R"(^\[09:05:03\.007\] (   )*(>>|<<) t\d$)");
    // Counts each pair of thread and line number. The final check wants exactly 1, so a lost line
    // and a doubled one both fail.
    std::vector<std::vector<int>> seen(THREADS, std::vector<int>(LINES, 0));
    // Leaves out the banners in the first and last line, which fit neither pattern.
    for (const QString &line : lines.mid(1, lines.size() - 2)) {
        const auto m = info.match(line);
        if (m.hasMatch())
            ++seen[m.captured(1).toInt()][m.captured(2).toInt()];
        else
            EXPECT_TRUE(trace.match(line).hasMatch()) << line.toStdString();
    }
    for (int t = 0; t < THREADS; ++t)
        for (int i = 0; i < LINES; ++i)
            ASSERT_EQ(seen[t][i], 1) << t << " " << i;
}

TEST(Log, LinesThatNoSinkTakesAreNeverBuilt)
{
    TLogCapture capture(TSeverityLevel::debug);
    // The log's own limit stays at debug, but no sink takes debug lines any more. That is the
    // situation under test, as opposed to a limit that hides them.
    LOG->RemoveLogger(capture.Sink);
    auto sink = TMemoryLogger::Create("TWarningSink");
    LOG->AddLogger(sink, TSeverityLevel::warning);
    // Removes the started banner, so that the list can be expected to be empty at the end.
    sink->Clear();
    EXPECT_TRUE(LOG->Writes(TSeverityLevel::warning));
    EXPECT_FALSE(LOG->Writes(TSeverityLevel::notice));
    EXPECT_FALSE(__trace_writes());
    // Not formatted at all: a pattern that does not fit its arguments passes unnoticed.
    EXPECT_NO_THROW(__info("%d", "text"));
    EXPECT_NO_THROW(__trace("%d", "text"));
    EXPECT_THROW(__warn("%d", "text"), EConvertError);
    // Tracing still nests, so the depth stays right for a sink added later.
    EXPECT_EQ(__trace_enter("enter %d", "text"), QString());
    EXPECT_EQ(LOG->TraceLevel(), 1);
    __trace_exit("exit %d", "text");
    EXPECT_EQ(LOG->TraceLevel(), 0);
    EXPECT_TRUE(sink->Lines().isEmpty());

    LOG->ClearLoggers();
    EXPECT_FALSE(LOG->Writes(TSeverityLevel::emerg)) << "no sink, nothing is written";
}

TEST(LogPayload, LongPayloadsAreCutWithTheirTotalSize)
{
    const QString limit(LOG_PAYLOAD_LIMIT, QLatin1Char('a'));
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two units
    struct Case
    {
        const char *Name;
        QString Payload;
        // -1 has the size counted from the payload itself. Any other number here is the full size
        // known to the caller and is printed as given.
        qsizetype Bytes;
        QString Expected;
    };
    // The limit is 2048 units, so one letter more gives 2049 bytes. In the last case a cut at 2048
    // would split the pair, so it moves back to 2047; the whole payload is 2047 + 4 + 1 = 2052
    // bytes.
    const Case cases[] = {
        {"short", "{\"a\":1}", -1, "{\"a\":1}"},
        {"exactly the limit", limit, -1, limit},
        {"one over", limit + "b", -1, limit + "... (2049 bytes)"},
        {"size given", limit + "bc", 5242880, limit + "... (5242880 bytes)"},
        {"surrogate pair at the cut", limit.left(LOG_PAYLOAD_LIMIT - 1) + pair + "x", -1,
            limit.left(LOG_PAYLOAD_LIMIT - 1) + "... (2052 bytes)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LogPayload(c.Payload, c.Bytes), c.Expected) << c.Name;
    // One byte for a, two for é, three for the euro sign and four for the pair make 10.
    EXPECT_EQ(Utf8Length(QString::fromUtf8("a\xC3\xA9\xE2\x82\xAC") + pair), 10);
}

TEST(LogClock, WithoutAClockLinesCarryTheLocalTime)
{
    SetLogClock(nullptr);
    // A TDateTime counts days, and a day has 86400000 ms.
    const double millisecond = 1.0 / 86400000.0;
    for (int i = 0; i < 3; ++i) { // also after the zone's offset was looked up
        const TDateTime before = Now();
        const TDateTime line = LogTime();
        const TDateTime after = Now();
        // The line's time may differ from Now by rounding, so one millisecond of slack is allowed
        // on either side.
        EXPECT_GE(line, before - millisecond);
        EXPECT_LE(line, after + millisecond);
    }
}

} // namespace
