// The program itself under Xvfb with a prepared library and a small model:
// TUNELARK_DEMO_SPLIT splits the track and prints its verification report.

#include "library/Library.h"
#include "support/JackServer.h"
#include "support/StemFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

// Lays out the program's whole world before launching it: display, audio server, data folder,
// audio file, saved library, device state and model. The program then runs as a separate process,
// and the test judges it by its redirected output alone.
TEST (Program, TheSplitDemonstrationReportsStemsThatAddUpToTheTrack)
{
    if (!haveProgram ("Xvfb") || !haveProgram ("jackd") || !haveProgram ("sox"))
        GTEST_SKIP() << "needs Xvfb, jackd and sox (tools/setup installs them)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    const ScopedDataFolder data;
    TempFolder music, logs;
    const auto audio = music.file ("Demo Track.wav");
    ASSERT_TRUE (runProgram ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "24", audio.getFullPathName(), "synth", "12", "sine", "220",
                               "sine", "330", "vol", "0.4" }));
    {
        // The scope destroys this library object after saving, so nothing here still holds it when
        // the program starts.
        tunelark::Library library;
        tunelark::Track t;
        t.id = "demo";
        t.title = "Demo Track";
        t.path = audio.getFullPathName();
        t.duration = 12.0;
        t.bpm = 120.0;
        t.analysis = tunelark::AnalysisState::done;
        library.tracks.push_back (t);
        ASSERT_TRUE (library.save()) << library.saveError();
    }
    ASSERT_TRUE (writeJackDeviceState (data.folder()));
    const auto model = stemTestModel ("share", 4, true);
    ASSERT_TRUE (model.existsAsFile());

    const auto log = logs.file ("out.txt");
    ScopedProcess app;
    // The shell gets the binary as $0 and the log as $1. Because of exec, the program replaces the
    // shell instead of running as its child.
    ASSERT_TRUE (app.process.start (
        display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_WINDOW=1440x900", "TUNELARK_DEMO_SPLIT=1",
                           "TUNELARK_DEMO_SPLIT_STEMS=4", "TUNELARK_STEM_MODEL=" + model.getFullPathName(), "sh", "-c",
                           "exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName() }),
        0));
    // Reads the log again at each call, because the program is still appending to it. Lines
    // without the prefix are dropped.
    const auto lines = [&]
    {
        juce::StringArray found;
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.startsWith ("TUNELARK_DEMO_SPLIT: "))
                found.add (line.fromFirstOccurrenceOf ("TUNELARK_DEMO_SPLIT: ", false, false));
        return found;
    };
    // An empty result means the summary hasn't been printed yet, which lets the wait below use it
    // as its condition.
    const auto summaryOf = [] (const juce::StringArray& found)
    {
        for (const auto& line : found)
            if (line.contains ("stems sum to the original"))
                return line;
        return juce::String();
    };
    // The wait also ends when the program exits, so a crash shows up at once rather than after two
    // minutes. The check on the summary then tells the two endings apart.
    ASSERT_TRUE (pumpUntil ([&] { return summaryOf (lines()).isNotEmpty() || !app.process.isRunning(); }, 120000))
        << log.loadFileAsString();
    const auto found = lines();
    const auto summary = summaryOf (found);
    ASSERT_TRUE (summary.isNotEmpty()) << log.loadFileAsString();

    EXPECT_EQ (found[0], "splitting 1 track(s) into 4 stems on CPU");
    juce::StringArray stems;
    // A line such as "Demo Track.wav: vocals.flac 12.0 s, RMS ..." gives "vocals". The comparison
    // below depends on order too.
    for (const auto& line : found)
        if (line.startsWith ("Demo Track.wav: ") && line.contains (".flac 12.0 s, RMS "))
            stems.add (line.fromFirstOccurrenceOf ("Demo Track.wav: ", false, false).upToFirstOccurrenceOf (".flac", false, false));
    EXPECT_EQ (stems, juce::StringArray ({ "vocals", "drums", "bass", "other" }));
    EXPECT_TRUE (found.joinIntoString ("\n").contains ("Demo Track.wav: 4 stems (vocals, drums, bass, other); original RMS "))
        << found.joinIntoString ("\n");

    // "... on CPU; stems sum to the original with SNR %.1f dB, max difference %.4f"
    EXPECT_TRUE (summary.startsWith ("Demo Track.wav: 12.0 s of audio split in ")) << summary;
    EXPECT_TRUE (summary.contains (") on CPU; ")) << summary;
    // Text without a number parses as 0, so a summary lacking its SNR fails here as well.
    const auto snr = summary.fromFirstOccurrenceOf ("SNR ", false, false).upToFirstOccurrenceOf (" dB", false, false).getDoubleValue();
    EXPECT_GT (snr, 90.0) << summary;
    EXPECT_TRUE (app.process.isRunning()) << log.loadFileAsString();
}
