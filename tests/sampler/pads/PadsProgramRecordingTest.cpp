// Recording on the pads screen of the program itself, on a private display
// with a JACK dummy device: keys played by xdotool while "Rec steps" is on
// and the pattern runs land on its steps, and "Record" puts a WAV of what
// the pads play into the library. What the program did is read back from the
// kit and library files it writes, and from the recording with soxi.

#include "PadsKitMaker.h"
#include "PadsProgramRig.h"

#include "sampler/documents/KitDocument.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;
using tunelark::sampler::Kit;

namespace
{
bool haveTools()
{
    for (const auto* program : { "Xvfb", "jackd", "sox", "soxi", "xdotool", "import" })
        if (!haveProgram (program))
            return false;
    return true;
}

Kit readKitFile (const juce::File& data)
{
    return tunelark::sampler::readKit (juce::JSON::parse (data.getChildFile ("Sampler").getChildFile ("kit.json")));
}

int onSteps (const Kit& kit, int bank, int pad)
{
    const auto& row = kit.banks[(size_t) bank].steps[(size_t) pad];
    return (int) std::count_if (row.begin(), row.end(), [] (std::uint8_t v) { return v != 0; });
}

// Every row but bank A's pad `except` is as it was.
juce::String otherRowsChanged (const Kit& before, const Kit& after, int except)
{
    if (before.banks.size() != after.banks.size())
        return "the number of banks changed";
    juce::String changed;
    for (size_t b = 0; b < before.banks.size(); ++b)
        for (size_t p = 0; p < 16; ++p)
            if ((b != 0 || (int) p != except) &&
                (before.banks[b].steps[p] != after.banks[b].steps[p] || before.banks[b].locks[p] != after.banks[b].locks[p]))
                changed << "bank " << (int) b << " pad " << (int) p + 1 << "; ";
    return changed;
}

juce::String soxi (const juce::String& option, const juce::File& file)
{
    juce::String out;
    return runProgram ({ "soxi", option, file.getFullPathName() }, &out, 20000) ? out.trim() : juce::String();
}

juce::Array<juce::File> recordings (const juce::File& data, const juce::String& pattern)
{
    return data.getChildFile ("Sampler").getChildFile ("Recordings").findChildFiles (juce::File::findFiles, false, pattern);
}

bool libraryHas (const juce::File& data, const juce::File& file)
{
    const auto document = juce::JSON::parse (data.getChildFile ("library.json"));
    if (const auto* tracks = document["tracks"].getArray())
        for (const auto& t : *tracks)
            if (juce::File (t["path"].toString()) == file)
                return true;
    return false;
}

// Waits in short sleeps (the test's own message loop has nothing to do) and
// tells when the condition first held, in ms of the high-resolution clock.
double whenTrue (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (condition())
            return juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep (5);
    }
    return -1;
}
} // namespace

TEST (PadsScreenProgramRecording, KeysLandOnTheRunningPatternsStepsAndRecordAddsAWavToTheLibrary)
{
    if (!haveTools())
        GTEST_SKIP() << "needs Xvfb, jackd, sox, xdotool and import (tools/setup installs them)";
    const ScopedDataFolder data;
    TempFolder music;
    const auto made = padstest::makePadsKit (music.folder());
    ASSERT_TRUE (made.problem.isEmpty()) << made.problem;
    const auto before = readKitFile (data.folder());
    ASSERT_EQ (before.banks.size(), 2u);
    // Pad 8 (key r) holds a track's slice and has no steps yet.
    ASSERT_EQ (before.banks[0].pads[7].name, "Night Drive");
    ASSERT_EQ (onSteps (before, 0, 7), 0);

    padstest::ProgramRig rig (data.folder(), 1440, 900);
    ASSERT_TRUE (rig.problem.isEmpty()) << rig.problem;
    const auto* recSteps = rig.find ("", "While the pattern plays, pads you play");
    const auto* record = rig.find ("ChromeButton", "Record", true);
    ASSERT_TRUE (recSteps != nullptr && record != nullptr) << rig.log();
    ASSERT_TRUE (rig.focus()) << rig.log();

    // "Rec steps" on, then Space starts the pattern (124 BPM: a step is
    // 0.121 s). r is struck four times, four steps apart; the default grid
    // (1/16) puts each hit on a whole step.
    const auto* stepRow = rig.find ("StepRow");
    ASSERT_NE (stepRow, nullptr) << rig.log();
    const auto stepsIn = stepRow->area - rig.windowArea().getPosition();
    ASSERT_TRUE (rig.click (*recSteps));
    const auto stoppedPicture = rig.shoot (music.file ("stopped.png"));
    ASSERT_TRUE (rig.xdotool ({ "keydown", "space", "sleep", "0.3", "keyup", "space" }));
    // Strikes count only once the pattern runs: its marked step moves then,
    // however long a busy machine takes to start it.
    const bool running = whenTrue ([&] { return padstest::changedShare (stoppedPicture, rig.shoot (music.file ("running.png")), stepsIn) > 0.002; },
                                   realTime (30000))
                         > 0;
    ASSERT_TRUE (running) << "the pattern never started\n" << rig.log().getLastCharacters (3000);
    // A sanitizer build's screen can take a key much later than it came, and
    // strikes a loop's length apart still land four steps apart then.
    const double loopSeconds = 16 * 60.0 / 124.0 / 4;
    const double apart = 0.404 + (sanitizerSlowdown() > 1 ? loopSeconds : 0.0);
    juce::StringArray strikes;
    for (int i = 0; i < 4; ++i)
        strikes.addArray ({ "keydown", "r", "sleep", "0.08", "keyup", "r", "sleep", juce::String (apart, 3) });
    ASSERT_TRUE (rig.xdotool (strikes));
    ASSERT_TRUE (rig.click (*recSteps));

    // The studio saves the kit a second after the last change.
    Kit after;
    whenTrue (
        [&]
        {
            after = readKitFile (data.folder());
            return after.banks.size() == 2 && onSteps (after, 0, 7) >= 4;
        },
        realTime (60000));
    ASSERT_EQ (after.banks.size(), 2u);
    const auto& row = after.banks[0].steps[7];
    const auto& locks = after.banks[0].locks[7];
    std::vector<int> hit;
    for (int s = 0; s < 64; ++s)
        if (row[(size_t) s] != 0)
        {
            hit.push_back (s);
            EXPECT_EQ (row[(size_t) s], 127) << "step " << s << ": a full hit's velocity";
            EXPECT_EQ (locks[(size_t) s].len, 24) << "step " << s << ": one step long";
            EXPECT_EQ (locks[(size_t) s].nudge, 0) << "step " << s << ": on the grid";
            EXPECT_EQ (locks[(size_t) s].pitch, 0) << "step " << s;
        }
    ASSERT_EQ (hit.size(), 4u) << "one step per strike, within the bank's 16, at steps " << juce::String (hit.empty() ? -1 : hit[0])
                               << "...\n"
                               << rig.log().getLastCharacters (3000);
    EXPECT_LT (hit.back(), 16);
    // Around the 16-step loop the hits lie four steps apart, give or take the
    // one step that a key's way through the display may cost (in a sanitizer
    // build, as many more as it is slower).
    const int giveOrTake = realTime (1);
    for (size_t i = 0; i < hit.size(); ++i)
    {
        const int gap = (hit[(i + 1) % hit.size()] - hit[i] + 16) % 16;
        EXPECT_TRUE (gap >= 4 - giveOrTake && gap <= 4 + giveOrTake) << "steps " << hit[i] << " and " << hit[(i + 1) % hit.size()];
    }
    EXPECT_EQ (otherRowsChanged (before, after, 7), "") << "nothing else was written";

    // "Record" while the pattern plays, for about two and a half seconds. The
    // program names the file "... .partial.wav" from the start to the stop.
    ASSERT_TRUE (rig.click (*record));
    const auto started = whenTrue ([&] { return recordings (data.folder(), "*.partial.wav").size() == 1; }, 10000);
    ASSERT_GT (started, 0) << "recording began\n" << rig.log();
    pumpFor (2500);
    ASSERT_TRUE (rig.click (*record));
    const auto stopped = whenTrue (
        [&] { return recordings (data.folder(), "*.partial.wav").isEmpty() && recordings (data.folder(), "Pads recording *.wav").size() == 1; },
        10000);
    ASSERT_GT (stopped, 0) << "recording ended\n" << rig.log();
    const auto file = recordings (data.folder(), "*.wav")[0];
    EXPECT_GT (whenTrue ([&] { return libraryHas (data.folder(), file); }, 20000), 0) << file.getFullPathName() << " is in library.json";

    EXPECT_EQ (soxi ("-c", file), "2");
    EXPECT_EQ (soxi ("-r", file), "44100") << "the device's rate";
    const auto seconds = soxi ("-D", file).getDoubleValue();
    EXPECT_NEAR (seconds, (stopped - started) / 1000.0, 0.25) << "as long as the recording ran";
    juce::String stat;
    runProgram ({ "sox", file.getFullPathName(), "-n", "stat" }, &stat, 20000);
    EXPECT_GT (stat.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).trim().getDoubleValue(), 0.01)
        << "the playing pattern is in it\n"
        << stat;
    EXPECT_TRUE (rig.isRunning()) << rig.log();
}
