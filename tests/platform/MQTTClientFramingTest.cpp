// The client's reader against a scripted peer: packets fed whole, byte by byte, in random
// chunks and with stalls longer than the read time-out arrive whole and in order; protocol
// errors close the connection as lost, once; a burst reaches the UI thread in one hand-over.
#include "FakeMqttBroker.h"
#include "MqttEventRecorder.h"
#include "mqtt/MQTTClient.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The client is given a pointer to the logger and connects to the broker, so both are declared
// before it and outlive it. The recorder comes last and is destroyed first.
class MQTTClientFramingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        client.SetBrokerHostName(broker.host());
        client.SetBrokerPort(broker.port());
        client.SetClientID(QStringLiteral("framing"));
        client.SetLogger(&logger);
    }

    void connectClient()
    {
        client.Connect();
        ASSERT_TRUE(broker.waitForSession());
        ASSERT_TRUE(recorder.waitForStatus(csConnected));
    }

    TFakeMqttBroker broker;
    TTMSMQTTLogger logger;
    TTMSMQTTClient client;
    TMqttEventRecorder recorder {client};
};

// A stream of publications whose sizes sit on the length code's boundaries.
QList<TMQTTPublishData> SamplePublications()
{
    QList<TMQTTPublishData> list;
    // With a three-letter topic such as t/0 a QoS 0 packet has 2 + 3 bytes besides the payload.
    // 120, 121 and 122 thus give lengths of 125 to 127, the last values of a one-byte code; 16000
    // gives 16005 in two bytes and 16384 gives 16389 in three, as two end at 16383. The closing 5
    // shows that the reader finds a small packet after a large one.
    const int sizes[] = {0, 1, 120, 121, 122, 16000, 16384, 70000, 300000, 5};
    int index = 0;
    for (int size : sizes) {
        TMQTTPublishData data;
        // index moves on here, before the payload is filled: the first item is t/0 with the letter
        // b. The value 3 therefore marks the third item, t/2 with 120 letters d, as the retained
        // one.
        data.Topic = QStringLiteral("t/%1").arg(index++);
        data.Payload = QByteArray(size, char('a' + index));
        data.Retained = index == 3;
        list.append(data);
    }
    return list;
}

QByteArray Encode(const QList<TMQTTPublishData> &AList)
{
    QByteArray stream;
    for (const TMQTTPublishData &data : AList)
        stream += EncodePublish(data).Encode();
    return stream;
}

enum FeedMode { OneChunk, ByteByByte, RandomChunks, ChunksWithStalls };

struct FeedCase
{
    const char *Name;
    FeedMode Mode;
};

} // namespace

class MQTTClientFeedTest : public MQTTClientFramingTest,
                           public ::testing::WithParamInterface<FeedCase>
{
protected:
    void feed(const QByteArray &AStream, FeedMode AMode)
    {
        // A fixed seed gives the same cuts in every run, so a failure can be repeated.
        QRandomGenerator random(4711);
        qsizetype pos = 0;
        int pieces = 0;
        // Random sizes run from 1 to 9000, or to 40000 with stalls; the 1 added keeps a piece from
        // being empty, which would not move pos. A last piece larger than the rest is cut short by
        // mid, and pos then passes the end and stops the loop.
        while (pos < AStream.size()) {
            qsizetype size = AStream.size();
            if (AMode == ByteByByte)
                size = 1;
            else if (AMode == RandomChunks || AMode == ChunksWithStalls)
                size = 1 + random.bounded(AMode == RandomChunks ? 9000 : 40000);
            broker.send(AStream.mid(pos, size));
            pos += size;
            // Counting before the check below makes the stalls follow pieces 1, 4, 7 and so on, so
            // even a stream of one piece gets a pause.
            ++pieces;
            if (AMode == ByteByByte) {
                // Lets every byte leave as a segment of its own.
                QTest::qWait(0);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            } else if (AMode == ChunksWithStalls && pieces % 3 == 1) {
                // Longer than the packet read time-out: the reader gives up the pass mid-packet.
                QTest::qWait(LibraryPacketTimeout + 50);
            }
        }
    }
};

TEST_P(MQTTClientFeedTest, PacketsArriveWholeAndInOrder)
{
    connectClient();
    QList<TMQTTPublishData> sent = SamplePublications();
    if (GetParam().Mode == ByteByByte)
        sent = sent.mid(0, 5); // the small ones; a byte per write is slow
    feed(Encode(sent), GetParam().Mode);

    ASSERT_TRUE(recorder.waitForPublishes(int(sent.size()), 30000));
    ASSERT_EQ(recorder.publishes.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorder.publishes[i].Topic, sent[i].Topic);
        EXPECT_EQ(recorder.publishes[i].Payload, sent[i].Payload);
        EXPECT_EQ(recorder.publishes[i].Retained, sent[i].Retained);
    }
    EXPECT_EQ(recorder.count(csConnectionLost), 0);
    EXPECT_EQ(recorder.foreignThreadEvents, 0);
    // Each publication's raw packet comes right before it.
    for (int i = 1; i < recorder.events.size(); ++i) {
        if (recorder.events[i].startsWith(QStringLiteral("publish "))) {
            EXPECT_TRUE(recorder.events[i - 1].startsWith(QStringLiteral("raw PUBLISH")))
                << recorder.events[i - 1].toStdString();
        }
    }
}

// The last argument turns the case's Name into the test's name, so names may hold letters, digits
// and underscores and must differ from one another.
INSTANTIATE_TEST_SUITE_P(Feeds, MQTTClientFeedTest,
    ::testing::Values(FeedCase {"OneChunk", OneChunk}, FeedCase {"ByteByByte", ByteByByte},
        FeedCase {"RandomChunks", RandomChunks}, FeedCase {"ChunksWithStalls", ChunksWithStalls}),
    [](const ::testing::TestParamInfo<FeedCase> &AInfo) { return std::string(AInfo.param.Name); });

namespace {

struct BrokenStreamCase
{
    const char *Name;
    const char *Hex;
};

} // namespace

class MQTTClientBrokenStreamTest : public MQTTClientFramingTest,
                                   public ::testing::WithParamInterface<BrokenStreamCase>
{ };

TEST_P(MQTTClientBrokenStreamTest, ClosesTheConnectionAsLostOnce)
{
    // The size case announces e9 07, which is 105 + 7 * 128 = 1001, one more than this limit. The
    // refusal has to rest on the announced length, since that many bytes are never sent.
    client.SetMaxIncomingPacketSize(1000);
    connectClient();
    // A good packet first, so the fault is found in the middle of a stream.
    TMQTTPublishData data;
    data.Topic = QStringLiteral("ok");
    // ... and another after it, which must not be read.
    TMQTTPublishData after;
    after.Topic = QStringLiteral("after");
    broker.send(EncodePublish(data).Encode() + QByteArray::fromHex(GetParam().Hex)
        + EncodePublish(after).Encode());

    ASSERT_TRUE(recorder.waitForStatus(csConnectionLost));
    // The packet ahead of the fault still counts; a 2 here would mean the reader went on after it.
    EXPECT_EQ(recorder.publishes.size(), 1);
    EXPECT_FALSE(client.IsConnected());
    // The broker side sees its connection closed.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !broker.hasClient(); }, 10000));
    // Gives a second report of the same loss time to arrive before counting.
    QTest::qWait(50);
    EXPECT_EQ(recorder.count(csConnectionLost), 1);
}

// The hex starts with the packet type, then the length. A length code has at most four bytes, and
// the fourth ff still asks for another. 3003000561 announces 3 bytes, of which two say that the
// topic has 5, leaving a single letter for it. c0 is a packet that clients send to brokers, so it
// is wrong in this direction.
INSTANTIATE_TEST_SUITE_P(Faults, MQTTClientBrokenStreamTest,
    ::testing::Values(BrokenStreamCase {"ZeroFirstByte", "00"},
        BrokenStreamCase {"ReservedType15", "f000"},
        BrokenStreamCase {"FifthLengthByte", "30ffffffff01"},
        BrokenStreamCase {"OverTheSizeLimit", "30e907"}, // 1001 bytes announced
        BrokenStreamCase {"PublishShorterThanItsTopic", "3003000561"},
        BrokenStreamCase {"ClientPacketFromTheBroker", "c000"}), // PINGREQ
    [](const ::testing::TestParamInfo<BrokenStreamCase> &AInfo) {
        return std::string(AInfo.param.Name);
    });

TEST_F(MQTTClientFramingTest, BrokerClosingIsLostButAskedDisconnectIsNot)
{
    connectClient();
    broker.dropClient();
    ASSERT_TRUE(recorder.waitForStatus(csConnectionLost));
    EXPECT_EQ(recorder.count(csConnectionLost), 1);

    // The same object connects again, then leaves on its own: DISCONNECT sent, no loss.
    client.Connect();
    // The first connection already counted once, so the second is known by the count of 2.
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder.count(csConnected) == 2; }, 10000));
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
    ASSERT_TRUE(broker.waitForPacket(mptDISCONNECT));
    ASSERT_TRUE(recorder.waitForStatus(csNotConnected));
    QTest::qWait(50);
    EXPECT_EQ(recorder.count(csConnectionLost), 1);
}

TEST_F(MQTTClientFramingTest, QueuedPublicationsLeaveBeforeTheDisconnect)
{
    connectClient();
    for (int i = 0; i < 20; ++i)
        client.Publish(QStringLiteral("out/%1").arg(i), QByteArray::number(i));
    // No wait comes between the publishing and this call, so packets may still be queued.
    // Disconnect has to let them go first: the broker must count 20 and see DISCONNECT last.
    client.Disconnect();
    ASSERT_TRUE(broker.waitForPacket(mptDISCONNECT));
    EXPECT_EQ(broker.packetCount(mptPUBLISH), 20);
    EXPECT_EQ(broker.received().last().PacketType, mptDISCONNECT);
}

TEST_F(MQTTClientFramingTest, MissingPingResponseIsALostConnection)
{
    // Pings go unanswered. With an interval of 1 second the client sends one after about 750 ms of
    // silence and gives up a second later.
    broker.setAnswerPings(false);
    client.KeepAliveSettings().KeepConnectionAlive = true;
    client.KeepAliveSettings().KeepAliveInterval = 1;
    connectClient();
    ASSERT_TRUE(broker.waitForPacket(mptPINGREQ));
    ASSERT_TRUE(recorder.waitForStatus(csConnectionLost));
    EXPECT_EQ(recorder.count(csConnectionLost), 1);
}

TEST_F(MQTTClientFramingTest, PublishingOnAConnectionFoundBrokenFailsBeforeTheLossIsHandled)
{
    // The reader finds the break on its own thread; the UI thread has not handled it yet.
    std::mutex lock;
    std::condition_variable found;
    bool broken = false;
    // The log call comes on the reader's thread, so broken is guarded by the mutex. The handler is
    // set before connecting, to be in place when the break is logged.
    logger.SetOnLogEx([&](TTMSMQTTLogger *, TTMSMQTTLogLevel, const QString &AMessage,
                          const TMQTTLogException *) {
        if (!AMessage.startsWith(QStringLiteral("MQTT connection lost")))
            return;
        std::lock_guard guard(lock);
        broken = true;
        found.notify_all();
    });
    connectClient();
    broker.dropClient();
    {
        // Waiting on the condition variable blocks this thread without running its event loop, so
        // the loss event stays queued. QTest::qWait would deliver it and spoil the check. The
        // predicate covers a break found before the wait began.
        std::unique_lock guard(lock);
        ASSERT_TRUE(found.wait_for(guard, std::chrono::seconds(60), [&] { return broken; }));
    }
    EXPECT_EQ(recorder.count(csConnectionLost), 0);
    // Both calls must fail on the reader's finding alone; the caller would otherwise take a lost
    // packet for a queued one.
    EXPECT_THROW(client.Publish(QStringLiteral("out/late"), "would be lost"), EMQTTError);
    EXPECT_THROW(client.Subscribe(QStringLiteral("in/#")), EMQTTError);
    ASSERT_TRUE(recorder.waitForStatus(csConnectionLost));
}

TEST(MQTTKeepAliveTest, PingAtThreeQuartersOfTheIntervalAndLossAfterAWholeOneUnanswered)
{
    struct Case
    {
        const char *Name;
        int64_t Now;
        int KeepAlive;
        int64_t LastSent;
        int64_t PingSent;
        TKeepAliveAction Expected;
    };
    // Times are in milliseconds and passed in, so nothing here waits. Three quarters of 60000 are
    // 45000, so after a send at 100000 the ping falls due at 145000 and not at 144999. A PingSent
    // of 0 means none is waiting. One sent at 145000 holds back further pings at 150000 and breaks
    // the connection at 145000 + 60000 = 205000. An interval of 0 turns the whole mechanism off.
    const Case cases[] = {
        {"keep-alive off", 1000000, 0, 0, 0, TKeepAliveAction::None},
        {"just sent", 100000, 60000, 100000, 0, TKeepAliveAction::None},
        {"just before three quarters", 144999, 60000, 100000, 0, TKeepAliveAction::None},
        {"at three quarters", 145000, 60000, 100000, 0, TKeepAliveAction::SendPing},
        {"long after", 170000, 60000, 100000, 0, TKeepAliveAction::SendPing},
        {"ping waiting for its answer", 150000, 60000, 100000, 145000, TKeepAliveAction::None},
        {"ping unanswered for an interval", 205000, 60000, 100000, 145000, TKeepAliveAction::Break},
        {"one second interval", 750, 1000, 0, 0, TKeepAliveAction::SendPing},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeepAliveDue(c.Now, c.KeepAlive, c.LastSent, c.PingSent), c.Expected) << c.Name;
}

TEST(MQTTKeepAliveTest, ThePingGoesAheadOfQueuedPackets)
{
    TTMSMQTTSession session;
    for (int i = 0; i < 3; ++i) {
        TMQTTPublishData data;
        data.Topic = QStringLiteral("backlog/%1").arg(i);
        session.Enqueue(EncodePublish(data));
    }
    // Behind a long backlog the ping would leave late, so it goes to the front. Four packets less
    // the two taken leave 2.
    session.EnqueueFirst(EncodePingReq());
    TTMSMQTTPacket packet;
    ASSERT_TRUE(session.TryDequeue(packet));
    EXPECT_EQ(packet.PacketType, mptPINGREQ);
    ASSERT_TRUE(session.TryDequeue(packet));
    EXPECT_EQ(packet.PacketType, mptPUBLISH);
    EXPECT_EQ(session.QueuedCount(), 2);
}

TEST_F(MQTTClientFramingTest, QoS1PublicationIsAcknowledged)
{
    connectClient();
    // 32 is a PUBLISH with QoS 1 and 0a its length of 10: two bytes of topic length, the three of
    // a/b, two for the ID 0042 and three for hi!.
    broker.send(QByteArray::fromHex("320a"
                                    "0003612f62"
                                    "0042"
                                    "686921"));
    ASSERT_TRUE(recorder.waitForPublishes(1));
    EXPECT_EQ(recorder.publishes[0].PacketID, 0x42);
    EXPECT_EQ(recorder.publishes[0].Payload, QByteArray("hi!"));
    ASSERT_TRUE(broker.waitForPacket(mptPUBACK));
    EXPECT_EQ(broker.received().last().PacketID, 0x42);
}

TEST_F(MQTTClientFramingTest, SubAckReportsEveryFilterWithItsCodeOrTheFailure)
{
    connectClient();
    const uint16_t id = client.Subscribe(
        QList<TTMSMQTTSubscription> {{QStringLiteral("a/#"), 0}, {QStringLiteral("b"), 1}});
    ASSERT_TRUE(broker.waitForPacket(mptSUBSCRIBE));
    EXPECT_EQ(broker.received().last().PacketID, id);
    // 90 is SUBACK with 4 bytes: the packet ID, high byte first, then a code for each filter in
    // the order asked. 00 grants QoS 0 and 80 means failure, which appears as 128 in the event.
    // The filter names are not in the packet, so the client has to remember them by ID.
    broker.send(QByteArray::fromHex("9004") + QByteArray(1, char(id >> 8))
        + QByteArray(1, char(id & 0xFF)) + QByteArray::fromHex("0080"));
    ASSERT_TRUE(
        recorder.waitFor([this] { return recorder.countEvents(QStringLiteral("suback ")) == 1; }));
    EXPECT_EQ(recorder.events.last(), QStringLiteral("suback %1 a/#=0,b=128").arg(id));

    const uint16_t unsubscribeID
        = client.Unsubscribe(QStringList {QStringLiteral("a/#"), QStringLiteral("b")});
    EXPECT_NE(unsubscribeID, id);
    ASSERT_TRUE(broker.waitForPacket(mptUNSUBSCRIBE));
    // UNSUBACK holds the ID and nothing else, so here too the filters in the event come from the
    // client's own record.
    broker.send(QByteArray::fromHex("b002") + QByteArray(1, char(unsubscribeID >> 8))
        + QByteArray(1, char(unsubscribeID & 0xFF)));
    ASSERT_TRUE(recorder.waitFor(
        [this] { return recorder.countEvents(QStringLiteral("unsuback ")) == 1; }));
    EXPECT_EQ(recorder.events.last(), QStringLiteral("unsuback %1 a/#,b").arg(unsubscribeID));
}

namespace {

struct RefusalCase
{
    int Code;
    TTMSMQTTConnectionStatus Status;
};

} // namespace

class MQTTClientRefusalTest : public MQTTClientFramingTest,
                              public ::testing::WithParamInterface<RefusalCase>
{ };

TEST_P(MQTTClientRefusalTest, EachConnAckRefusalIsReportedWithoutALoss)
{
    broker.setConnAckCode(GetParam().Code);
    client.Connect();
    ASSERT_TRUE(recorder.waitForStatus(GetParam().Status));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(recorder.events.first(), QStringLiteral("status 0 csConnecting"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !broker.hasClient(); }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(recorder.count(csConnectionLost), 0);
    EXPECT_EQ(recorder.count(csConnected), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, MQTTClientRefusalTest,
    ::testing::Values(RefusalCase {1, csConnectionRejected_UnacceptableProtocolVersion},
        RefusalCase {2, csConnectionRejected_IdentifierRejected},
        RefusalCase {3, csConnectionRejected_ServerUnavailable},
        RefusalCase {4, csConnectionRejected_InvalidCredentials},
        RefusalCase {5, csConnectionRejected_ClientNotAuthorized}));

namespace {

// Listen is where the broker waits and Host is what the client is told, so a case passes when the
// client gets from the second to the first.
struct AddressCase
{
    const char *Name;
    QHostAddress::SpecialAddress Listen;
    const char *Host;
};

} // namespace

class MQTTClientAddressTest : public ::testing::TestWithParam<AddressCase>
{ };

TEST_P(MQTTClientAddressTest, ConnectsByNameIPv4AndIPv6)
{
    TFakeMqttBroker broker {QHostAddress(GetParam().Listen)};
    // A machine without IPv6 cannot listen on its loopback address; the case is then skipped, not
    // failed.
    if (!broker.isListening())
        GTEST_SKIP() << "no loopback address " << GetParam().Host;
    TTMSMQTTClient client;
    TMqttEventRecorder recorder(client, true);
    client.SetBrokerHostName(QString::fromLatin1(GetParam().Host));
    client.SetBrokerPort(broker.port());
    client.Credentials() = {QStringLiteral("u"), QStringLiteral("secret")};
    client.Connect();
    ASSERT_TRUE(recorder.waitForStatus(csConnected))
        << recorder.events.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(recorder.events.first(), QStringLiteral("status 0 csConnecting"));
    EXPECT_TRUE(recorder.events.contains(QStringLiteral("sent CONNECT")));
    // The broker got the credentials; the sent-packet event shows the CONNECT without them.
    EXPECT_TRUE(broker.received().first().Contents.contains("secret"));
}

INSTANTIATE_TEST_SUITE_P(Hosts, MQTTClientAddressTest,
    ::testing::Values(AddressCase {"Name", QHostAddress::LocalHost, "localhost"},
        AddressCase {"IPv4", QHostAddress::LocalHost, "127.0.0.1"},
        AddressCase {"IPv6", QHostAddress::LocalHostIPv6, "::1"},
        AddressCase {"IPv6InBrackets", QHostAddress::LocalHostIPv6, "[::1]"}),
    [](const ::testing::TestParamInfo<AddressCase> &AInfo) {
        return std::string(AInfo.param.Name);
    });

TEST(MQTTClientTest, NoPeerIsNotConnectedAndCallsNeedASession)
{
    TTMSMQTTLogger logger;
    QStringList lines;
    logger.SetOnLogEx([&lines](TTMSMQTTLogger *, TTMSMQTTLogLevel, const QString &AMessage,
                          const TMQTTLogException *AException) {
        lines << AMessage
                + (AException ? QStringLiteral(" | ") + AException->ClassName : QString());
    });
    TTMSMQTTClient client;
    TMqttEventRecorder recorder(client);
    client.SetLogger(&logger);
    EXPECT_THROW(client.Connect(), EMQTTError); // no host
    EXPECT_THROW(client.Publish(QStringLiteral("a"), "x"), EMQTTError);
    EXPECT_THROW(client.Subscribe(QStringLiteral("a")), EMQTTError);

    // A port nobody listens on: refused by the system, reported as not connected.
    quint16 port;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of its block,
        // after which it no longer accepts connections there.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    client.SetBrokerHostName(QStringLiteral("127.0.0.1"));
    client.SetBrokerPort(port);
    client.Credentials() = {QStringLiteral("user"), QStringLiteral("do-not-log-me")};
    client.Connect();
    // Connect returns before its events run; they arrive once waitForStatus lets the event loop
    // work.
    EXPECT_TRUE(recorder.events.isEmpty()); // nothing inside the call
    ASSERT_TRUE(recorder.waitForStatus(csNotConnected));
    EXPECT_EQ(recorder.events,
        (QStringList {
            QStringLiteral("status 0 csConnecting"), QStringLiteral("status 0 csNotConnected")}));
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("EIdSocketError")));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("do-not-log-me")));
}

TEST(MQTTClientTest, NothingIsDeliveredAfterTheClientIsGone)
{
    TFakeMqttBroker broker;
    int publishes = 0;
    int statuses = 0;
    {
        TTMSMQTTClient client;
        client.SetBrokerHostName(broker.host());
        client.SetBrokerPort(broker.port());
        client.SetOnPublishReceived([&publishes](TTMSMQTTClient *, uint16_t, const QString &,
                                        const QByteArray &) { ++publishes; });
        client.Connect();
        ASSERT_TRUE(broker.waitForSession());
        TMQTTPublishData data;
        data.Topic = QStringLiteral("late");
        broker.send(EncodePublish(data).Encode());
        // The reader takes the publication and queues its events, which never get to run.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Set this late, the handler misses statuses already delivered and would count those sent
        // while the client is destroyed or later.
        client.SetOnConnectedStatusChanged(
            [&statuses](TTMSMQTTClient *, bool, TTMSMQTTConnectionStatus) { ++statuses; });
    }
    // The event loop runs with the client gone, which would bring out an event still queued for
    // it.
    QTest::qWait(50);
    EXPECT_EQ(publishes, 0);
    EXPECT_EQ(statuses, 0);
}

namespace {

// Counts the queued calls the event loop delivers.
class TMetaCallCounter : public QObject
{
public:
    int Calls = 0;

protected:
    // Installed on the application object, the filter sees events for objects of the main thread.
    // It hands them to the base class, whose false lets them be delivered.
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::MetaCall)
            ++Calls;
        return QObject::eventFilter(AObject, AEvent);
    }
};

// A client whose reader counts the publications it took; the UI thread records their topics.
class MQTTClientHandOverTest : public MQTTClientFramingTest
{
protected:
    // The library's own thread reads a packet per 10 ms pass.
    static constexpr int Burst = 50;

    void SetUp() override
    {
        MQTTClientFramingTest::SetUp();
        // Runs on the reader's thread, so the counter is locked. The null pointer returned means
        // nothing was prepared, and the publication is still delivered.
        client.SetOnPublishPrepare([this](const QString &, const QByteArray &, bool) {
            std::lock_guard lock(FLock);
            ++FPrepared;
            FPreparedChanged.notify_all();
            return std::shared_ptr<void>();
        });
        client.SetOnPreparedPublishReceived(
            [this](TTMSMQTTClient *, uint16_t, const QString &ATopic, const QByteArray &,
                const std::shared_ptr<void> &) {
                Topics.append(ATopic);
                if (OnPublish)
                    OnPublish();
            });
    }

    // Sends a burst and returns once the reader has taken all of it, before the UI thread
    // has run any of its events.
    void sendBurstAndWaitForTheReader()
    {
        QByteArray stream;
        for (int i = 0; i < Burst; ++i) {
            Sent.append(QStringLiteral("burst/%1").arg(i));
            stream += EncodePublish({Sent.last(), "x", 0, 0, false, false}).Encode();
        }
        // At 50 packets and 10 ms each the reader needs about half a second. This thread waits on
        // the condition variable, not in its event loop, so the events pile up undelivered.
        broker.send(stream);
        std::unique_lock lock(FLock);
        ASSERT_TRUE(FPreparedChanged.wait_for(
            lock, std::chrono::seconds(30), [this] { return FPrepared == Burst; }));
    }

    QStringList Sent, Topics;
    std::function<void()> OnPublish;

private:
    std::mutex FLock;
    std::condition_variable FPreparedChanged;
    int FPrepared = 0;
};

} // namespace

TEST_F(MQTTClientHandOverTest, ABurstReachesTheUIThreadInOneHandOverAndInWireOrder)
{
    connectClient();
    TMetaCallCounter counter;
    // Installed after connecting, to keep the calls of the handshake out of the count.
    QCoreApplication::instance()->installEventFilter(&counter);
    sendBurstAndWaitForTheReader();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Topics.size() == Burst; }, 30000));
    QCoreApplication::instance()->removeEventFilter(&counter);

    EXPECT_EQ(Topics, Sent);
    // A queued call per packet event would be 100; a drain and its follow-up are enough.
    EXPECT_LE(counter.Calls, 3);
}

TEST_F(MQTTClientHandOverTest, AHandlerRunningANestedEventLoopSeesTheNextEventsThereInOrder)
{
    connectClient();
    int nested = -1;
    OnPublish = [&] {
        // Only the first publication starts a nested loop; the others return at once and are
        // recorded from inside it.
        if (Topics.size() != 1)
            return;
        // The first handler lets events run, as a handler updating the screen may.
        const bool all = QTest::qWaitFor([this] { return Topics.size() == Burst; }, 30000);
        EXPECT_TRUE(all);
        // Publications handled inside the nested loop: 50 less the one that started it.
        nested = int(Topics.size()) - 1;
    };
    sendBurstAndWaitForTheReader();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Topics.size() == Burst; }, 30000));

    EXPECT_EQ(nested, Burst - 1);
    EXPECT_EQ(Topics, Sent);
}
