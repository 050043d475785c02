// The program itself on a JACK dummy device: with an analysed 120 BPM track
// on deck A and TUNELARK_DEMO_LOOPER=2, the demonstration starts the deck,
// records two bars in time with it and plays them.

#include "decks/DecksHarness.h"
#include "library/Library.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

// Starts the built program as a child process and judges it only by the "[zimo] " lines in its
// redirected output. The library and the device state must be in the scoped data folder before the
// launch, because the program gets that folder through TUNELARK_DATA. The test then polls the log
// until the loop plays or the process ends, and checks that the record, recording and playing
// lines come in that order.
TEST (Program, TheLooperDemonstrationRecordsTwoBarsOfDeckAAndPlaysThem)
{
    if (!haveProgram ("Xvfb") || !haveProgram ("jackd"))
        GTEST_SKIP() << "needs Xvfb and jackd (tools/setup installs both)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    const ScopedDataFolder data;
    TempFolder music, logs;
    const auto track = music.file ("a.wav");
    {
        tunelark::Library library;
        tunelark::Track t;
        t.id = "a";
        t.title = "Loop Source";
        // At 44.1 kHz and 120 BPM a beat is 22050 frames, so the left side is loud for the first
        // 400 frames of each beat, about 9 ms.
        t.path = deckstest::writeTrack (
                     track, 30.0, [] (int i) { return i % 22050 < 400 ? 0.5f : 0.05f; }, [] (int) { return 0.05f; })
                     .getFullPathName();
        t.duration = 30.0;
        t.bpm = 120.0;
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = tunelark::StemStatus::failed;
        library.tracks.push_back (t);
        ASSERT_TRUE (library.save()) << library.saveError();
    }
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));

    const auto log = logs.file ("out.txt");
    ScopedProcess app;
    // The shell gets the binary as $0 and the log as $1, so spaces in either path do no harm. With
    // exec the program replaces the shell, so isRunning() speaks of the program itself.
    ASSERT_TRUE (jack.startProgram (
        app.process, display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_SCREEN=decks",
                                        "TUNELARK_WINDOW=1440x900", "TUNELARK_DEMO_LOOPER=2", "TUNELARK_LOAD_A=" + track.getFullPathName(),
                                        "sh", "-c", "exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName() })))
        << "the program never opened the JACK server";
    const auto lines = [&]
    {
        juce::StringArray found;
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.startsWith ("[zimo] "))
                found.add (line.substring (7));
        return found;
    };
    // An early exit ends the wait too, rather than using up the 60 seconds; the checks below then
    // decide.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto l = lines();
            return (l.size() > 0 && l[l.size() - 1].contains ("looper playing")) || !app.process.isRunning();
        },
        60000))
        << log.loadFileAsString();

    const auto l = lines();
    const int record = l.indexOf ("looper record 2 bar(s): waiting");
    ASSERT_GE (record, 0) << l.joinIntoString ("\n");
    int recording = -1, playing = -1;
    for (int i = record + 1; i < l.size(); ++i)
    {
        ASSERT_TRUE (l[i].startsWith ("t ")) << l[i];
        EXPECT_TRUE (l[i].contains (" | deck A lvl ") && l[i].endsWith (" playing 1")) << l[i];
        if (recording < 0 && l[i].contains ("| looper recording "))
            recording = i;
        if (playing < 0 && l[i].contains ("| looper playing "))
            playing = i;
    }
    // Also fails when no such line was found, since -1 is below any valid index.
    ASSERT_GT (recording, record) << l.joinIntoString ("\n");
    ASSERT_GT (playing, recording) << l.joinIntoString ("\n");
    // Two bars of four beats at 0.5 s each make 4.000 s.
    EXPECT_TRUE (l[playing].contains (" len 4.000 bars 2 level 0.90 ")) << l[playing];
    EXPECT_TRUE (app.process.isRunning());
}
