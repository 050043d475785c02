#include "platform/NextTurn.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tunelark
{
namespace
{
    // The calls waiting for a turn, behind a descriptor of their own in the
    // framework's run loop. That loop polls every descriptor at once and then
    // serves each that is ready, the window system's among them, so between
    // two turns of these the window's events always get theirs.
    struct Turns
    {
        std::mutex lock;
        std::deque<std::function<void()>> waiting;
        int fd = -1;
        bool listening = false; // the descriptor is in the run loop
        bool closed = false;    // the framework has shut down: nothing would run them
    };

    // Kept for the whole process, so a thread may still post while the
    // program ends.
    Turns& turns()
    {
        static auto* t = new Turns();
        return *t;
    }

    // The run loop serves the descriptors that are ready in the order of
    // their numbers, so one numbered above the window system's connection
    // (opened early, like the framework's own) has its call wait in each
    // turn until what the window was sent meanwhile has been handled.
    int numberedAfterTheOthers (int fd)
    {
        if (fd < 0)
            return fd;
        const auto moved = ::fcntl (fd, F_DUPFD_CLOEXEC, 512);
        if (moved < 0)
            return fd;
        ::close (fd);
        return moved;
    }

    // One call a turn: several waiting at once (a slice of an import, a copy
    // for the saving thread, a repaint) would otherwise add up to one long
    // turn again.
    void runNext (int fd)
    {
        eventfd_t posted = 0;
        ::eventfd_read (fd, &posted);
        auto& t = turns();
        std::function<void()> call;
        {
            const std::lock_guard<std::mutex> guard (t.lock);
            if (t.waiting.empty())
                return;
            call = std::move (t.waiting.front());
            t.waiting.pop_front();
            if (!t.waiting.empty())
                ::eventfd_write (fd, 1); // the next turn is theirs
        }
        if (call)
            call();
    }

    // Deleted with the framework's other shut-down objects, before its run
    // loop goes: the descriptor leaves the loop and what still waits is freed.
    struct ShutDownHook : juce::DeletedAtShutdown
    {
        ~ShutDownHook() override
        {
            auto& t = turns();
            std::deque<std::function<void()>> dropped;
            {
                const std::lock_guard<std::mutex> guard (t.lock);
                if (t.listening)
                    juce::LinuxEventLoop::unregisterFdCallback (t.fd);
                t.listening = false;
                t.closed = true;
                dropped.swap (t.waiting);
            }
        }
    };
} // namespace

bool callNextTurn (std::function<void()> fn)
{
    auto& t = turns();
    std::unique_lock<std::mutex> guard (t.lock);
    if (t.closed)
        return false;
    if (!t.listening)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return false;
        if (t.fd < 0)
            t.fd = numberedAfterTheOthers (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (t.fd < 0)
            return false;
        juce::LinuxEventLoop::registerFdCallback (t.fd, runNext);
        t.listening = true;
        new ShutDownHook();
    }
    t.waiting.push_back (std::move (fn));
    const auto fd = t.fd;
    guard.unlock();
    ::eventfd_write (fd, 1);
    return true;
}
} // namespace tunelark
