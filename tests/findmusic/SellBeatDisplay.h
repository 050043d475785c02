#pragma once

#include "support/TestSupport.h"

namespace selltest
{
// One private display for every window of these tests in a process: JUCE
// keeps its connection to the first display it used until the process ends.
inline const testsupport::ScopedDisplay& display()
{
    static testsupport::ScopedDisplay shared;
    return shared;
}
} // namespace selltest
