// The program itself on a JACK dummy device: two analysed library tracks
// loaded by TUNELARK_LOAD_A and TUNELARK_LOAD_B play, deck B syncs to deck A,
// and the self-test prints its one line.

#include "decks/DecksHarness.h"
#include "library/Library.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

// The test writes two click tracks and a saved library, starts the program on them with its output
// sent to a file, then polls that file for the SMOKE line and checks its fields. Locals are
// destroyed in reverse order, so the process goes before the folders, JACK server and display it
// was started with.
TEST (Program, LiveDecksSelfTestPlaysAndSyncsTwoTracks)
{
    if (!haveProgram ("Xvfb") || !haveProgram ("jackd"))
        GTEST_SKIP() << "needs Xvfb and jackd (tools/setup installs both)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    const ScopedDataFolder data;
    TempFolder music, logs;
    {
        // The library object lives only in this block: its records are on disk before the program
        // starts with the same folder as TUNELARK_DATA.
        tunelark::Library library;
        const std::pair<const char*, double> tracks[]{ { "a", 124.0 }, { "b", 122.0 } };
        for (const auto& [id, bpm] : tracks)
        {
            tunelark::Track t;
            t.id = id;
            t.title = juce::String ("Track ") + id;
            // Seconds per beat: 60 / 124 is about 0.484. The first 0.02 s of each beat, 882
            // samples at 44100 Hz, is loud (0.5) and the rest quiet (0.05).
            const double beat = 60.0 / bpm;
            t.path = deckstest::writeTrack (
                         music.file (juce::String (id) + ".wav"), 20.0,
                         [beat] (int i) { return std::fmod (i / 44100.0, beat) < 0.02 ? 0.5f : 0.05f; }, [] (int) { return 0.05f; })
                         .getFullPathName();
            t.duration = 20.0;
            t.bpm = bpm;
            t.analysis = tunelark::AnalysisState::done;
            t.stemStatus = tunelark::StemStatus::failed;
            library.tracks.push_back (t);
        }
        ASSERT_TRUE (library.save()) << library.saveError();
    }
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));

    const auto log = logs.file ("out.txt");
    ScopedProcess app;
    // In the sh script $0 is the program and $1 the log path. The exec replaces the shell, so
    // isRunning() further down tells of the program itself.
    ASSERT_TRUE (app.process.start (
        display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_SCREEN=decks", "TUNELARK_WINDOW=1440x900",
                           "TUNELARK_SMOKE=1", "TUNELARK_LOAD_A=" + music.file ("a.wav").getFullPathName(),
                           "TUNELARK_LOAD_B=" + music.file ("b.wav").getFullPathName(), "sh", "-c", "exec \"$0\" > \"$1\" 2>&1",
                           TUNELARK_BINARY, log.getFullPathName() }),
        0));
    const auto smokeLine = [&]
    {
        const auto text = log.loadFileAsString();
        const int at = text.indexOf ("SMOKE ");
        return at < 0 ? juce::String() : text.substring (at).upToFirstOccurrenceOf ("\n", false, false);
    };
    // An early exit also ends the wait; the check for an empty line then fails with the log.
    ASSERT_TRUE (pumpUntil ([&] { return smokeLine().isNotEmpty() || !app.process.isRunning(); }, 60000)) << log.loadFileAsString();
    const auto line = smokeLine();
    ASSERT_TRUE (line.isNotEmpty()) << log.loadFileAsString();

    // "SMOKE a=%.2fs playing=%d b=%.2fs rate=%.4f synced=%d bpmA=%.2f bpmB=%.2f"
    const auto value = [&line] (const char* name)
    { return line.fromFirstOccurrenceOf (juce::String (" ") + name + "=", false, false).upToFirstOccurrenceOf (" ", false, false); };
    // getDoubleValue() stops at the trailing "s", and a missing field reads as 0, which fails
    // here.
    EXPECT_GT (value ("a").getDoubleValue(), 1.0) << line;
    EXPECT_GT (value ("b").getDoubleValue(), 1.0) << line;
    EXPECT_EQ (value ("playing"), "1") << line;
    EXPECT_EQ (value ("synced"), "1") << line;
    // 124 / 122 is about 1.0164, so an unsynced rate of 1.0 falls outside the tolerance.
    EXPECT_NEAR (value ("rate").getDoubleValue(), 124.0 / 122.0, 0.002) << line;
    EXPECT_NEAR (value ("bpmB").getDoubleValue(), value ("bpmA").getDoubleValue(), 0.05) << line;
    pumpFor (1000);
    // Equal first and last positions mean a single occurrence, since the line is already known to
    // be there.
    EXPECT_EQ (log.loadFileAsString().indexOf ("SMOKE "), log.loadFileAsString().lastIndexOf ("SMOKE ")) << "one line only";
    EXPECT_TRUE (app.process.isRunning());

    // Without an ALSA sequencer the controllers run without inputs and say so once.
    if (!juce::File ("/dev/snd/seq").exists())
    {
        const auto text = log.loadFileAsString();
        const juce::String missing = "[midi] MIDI isn't available";
        EXPECT_TRUE (text.contains (missing)) << text;
        EXPECT_EQ (text.indexOf (missing), text.lastIndexOf (missing));
    }
}
