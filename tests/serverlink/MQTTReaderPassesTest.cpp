// When the station's MQTT reader reads: an idle pass waits for a first byte and through the
// sleep after it in one wait, yet every byte is read in the pass the reader's specified timing
// gives it (within the first-byte time-out: that pass; later: the next pass, when it would have
// started). The reader runs on a clock the test holds still and moves, over a real mosquitto
// and over a socket pair.
#include "CommThreadPair.h"
#include "MosquittoBroker.h"
#include "TMS.MQTT.ClientEx.Threading.h"

#include <QTest>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A clock that follows the steady clock until it is held; then it says what the test sets.
class TTestClock
{
public:
    int64_t Now() const
    {
        if (FHeld.load())
            return FValue.load();
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void Hold() { Set(Now()); }
    void Set(int64_t AValue)
    {
        FValue.store(AValue);
        FHeld.store(true);
    }

private:
    std::atomic<bool> FHeld {false};
    std::atomic<int64_t> FValue {0};
};

struct TReadPacket
{
    TMQTTPacketType Type;
    uint64_t Pass;
    uint64_t Waits; // the thread's waits when the packet was handed over
};

constexpr int64_t FirstByteUs = 1000; // the reader's first-byte time-out
constexpr int64_t PassUs = FirstByteUs + 10000; // an idle pass: that time-out, then the sleep

// A reader thread over a connection the test attaches, with the packets it read and the pass
// each was read in.
class TReaderUnderTest
{
public:
    TReaderUnderTest(TTMSMQTTConnection &AConnection, TTMSMQTTSession &ASession)
        : Thread(&AConnection, false, nullptr, ThreadMode_Read, &ASession)
    {
        Thread.SetClock([this] { return Clock.Now(); });
        Thread.SetOnPacketReceived([this](const TTMSMQTTPacket &APacket, bool) {
            std::lock_guard lock(FLock);
            FPackets.push_back({APacket.PacketType, Thread.Passes(), Thread.Waits()});
        });
    }

    std::vector<TReadPacket> Packets() const
    {
        std::lock_guard lock(FLock);
        return FPackets;
    }
    bool WaitForPackets(size_t ACount)
    {
        return QTest::qWaitFor([&] { return Packets().size() >= ACount; }, 30000);
    }
    // With the clock held, the thread waits in a pass whose times come from the held clock once
    // two waits begin in that pass after it was set: the second follows a look at the clock.
    // (A pass that began before the clock was set ends at its next look.)
    bool WaitUntilWaiting()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const uint64_t pass = Thread.Passes();
            const uint64_t waits = Thread.Waits();
            if (!QTest::qWaitFor([&] { return Thread.Waits() >= waits + 2; }, 30000))
                return false;
            if (Thread.Passes() == pass)
                return true;
        }
        return false;
    }
    // The thread's next wait after APacket has begun: the sleep that follows the read, whose end
    // the clock gave when it began (a thread slow after the read must not see a later time).
    bool WaitUntilAsleepAfter(const TReadPacket &APacket)
    {
        return QTest::qWaitFor([&] { return Thread.Waits() > APacket.Waits; }, 30000);
    }
    // Two more waits: the thread has looked at the clock since it was last set.
    bool WaitUntilClockSeen()
    {
        const uint64_t waits = Thread.Waits();
        return QTest::qWaitFor([&] { return Thread.Waits() >= waits + 2; }, 30000);
    }
    // Holds the clock, moves it past whatever pass is running and returns when the thread waits
    // in the pass that started at the clock's new time (the returned time).
    int64_t Settle()
    {
        Clock.Hold();
        const uint64_t before = Thread.Passes();
        const int64_t start = Clock.Now() + 3 * PassUs;
        Clock.Set(start);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Thread.Passes() > before; }, 30000));
        EXPECT_TRUE(WaitUntilWaiting());
        return start;
    }

    TTestClock Clock;
    TTMSMQTTCommThreadEx Thread;

private:
    mutable std::mutex FLock;
    std::vector<TReadPacket> FPackets;
};

struct TArrival
{
    const char *Name;
    int64_t AfterPassStartUs; // the reader's clock when the publication is sent
    bool ReadInThatPass;
};

void PrintTo(const TArrival &AArrival, std::ostream *AStream)
{
    *AStream << AArrival.Name;
}

// The reader over a connection to a real mosquitto, subscribed to "passes/#".
class ReaderPassesBrokerTest : public ::testing::TestWithParam<TArrival>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
        connection.Attach(TTMSMQTTConnection::OpenSocket(broker.host(), broker.port(), 10000), 0);
        TMQTTConnectOptions options;
        options.ClientID = QStringLiteral("passes-%1").arg(broker.port());
        {
            std::lock_guard lock(connection.WriteLock());
            connection.WriteLocked(EncodeConnect(options).Encode()
                + EncodeSubscribe(1, {{QStringLiteral("passes/#"), 0}}).Encode());
        }
        reader.Thread.Start();
        ASSERT_TRUE(reader.WaitForPackets(2));
        ASSERT_EQ(reader.Packets()[0].Type, mptCONNACK);
        ASSERT_EQ(reader.Packets()[1].Type, mptSUBACK);
    }
    void TearDown() override { reader.Thread.Terminate(); }

    TMosquittoBroker broker;
    TTMSMQTTConnection connection;
    TTMSMQTTSession session;
    TReaderUnderTest reader {connection, session};
};

} // namespace

TEST_P(ReaderPassesBrokerTest, APublicationIsReadInThePassItsArrivalTimeGivesIt)
{
    const TArrival arrival = GetParam();
    const int64_t start = reader.Settle();
    const uint64_t pass = reader.Thread.Passes();
    reader.Clock.Set(start + arrival.AfterPassStartUs);
    ASSERT_TRUE(broker.publish(QStringLiteral("passes/one"), "payload"))
        << broker.errorText().toStdString();

    if (arrival.ReadInThatPass) {
        ASSERT_TRUE(reader.WaitForPackets(3));
        EXPECT_EQ(reader.Packets()[2].Pass, pass);
        // Then the pass sleeps its 10 ms from the read, not from the end of the first-byte wait.
        const int64_t readAt = start + arrival.AfterPassStartUs;
        ASSERT_TRUE(reader.WaitUntilAsleepAfter(reader.Packets()[2]));
        reader.Clock.Set(readAt + 9999);
        ASSERT_TRUE(reader.WaitUntilClockSeen());
        EXPECT_EQ(reader.Thread.Passes(), pass);
        reader.Clock.Set(readAt + 10000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return reader.Thread.Passes() == pass + 1; }, 30000));
        return;
    }
    // The specified pass was asleep when the bytes came: they wait for the next pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.Thread.LateFirstBytes() == 1; }, 30000));
    ASSERT_TRUE(reader.WaitUntilClockSeen());
    EXPECT_EQ(reader.Packets().size(), 2u) << "read before the next pass";
    EXPECT_EQ(reader.Thread.Passes(), pass);
    reader.Clock.Set(start + PassUs);
    ASSERT_TRUE(reader.WaitForPackets(3));
    EXPECT_EQ(reader.Packets()[2].Type, mptPUBLISH);
    EXPECT_EQ(reader.Packets()[2].Pass, pass + 1);
}

INSTANTIATE_TEST_SUITE_P(Arrivals, ReaderPassesBrokerTest,
    ::testing::Values(TArrival {"AtThePassStart", 0, true},
        TArrival {"AtTheEndOfTheFirstByteWait", FirstByteUs, true},
        TArrival {"JustAfterTheFirstByteWait", FirstByteUs + 1, false},
        TArrival {"AtTheEndOfTheSleep", PassUs - 1, false}),
    [](const ::testing::TestParamInfo<TArrival> &AInfo) { return std::string(AInfo.param.Name); });

namespace {

// A comm thread over one end of a socket pair whose other end stays silent.
class ReaderPassesIdleTest : public CommThreadPairFixture
{
protected:
    // Terminate must end the thread from any wait; bounded so that a fault fails, not hangs.
    bool terminateEndsTheThread()
    {
        auto ended = std::async(std::launch::async, [this] {
            thread->Terminate();
            thread->WaitFor();
        });
        return ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }
};

} // namespace

TEST_F(ReaderPassesIdleTest, AnIdlePassWaitsOnceForReaderAndDualThread)
{
    for (const TMQTTCommThreadModes mode : {ThreadMode_Read, ThreadMode_Dual}) {
        SCOPED_TRACE(mode == ThreadMode_Read ? "reader" : "dual thread");
        makeThread(mode);
        thread->Start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return thread->Passes() >= 30; }, 60000));
        ASSERT_TRUE(terminateEndsTheThread());
        // The last pass may have been ended before its wait.
        EXPECT_LE(thread->Waits(), thread->Passes());
        EXPECT_GE(thread->Waits() + 1, thread->Passes());
    }
}

TEST_F(ReaderPassesIdleTest, TerminationOrPauseEndsTheWaitForAFirstByteAtOnce)
{
    struct TCase
    {
        const char *Name;
        bool PauseFirst;
    };
    for (const TCase &row :
        {TCase {"terminated", false}, TCase {"paused, then terminated", true}}) {
        SCOPED_TRACE(row.Name);
        makeThread(ThreadMode_Read);
        // A first-byte wait of two minutes: only a wake-up ends it within the bound.
        thread->SetSocketReadTimeout(120 * 1000);
        thread->Start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return thread->Waits() == 1; }, 30000));
        if (row.PauseFirst) {
            thread->Pause();
            // Off the socket: the thread now sleeps out its pass (a wait of its own).
            EXPECT_TRUE(QTest::qWaitFor([this] { return thread->Waits() == 2; }, 30000));
        }
        ASSERT_TRUE(terminateEndsTheThread());
        EXPECT_EQ(thread->Passes(), 1u);
        EXPECT_EQ(thread->Waits(), row.PauseFirst ? 2u : 1u);
    }
}
