// Playing the mix from the editor: the controller over the real mix player,
// added to the program's own engine, whose device callback the test drives
// under the real-time guard.

#include "mixeditor/MixEditorHarness.h"

#include "decks/LiveDecks.h"
#include "support/CapturedStdout.h"
#include "support/FakeAudioDevice.h"
#include "support/RealtimeGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mixtest;

namespace
{
class MixPlaybackTest : public MixEditorTest
{
protected:
    void SetUp() override
    {
        MixEditorTest::SetUp();
        auto& engine = state->engine;
        // Only the test drives the callback.
        engine.deviceManager.removeAudioCallback (&engine);
        engine.deviceManager.closeAudioDevice();
        engine.removeSource (&state->preview.audioSource());
        startDevice (44100);
        out.assign (2, std::vector<float> (512));
        rtguard::reset();
    }

    void TearDown() override
    {
        const auto c = rtguard::counts();
        EXPECT_EQ (c.allocations, 0) << "allocation on the audio thread from " << rtguard::lastCaller();
        EXPECT_EQ (c.frees, 0) << "free on the audio thread from " << rtguard::lastCaller();
        EXPECT_EQ (c.locks, 0) << "lock on the audio thread from " << rtguard::lastCaller();
        screen.reset();
        controllerPtr.reset();
        if (device != nullptr)
            state->engine.audioDeviceStopped();
    }

    void startDevice (double rate)
    {
        if (device != nullptr)
            state->engine.audioDeviceStopped();
        device = std::make_unique<testsupport::FakeAudioDevice> (rate);
        state->engine.audioDeviceAboutToStart (device.get());
    }

    // A library track on a real WAV of this length at 120 BPM (a bar is 2 s).
    void addAudioTrack (const juce::String& id, double seconds, double hz = 220)
    {
        addTrack (id, seconds);
        ASSERT_TRUE (testsupport::writeWav (juce::File (library().findTrack (id)->path),
                                            testsupport::makeSines (44100, (int) (seconds * 44100), { hz }, 0.2f), 44100));
    }

    // One device callback of n samples (at most 512).
    void run (int n = 512)
    {
        const juce::AudioIODeviceCallbackContext context{};
        float* channels[2] = { out[0].data(), out[1].data() };
        const rtguard::AudioThreadScope audioThread;
        state->engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, n, context);
    }

    // Callbacks until the player has handed the device exactly this mix time,
    // giving its render thread time when the FIFO runs short.
    bool playUntil (MixEditorController& c, double seconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (juce::Time::getMillisecondCounter() < deadline && c.player.isPlaying())
        {
            const auto left = std::llround ((seconds - c.playPosition()) * c.sampleRate);
            if (left <= 0)
                return true;
            const auto before = c.playPosition();
            run ((int) std::min<juce::int64> (512, left));
            if (c.playPosition() == before)
                juce::Thread::sleep (1);
        }
        return false;
    }

    // Callbacks until the player has finished by itself.
    bool playToTheEnd (MixEditorController& c)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (juce::Time::getMillisecondCounter() < deadline && c.player.isPlaying())
        {
            const auto before = c.playPosition();
            run();
            if (c.playPosition() == before)
                juce::Thread::sleep (1);
        }
        return !c.player.isPlaying();
    }

    // A two-track mix of tones, open.
    tunelark::Mix& twoTracks (double seconds = 50)
    {
        addAudioTrack ("a", seconds, 220);
        addAudioTrack ("b", seconds, 330);
        return addMix ("Mix", { "a", "b" });
    }

    std::unique_ptr<testsupport::FakeAudioDevice> device;
    std::vector<std::vector<float>> out;
};
} // namespace

TEST_F (MixPlaybackTest, PlaysStopsAndResumesWhereItWas)
{
    twoTracks();
    auto& c = controller();

    c.play (-3.0);
    EXPECT_TRUE (c.playing);
    EXPECT_EQ (c.playhead, 0.0);
    EXPECT_EQ (c.playheadSeconds(), 0.0);
    EXPECT_EQ (c.startSeconds, 0.0);
    EXPECT_EQ (c.sampleRate, 44100.0);

    c.play (41.0);
    ASSERT_TRUE (playUntil (c, 42.0));
    EXPECT_NEAR (c.playheadSeconds(), 42.0, 1e-9);
    c.togglePlay();
    EXPECT_FALSE (c.playing);
    EXPECT_FALSE (c.player.isPlaying());
    EXPECT_NEAR (c.playhead, 42.0, 1e-9);
    EXPECT_NEAR (c.playheadSeconds(), 42.0, 1e-9);

    // Stopped, the callback gives silence and the position stays.
    run();
    EXPECT_EQ (out[0][100], 0.0f);
    EXPECT_NEAR (c.playheadSeconds(), 42.0, 1e-9);

    c.togglePlay();
    EXPECT_TRUE (c.playing);
    EXPECT_NEAR (c.startSeconds, 42.0, 1e-9);
    ASSERT_TRUE (playUntil (c, 42.5));
    EXPECT_NEAR (c.playheadSeconds(), 42.5, 1e-9);
    float peak = 0;
    for (const auto x : out[0])
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.05f) << "the mix is heard";
}

TEST_F (MixPlaybackTest, PlayedToTheEndItStopsAtTheStart)
{
    addAudioTrack ("a", 4.0);
    addMix ("Short", { "a" });
    auto& c = controller();
    int changes = 0;
    c.onChange = [&] { ++changes; };

    c.play (1.0);
    ASSERT_TRUE (playToTheEnd (c));
    EXPECT_TRUE (c.player.hasEnded());
    EXPECT_TRUE (c.playing) << "until the screen's tick notices";
    changes = 0;
    c.followPlayback();
    EXPECT_FALSE (c.playing);
    EXPECT_EQ (c.playhead, 0.0);
    EXPECT_EQ (changes, 1);

    c.togglePlay();
    EXPECT_TRUE (c.playing);
    EXPECT_EQ (c.startSeconds, 0.0);
}

TEST_F (MixPlaybackTest, JumpsBetweenTransitions)
{
    // At 120 BPM with 16-bar transitions, about a minute apart.
    addTrack ("a", 62);
    addTrack ("b", 92);
    addTrack ("c", 124);
    addTrack ("d", 60);
    auto& mix = addMix ("Four", { "a", "b", "c", "d" });
    mix.masterBPM = 120;
    auto& c = controller();
    const auto times = c.transitionTimes();
    ASSERT_EQ (times.size(), 3u);
    const auto t0 = times[0].first, t1 = times[1].first, t2 = times[2].first;
    ASSERT_GT (t0, 25.0);
    ASSERT_GT (t1 - t0, 30.0);
    ASSERT_GT (t2 - t1, 30.0);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (times[i].second, mix.entries[i].id);

    // As with transitions at 30, 90 and 150 s: from 90.5, 89.97, 10 and 160 s.
    const struct
    {
        double from;
        int direction;
        double to;
        int selected; // the transition selected afterwards, -1 for none
    } cases[]{
        { t1 + 0.5, -1, t0, 0 },     { t1 + 0.5, 1, t2, 2 },  { t1 - 0.03, 1, t2, 2 }, { t0 - 20, -1, 0.0, -1 },
        { t2 + 10, 1, t2 + 10, -1 }, { t1 + 1.5, -1, t1, 1 }, { 0.0, 1, t0, 0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.from) + " by " + juce::String (k.direction));
        c.seek (k.from);
        c.selectedTransition = {};
        c.selectedEntry = "E";
        c.jumpTransition (k.direction);
        EXPECT_NEAR (c.playheadSeconds(), k.to, 1e-9);
        EXPECT_FALSE (c.playing);
        if (k.selected >= 0)
        {
            EXPECT_EQ (c.selectedTransition, mix.entries[(size_t) k.selected].id);
            EXPECT_TRUE (c.selectedEntry.isEmpty());
        }
        else
        {
            EXPECT_TRUE (c.selectedTransition.isEmpty());
            EXPECT_EQ (c.selectedEntry, "E") << "the selection is left alone";
        }
    }

    // While playing, the jump restarts playback there.
    c.play (0.0);
    c.jumpTransition (1);
    EXPECT_TRUE (c.playing);
    EXPECT_NEAR (c.startSeconds, t0, 1e-9);
}

TEST_F (MixPlaybackTest, ALoopMustBeLongerThanAQuarterSecondAndRestartsAtItsStart)
{
    twoTracks();
    auto& c = controller();

    EXPECT_FALSE (c.playLoop (64.0, 64.2));
    EXPECT_FALSE (c.playing);
    EXPECT_FALSE (c.looping);
    EXPECT_FALSE (c.playLoop (10.0, 10.25));

    ASSERT_TRUE (c.playLoop (10.0, 11.0));
    EXPECT_TRUE (c.looping);
    EXPECT_NEAR (c.startSeconds, 10.0, 1e-9);
    ASSERT_TRUE (playUntil (c, 11.0));
    c.followPlayback();
    EXPECT_TRUE (c.playing);
    EXPECT_TRUE (c.looping);
    EXPECT_NEAR (c.playheadSeconds(), 10.0, 1e-9) << "back at the start";
    EXPECT_EQ (c.loopStart, 10.0);
    EXPECT_EQ (c.loopEnd, 11.0);

    // A seek ends the loop and plays on from there.
    c.seek (20.0);
    EXPECT_FALSE (c.looping);
    EXPECT_TRUE (c.playing);
    EXPECT_NEAR (c.startSeconds, 20.0, 1e-9);

    // A stop ends it too.
    ASSERT_TRUE (c.playLoop (10.0, 11.0));
    c.stopPlayback();
    EXPECT_FALSE (c.looping);
}

TEST_F (MixPlaybackTest, EditsWhilePlayingRestartOnce250MsAfterTheLast)
{
    auto& mix = twoTracks();
    auto& c = controller();
    std::vector<juce::uint32> restarts;
    c.onChange = [&] { restarts.push_back (juce::Time::getMillisecondCounter()); };

    c.play (5.0);
    ASSERT_TRUE (playUntil (c, 5.5));
    restarts.clear();
    juce::uint32 last = 0;
    for (int i = 0; i < 3; ++i)
    {
        mix.entries[0].stemGains[tunelark::StemKind::drums] = 0.5 + 0.1 * i;
        c.commit();
        last = juce::Time::getMillisecondCounter();
        testsupport::pumpFor (100);
    }
    EXPECT_TRUE (restarts.empty()) << "nothing restarts while edits keep coming";
    testsupport::pumpFor (400);
    ASSERT_EQ (restarts.size(), 1u);
    EXPECT_GE (restarts[0] - last, 240u);
    EXPECT_LT (restarts[0] - last, 400u);
    EXPECT_TRUE (c.playing);
    EXPECT_NEAR (c.startSeconds, 5.5, 1e-9) << "at the current position";

    // Stopped, an edit restarts nothing.
    c.stopPlayback();
    restarts.clear();
    c.commit();
    testsupport::pumpFor (400);
    EXPECT_TRUE (restarts.empty());
    EXPECT_FALSE (c.playing);
}

TEST_F (MixPlaybackTest, FinishedStemsOfAPlayingTrackRestartIt)
{
    twoTracks();
    auto& s = makeScreen();
    auto& c = s.controller;
    int restarts = 0;
    const auto rebuild = c.onChange;
    c.onChange = [&]
    {
        ++restarts;
        rebuild();
    };

    c.play (3.0);
    ASSERT_TRUE (playUntil (c, 3.5));
    restarts = 0;

    // A change that doesn't touch the playing mix's stems.
    library().findTrack ("a")->title = "Renamed";
    library().sendChangeMessage();
    testsupport::pumpFor (450);
    EXPECT_EQ (restarts, 0);

    // A split of track b finishes with four stems.
    auto& b = *library().findTrack ("b");
    b.stemStatus = tunelark::StemStatus::ready;
    b.stemCount = 4;
    library().sendChangeMessage();
    testsupport::pumpFor (450);
    EXPECT_EQ (restarts, 1);
    EXPECT_TRUE (c.playing);
    EXPECT_NEAR (c.startSeconds, 3.5, 1e-9);
    EXPECT_EQ (c.stemsAtPlay.count ("b"), 1u);

    // The same stems again restart nothing; six stems do.
    library().sendChangeMessage();
    testsupport::pumpFor (450);
    EXPECT_EQ (restarts, 1);
    b.stemCount = 6;
    library().sendChangeMessage();
    testsupport::pumpFor (450);
    EXPECT_EQ (restarts, 2);
}

TEST_F (MixPlaybackTest, AnotherMixOpenedWhileOnePlays)
{
    auto& a = twoTracks();
    const auto aId = a.id;
    auto& s = makeScreen();
    auto& c = s.controller;

    c.play (8.0);
    ASSERT_TRUE (playUntil (c, 8.5));
    const auto& b = addMix ("B", { "b", "a" });
    const auto bId = b.id;
    EXPECT_EQ (c.playheadSeconds(), 0.0) << "B shows its start";
    EXPECT_TRUE (c.player.isPlaying()) << "A is still heard";
    EXPECT_EQ (c.playingMixId, aId);

    // The timer's refresh leaves A alone while B is open.
    c.refreshPlaybackSoon();
    testsupport::pumpFor (400);
    EXPECT_EQ (c.playingMixId, aId);

    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (c.playingMixId, bId);
    EXPECT_TRUE (c.playing);
    EXPECT_EQ (c.startSeconds, 0.0);
    EXPECT_FALSE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (c.playing);
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (c.playing);
}

// A seek on the open mix while another one plays stops that one first, or
// its position would be taken for this one's at the next tick.
TEST_F (MixPlaybackTest, ASeekOnTheOpenMixStopsAnotherMixPlaying)
{
    twoTracks();
    auto& c = controller();
    c.play (8.0);
    ASSERT_TRUE (playUntil (c, 8.5));
    const auto& b = addMix ("B", { "b", "a" });
    const auto bId = b.id;

    c.seek (75.0);
    EXPECT_FALSE (c.playing);
    EXPECT_FALSE (c.player.isPlaying());
    EXPECT_EQ (c.playingMixId, bId);
    c.followPlayback();
    EXPECT_EQ (c.playheadSeconds(), 75.0);
    run();
    c.followPlayback();
    EXPECT_EQ (c.playheadSeconds(), 75.0);

    c.togglePlay();
    EXPECT_TRUE (c.playing);
    EXPECT_EQ (c.startSeconds, 75.0);
}

TEST_F (MixPlaybackTest, PlayingStopsTheDecksAndTheDecksAutoMixStopsIt)
{
    const auto& mix = twoTracks();
    const auto mixId = mix.id;
    auto& s = makeScreen();
    auto& c = s.controller;
    LiveDecks decks (*state);
    decks.stopTimer();

    auto& deck = *state->engine.decks[0];
    deck.predictedPlaying = true;
    c.play (2.0);
    EXPECT_FALSE (deck.predictedPlaying);
    ASSERT_TRUE (playUntil (c, 2.5));

    decks.startAutoMix (mixId, 0);
    EXPECT_FALSE (c.playing);
    EXPECT_FALSE (c.player.isPlaying());
    EXPECT_NEAR (c.playhead, 2.5, 1e-9);

    // Nothing plays: the hook does nothing.
    state->stopMixPlayback();
    EXPECT_NEAR (c.playhead, 2.5, 1e-9);
    run();
}

TEST_F (MixPlaybackTest, ADeletedFileTheDeviceRateAndNoMix)
{
    auto& c = controller();
    c.play (0.0);
    c.togglePlay();
    c.seek (10.0);
    c.jumpTransition (1);
    EXPECT_FALSE (c.playing) << "no mix";
    EXPECT_EQ (c.playheadSeconds(), 0.0);

    addMix ("Empty", {});
    c.play (0.0);
    EXPECT_FALSE (c.playing) << "no entries";

    twoTracks (20);
    ASSERT_TRUE (juce::File (library().findTrack ("b")->path).deleteFile());
    c.play (8.0);
    EXPECT_TRUE (c.playing);
    ASSERT_TRUE (playUntil (c, 14.0)) << "playback goes on over the missing file";

    startDevice (48000);
    c.play (1.0);
    EXPECT_EQ (c.sampleRate, 48000.0);
    ASSERT_TRUE (playUntil (c, 1.5));

    state->engine.audioDeviceStopped();
    device.reset();
    c.play (1.0);
    EXPECT_EQ (c.sampleRate, 44100.0) << "no device";
    EXPECT_TRUE (c.playing);
    c.stopPlayback();
}

// A render thread stuck in a read is never killed and nothing it uses is
// replaced under it: the controller's start is refused (the player says
// why) and the editor plays again once that thread has ended.
// A track whose file is a named pipe nobody writes to is refused as no plain
// file: it never holds the render thread, so a new start plays at once.
TEST_F (MixPlaybackTest, ANamedPipeTrackNeverHoldsTheNextStart)
{
    addTrack ("a", 20);
    const auto pipe = juce::File (library().findTrack ("a")->path);
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    addAudioTrack ("b", 20);
    addMix ("Stuck", { "a", "b" });
    auto& c = controller();

    c.play (0.0);
    EXPECT_TRUE (c.playing);
    juce::Thread::sleep (200);
    c.stopPlayback();
    c.play (1.0);
    EXPECT_TRUE (c.playing);
    ASSERT_TRUE (playUntil (c, 1.5));
}

TEST_F (MixPlaybackTest, ADragOnTheTimelineWhilePlayingRestartsOnce)
{
    auto& mix = twoTracks();
    auto& c = controller();
    std::vector<juce::uint32> restarts;
    c.onChange = [&] { restarts.push_back (juce::Time::getMillisecondCounter()); };
    MixTimelineView::Canvas canvas (c);
    canvas.rebuild();
    canvas.setSize (1200, 400);

    c.play (2.0);
    ASSERT_TRUE (playUntil (c, 2.5));
    restarts.clear();
    const auto grab = canvas.blockBounds (1).getCentre().withY (canvas.blockBounds (1).getY() + 10);
    ASSERT_EQ (canvas.hitTest (grab).kind, MixTimelineView::Canvas::Hit::Clip);
    simulateMouseDrag (canvas, grab, grab + juce::Point<float> (28, 0));
    EXPECT_EQ (mix.entries[1].offsetBars, 2);
    testsupport::pumpFor (500);
    EXPECT_EQ (restarts.size(), 1u);
    EXPECT_TRUE (c.playing);
}

// The demonstration's summary and playback trace over the real player: what
// the timeline says is heard beside what the renderer and limiter did.
TEST_F (MixPlaybackTest, TheDemonstrationTraceShowsWhatIsHeardAndWhatTheRendererDid)
{
    addAudioTrack ("a", 80, 220);
    addAudioTrack ("b", 80, 330);
    addAudioTrack ("c", 80, 440);
    auto& mix = addMix ("Three", { "a", "b", "c" });
    // An echo out of the first track, so its voice rings on after it stops.
    mix.entries[0].transition = tunelark::TransitionSpec (tunelark::TransitionSpec::echoOut, std::nullopt, mix.entries[0].transition.tempoMode);
    makeScreen();
    auto& c = screen->controller;
    const auto timeline = c.buildTimeline();
    ASSERT_EQ (timeline.transitions.size(), 2u);

    const testsupport::CapturedStdout out (temp.file ("log.txt"));
    const auto linesSoFar = [&] { return juce::StringArray::fromLines (out.text().trimEnd()); };
    screen->printMixSummary (timeline);

    // Inside the second transition both clips sound, and both voices play them.
    const auto& t1 = timeline.transitions[1];
    c.play (timeline.timeAtBar (t1.startBar + 2));
    ASSERT_TRUE (playUntil (c, timeline.timeAtBar (t1.startBar + 2) + 0.5));
    screen->traceUntil = juce::Time::getMillisecondCounterHiRes() / 1000.0 + 60;
    screen->traceDemoPlayback();
    auto lines = linesSoFar();
    ASSERT_EQ (lines.size(), 7) << out.text();
    EXPECT_TRUE (lines[0].startsWith ("[mix] \"Three\" ")) << lines[0];
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE (lines[i].startsWith ("[mix]   #" + juce::String (i - 1) + " ")) << lines[i];
    EXPECT_TRUE (lines[4].startsWith ("[mix]   transition 0 Echo out ")) << lines[4];
    EXPECT_TRUE (lines[5].startsWith ("[mix]   transition 1 Bass swap ")) << lines[5];
    const auto& heard = lines[6];
    EXPECT_TRUE (heard.startsWith ("[mix] heard ")) << heard;
    EXPECT_TRUE (heard.contains ("| #1 rate ")) << heard;
    EXPECT_TRUE (heard.contains ("| #2 rate ")) << heard;
    EXPECT_TRUE (heard.contains (" renderer: [#") && !heard.contains ("[idle")) << heard;
    EXPECT_TRUE (heard.endsWith (" limiter 0.00 dB")) << heard; // quiet tones never reach the limiter

    // Just past the end of the first track its voice has stopped, but its echo rings.
    const auto& t0 = timeline.transitions[0];
    c.play (timeline.timeAtBar (t0.startBar + t0.bars) - 0.5);
    ASSERT_TRUE (playUntil (c, timeline.timeAtBar (t0.startBar + t0.bars) + 0.5));
    screen->nextTraceAt = 0;
    screen->traceDemoPlayback();
    lines = linesSoFar();
    ASSERT_EQ (lines.size(), 8) << out.text();
    EXPECT_TRUE (lines[7].contains (" renderer: [idle echo tail] [#1 ")) << lines[7];

    // A two-second window gives a line about every half second, then no more.
    screen->nextTraceAt = 0;
    screen->traceUntil = juce::Time::getMillisecondCounterHiRes() / 1000.0 + 2;
    const auto deadline = juce::Time::getMillisecondCounter() + 2600;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        run();
        screen->traceDemoPlayback();
        juce::Thread::sleep (33);
    }
    const auto traced = linesSoFar().size() - 8;
    EXPECT_GE (traced, 4) << out.text();
    EXPECT_LE (traced, 5) << out.text();
    c.stopPlayback();
}
