// The program itself on a JACK dummy device, on the groove screen, playing
// a script from TUNELARK_DEMO_GROOVE over a groove it read from its data folder.

#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

// Setup runs from the outside in: display, JACK server, data folder, log folder, then the program.
// The scoped objects go in the reverse order, so the process is released before the folders, the
// server and the display it uses.
TEST (Program, TheGrooveScriptPlaysStopsShortensUndoesAndSaysDone)
{
    if (!haveProgram ("Xvfb") || !haveProgram ("jackd"))
        GTEST_SKIP() << "needs Xvfb and jackd (tools/setup installs both)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    // Two lanes; Lead Vox holds a clip at bar 10, past the length the script sets.
    const ScopedDataFolder data;
    ASSERT_TRUE (writeJackDeviceState (data.folder()));
    const auto groove = data.folder().getChildFile ("Groove");
    ASSERT_TRUE (groove.getChildFile ("Phrases").createDirectory());
    ASSERT_TRUE (writeWav (groove.getChildFile ("Phrases/vox.wav"), makeSines (44100, 88200, { 330.0 }), 44100));
    ASSERT_TRUE (groove.getChildFile ("groove.json").replaceWithText (R"({ "bpm": 120, "bars": 16, "masterVolume": 0.85, "limiter": true,
  "phrases": [ { "id": "vox", "name": "Vox", "file": "vox.wav", "bpm": 120, "bars": 1, "gain": 1 } ],
  "tracks": [ { "name": "Lead Vox", "volume": 0.8, "pan": 0, "clips": [ { "phrase": "vox", "bar": 10, "bars": 2 } ] },
              { "name": "Track 2", "volume": 0.8, "pan": 0, "clips": [] } ] })"));

    TempFolder logs;
    const auto log = logs.file ("out.txt");
    ScopedProcess app;
    // The inner shell gets the binary as $0 and the log path as $1, so neither path needs quoting
    // inside the script. The exec replaces that shell with the program, and no shell is left
    // running in front of it.
    ASSERT_TRUE (jack.startProgram (app.process,
                                    display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_SCREEN=groove",
                                                       "TUNELARK_WINDOW=1440x900", "TUNELARK_DEMO_GROOVE=play wait:1 stop bars:8 undo",
                                                       "sh", "-c", "exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName() })))
        << "the program never opened the JACK server";
    // Reads the log afresh on every call, since the program is still writing it. Lines without the
    // "[groove] " prefix are dropped, and the prefix's nine characters are cut from the rest.
    const auto lines = [&]
    {
        juce::StringArray found;
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.startsWith ("[groove] "))
                found.add (line.substring (9));
        return found;
    };
    // An early exit of the program also ends the wait, so a crash does not cost the whole timeout.
    // This assertion then passes, and the comparison of lines below is what fails and prints the
    // log.
    ASSERT_TRUE (pumpUntil ([&] { return lines().joinIntoString ("\n").contains ("done |") || !app.process.isRunning(); }, 60000))
        << log.loadFileAsString();

    const juce::String full = " | tracks Lead_Vox:10+2, Track_2: | phrases 1 | ";
    // Play, wait and stop leave the undo counts at 0. Setting 8 bars drops the clip at bar 10 and
    // adds one undo step; undo brings the clip back as 10+2 and turns that step into a redo.
    const juce::String expected[] = { "play" + full + "undo 0 redo 0", "wait:1" + full + "undo 0 redo 0",
                                      "stop" + full + "undo 0 redo 0", "bars:8 | tracks Lead_Vox: Track_2: | phrases 1 | undo 1 redo 0",
                                      "undo" + full + "undo 0 redo 1", "done" + full + "undo 0 redo 1" };
    EXPECT_EQ (lines().joinIntoString ("\n"), juce::StringArray (expected, 6).joinIntoString ("\n")) << log.loadFileAsString();
    EXPECT_TRUE (app.process.isRunning()) << "the script never quits the program";

    // The program's own window after the script, for a person to look at.
    const auto pictures = juce::SystemStats::getEnvironmentVariable ("TUNELARK_PICTURES", {});
    if (pictures.isNotEmpty() && haveProgram ("import"))
    {
        juce::File (pictures).createDirectory();
        EXPECT_TRUE (runProgram (display.command (
            { "import", "-window", "root", juce::File (pictures).getChildFile ("groove-program-after-script.png").getFullPathName() })));
    }
}
