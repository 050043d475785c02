#pragma once

// Catches heap use and lock waits on a thread while it plays the audio
// thread. The test program replaces the allocator's entry points (or, under
// the sanitizers, installs their allocation hooks) and wraps the pthread lock
// calls; each counts what happens on a marked thread.

namespace rtguard
{
// Marks the calling thread as the audio thread for the scope.
class AudioThreadScope
{
public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope (const AudioThreadScope&) = delete;
    AudioThreadScope& operator= (const AudioThreadScope&) = delete;
};

struct Counts
{
    int allocations = 0; // malloc, calloc, realloc, aligned allocations (operator new included)
    int frees = 0;
    int locks = 0; // mutex, rwlock and condition-variable waits
};

Counts counts();

// Whether lock waits are counted: not under ThreadSanitizer, which owns the
// lock entry points.
constexpr bool countsLocks()
{
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}
void reset();

// Where the last one came from, as "function+offset (library)", for a failure message.
const char* lastCaller();
} // namespace rtguard
