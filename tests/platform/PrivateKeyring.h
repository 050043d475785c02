#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
// A session bus and an unlocked keyring of this test process's own, so
// keyring tests never touch the user's secrets. The process's D-Bus library
// keeps its first session-bus connection for good, so there is one keyring
// per process: started by the first call, stopped when the process exits.
// Returns false (with the reason) when it can't be started here.
bool startPrivateKeyring (juce::String& whyNot);
} // namespace testsupport
