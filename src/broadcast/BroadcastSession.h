#pragma once

#include <juce_core/juce_core.h>

namespace broadcast
{
// One live broadcast from start to end. For now only its status, which
// whoever runs the session publishes and everyone else copies out.
class BroadcastSession
{
public:
    struct Status
    {
        int state = 0;      // 0 not started, 1 connecting, 2 live, 3 reconnecting, 4 ended, 5 failed
        int endReason = 0;  // 0 running, 1 ended on request, 3 ended by an error
        double elapsed = 0; // seconds since the session started
        int reconnects = 0;
        int health = 0; // 0 good, 1 fair, 2 poor
        juce::String message;
        juce::String errorCode;
    };

    BroadcastSession() = default;

    // A copy of the latest status; any thread.
    Status status() const
    {
        const juce::ScopedLock held (lock);
        return current;
    }

    void publish (const Status& status)
    {
        const juce::ScopedLock held (lock);
        current = status;
    }

private:
    juce::CriticalSection lock;
    Status current;

    JUCE_DECLARE_NON_COPYABLE (BroadcastSession)
};

// True while the session is connecting, live or reconnecting.
inline bool isLive (const BroadcastSession* session)
{
    if (session == nullptr)
        return false;
    const auto state = session->status().state;
    return state >= 1 && state <= 3;
}
} // namespace broadcast
