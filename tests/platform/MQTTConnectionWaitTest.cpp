// The reader's wait for bytes on an MQTT connection: bytes already received count as arrived
// without the socket, a closed peer counts so that the read finds out, the wake-up descriptor
// ends the wait, after a fault nothing is reported as readable any more, and the socket of a
// new connection is waited on even when it has the number of the one before.
#include "mqtt/MQTTConnection.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

// A connection over one end of a socket pair; the test holds the other end.
struct TPairConnection
{
    TPairConnection()
    {
        Connect();
        Connection.SetReadTimeout(10000);
    }
    ~TPairConnection()
    {
        if (Peer >= 0)
            ::close(Peer);
    }
    void Connect()
    {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
        if (Peer >= 0)
            ::close(Peer);
        Peer = ends[1];
        Connection.Attach(ends[0], 0);
    }
    void Send(const char *ABytes) { ASSERT_GT(::send(Peer, ABytes, strlen(ABytes), 0), 0); }

    TTMSMQTTConnection Connection;
    int Peer = -1;
    TMQTTReadWaiter Waiter;
};

struct TWaitCase
{
    const char *Name;
    std::function<void(TPairConnection &)> Prepare;
    TTMSMQTTConnection::TReadWait Expected;
};

void PrintTo(const TWaitCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

class MQTTConnectionWaitTest : public ::testing::TestWithParam<TWaitCase>
{ };

} // namespace

TEST_P(MQTTConnectionWaitTest, TheWaitEndsWithWhatIsThereToRead)
{
    TPairConnection pair;
    GetParam().Prepare(pair);
    // Waits that should end at once get a minute, so a wrong wait fails rather than passes.
    const int64_t timeoutUs
        = GetParam().Expected == TTMSMQTTConnection::rwNone ? 1000 : 60 * 1000000;
    EXPECT_EQ(pair.Connection.WaitReadable(timeoutUs, pair.Waiter), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MQTTConnectionWaitTest,
    ::testing::Values(
        TWaitCase {"NothingCame", [](TPairConnection &) {}, TTMSMQTTConnection::rwNone},
        TWaitCase {"BytesOnTheSocket", [](TPairConnection &APair) { APair.Send("ab"); },
            TTMSMQTTConnection::rwData},
        TWaitCase {"BytesReceivedButNotYetTaken",
            [](TPairConnection &APair) {
                APair.Send("ab");
                uint8_t byte = 0;
                ASSERT_TRUE(APair.Connection.ReadByte(byte));
            },
            TTMSMQTTConnection::rwData},
        TWaitCase {"PeerClosed",
            [](TPairConnection &APair) {
                ::close(APair.Peer);
                APair.Peer = -1;
            },
            TTMSMQTTConnection::rwData},
        TWaitCase {"WokenUp", [](TPairConnection &APair) { APair.Waiter.Wake(); },
            TTMSMQTTConnection::rwWoken},
        TWaitCase {"BytesOnTheSocketOfANewConnection",
            [](TPairConnection &APair) {
                EXPECT_EQ(
                    APair.Connection.WaitReadable(0, APair.Waiter), TTMSMQTTConnection::rwNone);
                // The old socket goes first, so the new one may well get its number.
                APair.Connection.SetClosing();
                APair.Connection.Close();
                APair.Connect();
                APair.Send("ab");
            },
            TTMSMQTTConnection::rwData},
        TWaitCase {"BrokenWithBytesLeft",
            [](TPairConnection &APair) {
                APair.Send("ab");
                uint8_t byte = 0;
                ASSERT_TRUE(APair.Connection.ReadByte(byte));
                APair.Send("cd");
                APair.Connection.Break(QStringLiteral("test fault"));
            },
            TTMSMQTTConnection::rwNone},
        TWaitCase {"ClosedByTheClient",
            [](TPairConnection &APair) {
                APair.Send("ab");
                APair.Connection.SetClosing();
                APair.Connection.Close();
            },
            TTMSMQTTConnection::rwNone}),
    [](const ::testing::TestParamInfo<TWaitCase> &AInfo) { return std::string(AInfo.param.Name); });
