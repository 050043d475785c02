// A loop take recorded from microphone 1 on a real device: a JACK server of
// the test's own on the dummy driver, the microphone fed from a file.

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "library/DataFolder.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;

// Records two loop passes from a live input and follows them to disk, into a clip and back out of
// the groove engine. The take is built by hand and given to the engine, and the test then waits
// until the studio has no take left before it reads phrases, files and clips. Last, the engine's
// own output is captured with monitoring off, so that sound there can only come from the stored
// clip.
TEST (GrooveTakeOnJack, ATwoPassLoopTakeBecomesPhrasesAndIsHeardInTheNextLoop)
{
    if (!testsupport::haveProgram ("jackd") || !testsupport::haveProgram ("soxi"))
        GTEST_SKIP() << "needs jackd and soxi (tools/setup installs them)";
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder temp;
    const auto mic = temp.file ("voice.wav");
    ASSERT_TRUE (testsupport::writeWav (mic, testsupport::makeSines (44100, 44100 * 8, { 441.0 }, 0.5f), 44100));
    // Names the file that feeds the microphone, and is in place before the server and the
    // application state come up.
    testsupport::ScopedEnv demoMic ("TUNELARK_DEMO_MIC", mic.getFullPathName());
    testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));
    juce::StringArray messages;
    const auto saved = SamplerStudio::showMessage;
    SamplerStudio::showMessage = [&messages] (const juce::String& m) { messages.add (m); };

    {
        AppState state;
        ASSERT_NE (state.engine.deviceManager.getCurrentAudioDevice(), nullptr);
        LiveDecks decks (state);
        ASSERT_TRUE (state.engine.mics[0].on.load());
        auto& studio = state.samplerStudio();
        const double rate = studio.grooveEngine.sampleRate.load();
        const int loop = (int) std::llround (240.0 / 120 * rate); // one bar at 120 BPM

        // Lane 1 armed and monitored, a one-bar loop playing.
        studio.setGrooveBars (1);
        studio.armedTrack = 0;
        studio.editTrack (0, [] (GrooveTrack& t) { t.monitor = true; });
        EXPECT_EQ (studio.grooveEngine.monitorLane.load(), 0);
        studio.startGroove();
        const auto grooveStart = studio.grooveEngine.startRequest.load();

        // Two passes from the second loop on, as the groove page arms them.
        auto take = std::make_unique<GrooveTake>();
        // The first loop passes unrecorded, so the passes fill loops two and three. At 44100 Hz a
        // loop is 88200 samples and the take ends 264600 samples after the groove's start.
        take->start = grooveStart + loop;
        take->passLength = loop;
        take->passSamples = loop;
        take->passes = 2;
        take->source = 0;
        // Both passes lie end to end in one buffer, which gets its full size before the engine
        // takes ownership.
        take->buffer.setSize (2, 2 * loop);
        take->buffer.clear();
        studio.takeContext = {};
        studio.takeContext.track = 0;
        studio.takeContext.loop = true;
        studio.grooveEngine.setTake (std::move (take));
        ASSERT_TRUE (studio.grooveTakeExists());

        ASSERT_TRUE (testsupport::pumpUntil ([&] { return !studio.grooveTakeExists(); }, 20000));
        ASSERT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
        ASSERT_EQ (studio.groove.phrases.size(), 2u);
        EXPECT_EQ (studio.groove.phrases[0].name, "Track 1 take 1");
        EXPECT_EQ (studio.groove.phrases[1].name, "Track 1 take 2");
        for (const auto& p : studio.groove.phrases)
        {
            const auto file = tunelark::appDataFolder().getChildFile ("Groove/Phrases").getChildFile (p.file);
            juce::String out;
            ASSERT_TRUE (testsupport::runProgram ({ "soxi", "-s", file.getFullPathName() }, &out));
            EXPECT_EQ (out.trim(), juce::String (loop)) << p.file;
            ASSERT_TRUE (testsupport::runProgram ({ "soxi", "-r", file.getFullPathName() }, &out));
            EXPECT_EQ (out.trim(), "44100");
            const auto audio = testsupport::readWhole (file);
            // A sine of amplitude 0.5 has an RMS of about 0.35, so 0.05 tells it from silence and
            // leaves room for gain on the way.
            EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 0.05f) << p.file;
        }
        ASSERT_EQ (studio.groove.tracks[0].clips.size(), 1u);
        // Both passes are kept as phrases, but the lane has one clip and it plays the later pass.
        EXPECT_EQ (studio.groove.tracks[0].clips[0].phrase, studio.groove.phrases[1].id);

        // Monitoring off: what the next loop plays is the clip alone.
        studio.editTrack (0, [] (GrooveTrack& t) { t.monitor = false; });
        // Armed a little ahead of the engine's clock so that the start isn't already past. A whole
        // loop is captured, so the one-bar clip is covered wherever in the loop the capture
        // begins.
        ASSERT_TRUE (studio.grooveEngine.capture.arm (state.engine.sampleCounter.load() + 4096, loop));
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return studio.grooveEngine.capture.isDone(); }, 20000));
        const auto heard = studio.grooveEngine.capture.take();
        ASSERT_TRUE (heard.has_value());
        EXPECT_GT (heard->buffer.getRMSLevel (0, 0, heard->buffer.getNumSamples()), 0.02f);
        studio.stopGroove();
    }
    SamplerStudio::showMessage = saved;
}
