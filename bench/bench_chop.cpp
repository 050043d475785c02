// Chopping by hits on a 10-minute and a two-hour file (44.1 kHz, 16-bit
// stereo WAV, clicks at 120 BPM over a noise floor): the time and the memory
// of the hits search from a bar in the middle of the track (its 64-beat
// window decoded, resampled to 22050 Hz and searched), the same search over
// the whole file decoded as one signal (what decoding the track whole costs),
// and `aubioonset` (Debian's aubio-tools) over the whole file in the same
// run, with its peak memory; last the window search on an MP3 of the same
// track, where the reader has to seek to the middle.

#include "Bench.h"
#include "ClickTracks.h"

#include "library/AnalysisSignal.h"
#include "sampler/pads/PadsChop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

extern char** environ;

namespace
{
namespace chop = tunelark::sampler::chop;

constexpr double rate = 44100;
constexpr double bpm = 120;

// Kilobytes of one line of /proc/self/status ("VmRSS", "VmHWM").
double statusKb (const char* key)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (key, 0) == 0)
            return std::stod (line.substr (line.find (':') + 1));
    return -1;
}

// The peak memory a piece of work adds to the process, in MB: the peak is
// set back to the present size first.
double addedPeakMb (const std::function<void()>& work)
{
    malloc_trim (0);
    std::ofstream ("/proc/self/clear_refs") << "5";
    const auto before = statusKb ("VmRSS");
    work();
    return (statusKb ("VmHWM") - before) / 1024.0;
}

// Writes the click track a second at a time, so the fixture never sits in memory.
bool writeClicks (const juce::File& file, double seconds)
{
    auto writer = bench::openWavWriter (file, rate);
    if (writer == nullptr)
        return false;
    juce::Random random (7);
    const int block = (int) rate;
    juce::AudioBuffer<float> audio (2, block);
    const auto beat = 60.0 / bpm;
    const auto burst = (int) (0.005 * rate);
    for (juce::int64 at = 0; at < (juce::int64) (seconds * rate); at += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto x = 0.01f * (random.nextFloat() * 2 - 1);
            audio.setSample (0, i, x);
            audio.setSample (1, i, x);
        }
        // Every beat, a short burst (louder on the bar).
        for (auto k = (juce::int64) std::ceil ((double) at / rate / beat); k * beat * rate < (double) (at + block); ++k)
        {
            const auto start = (int) (std::llround (k * beat * rate) - at);
            for (int i = std::max (start, 0); i < std::min (start + burst, block); ++i)
            {
                const auto x = (k % 4 == 0 ? 0.8f : 0.5f) * (random.nextFloat() * 2 - 1);
                audio.setSample (0, i, x);
                audio.setSample (1, i, x);
            }
        }
        if (!writer->writeFromAudioSampleBuffer (audio, 0, block))
            return false;
    }
    return true;
}

struct Child
{
    double wallSeconds = -1;
    double peakMb = -1;
};

// Runs a program with its output thrown away: its wall time and its own peak memory.
Child runChild (const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int failed = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (failed != 0)
        return {};
    int status = 0;
    rusage usage{};
    if (wait4 (pid, &status, 0, &usage) != pid || !WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return {};
    return { std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), (double) usage.ru_maxrss / 1024.0 };
}
} // namespace

int main()
{
    // A fixed threshold keeps every large block mapped afresh and returned
    // when freed, so the peak memory of each piece of work is its own.
    mallopt (M_MMAP_THRESHOLD, 64 * 1024);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-chop");
    folder.deleteRecursively();
    folder.createDirectory();

    for (const double minutes : { 10.0, 120.0 })
    {
        const auto seconds = minutes * 60.0;
        const auto file = folder.getChildFile (juce::String ((int) minutes) + " min.wav");
        if (!writeClicks (file, seconds))
        {
            std::printf ("couldn't write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("%d-minute file (%.0f MB)\n", (int) minutes, (double) file.getSize() / 1.0e6);

        // From the bar nearest the middle, as "From bar" would start it.
        const auto start = std::round (seconds / 2.0 / 2.0) * 2.0;
        const auto window = chop::hitsWindowSeconds (bpm);
        size_t found = 0;
        bench::Timing ours;
        const auto oursMb = addedPeakMb (
            [&]
            {
                ours = bench::measure (3,
                                       [&]
                                       {
                                           const auto mono = chop::decodeMonoWindow (file, start, start + window);
                                           found = mono.has_value() ? chop::hitSlices (*mono, start, window, seconds, 16).size() : 0;
                                       });
            });
        std::printf ("  hits in the 64-beat window: %zu slices\n", found);
        bench::report ("  window: wall", ours.wallSeconds * 1000.0, "ms");
        bench::report ("  window: cpu", ours.cpuSeconds * 1000.0, "ms");
        bench::report ("  window: added peak memory", oursMb, "MB");

        bench::Timing whole;
        const auto wholeMb = addedPeakMb (
            [&]
            {
                whole = bench::measure (1,
                                        [&]
                                        {
                                            auto mono = tunelark::decodeMono (file, chop::hitsRate);
                                            if (mono.has_value())
                                            {
                                                const auto total = (std::int64_t) mono->samples.size();
                                                chop::MonoWindow all{ std::move (mono->samples), 0, total };
                                                found = chop::hitSlices (all, start, window, seconds, 16).size();
                                            }
                                        });
            });
        bench::report ("  whole file decoded: wall", whole.wallSeconds * 1000.0, "ms");
        bench::report ("  whole file decoded: added peak memory", wholeMb, "MB");

        const auto aubio = runChild ({ "aubioonset", "-i", file.getFullPathName().toStdString() });
        if (aubio.wallSeconds < 0)
            std::printf ("  aubioonset didn't run (tools/setup installs aubio-tools)\n");
        else
        {
            bench::report ("  aubioonset (whole file): wall", aubio.wallSeconds * 1000.0, "ms");
            bench::report ("  aubioonset (whole file): peak memory", aubio.peakMb, "MB");
            bench::report ("  time ratio window / aubioonset", ours.wallSeconds / aubio.wallSeconds, "x");
        }

        // The same track as a 192 kbit/s MP3, the usual form of a long mix:
        // the window lies in the middle, so the reader has to seek there.
        const auto mp3 = file.withFileExtension ("mp3");
        if (runChild ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file.getFullPathName().toStdString(), "-c:a", "libmp3lame",
                        "-b:a", "192k", mp3.getFullPathName().toStdString() })
                .wallSeconds < 0)
            std::printf ("  ffmpeg didn't make the MP3\n");
        else
        {
            bench::Timing fromMp3;
            const auto mp3Mb = addedPeakMb (
                [&]
                {
                    fromMp3 = bench::measure (3,
                                              [&]
                                              {
                                                  const auto mono = chop::decodeMonoWindow (mp3, start, start + window);
                                                  found = mono.has_value() ? chop::hitSlices (*mono, start, window, seconds, 16).size() : 0;
                                              });
                });
            std::printf ("  MP3: hits in the 64-beat window: %zu slices\n", found);
            bench::report ("  MP3 window: wall", fromMp3.wallSeconds * 1000.0, "ms");
            bench::report ("  MP3 window: added peak memory", mp3Mb, "MB");
        }
        mp3.deleteFile();
        file.deleteFile();
    }
    folder.deleteRecursively();
    return 0;
}
