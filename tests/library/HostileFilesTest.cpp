// Files a DJ's folders really hold that no reader should trust: AIFF headers
// whose bit depth makes a frame 0 bytes (the framework's reader divides by
// it), headers that claim far more than the file holds, and named pipes,
// whose open waits for a writer that never comes. Each is refused or read as
// what it holds, by every reader, and its analysis ends as failed.

#include "library/AnalysisSignal.h"
#include "library/FormatManager.h"
#include "library/TagReader.h"
#include "library/TrackAnalysis.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace
{
struct HostileFile
{
    const char* name;
    std::function<juce::MemoryBlock()> bytes; // nothing: a named pipe
    juce::int64 frames;                       // what a reader may claim; -1: no reader
};

const HostileFile hostileFiles[]{
    { "no-bits.aiff", [] { return aiffBytes (1, 1000, 0, -1); }, -1 },
    { "no-bits-with-sound.aiff", [] { return aiffBytes (2, 1000, 0, 64); }, -1 },
    { "seven-bits.aiff", [] { return aiffBytes (1, 1000, 7, -1); }, -1 },
    { "twelve-bits.aiff", [] { return aiffBytes (1, 32, 12, 64); }, -1 },
    // About 433 million frames promised in 57 bytes, with no sound at all.
    { "lying-length.aiff", [] { return aiffBytes (1, 433000000, 16, -1); }, 0 },
    { "lying-length-some-sound.aiff", [] { return aiffBytes (2, 433000000, 16, 64); }, 16 },
    { "named-pipe.wav", nullptr, -1 },
    { "named-pipe.aiff", nullptr, -1 },
};

void PrintTo (const HostileFile& f, std::ostream* out)
{
    *out << f.name;
}

class HostileFiles : public ::testing::TestWithParam<HostileFile>
{
protected:
    void SetUp() override
    {
        const auto& c = GetParam();
        file = temp.file (c.name);
        if (c.bytes == nullptr)
        {
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        }
        else
        {
            const auto bytes = c.bytes();
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        }
    }

    void TearDown() override
    {
        // A reader stuck in a pipe's open is let go, so the test ends.
        if (file.exists() && !file.existsAsFile())
        {
            const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close (fd);
        }
    }

    // Runs `work` on a thread of its own and says whether it ended in time.
    template <typename Work>
    bool endsInTime (Work&& work)
    {
        auto done = std::async (std::launch::async, std::forward<Work> (work));
        const auto ended = done.wait_for (std::chrono::milliseconds (realTime (20000))) == std::future_status::ready;
        if (!ended)
            TearDown();
        return ended;
    }

    TempFolder temp;
    juce::File file;
};

TEST_P (HostileFiles, GetNoReaderOrOneOfWhatTheyHold)
{
    const auto& c = GetParam();
    juce::int64 claimed = -1;
    ASSERT_TRUE (endsInTime (
        [&]
        {
            std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
            if (reader != nullptr)
            {
                claimed = reader->lengthInSamples;
                juce::AudioBuffer<float> block ((int) reader->numChannels, 4096);
                reader->read (&block, 0, block.getNumSamples(), 0, true, true);
            }
        }))
        << "opening it never returned";
    EXPECT_EQ (claimed, c.frames);
}

TEST_P (HostileFiles, AreAnalysedAsWhatTheyHoldWithoutCrashOrWait)
{
    const auto& c = GetParam();
    std::optional<tunelark::AnalysisResult> result;
    ASSERT_TRUE (endsInTime ([&] { result = tunelark::analyseTrack ("hostile", file, temp.file ("wave.bin"), {}); }))
        << "the analysis never returned";
    ASSERT_TRUE (result.has_value());
    // Failed, or the few frames it really holds.
    ASSERT_EQ (result->analysis.has_value(), c.frames > 0);
    if (result->analysis)
    {
        EXPECT_NEAR (result->analysis->duration, (double) c.frames / 44100.0, 1e-9);
    }
}

TEST_P (HostileFiles, HaveTheirTagsReadWithoutWaiting)
{
    ASSERT_TRUE (endsInTime ([&] { tunelark::TagReader::read (file); })) << "reading its tags never returned";
}

INSTANTIATE_TEST_SUITE_P (Library, HostileFiles, ::testing::ValuesIn (hostileFiles),
                          [] (const auto& info)
                          { return juce::String (info.param.name).replaceCharacters ("-.", "__").toStdString(); });
} // namespace
