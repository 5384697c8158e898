// The client over TLS against a real mosquitto with a TLS listener and certificates made for
// the test: a good certificate connects and carries packets both ways, a wrong host name, an
// unknown authority and a plain listener each end the attempt with a clear reason. (Plain TCP
// is what the other broker tests use.)
#include "MosquittoBroker.h"
#include "MqttEventRecorder.h"
#include "TestCertificates.h"
#include "mqtt/MQTTClient.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <mutex>

namespace {

// Keeps the logger's lines; they are written on the client's threads.
class TLogLines
{
public:
    // The callback holds a pointer to this object, so the collector has to stay in place for as
    // long as the logger may still report. AException may be null.
    explicit TLogLines(TTMSMQTTLogger &ALogger)
    {
        ALogger.SetOnLogEx([this](TTMSMQTTLogger *, TTMSMQTTLogLevel, const QString &AMessage,
                               const TMQTTLogException *AException) {
            std::lock_guard lock(FLock);
            // An entry without an exception is kept as it came; one with an exception becomes
            // message, colon and exception text in a single string, so a search can span both.
            FLines << AMessage + (AException ? ": " + AException->Message : QString());
        });
    }
    void Clear()
    {
        std::lock_guard lock(FLock);
        FLines.clear();
    }
    // Hands out a joined copy taken under the lock, so a test can search it while client threads
    // go on adding lines.
    QString Text() const
    {
        std::lock_guard lock(FLock);
        return FLines.join('\n');
    }

private:
    mutable std::mutex FLock;
    QStringList FLines;
};

// The certificates are made once and shared by the whole suite, while the logger and its collected
// lines are new for each test.
class MQTTClientTlsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Certificates = new TTestCertificates(); }
    static void TearDownTestSuite()
    {
        delete Certificates;
        Certificates = nullptr;
    }

    // Has to run before Connect. The port becomes part of the client id: port 18883 would give
    // "tls-18883".
    void Prepare(TTMSMQTTClient &AClient, const TMosquittoBroker &ABroker, const QString &ACaFile)
    {
        AClient.SetBrokerHostName(ABroker.host());
        AClient.SetBrokerPort(ABroker.port());
        AClient.SetClientID(QStringLiteral("tls-%1").arg(ABroker.port()));
        AClient.SetUseSSL(true);
        AClient.SetSSLCaFile(ACaFile);
        AClient.SetLogger(&Logger);
    }

    static TTestCertificates *Certificates;
    TTMSMQTTLogger Logger;
    // Stays below Logger, because members are constructed in declaration order and this one
    // registers with the logger at once.
    TLogLines Lines {Logger};
};

TTestCertificates *MQTTClientTlsTest::Certificates = nullptr;

} // namespace

TEST_F(MQTTClientTlsTest, AGoodCertificateConnectsAndCarriesPacketsBothWays)
{
    ASSERT_TRUE(Certificates->isValid()) << Certificates->errorText().toStdString();
    TMosquittoBroker broker({}, true, {}, {Certificates->certFile(), Certificates->keyFile()});
    ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
    TTMSMQTTClient client;
    TMqttEventRecorder recorder {client};
    Prepare(client, broker, Certificates->caFile());
    client.Connect();
    ASSERT_TRUE(recorder.waitForStatus(csConnected, 20000)) << Lines.Text().toStdString();
    // The connected status alone would not show that TLS was used, so the log must name the
    // session too.
    EXPECT_TRUE(Lines.Text().contains("TLS session with 127.0.0.1:")) << Lines.Text().toStdString();

    client.Subscribe(QStringLiteral("station/#"));
    // The client receives its own publishes through this subscription, so the broker must have
    // confirmed it before anything is sent.
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.countEvents("suback ") == 1; }));
    // Several TLS records per packet, and several packets in a row.
    const QByteArray big(300 * 1024, 'x');
    // The payload is 307200 bytes and a TLS record holds at most 16384, so it takes at least 19
    // records. The small packet follows at once, so a reader that lost its place in the big one
    // would spoil it.
    client.Publish(QStringLiteral("station/big"), big);
    client.Publish(QStringLiteral("station/small"), "after");
    ASSERT_TRUE(recorder.waitForPublishes(2, 20000)) << recorder.events.join('\n').toStdString();
    // Checking by index also fixes the order: the big packet has to arrive first.
    EXPECT_EQ(recorder.publishes[0].Payload, big);
    EXPECT_EQ(recorder.publishes[1].Payload, "after");

    client.Disconnect();
    ASSERT_TRUE(recorder.waitForStatus(csNotConnected));
    // An end the client asked for must not be reported as a lost connection.
    EXPECT_EQ(recorder.count(csConnectionLost), 0);
}

TEST_F(MQTTClientTlsTest, AFailedHandshakeEndsTheAttemptWithItsReason)
{
    ASSERT_TRUE(Certificates->isValid()) << Certificates->errorText().toStdString();
    struct TCase
    {
        const char *Name;
        TMosquittoTls Listener;
        QString CaFile;
        // A part of the log text that must appear, not the whole line.
        QString Reason;
    };
    const std::vector<TCase> cases = {
        {"wrong host name", {Certificates->wrongHostCertFile(), Certificates->wrongHostKeyFile()},
            Certificates->caFile(), "certificate verify failed (IP address mismatch)"},
        {"unknown authority", {Certificates->certFile(), Certificates->keyFile()}, QString(),
            "certificate verify failed (unable to get local issuer certificate)"},
        {"another authority", {Certificates->certFile(), Certificates->keyFile()},
            Certificates->otherCaFile(),
            "certificate verify failed (unable to get local issuer certificate)"},
        {"plain listener", {}, Certificates->caFile(), "TLS handshake with 127.0.0.1:"},
        {"unreadable authority file", {Certificates->certFile(), Certificates->keyFile()},
            "/nonexistent/ca.pem",
            "cannot read the certificate authority file /nonexistent/ca.pem"},
    };
    for (const TCase &c : cases) {
        // The collector outlives a round. Without this, the second case's text would satisfy the
        // third, which expects the same reason.
        Lines.Clear();
        TMosquittoBroker broker({}, true, {}, c.Listener);
        ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
        TTMSMQTTClient client;
        TMqttEventRecorder recorder {client};
        Prepare(client, broker, c.CaFile);
        client.Connect();
        ASSERT_TRUE(recorder.waitForStatus(csNotConnected, 20000)) << c.Name;
        EXPECT_FALSE(client.IsConnected()) << c.Name;
        // The client must not report itself connected even briefly, before the handshake fails.
        EXPECT_EQ(recorder.count(csConnected), 0) << c.Name;
        const QString text = Lines.Text();
        EXPECT_TRUE(text.contains("MQTT connect failed: TLS handshake with 127.0.0.1:"))
            << c.Name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(c.Reason)) << c.Name << ": " << text.toStdString();
    }
}

TEST_F(MQTTClientTlsTest, ABrokerThatGoesWhileTheClientWritesIsALostConnection)
{
    ASSERT_TRUE(Certificates->isValid()) << Certificates->errorText().toStdString();
    TMosquittoBroker broker({}, true, {}, {Certificates->certFile(), Certificates->keyFile()});
    ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
    TTMSMQTTClient client;
    MqttEventRecorder recorder {client};
    Prepare(client, broker, Certificates->caFile());
    client.Connect();
    ASSERT_TRUE(recorder.waitForStatus(csConnected, 20000)) << Lines.Text().toStdString();
    broker.kill();
    // Writing into the closed connection must not raise SIGPIPE (which would end this process).
    const QByteArray payload(64 * 1024, 'x');
    // The condition does the writing itself: every time it is evaluated it publishes another 64
    // KiB, until the loss is reported or 20 seconds are over.
    ASSERT_TRUE(recorder.waitFor(
        [&] {
            // The reader may find the connection broken between the check and the publish:
            // the publish is then refused with EMQTTError, as documented.
            try {
                if (client.IsConnected())
                    client.Publish(QStringLiteral("station/a"), payload);
            } catch (const EMQTTError &) { }
            // Only the recorded event ends the wait; a refused publish or a false IsConnected() is
            // not enough.
            return recorder.count(csConnectionLost) > 0;
        },
        20000))
        << recorder.events.join('\n').toStdString();
}
