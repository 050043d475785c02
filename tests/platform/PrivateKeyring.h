#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace testsupport
{
// A session bus and an unlocked keyring of this test process's own, so
// keyring tests never touch the user's secrets. The process's D-Bus library
// keeps its first session-bus connection for good, so there is one keyring
// per process: started by the first call, stopped when the process exits.
// Returns false (with the reason) when it can't be started here.
bool startPrivateKeyring (juce::String& whyNot);

// Called by the test program before any test runs: points the session bus
// address at this process's private bus, which comes up with its keyring at
// the first keyring call of any test. Programs the tests start inherit the
// address, so neither the tests nor they can reach the desktop's keyring.
void reservePrivateKeyring();

// A Secret Service that takes its name on a bus of its own and never answers,
// like a keyring stuck behind a prompt. Its bus gives up on a call after
// replyTimeoutMs, so a caller that waits for it fails then. The session bus
// address points at that bus for the scope.
class SilentSecretService
{
public:
    explicit SilentSecretService (int replyTimeoutMs);
    ~SilentSecretService();
    bool isRunning() const { return error.isEmpty(); }
    juce::String error;

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};
} // namespace testsupport
