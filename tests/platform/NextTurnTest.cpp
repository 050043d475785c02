// Work cut into slices, each posting the next for a later turn, lets the
// window's events in between: a descriptor of the test's own stands for the
// window system's connection in the same run loop. (Slices posted with the
// framework's own callAsync hold it out until the last of them.)

#include "platform/NextTurn.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

using testsupport::pumpUntil;

namespace
{
// A descriptor in the message thread's run loop, as the window system's is;
// counts the times the loop served it.
struct StandInForTheWindow
{
    StandInForTheWindow()
    {
        juce::LinuxEventLoop::registerFdCallback (fd,
                                                  [this] (int)
                                                  {
                                                      eventfd_t n = 0;
                                                      ::eventfd_read (fd, &n);
                                                      ++served;
                                                  });
    }
    ~StandInForTheWindow()
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }
    void sendEvent() { ::eventfd_write (fd, 1); }

    int fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    int served = 0;
};

// A slice of work that takes a few milliseconds and posts the next until
// `slices` have run; what the window was served before each is noted.
struct SlicedWork
{
    SlicedWork (StandInForTheWindow& w, std::function<void (std::function<void()>)> p, int n) : window (w), post (std::move (p)), slices (n)
    {
    }

    void start()
    {
        post ([this] { slice(); });
    }

    void slice()
    {
        servedBefore.push_back (window.served);
        window.sendEvent(); // the window has something waiting again
        const auto until = juce::Time::getMillisecondCounterHiRes() + 2.0;
        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
        }
        if ((int) servedBefore.size() < slices)
            post ([this] { slice(); });
    }

    StandInForTheWindow& window;
    std::function<void (std::function<void()>)> post;
    int slices;
    std::vector<int> servedBefore;
};
} // namespace

TEST (NextTurn, SlicesLetTheWindowsEventsInBetween)
{
    StandInForTheWindow window;
    SlicedWork work (
        window, [] (std::function<void()> fn) { EXPECT_TRUE (tunelark::callNextTurn (std::move (fn))); }, 20);
    work.start();
    ASSERT_TRUE (pumpUntil ([&] { return (int) work.servedBefore.size() == work.slices; }, 10000));
    for (size_t i = 1; i < work.servedBefore.size(); ++i)
        EXPECT_GT (work.servedBefore[i], work.servedBefore[i - 1]) << "the window waited through slice " << i;
}

TEST (NextTurn, CallsWaitingTogetherEachGetATurnOfTheirOwn)
{
    // A slice of an import, a copy for the saving thread and a repaint may all
    // be waiting at once.
    StandInForTheWindow window;
    std::vector<int> servedBefore;
    for (int i = 0; i < 10; ++i)
        tunelark::callNextTurn (
            [&]
            {
                servedBefore.push_back (window.served);
                window.sendEvent();
            });
    ASSERT_TRUE (pumpUntil ([&] { return servedBefore.size() == 10; }, 10000));
    for (size_t i = 1; i < servedBefore.size(); ++i)
        EXPECT_GT (servedBefore[i], servedBefore[i - 1]) << "call " << i << " ran in the turn of the one before";
}

TEST (NextTurn, CallsRunOnceEachInTheOrderPostedOnTheMessageThread)
{
    std::vector<int> ran;
    std::atomic<bool> offTheMessageThread{ false };
    for (int i = 0; i < 3; ++i)
        tunelark::callNextTurn ([&ran, i] { ran.push_back (i); });
    std::thread other (
        [&]
        {
            for (int i = 3; i < 6; ++i)
                tunelark::callNextTurn (
                    [&ran, &offTheMessageThread, i]
                    {
                        offTheMessageThread = offTheMessageThread || !juce::MessageManager::getInstance()->isThisTheMessageThread();
                        ran.push_back (i);
                    });
        });
    other.join();
    // One posted from a call runs in a later turn, after those already waiting.
    tunelark::callNextTurn ([&ran] { tunelark::callNextTurn ([&ran] { ran.push_back (7); }); });
    tunelark::callNextTurn ([&ran] { ran.push_back (6); });

    ASSERT_TRUE (pumpUntil ([&] { return ran.size() == 8; }, 5000));
    EXPECT_EQ (ran, (std::vector<int>{ 0, 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_FALSE (offTheMessageThread);
    testsupport::pumpFor (50);
    EXPECT_EQ (ran.size(), 8u) << "none ran twice";
}
