// Recording the master and the pads into groove phrases on a real device: a
// JACK server of the test's own on the dummy driver, deck A playing a click
// on every bar of a 120 BPM track.

#include "app/AppState.h"
#include "engine/Deck.h"
#include "library/DataFolder.h"
#include "sampler/studio/GroovePhrases.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (GrooveRecordingOnJack, MasterOnTheDecksNextBarAndPadsEachListedAsAPhrase)
{
    if (!testsupport::haveProgram ("jackd"))
        GTEST_SKIP() << "needs jackd (tools/setup installs it)";
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder temp;
    testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();
    // The device choice goes into the data folder before AppState is created; the checks on the
    // device below confirm that it was taken up.
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));
    juce::StringArray messages;
    const auto savedMessage = SamplerStudio::showMessage;
    // The handler refers to the local list, so the saved one has to be put back before the test
    // returns.
    SamplerStudio::showMessage = [&messages] (const juce::String& m) { messages.add (m); };

    const double rate = 44100;
    const auto trackFile = temp.file ("clicks.wav");
    ASSERT_TRUE (testsupport::writeWav (trackFile, testsupport::makeBarClicks (rate, (int) (30 * rate)), rate, 32));

    {
        // The inner block destroys the state before the messages are checked, so anything reported
        // while it shuts down is caught as well.
        AppState state;
        auto* device = state.engine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (device->getTypeName(), "JACK");
        // Device and track share one rate, so the samples can be compared without resampling in
        // between.
        ASSERT_EQ (device->getCurrentSampleRate(), rate);
        auto& studio = state.samplerStudio();

        tunelark::BeatGrid grid;
        grid.bpm = 120;
        auto& deck = *state.engine.decks[0];
        ASSERT_TRUE (deck.load (trackFile, std::nullopt, grid));
        // Waits until the whole track is decoded, so the recording can't run into a part that
        // isn't there yet.
        ASSERT_TRUE (testsupport::pumpUntil (
            [&] { return deck.media != nullptr && deck.media->ready && deck.media->decodedFrames.load() == deck.media->length.load(); },
            20000));
        deck.seek (0.5);
        deck.play();
        // recordMaster needs a playing deck to find the next bar, so the test waits until the
        // studio sees one.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return studio.deckBeatInfo().has_value(); }, 5000));

        ASSERT_TRUE (groovephrases::recordMaster (studio, 0));
        // The pending label is cleared when the recording is over, which makes it the signal to
        // wait for.
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return !studio.pendingCapture.label.has_value(); }, 15000));
        ASSERT_EQ (studio.groove.phrases.size(), 1u) << messages.joinIntoString ("|");
        // A copy, because the second recording adds to the same list later.
        const auto master = studio.groove.phrases[0];
        EXPECT_EQ (master.name, "Master");
        EXPECT_EQ (master.bars, 1);
        const auto phrases = tunelark::appDataFolder().getChildFile ("Groove").getChildFile ("Phrases");
        const auto audio = testsupport::readWhole (phrases.getChildFile (master.file));
        // One bar at 120 BPM is 2 s, or 88200 samples.
        ASSERT_EQ (audio.getNumSamples(), (int) std::llround (2 * rate));
        // The bar's click from the phrase's very first sample, and nothing before it.
        EXPECT_GT (std::abs (audio.getSample (0, 0)), 0.05f);
        // The click covers samples 0 to 63 and sample 64 is silent, so a start that is off by a
        // single sample fails one of these checks.
        EXPECT_GT (std::abs (audio.getSample (0, 63)), 0.05f);
        EXPECT_LT (std::abs (audio.getSample (0, 64)), 1e-4f);
        EXPECT_LT (std::abs (audio.getSample (0, 500)), 1e-4f);

        deck.stop();
        // With the pads stopped the recording starts a fixed 512 samples ahead and not on a bar
        // line.
        studio.padEngine.playing = false;
        // The audio device keeps advancing this counter. It may move on between this reading and
        // the arming, which is why the start is checked against a range.
        const auto before = (std::int64_t) state.engine.sampleCounter.load();
        ASSERT_TRUE (groovephrases::recordPads (studio, 0));
        ASSERT_NE (studio.padEngine.capture.current, nullptr);
        const auto start = studio.padEngine.capture.current->start;
        EXPECT_GE (start, before + 512);
        EXPECT_LE (start, before + 512 + 4096) << "512 samples from the moment it was armed";
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return !studio.pendingCapture.label.has_value(); }, 15000));
        ASSERT_EQ (studio.groove.phrases.size(), 2u) << messages.joinIntoString ("|");
        EXPECT_EQ (studio.groove.phrases[1].name, "Pads A");
        // The newest recording becomes the selected phrase.
        EXPECT_EQ (studio.selectedPhrase, studio.groove.phrases[1].id);
    }
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("|");
    SamplerStudio::showMessage = savedMessage;
}
