#pragma once

#include <sys/types.h>

namespace testsupport
{
// Notes a server or display a test started in this checkout's record of
// started processes (TUNELARK_STARTED_RECORD, as tools/headless.sh keeps it),
// so that the test command tidies up after it if it is ever left behind and
// touches nothing it did not start.
void recordStartedProcess (const char* kind, pid_t pid);
} // namespace testsupport
