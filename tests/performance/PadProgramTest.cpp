// The program itself on a JACK dummy device: the demonstration puts a 48 kHz
// file on pad 6, holds pad 3 from 1.5 s, hears it in the output and releases
// it half a second later.

#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

TEST (Program, ThePadDemonstrationLoadsAFileHoldsAPadAndReleasesIt)
{
    if (!haveProgram ("Xvfb") || !haveProgram ("jackd"))
        GTEST_SKIP() << "needs Xvfb and jackd (tools/setup installs both)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    const ScopedDataFolder data;
    // Written before the program starts, so that it finds the JACK device in its data folder.
    ASSERT_TRUE (writeJackDeviceState (data.folder()));
    TempFolder sounds, logs;
    const auto sound = sounds.file ("Vinyl Scratch.wav");
    const int frames = 120000; // 2.5 s at 48 kHz
    ASSERT_TRUE (writeWav (sound, makeSines (48000, frames, { 600.0 }), 48000));

    const auto log = logs.file ("out.txt");
    // Declared after the display, the JACK server and the folders, so it is destroyed before the
    // things it runs on.
    ScopedProcess app;
    // In the shell command, $0 is the program and $1 the log; exec puts the program in the shell's
    // place, with both output streams going to the log.
    ASSERT_TRUE (jack.startProgram (
        app.process,
        display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_SCREEN=decks", "TUNELARK_WINDOW=1440x900",
                           "TUNELARK_DEMO_PAD_FILE=" + sound.getFullPathName(), "TUNELARK_DEMO_PAD_HOLD=2", "TUNELARK_DEMO_PAD_RELEASE=0.5",
                           "sh", "-c", "exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName() })))
        << "the program never opened the JACK server";
    // Reads the whole log again on each call, as the program is still writing to it.
    const auto lines = [&]
    {
        juce::StringArray found;
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.startsWith ("[zimo] "))
                found.add (line.substring (7));
        return found;
    };
    // Until a status line follows the release.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto l = lines();
            const int released = l.indexOf ("pad 3 released");
            // The line after the release is examined below, so it has to exist. An early exit ends
            // the wait too, and the checks then fail without sitting out the full minute.
            return (released >= 0 && released < l.size() - 1) || !app.process.isRunning();
        },
        60000))
        << log.loadFileAsString();

    const auto l = lines();
    // 120000 frames at 48000 Hz become 110250 at the device's 44100 Hz.
    const auto expectedFrames = std::llround (frames * 44100.0 / 48000.0);
    EXPECT_EQ (l[0], "pad 6 file " + sound.getFullPathName() + ": ok, " + juce::String (expectedFrames) + " frames at 44100 Hz");
    const int released = l.indexOf ("pad 3 released");
    int heard = -1;
    // Only lines before the release count. The hold's own line starts with "pads held", not "t ",
    // so it can't pass for a status line.
    for (int i = 1; i < released; ++i)
    {
        const auto peak = l[i].fromFirstOccurrenceOf (" peak ", false, false).upToFirstOccurrenceOf (" ", false, false);
        if (l[i].startsWith ("t ") && l[i].contains ("| pads held 0,0,1,0,0,0 peak ") && peak.getDoubleValue() > 0.0)
            heard = i;
    }
    EXPECT_GT (heard, 0) << "a status line with pad 3 held and a peak above 0:\n" << l.joinIntoString ("\n");
    // The peak's value is left open: it covers the time since the previous status, which may
    // include sound from before the release.
    EXPECT_TRUE (l[released + 1].contains ("| pads held 0,0,0,0,0,0 peak ")) << l[released + 1];
    EXPECT_TRUE (l[released + 1].contains (" names Air horn/Siren/Laser/Riser/Noise sweep/Vinyl Scratch | ")) << l[released + 1];
    // Checked last because the wait above also accepts a program that has ended.
    EXPECT_TRUE (app.process.isRunning());
}
