// The station's MQTT client: its reader and writer threads (or the one dual thread) against
// a real mosquitto and against a scripted peer.
#include "CommThreadPair.h"
#include "FakeMqttBroker.h"
#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "MqttEventRecorder.h"
#include "TMS.MQTT.ClientEx.h"
#include "TestCertificates.h"
#include "Zel.Logging.h"

#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Drives the client through connecting, losing and resuming connections, changing settings and
// reading awkwardly cut or bursting input. The tests act on the client and then wait on the
// recorder, which collects its events, before they check counts, payloads or thread state.
// Whole-client tests talk to a real or a scripted broker, while the pair tests run a single comm
// thread over a socket pair to count its passes. ThreadSet holds plain pointers, so two equal sets
// mean the very same thread objects, which is how the tests prove that a reconnect makes no new
// ones.
struct ThreadSet
{
    // All three are null before the first connect. After it the split model fills Reader and
    // Writer, and the dual model fills Dual alone.
    TTMSMQTTCommThreadEx *Dual, *Reader, *Writer;
    bool operator==(const ThreadSet &) const = default;
};

ThreadSet ThreadsOf(const TTMSMQTTClientEx &AClient)
{
    return {AClient.CommThread(), AClient.ReaderThread(), AClient.WriterThread()};
}

// Runs each test once per thread model, which GetParam hands to the client's constructor. Host,
// port and client ID are set once in SetUp, so every later connect in a test uses the same ones.
class MQTTClientExBrokerTest : public ::testing::TestWithParam<TMQTTClientThreadModel>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
        client.SetBrokerHostName(broker.host());
        client.SetBrokerPort(broker.port());
        client.SetClientID(QStringLiteral("ex-%1").arg(broker.port()));
    }

    // AConnectCount is the total of csConnected events since the test began, not those of this
    // call: 1 for the first connect, 2 for the second. Passing 1 again would be met by the old
    // event. A failed ASSERT leaves only this helper, and the calling test goes on.
    void connectAndSubscribe(int AConnectCount)
    {
        client.Connect();
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(csConnected) == AConnectCount; }))
            << recorder.events.join(QLatin1Char('\n')).toStdString();
        // Counted before subscribing, because after a reconnect the recorder still holds the first
        // connection's suback, which must not pass for the new one.
        const int before = recorder.countEvents(QStringLiteral("suback "));
        client.Subscribe(QStringLiteral("ex/#"));
        ASSERT_TRUE(recorder.waitFor(
            [&] { return recorder.countEvents(QStringLiteral("suback ")) > before; }));
    }

    // Needs connectAndSubscribe first, as the topic "ex/data" reaches the client only through its
    // subscription to "ex/#". The message is published by the broker helper, so it tests the
    // client's reading side.
    void expectDelivery(const QByteArray &APayload)
    {
        const int before = int(recorder.publishes.size());
        ASSERT_TRUE(broker.publish(QStringLiteral("ex/data"), APayload))
            << broker.errorText().toStdString();
        ASSERT_TRUE(recorder.waitForPublishes(before + 1));
        EXPECT_EQ(recorder.publishes.last().Payload, APayload);
    }

    // Checks that exactly the threads of the chosen model exist, each in its own mode, and that
    // they are all paused or all running as APaused says.
    void expectThreadsOfTheModel(bool APaused)
    {
        const ThreadSet threads = ThreadsOf(client);
        if (GetParam() == ctmSplit) {
            ASSERT_TRUE(threads.Reader && threads.Writer);
            EXPECT_EQ(threads.Dual, nullptr);
            EXPECT_EQ(threads.Reader->Mode(), ThreadMode_Read);
            EXPECT_EQ(threads.Writer->Mode(), ThreadMode_Write);
            EXPECT_EQ(threads.Reader->Paused(), APaused);
            EXPECT_EQ(threads.Writer->Paused(), APaused);
        } else {
            ASSERT_TRUE(threads.Dual);
            EXPECT_EQ(threads.Reader, nullptr);
            EXPECT_EQ(threads.Writer, nullptr);
            EXPECT_EQ(threads.Dual->Mode(), ThreadMode_Dual);
            EXPECT_EQ(threads.Dual->Paused(), APaused);
        }
    }

    // Members are destroyed in reverse order: the recorder goes before the client it listens to,
    // and the broker goes last.
    TMosquittoBroker broker;
    TTMSMQTTClientEx client {GetParam()};
    TMqttEventRecorder recorder {client, true};
};

} // namespace

TEST_P(MQTTClientExBrokerTest, DisconnectPausesAndReconnectResumesTheSameThreads)
{
    EXPECT_EQ(ThreadsOf(client), (ThreadSet {nullptr, nullptr, nullptr}));
    connectAndSubscribe(1);
    expectThreadsOfTheModel(false);
    const ThreadSet first = ThreadsOf(client);
    expectDelivery("one");

    client.Disconnect();
    // Checked without any waiting, so the threads must already be paused when Disconnect returns.
    expectThreadsOfTheModel(true);
    ASSERT_TRUE(recorder.waitForStatus(csNotConnected));

    connectAndSubscribe(2);
    EXPECT_EQ(ThreadsOf(client), first);
    expectThreadsOfTheModel(false);
    expectDelivery("two");
    // A disconnect the client asked for must end in csNotConnected and never be reported as a lost
    // connection.
    EXPECT_EQ(recorder.count(csConnectionLost), 0);
    EXPECT_EQ(recorder.foreignThreadEvents, 0);
    // The writer's packets were reported as sent, the CONNECT first.
    EXPECT_EQ(
        recorder.events.filter(QStringLiteral("sent ")).first(), QStringLiteral("sent CONNECT"));
}

TEST_P(MQTTClientExBrokerTest, KilledBrokerIsLostOnceAndAReconnectResumesTheThreads)
{
    connectAndSubscribe(1);
    const ThreadSet first = ThreadsOf(client);
    broker.kill();
    ASSERT_TRUE(recorder.waitForStatus(csConnectionLost));
    expectThreadsOfTheModel(true);

    // The client keeps the host and port from SetUp, so the reconnect works only if the restarted
    // broker listens where the killed one did.
    ASSERT_TRUE(broker.start()) << broker.errorText().toStdString();
    connectAndSubscribe(2);
    EXPECT_EQ(ThreadsOf(client), first);
    expectDelivery("after the crash");
    // In the split model two threads share the broken connection, yet the loss may be reported
    // only once.
    EXPECT_EQ(recorder.count(csConnectionLost), 1);
}

// The suffix becomes part of the test name, as in "Models/MQTTClientExBrokerTest.<test>/Split".
// GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Models, MQTTClientExBrokerTest, ::testing::Values(ctmSplit, ctmDual),
    [](const ::testing::TestParamInfo<TMQTTClientThreadModel> &AInfo) {
        return std::string(AInfo.param == ctmSplit ? "Split" : "Dual");
    });

TEST(MQTTClientExTest, DefaultsAndSettingsReachEveryThread)
{
    TFakeMqttBroker broker;
    TTMSMQTTClientEx client;
    TMqttEventRecorder recorder(client);
    EXPECT_EQ(client.ThreadModel(), ctmSplit);
    EXPECT_EQ(client.PacketReadTimeout(), 100);
    EXPECT_EQ(client.SocketReadTimeout(), 1);
    EXPECT_EQ(client.BrokerPort(), 1883);
    EXPECT_TRUE(client.SyncedEvents());
    EXPECT_TRUE(client.SendOnePacketPerCycle());
    EXPECT_EQ(client.SendReceiveDelay(), 0);
    EXPECT_EQ(client.CommThreadInterval(), 10);

    // Set before the threads exist: given to them when they are made.
    client.SetPacketReadTimeout(250);
    client.SetSendReceiveDelay(2);
    client.SetBrokerHostName(broker.host());
    client.SetBrokerPort(broker.port());
    client.Connect();
    ASSERT_TRUE(recorder.waitForStatus(csConnected));
    // The 250 and the 2 were set above. The socket time-out of 1 and the interval of 10 are the
    // client's defaults, which must reach the threads as well.
    for (TTMSMQTTCommThreadEx *thread : {client.ReaderThread(), client.WriterThread()}) {
        EXPECT_EQ(thread->PacketReadTimeout(), 250);
        EXPECT_EQ(thread->SocketReadTimeout(), 1);
        EXPECT_EQ(thread->SendReceiveDelay(), 2);
        EXPECT_EQ(thread->Interval(), 10);
        EXPECT_EQ(thread->SleepInterval(), 10);
        EXPECT_EQ(thread->NonSleepWorkLimit(), 100);
    }
    EXPECT_TRUE(client.WriterThread()->SendOnePacketPerCycle());

    // Set while they run: every thread gets the new value.
    TTMSMQTTLogger logger;
    // Each value differs from the one in force, for instance 40 after 250 and 3 after 1, so a
    // setter that fails to reach a thread shows up in the loop.
    client.SetPacketReadTimeout(40);
    client.SetSocketReadTimeout(3);
    client.SetSendReceiveDelay(0);
    client.SetCommThreadInterval(20);
    client.SetSendOnePacketPerCycle(false);
    client.SetSyncedEvents(false);
    client.SetLogger(&logger);
    for (TTMSMQTTCommThreadEx *thread : {client.ReaderThread(), client.WriterThread()}) {
        EXPECT_EQ(thread->PacketReadTimeout(), 40);
        EXPECT_EQ(thread->SocketReadTimeout(), 3);
        EXPECT_EQ(thread->SendReceiveDelay(), 0);
        EXPECT_EQ(thread->Interval(), 20);
        EXPECT_FALSE(thread->SendOnePacketPerCycle());
        EXPECT_FALSE(thread->SyncedEvents());
        EXPECT_EQ(thread->Logger(), &logger);
    }
    // The local logger was declared after the client and is destroyed before it, so it has to be
    // taken away while the client still lives.
    client.SetSyncedEvents(true);
    client.SetLogger(nullptr);
    client.Disconnect();
}

namespace {

// Connects a client to the scripted broker, which can send any bytes it is given, and gathers the
// client's log lines for tests that look for an error there.
class MQTTClientExFramingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        client.SetBrokerHostName(broker.host());
        client.SetBrokerPort(broker.port());
        client.SetLogger(&logger);
        // The lock is needed because a comm thread may log while the test reads the lines. A line
        // with an exception gets its class name appended, as in "exception | EMQTTProtocolError".
        logger.SetOnLogEx([this](TTMSMQTTLogger *, TTMSMQTTLogLevel, const QString &AMessage,
                              const TMQTTLogException *AException) {
            std::lock_guard lock(linesLock);
            lines << AMessage
                    + (AException ? QStringLiteral(" | ") + AException->ClassName : QString());
        });
        client.Connect();
        // Both ends must be ready: the broker needs its session before a test calls send, and the
        // client must have reported csConnected.
        ASSERT_TRUE(broker.waitForSession());
        ASSERT_TRUE(recorder.waitForStatus(csConnected));
    }
    void TearDown() override { client.SetLogger(nullptr); }

    // Returns a copy made under the lock, so the caller can search it while more lines arrive.
    QStringList loggedLines()
    {
        std::lock_guard lock(linesLock);
        return lines;
    }

    TFakeMqttBroker broker;
    TTMSMQTTLogger logger;
    std::mutex linesLock;
    QStringList lines;
    TTMSMQTTClientEx client;
    TMqttEventRecorder recorder {client};
};

} // namespace

TEST_F(MQTTClientExFramingTest, PacketsPausingLongerThanTheReadTimeoutAreKeptWhole)
{
    client.SetPacketReadTimeout(5);
    QByteArray stream;
    QList<QByteArray> payloads;
    // Payloads grow from 200 to 15200 bytes and use the letters k to p, so a lost, swapped or
    // merged piece changes some payload. Even the first packet is longer than 127 bytes, so its
    // MQTT length takes two bytes and the cut at 2 falls between them.
    for (int i = 0; i < 6; ++i) {
        TMQTTPublishData data;
        data.Topic = QStringLiteral("s/%1").arg(i);
        data.Payload = QByteArray(200 + i * 3000, char('k' + i));
        payloads << data.Payload;
        stream += EncodePublish(data).Encode();
    }
    // Cuts inside the first byte's packet, inside a length and inside contents, each followed
    // by a pause ten times the read time-out.
    const qsizetype cuts[] = {1, 2, 150, 3300, 3302, 9000, stream.size()};
    qsizetype pos = 0;
    // Each turn sends the bytes from the previous cut up to this one: 0 to 1, 1 to 2, 2 to 150,
    // and so on. The last cut is the stream's size, so nothing is left over.
    for (qsizetype cut : cuts) {
        broker.send(stream.mid(pos, cut - pos));
        pos = cut;
        QTest::qWait(50);
    }
    ASSERT_TRUE(recorder.waitForPublishes(int(payloads.size())));
    for (int i = 0; i < payloads.size(); ++i)
        EXPECT_EQ(recorder.publishes[i].Payload, payloads[i]) << i;
    EXPECT_EQ(recorder.count(csConnectionLost), 0);
}

TEST_F(MQTTClientExFramingTest, ZeroFirstByteIsAProtocolErrorNotSilence)
{
    // Packet type 0 is reserved in MQTT, so the reader must reject the zero byte. The valid
    // publication behind it shows that the reader does not just skip the byte and carry on.
    broker.send(QByteArray(1, '\0')
        + EncodePublish({QStringLiteral("after"), {}, 0, 0, false, false}).Encode());
    ASSERT_TRUE(recorder.waitForStatus(csConnectionLost));
    EXPECT_TRUE(recorder.publishes.isEmpty());
    // The log line may come later than the status change, so it is waited for. The match is on the
    // whole line, message and class name together.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return loggedLines().contains(QStringLiteral("exception | EMQTTProtocolError")); },
        10000))
        << loggedLines().join(QLatin1Char('\n')).toStdString();
}

TEST(MQTTClientExTest, ThreadLifeIsTracedWhenCommunicationTracingIsOn)
{
    ASSERT_TRUE(TRACE_OPTIONS.Contains(Trace_MQTT_Comm));
    // Capturing must begin before the client exists, or the message about the thread's creation
    // would be missed.
    TLogCapture capture(TSeverityLevel::debug);
    TFakeMqttBroker broker;
    {
        TTMSMQTTClientEx client(ctmDual);
        TMqttEventRecorder recorder(client);
        client.SetBrokerHostName(broker.host());
        client.SetBrokerPort(broker.port());
        client.Connect();
        ASSERT_TRUE(recorder.waitForStatus(csConnected));
        client.Disconnect();
        client.Connect();
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(csConnected) == 2; }));
    }
    // Read only after the block has destroyed the client, so messages from its shutdown are in the
    // text too and a second "paused" among them would fail the count.
    const QString text = capture.Lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("MQTT: dual thread created"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("MQTT: dual threads paused")), 1)
        << "paused once by the one disconnect";
    EXPECT_TRUE(text.contains(QStringLiteral("MQTT: dual thread resumed")));
}

namespace {

// One comm thread over one end of a socket pair; the test holds the other end.
class CommThreadExPairTest : public CommThreadPairFixture
{
protected:
    // Hides the base version and adds a callback that notes the pass in which each packet was
    // handed over. Call it before Start, so that no packet goes unrecorded.
    void makeThread(TMQTTCommThreadModes AMode)
    {
        CommThreadPairFixture::makeThread(AMode);
        thread->SetOnPacketReceived([this](const TTMSMQTTPacket &, bool) {
            std::lock_guard lock(receivedLock);
            passesOfPackets.push_back(thread->Passes());
            received.notify_all();
        });
    }

    // The condition is checked under the lock before waiting, so packets that came earlier count
    // as well. It returns false after 30 seconds without enough packets.
    bool waitForPackets(size_t ACount)
    {
        std::unique_lock lock(receivedLock);
        return received.wait_for(
            lock, std::chrono::seconds(30), [&] { return passesOfPackets.size() >= ACount; });
    }

    // Reads what the thread wrote to the peer until ABytes came (poll waits, bounded).
    QByteArray readFromPeer(qsizetype ABytes)
    {
        // The result is shorter than ABytes when the wait runs out, the peer closes or a read
        // fails. It can also be longer, since one read takes up to 4096 bytes, so comparing it
        // with the expected packet catches extra output too.
        QByteArray bytes;
        while (bytes.size() < ABytes) {
            pollfd waiter {peer, POLLIN, 0};
            if (::poll(&waiter, 1, 30000) <= 0)
                break;
            char buffer[4096];
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            bytes.append(buffer, got);
        }
        return bytes;
    }

    // Guards passesOfPackets, which the comm thread fills and the test reads.
    std::mutex receivedLock;
    std::condition_variable received;
    // One entry per packet in order of arrival, so its size is also the number of packets
    // received.
    std::vector<uint64_t> passesOfPackets;
};

} // namespace

TEST_F(CommThreadExPairTest, ABurstThatHasArrivedIsReadInOnePass)
{
    QByteArray burst;
    for (int i = 0; i < 300; ++i)
        burst += EncodePublish({QStringLiteral("b/%1").arg(i), "x", 0, 0, false, false}).Encode();
    // The whole burst, about 3 kB, is sent before the thread starts, so it is already waiting at
    // the first read.
    ASSERT_EQ(::send(peer, burst.constData(), size_t(burst.size()), 0), burst.size());
    makeThread(ThreadMode_Read);
    thread->Start();
    ASSERT_TRUE(waitForPackets(300));
    std::lock_guard lock(receivedLock);
    // Pass numbers never fall, so an equal first and last entry means that all 300 packets came in
    // the same pass.
    EXPECT_EQ(passesOfPackets.front(), passesOfPackets.back())
        << "read in passes " << passesOfPackets.front() << " to " << passesOfPackets.back();
}

TEST_F(CommThreadExPairTest, AnIdleWriterWaitsOnItsQueueAndAQueuedPacketWakesIt)
{
    makeThread(ThreadMode_Write);
    thread->Start();
    // One waiter on the session means that the writer is blocked on its empty queue, so the pass
    // count taken next stands still until something is queued.
    ASSERT_TRUE(QTest::qWaitFor([this] { return session.Waiters() == 1; }, 30000));
    const uint64_t idlePasses = thread->Passes();

    const QByteArray packet
        = EncodePublish({QStringLiteral("w"), "payload", 0, 0, false, false}).Encode();
    session.Enqueue(EncodePublish({QStringLiteral("w"), "payload", 0, 0, false, false}));
    EXPECT_EQ(readFromPeer(packet.size()), packet);
    // The count is compared only once the writer waits again. From 5 idle passes it may reach 7 at
    // most, while a writer that polled its queue would go far beyond that.
    ASSERT_TRUE(QTest::qWaitFor([this] { return session.Waiters() == 1; }, 30000));
    // Woken once for the packet, then one more pass after its sleep finds the queue empty.
    EXPECT_LE(thread->Passes() - idlePasses, 2u);
}

TEST(MQTTClientExTest, AWaitingWriterStillSendsTheKeepAlivePing)
{
    TFakeMqttBroker broker;
    TTMSMQTTClientEx client;
    TMqttEventRecorder recorder(client);
    // Set before Connect, because an MQTT client announces its keep-alive time in the CONNECT
    // packet.
    client.KeepAliveSettings().KeepConnectionAlive = true;
    client.KeepAliveSettings().KeepAliveInterval = 1;
    client.SetBrokerHostName(broker.host());
    client.SetBrokerPort(broker.port());
    client.Connect();
    ASSERT_TRUE(recorder.waitForStatus(csConnected));
    // Nothing is queued after the connect, so the writer must leave its wait by itself to ping.
    // Asking for two pings shows that it does so repeatedly.
    EXPECT_TRUE(QTest::qWaitFor([&] { return broker.packetCount(mptPINGREQ) >= 2; }, 30000));
    EXPECT_EQ(recorder.count(csConnectionLost), 0);
    client.Disconnect();
}

TEST(MQTTClientExTest, OverTlsTheReaderTakesLargePacketsAndBurstsWholeAndInOrder)
{
    const TTestCertificates certificates;
    ASSERT_TRUE(certificates.isValid()) << certificates.errorText().toStdString();
    TMosquittoBroker broker({}, true, {}, {certificates.certFile(), certificates.keyFile()});
    ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
    TTMSMQTTClientEx client;
    TMqttEventRecorder recorder(client);
    client.SetBrokerHostName(broker.host());
    client.SetBrokerPort(broker.port());
    client.SetClientID(QStringLiteral("ex-tls-%1").arg(broker.port()));
    client.SetUseSSL(true);
    // The test's own CA file lets the client verify the broker's certificate.
    client.SetSSLCaFile(certificates.caFile());
    client.Connect();
    ASSERT_TRUE(recorder.waitForStatus(csConnected, 20000));
    client.Subscribe(QStringLiteral("tls/#"));
    ASSERT_TRUE(
        recorder.waitFor([&] { return recorder.countEvents(QStringLiteral("suback ")) == 1; }));

    // Many TLS records in one packet, then a burst of small packets that share records, all
    // through the reader's one wait per idle pass.
    QList<QByteArray> payloads {QByteArray(300 * 1024, 'x')};
    // A TLS record holds at most 16384 bytes, so the 307200 bytes of the first payload need at
    // least 19 records. The 200 numbers after it are all different, which makes a swap visible.
    for (int i = 0; i < 200; ++i)
        payloads << QByteArray::number(i);
    // The client is subscribed to "tls/#" itself, so each message it publishes comes back to it
    // through the broker.
    for (const QByteArray &payload : payloads)
        client.Publish(QStringLiteral("tls/data"), payload);
    ASSERT_TRUE(recorder.waitForPublishes(int(payloads.size()), 60000));
    // Comparing by index checks the order as well as the contents: entry 0 is the large payload
    // and entry 1 is "0".
    for (int i = 0; i < payloads.size(); ++i)
        EXPECT_EQ(recorder.publishes[i].Payload, payloads[i]) << i;
    EXPECT_EQ(recorder.count(csConnectionLost), 0);
    client.Disconnect();
    ASSERT_TRUE(recorder.waitForStatus(csNotConnected));
}
