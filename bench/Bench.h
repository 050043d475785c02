#pragma once

// A small harness for the benchmarks: wall and CPU time of a piece of work,
// repeated, and a line of output per figure.

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

namespace bench
{
struct Timing
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

inline double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// Runs the work `repeats` times and gives the best (least) time of one run.
inline Timing measure (int repeats, const std::function<void()>& work)
{
    Timing best { 1e30, 1e30 };
    for (int i = 0; i < repeats; ++i)
    {
        const auto wall0 = std::chrono::steady_clock::now();
        const auto cpu0 = processCpuSeconds();
        work();
        const auto cpu = processCpuSeconds() - cpu0;
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count();
        best.wallSeconds = std::min (best.wallSeconds, wall);
        best.cpuSeconds = std::min (best.cpuSeconds, cpu);
    }
    return best;
}

// Wall time of an external program (a peer measured in the same run), best of `repeats`.
inline double measureProgram (int repeats, const juce::StringArray& command)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i)
    {
        juce::ChildProcess process;
        const auto start = std::chrono::steady_clock::now();
        if (! process.start (command, 0))
            return -1;
        process.waitForProcessToFinish (-1);
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

inline void report (const char* name, double value, const char* unit)
{
    std::printf ("%-48s %12.3f %s\n", name, value, unit);
    std::fflush (stdout);
}
} // namespace bench
