// The client against a real mosquitto: credentials, subscriptions, retained messages,
// keep-alive, a broker killed mid-session and a reconnect of the same object.
#include "MosquittoBroker.h"
#include "MqttEventRecorder.h"
#include "mqtt/MQTTClient.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

const TMosquittoUser Alice {QStringLiteral("alice"), QStringLiteral("wonder land")};

// Each test gets its own broker and client. The recorder is built from the client and so is
// declared after it, which also makes it go first.
class MQTTClientBrokerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // broker.
        ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
        client.SetBrokerHostName(broker.host());
        client.SetBrokerPort(broker.port());
        client.SetClientID(QStringLiteral("station-%1").arg(broker.port()));
        client.Credentials() = {Alice.name, Alice.password};
    }

    // Connect returns before the outcome is known, hence the wait. The ASSERT leaves this helper
    // alone; a calling test goes on after a failure.
    void connectClient()
    {
        client.Connect();
        ASSERT_TRUE(recorder.waitForStatus(csConnected))
            << recorder.events.join(QLatin1Char('\n')).toStdString();
    }

    void subscribe(const QString &ATopic)
    {
        // Counting from the present number, not from zero, lets a test subscribe more than once
        // and still wait for the new acknowledgement.
        const int before = recorder.countEvents(QStringLiteral("suback "));
        client.Subscribe(ATopic);
        ASSERT_TRUE(recorder.waitFor(
            [&] { return recorder.countEvents(QStringLiteral("suback ")) > before; }));
    }

    TMosquittoBroker broker {
        {Alice}, false, QStringLiteral("user alice\ntopic readwrite station/#\n")};
    TTMSMQTTClient client;
    TMqttEventRecorder recorder {client};
};

} // namespace

TEST_F(MQTTClientBrokerTest, BadCredentialsAreRefusedWithTheirCode)
{
    client.Credentials().Password = QStringLiteral("wrong");
    client.Connect();
    // The first status reports connecting, so the verdict is the second one.
    ASSERT_TRUE(recorder.waitFor([this] { return recorder.statuses.size() >= 2; }));
    // mosquitto answers a wrong password with "not authorized" (5).
    EXPECT_EQ(recorder.statuses[1], csConnectionRejected_ClientNotAuthorized)
        << recorder.events.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(recorder.count(csConnectionLost), 0);

    // A refusal must leave the object usable: the same client gets in once the password is right.
    client.Credentials().Password = Alice.password;
    connectClient();
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(MQTTClientBrokerTest, SubscribesReceivesAndUnsubscribes)
{
    connectClient();
    const uint16_t id
        = client.Subscribe(QList<TTMSMQTTSubscription> {{QStringLiteral("station/a/#"), 0},
            {QStringLiteral("other/#"), 0}, {QStringLiteral("station/b"), 1}});
    ASSERT_TRUE(
        recorder.waitFor([this] { return recorder.countEvents(QStringLiteral("suback ")) == 1; }));
    // The acknowledgement names every filter with its granted QoS (mosquitto grants "other/#"
    // although the ACL lets nothing through it).
    const QString suback = recorder.events.filter(QStringLiteral("suback ")).first();
    // The check stops before the code granted for other/#, so that one is left open; both ends of
    // the text fix the packet ID and the other two filters.
    EXPECT_TRUE(suback.startsWith(QStringLiteral("suback %1 station/a/#=0,other/#=").arg(id)))
        << suback.toStdString();
    EXPECT_TRUE(suback.endsWith(QStringLiteral("station/b=1"))) << suback.toStdString();

    // The length is given because the payload starts with a zero byte, which would end a C string:
    // two bytes, a blank and seven letters make 10.
    ASSERT_TRUE(broker.publish(
        QStringLiteral("station/a/x"), QByteArray("\x00\xff payload", 10), false, Alice));
    ASSERT_TRUE(broker.publish(QStringLiteral("station/b"), "qos1", false, Alice, 1));
    ASSERT_TRUE(recorder.waitForPublishes(2));
    EXPECT_EQ(recorder.publishes[0].Topic, QStringLiteral("station/a/x"));
    EXPECT_EQ(recorder.publishes[0].Payload, QByteArray("\x00\xff payload", 10));
    EXPECT_EQ(recorder.publishes[1].Topic, QStringLiteral("station/b"));
    EXPECT_NE(recorder.publishes[1].PacketID, 0); // QoS 1, acknowledged by the client

    const uint16_t unsubscribeID = client.Unsubscribe(QStringLiteral("station/a/#"));
    ASSERT_TRUE(recorder.waitFor(
        [this] { return recorder.countEvents(QStringLiteral("unsuback ")) == 1; }));
    EXPECT_EQ(recorder.events.filter(QStringLiteral("unsuback ")).first(),
        QStringLiteral("unsuback %1 station/a/#").arg(unsubscribeID));
    // Published in this order, the second can only arrive after the first was not delivered.
    ASSERT_TRUE(broker.publish(QStringLiteral("station/a/x"), "gone", false, Alice));
    ASSERT_TRUE(broker.publish(QStringLiteral("station/b"), "still", false, Alice));
    ASSERT_TRUE(recorder.waitForPublishes(3));
    EXPECT_EQ(recorder.publishes[2].Payload, QByteArray("still"));
    // Had the unsubscribed topic been delivered, there would be four.
    EXPECT_EQ(recorder.publishes.size(), 3);
    EXPECT_EQ(recorder.foreignThreadEvents, 0);
}

TEST_F(MQTTClientBrokerTest, RetainedMessagesAreFlagged)
{
    // Published before the client connects, so only the copy kept by the broker can deliver it.
    ASSERT_TRUE(broker.publish(QStringLiteral("station/kept"), "old news", true, Alice));
    connectClient();
    subscribe(QStringLiteral("station/#"));
    ASSERT_TRUE(recorder.waitForPublishes(1));
    EXPECT_TRUE(recorder.publishes[0].Retained);
    EXPECT_TRUE(recorder.events.contains(QStringLiteral("raw PUBLISH retained")));

    ASSERT_TRUE(broker.publish(QStringLiteral("station/live"), "new", false, Alice));
    ASSERT_TRUE(recorder.waitForPublishes(2));
    EXPECT_FALSE(recorder.publishes[1].Retained);
}

TEST_F(MQTTClientBrokerTest, OurPublicationsReachOtherSubscribers)
{
    connectClient();
    subscribe(QStringLiteral("station/echo"));
    // A broker sends a publication back to its own publisher when that one subscribed to the
    // topic. 5000 bytes also need a length code of two bytes, since one byte reaches 127.
    client.Publish(QStringLiteral("station/echo"), QByteArray(5000, 'e'));
    ASSERT_TRUE(recorder.waitForPublishes(1));
    EXPECT_EQ(recorder.publishes[0].Payload, QByteArray(5000, 'e'));
}

TEST_F(MQTTClientBrokerTest, KeepAliveHoldsTheConnectionOverAPause)
{
    // The interval is part of the CONNECT packet, so it is set before connecting.
    client.KeepAliveSettings().KeepConnectionAlive = true;
    client.KeepAliveSettings().KeepAliveInterval = 1;
    connectClient();
    // Without pings mosquitto would drop the client after 1.5 s; three answered pings span more.
    ASSERT_TRUE(recorder.waitFor(
        [this] { return recorder.countEvents(QStringLiteral("raw PINGRESP")) >= 3; }, 15000));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(recorder.count(csConnectionLost), 0);
    // A new subscription shows that the connection still carries packets both ways.
    subscribe(QStringLiteral("station/after"));
}

TEST_F(MQTTClientBrokerTest, KilledBrokerIsLostOnceAndTheSameObjectReconnects)
{
    connectClient();
    subscribe(QStringLiteral("station/#"));
    broker.kill();
    ASSERT_TRUE(recorder.waitForStatus(csConnectionLost));
    EXPECT_FALSE(client.IsConnected());

    ASSERT_TRUE(broker.start()) << broker.errorText().toStdString();
    // Host and port are still those from SetUp, so the broker has to come back on its old port.
    client.Connect();
    ASSERT_TRUE(recorder.waitFor([this] { return recorder.count(csConnected) == 2; }));
    EXPECT_EQ(recorder.count(csConnectionLost), 1);
    // The subscription is made anew because the killed broker is not relied on to remember it.
    subscribe(QStringLiteral("station/#"));
    ASSERT_TRUE(broker.publish(QStringLiteral("station/again"), "back", false, Alice));
    ASSERT_TRUE(recorder.waitForPublishes(1));
    EXPECT_EQ(recorder.publishes[0].Payload, QByteArray("back"));
}
