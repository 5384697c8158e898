// The broker fixture itself: it comes up, keeps its port over a restart, refuses bad passwords.
#include "MosquittoBroker.h"

#include <QProcess>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// Only the TCP connect is tried, for up to five seconds, so a true result shows a listener on the
// port and says nothing about MQTT logins.
bool accepts(const TMosquittoBroker &broker)
{
    QTcpSocket probe;
    probe.connectToHost(broker.host(), broker.port());
    return probe.waitForConnected(5000);
}

} // namespace

TEST(MosquittoBrokerTest, StartsStopsAndRestartsOnTheSamePort)
{
    TMosquittoBroker broker;
    ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
    // Kept from the first start, because a client that reconnects after a broker outage needs the
    // port to stay the same.
    const quint16 port = broker.port();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(accepts(broker));

    // From here the broker is stopped and started in two steps; restart() further down does both
    // while it is running.
    broker.kill();
    EXPECT_FALSE(broker.isRunning());
    EXPECT_FALSE(accepts(broker));

    ASSERT_TRUE(broker.start()) << broker.errorText().toStdString();
    EXPECT_EQ(broker.port(), port);
    EXPECT_TRUE(accepts(broker));

    ASSERT_TRUE(broker.restart()) << broker.errorText().toStdString();
    EXPECT_EQ(broker.port(), port);
    EXPECT_TRUE(accepts(broker));
}

TEST(MosquittoBrokerTest, ChecksPasswordsWhenAnonymousAccessIsOff)
{
    const TMosquittoUser alice {QStringLiteral("alice"), QStringLiteral("s3cret pass")};
    // The false turns anonymous access off, so a publish needs a listed user.
    TMosquittoBroker broker({alice}, false);
    ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();

    EXPECT_TRUE(broker.publish(QStringLiteral("a/b"), "x", false, alice))
        << broker.errorText().toStdString();
    EXPECT_FALSE(broker.publish(
        QStringLiteral("a/b"), "x", false, {QStringLiteral("alice"), QStringLiteral("wrong")}));
    // Without a user argument the publish is anonymous, which this broker refuses.
    EXPECT_FALSE(broker.publish(QStringLiteral("a/b"), "x"));
}

TEST(MosquittoBrokerTest, DeliversRetainedMessagesPublishedThroughIt)
{
    TMosquittoBroker broker;
    ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
    // The explicit length of 3 keeps the NUL byte; a plain C string would end after "a".
    ASSERT_TRUE(broker.publish(QStringLiteral("kept/one"), QByteArray("a\0b", 3), true))
        << broker.errorText().toStdString();

    QProcess sub;
    // The subscriber starts after the publish, so only a retained message can reach it. -C 1 ends
    // it after one message and -N drops the trailing newline, which leaves exactly the three
    // payload bytes.
    sub.start(QStringLiteral("mosquitto_sub"),
        {QStringLiteral("-h"), broker.host(), QStringLiteral("-p"), QString::number(broker.port()),
            QStringLiteral("-t"), QStringLiteral("kept/#"), QStringLiteral("-C"),
            QStringLiteral("1"), QStringLiteral("-N")});
    ASSERT_TRUE(sub.waitForFinished(10000));
    EXPECT_EQ(sub.readAllStandardOutput(), QByteArray("a\0b", 3));
}
