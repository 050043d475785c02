#pragma once

namespace testsupport
{
// For a test that takes the network away under what it tests: runs it in a
// new run of the test program inside a network of its own, whose loopback is
// the test's to switch off, and reports its result here; returns true and the
// caller returns. Skips when the machine can't give a process a network of
// its own. False inside that network: the caller goes on.
bool ranInANetworkOfItsOwn();
} // namespace testsupport
