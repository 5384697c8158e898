// The reader's wait for bytes on an MQTT connection: bytes already received count as arrived
// without the socket, a closed peer counts so that the read finds out, the wake-up descriptor
// ends the wait, and after a fault nothing is reported as readable any more.
#include "mqtt/MQTTConnection.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

// A connection over one end of a socket pair; the test holds the other end.
struct TPairConnection
{
    TPairConnection()
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
        Peer = ends[1];
        Connection.Attach(ends[0], 0);
        Connection.SetReadTimeout(10000);
    }
    ~TPairConnection()
    {
        if (Peer >= 0)
            ::close(Peer);
        ::close(Wake);
    }
    void Send(const char *ABytes) { ASSERT_GT(::send(Peer, ABytes, strlen(ABytes), 0), 0); }

    TTMSMQTTConnection Connection;
    int Peer = -1;
    int Wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
    EXPECT_EQ(pair.Connection.WaitReadable(timeoutUs, pair.Wake), GetParam().Expected);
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
        TWaitCase {"WokenUp", [](TPairConnection &APair) { eventfd_write(APair.Wake, 1); },
            TTMSMQTTConnection::rwWoken},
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
