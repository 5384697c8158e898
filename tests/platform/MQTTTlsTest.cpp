// TLS on a socket whose peer has gone: the handshake fails with an error instead of the
// SIGPIPE of the write ending the process.
#include "mqtt/MQTTTls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(MQTTTls, AHandshakeWithAClosedPeerFailsWithoutSigPipe)
{
    int fds[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    close(fds[1]);
    // SIGPIPE keeps its default action (ending the process) for this test.
    struct sigaction previous
    { };
    struct sigaction fallback
    { };
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fallback, &previous);
    EXPECT_THROW(TMQTTTlsSession::Handshake(fds[0], "127.0.0.1", 8883, {}, 2000), EIdSocketError);
    sigaction(SIGPIPE, &previous, nullptr);
    close(fds[0]);
}

} // namespace
