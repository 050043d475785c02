/*
 * Gives tests a C++ face on the counters that the C hooks keep. A scope object switches counting
 * on for its own thread, while the totals and the last address are shared by the whole process. So
 * a test resets, runs its code inside a scope and then reads the counts.
 */
#include "support/RealtimeGuard.h"

#include <cstdio>
#include <dlfcn.h>

// The counting itself lives in RealtimeGuardHooks.c.
extern "C"
{
    void rtguard_set_audio_thread (int on);
    void rtguard_counts (int* allocations, int* frees, int* locks);
    void rtguard_reset_counts (void);
    void* rtguard_last_address (void);
}

namespace rtguard
{
AudioThreadScope::AudioThreadScope()
{
    rtguard_set_audio_thread (1);
}
AudioThreadScope::~AudioThreadScope()
{
    // The mark is a plain on or off: the end of an inner scope also ends the marking for an outer
    // one.
    rtguard_set_audio_thread (0);
}

Counts counts()
{
    Counts c;
    rtguard_counts (&c.allocations, &c.frees, &c.locks);
    return c;
}

void reset()
{
    rtguard_reset_counts();
}

const char* lastCaller()
{
    // Shared by all calls: the next one overwrites the text an earlier one returned.
    static char text[512];
    void* address = rtguard_last_address();
    if (address == nullptr)
        return "nowhere";
    Dl_info info{};
    if (dladdr (address, &info) != 0 && info.dli_sname != nullptr)
        std::snprintf (text, sizeof (text), "%s+%td (%s)", info.dli_sname, (char*) address - (char*) info.dli_saddr,
                       info.dli_fname != nullptr ? info.dli_fname : "?");
    else if (info.dli_fbase != nullptr)
        std::snprintf (text, sizeof (text), "offset %#tx in %s (addr2line -f -C -e it)", (char*) address - (char*) info.dli_fbase,
                       info.dli_fname != nullptr ? info.dli_fname : "?");
    else
        std::snprintf (text, sizeof (text), "%p", address);
    return text;
}
} // namespace rtguard
