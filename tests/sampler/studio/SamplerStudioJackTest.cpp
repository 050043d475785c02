// The sampler studio in the program's state on a real device: a JACK server of
// the test's own on the dummy driver, so the engine's callback runs by itself.

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "sampler/documents/GrooveDocument.h"
#include "sampler/documents/SamplerDocument.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;

namespace
{
// A missing file, a damaged document and an absent key all give -1, which none of the expected
// tempos and bar counts equals.
double numberIn (const juce::File& file, const char* key)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData (block))
        return -1;
    juce::var parsed;
    if (!parseDocument (block.toString().toStdString(), parsed))
        return -1;
    return readNumber (parsed, key, -1);
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    // Sorting without regard to case puts "kit.json" before "Sessions", the order the expected
    // lists use. Folders are listed too, so a leftover of either sort is seen.
    names.sort (true);
    return names;
}
} // namespace

TEST (StudioOnJack, RunsWithBothEnginesAndTapsAndSavesEverythingOnTheWayOut)
{
    if (!testsupport::haveProgram ("jackd"))
        GTEST_SKIP() << "needs jackd (tools/setup installs it)";
    testsupport::ScopedDataFolder data;
    testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();
    // Written before the program's state is made, because the JACK device has to be open as soon
    // as it is.
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));
    juce::StringArray messages;
    // The hook holds a reference to the local list, so it is cleared below before the list goes
    // out of scope.
    SamplerStudio::showMessage = [&messages] (const juce::String& m) { messages.add (m); };

    auto state = std::make_unique<AppState>();
    auto& engine = state->engine;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getTypeName(), "JACK");

    auto& studio = state->samplerStudio();
    // The studio is made on first use and has to have added its engines and taps by the time it is
    // returned.
    EXPECT_TRUE (engine.addedSources.contains (&studio.padEngine));
    EXPECT_TRUE (engine.addedSources.contains (&studio.grooveEngine));
    EXPECT_NE (engine.liveTaps[2].load(), nullptr);
    EXPECT_NE (engine.liveMicTaps[1].load(), nullptr);
    EXPECT_NE (engine.liveInputTap.load(), nullptr);
    EXPECT_EQ (studio.padEngine.deviceRate.load(), 44100.0);
    EXPECT_EQ (studio.grooveEngine.sampleRate.load(), 44100.0);

    // The taps feed the studio's captures as the device runs.
    const auto start = engine.sampleCounter.load() + 2048;
    // The start lies 2048 samples ahead, about 46 ms at 44.1 kHz, which leaves time to arm both
    // captures before the device's callback reaches it.
    ASSERT_TRUE (studio.captureA.arm (start, 4096));
    ASSERT_TRUE (studio.captureB.arm (start, 4096));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return studio.captureA.isDone() && studio.captureB.isDone(); }, 10000));

    // Unsaved edits are written on the way out, through whole files only.
    studio.kit.bpm = 93;
    studio.groove.bars = 8;
    studio.dirty = true;
    // Destroying the state is what saves. The engine, device and studio references are dead from
    // here on, so the checks below read the files.
    state.reset();
    SamplerStudio::showMessage = {};

    const auto root = data.folder();
    EXPECT_EQ (numberIn (root.getChildFile ("Sampler/kit.json"), "bpm"), 93.0);
    EXPECT_EQ (numberIn (root.getChildFile ("Sampler/Sessions/My kit.json"), "bpm"), 93.0);
    EXPECT_EQ (numberIn (root.getChildFile ("Groove/groove.json"), "bars"), 8.0);
    // Exact listings show that no temporary file was left behind.
    EXPECT_EQ (namesIn (root.getChildFile ("Sampler")).joinIntoString ("|"), "kit.json|Sessions");
    EXPECT_EQ (namesIn (root.getChildFile ("Sampler/Sessions")).joinIntoString ("|"), "My kit.json");
    EXPECT_EQ (namesIn (root.getChildFile ("Groove")).joinIntoString ("|"), "groove.json");
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
}
