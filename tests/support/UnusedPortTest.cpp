#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

// Servers the tests start pick their port here: a port the kernel could hand
// to a connection or to another program's bind in the meantime would put the
// test's client on someone else's server.
TEST (UnusedPort, IsBelowTheKernelsOwnRangeFreeAndNeverGivenTwice)
{
    int ephemeralLow = 0, ephemeralHigh = 0;
    auto* range = std::fopen ("/proc/sys/net/ipv4/ip_local_port_range", "r");
    ASSERT_NE (range, nullptr);
    ASSERT_EQ (std::fscanf (range, "%d %d", &ephemeralLow, &ephemeralHigh), 2);
    std::fclose (range);

    std::set<int> mine;
    for (int i = 0; i < 20; ++i)
    {
        const int port = testsupport::unusedPort();
        ASSERT_GT (port, 0);
        EXPECT_LT (port, ephemeralLow);
        EXPECT_TRUE (mine.insert (port).second) << port << " given twice";
        juce::StreamingSocket server;
        EXPECT_TRUE (server.createListener (port, "127.0.0.1")) << port;
    }

    // Another test program running beside this one never gets one of these.
    int pipeFds[2];
    ASSERT_EQ (pipe (pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        close (pipeFds[0]);
        for (int i = 0; i < 200; ++i)
        {
            const int port = testsupport::unusedPort();
            if (write (pipeFds[1], &port, sizeof port) != (ssize_t) sizeof port)
                break;
        }
        _exit (0);
    }
    close (pipeFds[1]);
    int port = 0, read = 0;
    while (::read (pipeFds[0], &port, sizeof port) == (ssize_t) sizeof port)
    {
        ++read;
        EXPECT_EQ (mine.count (port), 0u) << port << " given to both programs";
    }
    close (pipeFds[0]);
    int status = 0;
    waitpid (child, &status, 0);
    EXPECT_EQ (read, 200);
}
