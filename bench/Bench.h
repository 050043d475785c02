#pragma once

// A small harness for the benchmarks: wall and CPU time of a piece of work,
// repeated, and a line of output per figure.

#include <juce_core/juce_core.h>

#include "platform/ChildProgram.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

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
        tunelark::ChildProgram process;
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

// Python's best load and dump times of a JSON file over `rounds` runs, in ms,
// timed inside Python so its start-up is left out; negative when Python isn't there.
inline std::pair<double, double> pythonJson (const juce::File& file, int rounds)
{
    const auto script = juce::String ("import json, sys, time\n"
                                      "path = sys.argv[1]\n"
                                      "load = dump = 1e30\n"
                                      "for _ in range(int(sys.argv[2])):\n"
                                      "    t = time.perf_counter()\n"
                                      "    with open(path, encoding='utf-8') as f:\n"
                                      "        d = json.load(f)\n"
                                      "    load = min(load, time.perf_counter() - t)\n"
                                      "    t = time.perf_counter()\n"
                                      "    s = json.dumps(d, indent=2)\n"
                                      "    dump = min(dump, time.perf_counter() - t)\n"
                                      "print(load * 1000, dump * 1000)\n");
    tunelark::ChildProgram python;
    if (!python.start (juce::StringArray{ "python3", "-c", script, file.getFullPathName(), juce::String (rounds) }))
        return { -1, -1 };
    const auto output = juce::StringArray::fromTokens (python.readAllProcessOutput().trim(), " ", "");
    python.waitForProcessToFinish (60000);
    if (output.size() != 2)
        return { -1, -1 };
    return { output[0].getDoubleValue(), output[1].getDoubleValue() };
}

} // namespace bench
