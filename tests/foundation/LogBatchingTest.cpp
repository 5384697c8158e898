// The log sinks that write in batches (log file, debug output): what makes waiting lines reach
// the output, in their order, and one built line shared by both.
#include "LogCapture.h"
#include "Zel.Logging.Sys.h"
#include "Zel.Logging.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// The time at the front of each line. It can be a constant because the clock stands still while a
// TLogCapture lives.
const QString T = QStringLiteral("[09:05:03.007]");

// A file that cannot be opened yields empty bytes, so a test that polls for text simply sees
// nothing yet.
QByteArray FileText(const QString &AName)
{
    QFile file(AName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// stderr goes to a file while this lives (appended, so that Clear can empty it).
class TStderrToFile
{
public:
    TStderrToFile()
        : FName(FDir.filePath("stderr"))
    {
        // Text still buffered belongs to the real stderr and has to leave before the descriptor is
        // switched.
        std::fflush(stderr);
        // Keeps the real stderr open under another number, so that the destructor can put it back.
        FSaved = ::dup(STDERR_FILENO);
        const int fd = ::open(
            QFile::encodeName(FName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~TStderrToFile()
    {
        // Flushed while the descriptor still points at the file; afterwards the text would land on
        // the real stderr.
        std::fflush(stderr);
        ::dup2(FSaved, STDERR_FILENO);
        ::close(FSaved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    TStderrToFile(const TStderrToFile &) = delete;
    TStderrToFile &operator=(const TStderrToFile &) = delete;

    QByteArray Text() const { return FileText(FName); }
    // Empties the file through the open descriptor. Without append mode the next write would go to
    // the old offset and leave a gap of zero bytes in front.
    void Clear() const { EXPECT_EQ(::ftruncate(STDERR_FILENO, 0), 0); }

private:
    // Has to be declared before FName, whose initial value is a path inside this folder. The
    // folder is removed after the destructor body has restored stderr.
    QTemporaryDir FDir;
    QString FName;
    int FSaved = -1;
};

// A sink that writes in batches and what it has written so far.
struct TBatchedOutput
{
    // The name that the sink puts into its started and stopped banners.
    const char *ClassName;
    const char *LineEnd;
    // A new sink on an empty output.
    std::function<ILoggerRef(std::chrono::milliseconds AInterval)> Create;
    // Reads what has arrived by now and does not make the sink write, so waiting lines stay
    // invisible.
    std::function<QByteArray()> Text;
};

// Lines below warning wait in memory; what makes them reach the output, always in their order.
void ExpectWaitingLinesReachTheOutput(const TBatchedOutput &AOutput)
{
    const QString filler(60, QLatin1Char('f'));
    // Stamp, space, text and line end. With "\r\n" that is 14 + 1 + 60 + 2 = 77 bytes; counting
    // characters is enough because they are all ASCII.
    const qsizetype lineBytes = T.size() + 1 + filler.size() + qsizetype(strlen(AOutput.LineEnd));
    // The division rounds down, so one more line takes the fillers alone past FLUSH_BYTES.
    const int fillerLines = int(TLogBatch::FLUSH_BYTES / lineBytes) + 1;
    // The banner text holds a time of its own, so in the output it follows the stamp of its line
    // and the time appears twice.
    const QString started = "[info] " + T + " LOGGER STARTED (" + AOutput.ClassName + ")";
    // An empty Written means that nothing has arrived, not even the started banner. In the warning
    // case "four" is missing because it is logged after the warning and waits again.
    const struct
    {
        const char *Name;
        std::function<void()> Write;
        // The output right after Write, lines without their time and line end.
        QStringList Written;
    } cases[] = {
        {"info and debug lines wait",
            [] {
                __info("one");
                __debug("two");
            },
            {}},
        {"a warning takes the lines before it",
            [] {
                __info("one");
                __debug("two");
                __warn("three");
                __info("four");
            },
            {started, "[info] one", "two", "WARNING: three"}},
        {"an error too",
            [] {
                __debug("one");
                __err("two");
            },
            {started, "one", "ERROR: two"}},
        {"a full buffer is written",
            [&] {
                for (int i = 0; i < fillerLines; ++i)
                    __debug(filler);
            },
            {}},
    };
    // Splitting leaves one piece after the last line end, which is dropped. For an empty output
    // that piece is the only one, so the result is an empty list.
    const auto linesOf = [&] {
        QStringList lines = QString::fromUtf8(AOutput.Text()).split(AOutput.LineEnd);
        lines.removeLast();
        return lines;
    };
    for (const auto &c : cases) {
        QStringList all;
        {
            TLogCapture capture(TSeverityLevel::debug);
            // With an interval of an hour the sink's timer cannot write in the middle of a case;
            // only the lines themselves can cause it.
            LOG->AddLogger(AOutput.Create(std::chrono::hours(1)), TSeverityLevel::debug);
            c.Write();
            QStringList written = linesOf();
            for (QString &line : written) {
                EXPECT_TRUE(line.startsWith(T + " ")) << c.Name << ": " << line.toStdString();
                line = line.mid(T.size() + 1);
            }
            // How many lines went out depends on where the buffer filled up, so only the bounds
            // are checked: more than the banner, but not yet all fillers.
            if (QByteArray(c.Name) == "a full buffer is written") {
                EXPECT_GT(written.size(), 1) << c.Name;
                EXPECT_LT(written.size(), fillerLines + 1) << c.Name;
                EXPECT_EQ(written.mid(1), QStringList(written.size() - 1, filler)) << c.Name;
            } else {
                EXPECT_EQ(written, c.Written) << c.Name;
            }
            // Taken before the block ends, because the capture is gone after it.
            all = capture.Lines();
        }
        // The sink writes everything that waits when it goes: every line, in its order.
        const QStringList lines = linesOf();
        // The two extra lines are the started and stopped banners, which the capture does not
        // hold. The assertion also keeps the index in the loop below within the list.
        ASSERT_EQ(lines.size(), all.size() + 2) << c.Name;
        EXPECT_EQ(lines.first(), T + " " + started) << c.Name;
        EXPECT_TRUE(lines.last().endsWith(QString("LOGGER STOPPED (") + AOutput.ClassName + ")"))
            << c.Name;
        for (qsizetype i = 0; i < all.size(); ++i)
            EXPECT_EQ(lines[i + 1], all[i]) << c.Name << " line " << i;
    }
}

// Uses a short interval of 5 ms. The 60 seconds are an upper bound for a slow machine, since the
// wait ends as soon as the text is there.
void ExpectAWaitingLineWrittenWithinTheInterval(const TBatchedOutput &AOutput)
{
    TLogCapture capture(TSeverityLevel::debug);
    LOG->AddLogger(AOutput.Create(std::chrono::milliseconds(5)), TSeverityLevel::debug);
    const QByteArray end(AOutput.LineEnd);
    __info("alone");
    // Nothing else is logged: only the sink's own thread can write the line.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return AOutput.Text().contains("[info] alone" + end); }, 60000));
    // A second line shows that the sink's thread goes on after its first write.
    __debug("later");
    EXPECT_TRUE(QTest::qWaitFor([&] { return AOutput.Text().endsWith("later" + end); }, 60000));
}

// Describes the log file as an output. Create removes the old file first, because the sink appends
// and each case must begin with an empty one.
TBatchedOutput LogFile(const QString &AName)
{
    return {"TFileLogger", "\r\n",
        [AName](std::chrono::milliseconds AInterval) {
            QFile::remove(AName);
            return TFileLogger::Create(AName, AInterval);
        },
        [AName] { return FileText(AName); }};
}

// The functions keep a reference to AStderr, so it has to outlive the returned object.
TBatchedOutput DebugOutput(const TStderrToFile &AStderr)
{
    return {"TDebugLogger", "\n",
        [&AStderr](std::chrono::milliseconds AInterval) {
            AStderr.Clear();
            return TDebugLogger::Create(AInterval);
        },
        [&AStderr] { return AStderr.Text(); }};
}

TEST(FileLogger, WaitingLinesReachTheFileWithAWarningAFullBufferOrTheEnd)
{
    QTemporaryDir dir;
    ExpectWaitingLinesReachTheOutput(LogFile(dir.filePath("station.log")));
}

TEST(FileLogger, WaitingLineIsWrittenByTheSinkWithinItsInterval)
{
    QTemporaryDir dir;
    ExpectAWaitingLineWrittenWithinTheInterval(LogFile(dir.filePath("station.log")));
}

TEST(DebugLogger, WaitingLinesReachStderrWithAWarningAFullBufferOrTheEnd)
{
    const TStderrToFile stderrFile;
    ExpectWaitingLinesReachTheOutput(DebugOutput(stderrFile));
}

TEST(DebugLogger, WaitingLineIsWrittenByTheSinkWithinItsInterval)
{
    const TStderrToFile stderrFile;
    ExpectAWaitingLineWrittenWithinTheInterval(DebugOutput(stderrFile));
}

TEST(DebugLogger, WithoutAnIntervalEveryLineIsWrittenAtOnce)
{
    // Declared before the capture and therefore destroyed after it: the stopped banner still goes
    // to the file.
    const TStderrToFile stderrFile;
    TLogCapture capture(TSeverityLevel::debug);
    LOG->AddLogger(TDebugLogger::Create(std::chrono::milliseconds(0)), TSeverityLevel::debug);
    __debug("Grüße");
    // Read straight after the call, without waiting, as an interval of zero must leave nothing
    // behind in memory.
    EXPECT_TRUE(stderrFile.Text().endsWith(QString(T + " Grüße\n").toUtf8()));
}

// The sinks share the line they build; lines of the same time and length must still differ.
TEST(DebugLogger, FileAndDebugOutputTogetherGetEveryLineAsWritten)
{
    const TStderrToFile stderrFile;
    QTemporaryDir dir;
    const QString name = dir.filePath("station.log");
    QStringList written;
    {
        // Both outputs are read after this block, when the sinks have gone and written what was
        // waiting.
        TLogCapture capture(TSeverityLevel::debug);
        LOG->AddLogger(TFileLogger::Create(name), TSeverityLevel::debug);
        LOG->AddLogger(TDebugLogger::Create(), TSeverityLevel::debug);
        const struct
        {
            const char *Name;
            std::function<void()> Write;
        } cases[] = {
            {"a line", [] { __debug("abc"); }},
            {"same length and time, other text", [] { __debug("abd"); }},
            {"same text, other level", [] { __info("abd"); }},
            {"same text again", [] { __info("abd"); }},
            {"a message that shares the previous one's text",
                [] {
                    // Copies of a QString share their buffer, so both messages can have the same
                    // text at the same address, and only the level tells them apart.
                    const QString text = QStringLiteral("shared");
                    __debug(text);
                    __err(text);
                }},
            {"non-ASCII of the same length", [] { __debug("ab\u00e9"); }},
            {"a trace line", [] { __trace("t%d", 1); }},
        };
        for (const auto &c : cases)
            c.Write();
        written = capture.Lines();
    }
    QStringList file = QString::fromUtf8(FileText(name)).split("\r\n");
    QStringList debug = QString::fromUtf8(stderrFile.Text()).split("\n");
    file.removeLast();
    debug.removeLast();
    // Seven cases, one of which writes two lines.
    ASSERT_EQ(written.size(), 8);
    // Starts at 1 to skip the started banner; the length leaves out the stopped one.
    EXPECT_EQ(file.mid(1, written.size()), written);
    EXPECT_EQ(debug.mid(1, written.size()), written);
    EXPECT_EQ(written,
        QStringList({T + " abc", T + " abd", T + " [info] abd", T + " [info] abd", T + " shared",
            T + " ERROR: shared", T + " ab\u00e9", T + " t1"}));
}

} // namespace
