// The groove screen's transport, lane buttons and takes, on a clock the test sets.
#include "GrooveScreenRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tunelark::sampler;
using groovetest::ScreenTest;
using Plan = GrooveScreen::TakePlan;
using Clock = GrooveScreen::TakeClock;

namespace
{
// planTake is given `now` as the clock, and the earliest start it returns is t0, 2048 samples
// later. That lead is why the expected starts below count from t0 rather than from `now`.
constexpr std::int64_t now = 1000000, t0 = now + 2048;

// A playing arrangement whose position at t0 is m samples.
Clock playingAt (double rate, double bpm, int bars, std::int64_t m, std::int64_t loopLength = 0)
{
    Clock c;
    c.rate = rate;
    c.bpm = bpm;
    c.bars = bars;
    c.now = now;
    c.playing = true;
    // Without a loop length of its own the clock gets the whole groove's: 240 / bpm is the length
    // in seconds of a bar of four beats, so 16 bars at 120 BPM and 48 kHz make 16 * 2 * 48000 =
    // 1536000 samples. The product is rounded once, at the end, so no error per bar builds up.
    c.loopLength = loopLength > 0 ? loopLength : std::llround (bars * 240.0 / bpm * rate);
    // The origin is the sample at which the arrangement stood at 0, so at t0 the position is t0 -
    // origin = m.
    c.origin = t0 - m;
    return c;
}
} // namespace

TEST (GrooveTakePlan, PlacesTheTakeOnTheArrangementsBars)
{
    const std::int64_t bar = 96000; // 120 BPM at 48 kHz
    const auto g = 16 * bar;
    // A take that doesn't loop runs once, from its start to the groove's end: from bar 2 of 16
    // that is 14 bars. A looped one repeats passes of loopBars bars, cut short at the groove's end
    // (8 bars from bar 12 become 4). The passes are as many as fit in five minutes, 16 at most: a
    // 16-bar pass at 120 BPM lasts 32 seconds, so 300 / 32 gives 9, while a 4-second bar at 60 BPM
    // would fit 75 times and is held to 16.
    struct Case
    {
        const char* what;
        Clock clock;
        bool now, loop;
        int loopBars;
        // The values in the table go in as start, bar, offset, passLength, passes, loopLength. For
        // a single pass the loop length equals the pass length; for a looped take it is the whole
        // groove.
        Plan expected;
    } cases[] = {
        { "next bar from 1.5 bars in",
          playingAt (48000, 120, 16, bar * 3 / 2),
          false,
          false,
          4,
          { t0 + bar / 2, 2, 0, g - 2 * bar, 1, g - 2 * bar } },
        { "now from 1.5 bars in",
          playingAt (48000, 120, 16, bar * 3 / 2),
          true,
          false,
          4,
          { t0, 1, bar / 2, g - bar * 3 / 2, 1, g - bar * 3 / 2 } },
        { "next bar wraps from 15.5", playingAt (48000, 120, 16, bar * 31 / 2), false, false, 4, { t0 + bar / 2, 0, 0, g, 1, g } },
        { "loop of 8 from bar 12 stops at the end",
          playingAt (48000, 120, 16, bar * 23 / 2),
          false,
          true,
          8,
          { t0 + bar / 2, 12, 0, 4 * bar, 16, g } },
        { "now with loop waits for the bar",
          playingAt (48000, 120, 16, bar / 4),
          true,
          true,
          2,
          { t0 + bar * 3 / 4, 1, 0, 2 * bar, 16, g } },
        { "1 bar at 60 BPM: 16 passes, not 75", playingAt (48000, 60, 16, 0), false, true, 1, { t0, 0, 0, 192000, 16, 16 * 192000 } },
        { "loop bars held to 16", playingAt (48000, 120, 16, 0), false, true, 99, { t0, 0, 0, g, 9, g } },
        { "loop bars held to 1", playingAt (48000, 120, 16, 0), false, true, 0, { t0, 0, 0, bar, 16, g } },
    };
    for (const auto& c : cases)
    {
        const auto p = GrooveScreen::planTake (c.clock, c.now, c.loop, c.loopBars);
        EXPECT_EQ (p.start, c.expected.start) << c.what;
        EXPECT_EQ (p.bar, c.expected.bar) << c.what;
        EXPECT_EQ (p.offset, c.expected.offset) << c.what;
        EXPECT_EQ (p.passLength, c.expected.passLength) << c.what;
        EXPECT_EQ (p.passes, c.expected.passes) << c.what;
        EXPECT_EQ (p.loopLength, c.expected.loopLength) << c.what;
        // The groove is already playing in each of these cases, so the take joins it and must not
        // ask for a start.
        EXPECT_FALSE (p.startsGroove) << c.what;
    }
}

TEST (GrooveTakePlan, NowTakesStartInTheBarThatHoldsThePlayhead)
{
    // At 130 BPM and 44.1 kHz a bar is 81415.38 samples: dividing by the
    // truncated length put bar 100's start 38 samples early.
    const double k = 240.0 / 130 * 44100;
    for (int b : { 1, 15, 100, 127 })
        for (std::int64_t d : { -10, -1, 0, 1, 40 })
        {
            // Each bar line is rounded from the exact product, so bars are 81415 or 81416 samples
            // long. The five distances put the playhead just before, on and just after that line:
            // at b = 1, d = -1 it is in bar 0 at offset 81414, and at d = 0 in bar 1 at offset 0.
            const auto m = std::llround (b * k) + d;
            const auto p = GrooveScreen::planTake (playingAt (44100, 130, 128, m), true, false, 4);
            const int expected = d < 0 ? b - 1 : b;
            EXPECT_EQ (p.bar, expected) << b << " " << d;
            EXPECT_EQ (p.offset, m - std::llround (expected * k)) << b << " " << d;
            EXPECT_GE (p.offset, 0);
            EXPECT_EQ (p.start, t0);
        }

    // An engine loop a little longer than the groove: the bar stays one of the groove's.
    const auto g = std::llround (16 * k);
    // The position is 2 samples past the groove's end but still inside the engine's loop of g + 5.
    // The bar is held to the last one, 15, which makes the offset slightly longer than a bar, and
    // the pass length, which would come out at -2, is held to 1.
    const auto p = GrooveScreen::planTake (playingAt (44100, 130, 16, g + 2, g + 5), true, false, 4);
    EXPECT_EQ (p.bar, 15);
    EXPECT_EQ (p.offset, g + 2 - std::llround (15 * k));
    EXPECT_EQ (p.passLength, 1);
}

TEST (GrooveTakePlan, AStoppedGrooveStartsWithTheTake)
{
    // Neither tempo nor bars are set: the clock's defaults give the 16 bars of 96000 samples
    // expected below.
    Clock c;
    c.rate = 48000;
    c.now = now;
    auto p = GrooveScreen::planTake (c, false, false, 4);
    EXPECT_TRUE (p.startsGroove);
    EXPECT_EQ (p.start, t0);
    EXPECT_EQ (p.bar, 0);
    EXPECT_EQ (p.passLength, 16 * 96000);

    c.deckNextBar = t0 + 5000; // following: the deck's next bar, if it's later
    // Even a "now" take waits for the deck here, as the groove has to start in step with it.
    EXPECT_EQ (GrooveScreen::planTake (c, true, false, 4).start, t0 + 5000);
    c.deckNextBar = t0 - 5000;
    EXPECT_EQ (GrooveScreen::planTake (c, true, false, 4).start, t0);
    c.playing = true; // playing, but no arrangement yet
    // No loop length has been set on this clock, so there is nothing to place the take against,
    // and the plan is that of a stopped groove.
    EXPECT_TRUE (GrooveScreen::planTake (c, false, false, 4).startsGroove);
}

TEST_F (ScreenTest, TakePressArmsRunsStopsAndCancels)
{
    auto& s = *studio;
    auto& engine = s.grooveEngine;
    engine.prepareToPlay (512, 48000);
    // Following is turned off so that no deck decides the start or the tempo.
    state->settings().setValue ("groove.follow", false);

    screen->takePressed();
    EXPECT_EQ (messages, juce::StringArray ("Arm a track first: its R key (or add a recording track)."));
    EXPECT_FALSE (s.grooveTakeExists());

    s.armedTrack = 1;
    state->engine.mics[0].on = false;
    messages.clear();
    screen->takePressed();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Turn on MIC 1"));
    EXPECT_FALSE (s.grooveTakeExists());
    state->engine.mics[0].on = true;
    messages.clear();

    // Playing, 1.5 bars in, next bar.
    state->engine.sampleCounter = now;
    // The engine's state is written directly instead of starting it: the anchor lies 144000
    // samples before t0, which is 1.5 bars of 96000. The next bar line is then half a bar after
    // t0, at bar 2, and leaves 14 bars to record.
    engine.playing = true;
    engine.publishedLength = 16 * 96000;
    engine.publishedAnchor = t0 - 144000;
    screen->takePressed();
    ASSERT_TRUE (s.grooveTakeExists());
    const auto* take = engine.takeSlot.owned.get();
    EXPECT_EQ (take->start, t0 + 48000);
    EXPECT_EQ (take->passSamples, 14 * 96000);
    EXPECT_EQ (take->passes, 1);
    // Progress is an absolute sample position, not a count, so a take that has recorded nothing
    // stands at its own start. A stopAt at the largest value means no stop has been asked for.
    EXPECT_EQ (take->progress.load(), take->start);
    EXPECT_EQ (take->stopAt.load(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ (take->buffer.getNumChannels(), 2);
    EXPECT_EQ (take->buffer.getNumSamples(), 14 * 96000);
    EXPECT_EQ (take->latency, DeckEngine::masterLatency); // no device, no decks: only the master limiter's look-ahead
    EXPECT_EQ (s.takeContext.track, 1);
    EXPECT_EQ (s.takeContext.bar, 2);
    EXPECT_EQ (s.takeContext.offset, 0);
    EXPECT_DOUBLE_EQ (s.takeContext.bpm, 120);
    // The label is refreshed by the timer, called by hand here. Its text counts from 1, so bar 2
    // on lane 1 reads "bar 3" and "Track 2".
    screen->timerCallback();
    EXPECT_EQ (screen->takeStatus.getText(), juce::String::fromUTF8 ("Waiting for bar 3 to record Track 2\xe2\x80\xa6"));

    // Pressed again before its start: cancelled, nothing recorded.
    screen->takePressed();
    EXPECT_FALSE (s.grooveTakeExists());
    EXPECT_TRUE (messages.isEmpty());

    // Armed again and pressed once it runs: it ends there.
    screen->takePressed();
    ASSERT_TRUE (s.grooveTakeExists());
    // Read from the new take, since `take` above pointed at the cancelled one.
    const auto start = engine.takeSlot.owned->start;
    state->engine.sampleCounter = start + 1000;
    screen->takePressed();
    // The press only sets where the take stops; the take itself stays in the engine's slot.
    ASSERT_TRUE (s.grooveTakeExists());
    EXPECT_EQ (engine.takeSlot.owned->stopAt.load(), start + 1000);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
}

TEST_F (ScreenTest, TakeOnAStoppedGrooveStartsItAndUsesTheStoredOptions)
{
    auto& s = *studio;
    auto& engine = s.grooveEngine;
    engine.prepareToPlay (512, 48000);
    auto& settings = state->settings();
    settings.setValue ("groove.follow", false);
    s.armedTrack = 0;
    state->engine.sampleCounter = now;

    // The expected sizes are per pass: the stored loop bars are held to 1 to 16, so 0 records one
    // bar and 99 records 16, and they don't shorten a take that isn't looped.
    struct Case
    {
        bool loop;
        int loopBars;
        int passSamples, passes;
    } cases[] = { { false, 4, 16 * 96000, 1 }, { true, 0, 96000, 16 }, { true, 99, 16 * 96000, 9 }, { true, 4, 4 * 96000, 16 } };
    for (const auto& c : cases)
    {
        settings.setValue ("groove.rec.loop", c.loop);
        settings.setValue ("groove.rec.loopBars", c.loopBars);
        // Back to a stopped groove without a take before each press. With the last case's take
        // still there, the press would act on that take instead of arming a new one.
        engine.playing = false;
        engine.setTake (nullptr);
        screen->takePressed();
        ASSERT_TRUE (s.grooveTakeExists());
        EXPECT_TRUE (engine.playing.load());
        // The groove and the take must begin on the same sample, or the recording would be shifted
        // against the bars.
        EXPECT_EQ (engine.startRequest.load(), t0);
        const auto& take = *engine.takeSlot.owned;
        EXPECT_EQ (take.start, t0);
        EXPECT_EQ (take.passSamples, c.passSamples) << c.loopBars;
        EXPECT_EQ (take.passes, c.passes) << c.loopBars;
        EXPECT_EQ (s.takeContext.bar, 0);
        EXPECT_EQ (s.takeContext.loop, c.loop);
        EXPECT_EQ (s.takeContext.loopBars, juce::jlimit (1, 16, c.loopBars));
    }
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
}

TEST_F (ScreenTest, ATakeTooLongToHoldArmsNothingAndSaysSo)
{
    auto& s = *studio;
    auto& engine = s.grooveEngine;
    engine.prepareToPlay (512, 48000);
    state->settings().setValue ("groove.follow", false);
    s.groove.bars = 256;
    // A bar at 40 BPM lasts 6 seconds, so 256 bars are 1536 seconds, or 73728000 samples. Two
    // channels of 4-byte floats make 589824000 bytes, which is 562.5 when counted in units of
    // 1048576 bytes: the 563 in the message.
    s.groove.bpm = 40; // 25.6 minutes, about 590 MB
    s.armedTrack = 0;
    screen->takePressed();
    EXPECT_FALSE (s.grooveTakeExists());
    EXPECT_FALSE (engine.playing.load()); // not started for a take that can't be had
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("This take is too long to record: it would need 563 MB of memory."));

    // As a loop the same groove records five minutes at most: that can be had.
    messages.clear();
    state->settings().setValue ("groove.rec.loop", true);
    // A pass of 16 bars lasts 96 seconds at this tempo, so three of them fit in the five minutes.
    state->settings().setValue ("groove.rec.loopBars", 16);
    screen->takePressed();
    EXPECT_TRUE (s.grooveTakeExists());
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (ScreenTest, AddedLanesKeepTheArmedSelectedAndRecordingLanes)
{
    auto& s = *studio;
    // A reference to the vector itself, not to a lane: adding lanes may move the elements, so they
    // are indexed afresh after each addition.
    auto& tracks = s.groove.tracks;
    ASSERT_EQ (tracks.size(), 4u);

    // The first recording lane is armed and monitored; the second is not armed.
    screen->addRecordingLane();
    ASSERT_EQ (tracks.size(), 5u);
    EXPECT_EQ (tracks[4].name, "Rec 1");
    EXPECT_TRUE (tracks[4].recording);
    EXPECT_TRUE (tracks[4].monitor);
    EXPECT_DOUBLE_EQ (tracks[4].volume, 0.8);
    EXPECT_EQ (s.armedTrack, 4);
    EXPECT_EQ (s.grooveEngine.monitorLane.load(), 4);
    EXPECT_EQ (s.grooveEngine.monitorSource.load(), 0);
    screen->addRecordingLane();
    EXPECT_EQ (tracks[5].name, "Rec 2");
    EXPECT_EQ (s.armedTrack, 4);

    // A take on the armed lane, a clip selected on the other recording lane.
    s.selectedClipTrack = 5;
    state->engine.sampleCounter = now;
    screen->takePressed();
    ASSERT_TRUE (s.grooveTakeExists());
    ASSERT_EQ (s.takeContext.track, 4);

    // An ordinary lane goes before the recording lanes; everything that
    // pointed at them moves with them, the take included.
    screen->addLane();
    // The new lane takes index 4, so each stored index of 4 or more goes up by one: armed 4 to 5,
    // selected clip 5 to 6, take 4 to 5. An index left behind would send the recording to the
    // wrong lane.
    ASSERT_EQ (tracks.size(), 7u);
    EXPECT_EQ (tracks[4].name, "Track 5");
    EXPECT_FALSE (tracks[4].recording);
    EXPECT_EQ (s.armedTrack, 5);
    EXPECT_EQ (s.selectedClipTrack, 6);
    EXPECT_EQ (s.takeContext.track, 5);
    EXPECT_EQ (s.grooveEngine.monitorLane.load(), 5);
    EXPECT_TRUE (screen->takeStatusText().contains ("Rec 1"));
    EXPECT_EQ (s.grooveUndo.size(), 3u); // one step per lane

    // Eight ordinary lanes, twelve lanes in all: no more, silently.
    for (int i = 0; i < 5; ++i)
        screen->addLane();
    EXPECT_EQ (tracks.size(), 10u);
    screen->addRecordingLane();
    screen->addRecordingLane();
    EXPECT_EQ (tracks.size(), 12u);
    screen->addRecordingLane();
    EXPECT_EQ (tracks.size(), 12u);
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (ScreenTest, TempoOptionsAndFollowGoThroughTheStudio)
{
    auto& s = *studio;
    auto& settings = state->settings();
    EXPECT_TRUE (settings.getBoolValue ("groove.follow", true));

    // One drag is one undo step; a typed tempo is clamped and stops following.
    screen->tempoBox.onChange (125.5);
    // The fixture's clock decides what counts as one drag: a change 400 ms after the last joins
    // its undo step, one 2000 ms later opens a new step.
    ms += 400;
    screen->tempoBox.onChange (126);
    EXPECT_DOUBLE_EQ (s.groove.bpm, 126);
    EXPECT_EQ (s.grooveUndo.size(), 1u);
    EXPECT_FALSE (settings.getBoolValue ("groove.follow", true));
    ms += 2000;
    screen->tempoBox.onChange (400);
    EXPECT_DOUBLE_EQ (s.groove.bpm, 250);
    EXPECT_EQ (s.grooveUndo.size(), 2u);
    EXPECT_TRUE (s.dirty);

    screen->followToggle.onClick();
    EXPECT_TRUE (settings.getBoolValue ("groove.follow", false));

    screen->loopToggle.onClick();
    screen->overdubToggle.onClick();
    screen->takeStartChoice.buttons[1]->onClick();
    screen->loopBarsChoice.buttons[3]->onClick();
    // Each fallback is the opposite of the value expected, so a setting that was never stored
    // fails the check.
    EXPECT_TRUE (settings.getBoolValue ("groove.rec.loop", false));
    EXPECT_TRUE (settings.getBoolValue ("groove.rec.overdub", false));
    EXPECT_TRUE (settings.getBoolValue ("groove.rec.now", false));
    EXPECT_EQ (settings.getIntValue ("groove.rec.loopBars", 0), 8);
    screen->refresh();
    EXPECT_TRUE (screen->loopToggle.on);
    EXPECT_EQ (screen->loopBarsChoice.selected, 3);

    screen->barsChoice.buttons[3]->onClick();
    EXPECT_EQ (s.groove.bars, 32);
    screen->playButton.onClick();
    EXPECT_TRUE (s.grooveEngine.playing.load());
    screen->playButton.onClick();
    EXPECT_FALSE (s.grooveEngine.playing.load());
}
