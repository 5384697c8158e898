// A fixture for one MQTT comm thread over one end of a local socket pair: the test holds the
// other end (`peer`). The thread is made per test with the mode it needs and goes before the
// peer end is closed.
#pragma once

#include "TMS.MQTT.ClientEx.Threading.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

class CommThreadPairFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
        peer = ends[1];
        connection.Attach(ends[0], 0);
    }
    void TearDown() override
    {
        thread.reset();
        ::close(peer);
    }

    void makeThread(TMQTTCommThreadModes AMode)
    {
        thread
            = std::make_unique<TTMSMQTTCommThreadEx>(&connection, false, nullptr, AMode, &session);
    }

    int peer = -1;
    TTMSMQTTConnection connection;
    TTMSMQTTSession session;
    std::unique_ptr<TTMSMQTTCommThreadEx> thread;
};
