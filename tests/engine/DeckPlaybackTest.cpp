// The block renderer driven by hand: what comes out of the device outputs and
// taps, sample for sample, for loads, speeds, loops, jumps, brakes, glides,
// gains, stems and synced starts.

#include "engine/EngineHarness.h"

using namespace enginetest;

namespace
{
constexpr float fader = 0.85f; // a deck's fader at start

// The meaning of the arguments depends on the type. setLoop takes start and end in seconds, jump a
// distance in seconds, and brake a duration in seconds. syncedStart takes the partner's moment,
// the deck's own start position and the partner's index.
Deck::Command command (Deck::CommandType type, double value = 0, double value2 = 0, int partner = 0)
{
    Deck::Command c;
    c.type = type;
    c.value = value;
    c.value2 = value2;
    c.partner = partner;
    return c;
}

// Keeps what an engine tap was handed. The storage is fixed arrays because a tap runs inside the
// callback, where the real-time guard counts an allocation as a failure.
struct TapRecord
{
    std::array<int, 16> sizes{};
    std::array<juce::int64, 16> positions{};
    std::array<float, capacity> left{};
    std::atomic<int> calls{ 0 };
    int filled = 0;

    // The returned function captures this, so the record must stay where it is for as long as
    // callbacks run with the tap set.
    DeckEngine::Tap tap()
    {
        return [this] (const juce::AudioBuffer<float>& bus, juce::int64 position)
        {
            const int i = calls.load();
            // Calls beyond the sixteenth still count but leave no size or position.
            if (i < (int) sizes.size())
            {
                sizes[(size_t) i] = bus.getNumSamples();
                positions[(size_t) i] = position;
            }
            for (int k = 0; k < bus.getNumSamples() && filled < capacity; ++k)
                left[(size_t) filled++] = bus.getSample (0, k);
            // Raised last, so a reader that sees the new count also finds that call's size,
            // position and samples written.
            calls = i + 1;
        };
    }
};
} // namespace

class DeckPlayback : public EngineTest
{
};

// A callback of 1200 is rendered as 512 + 512 + 176, and the taps fire once per chunk. The frames
// must run on without a gap or a repeat at both seams.
TEST_F (DeckPlayback, PlaysTheLoadedTrackSampleForSampleAcrossChunksOf512And176)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeSineTrack (temp.file ("sine.wav"), 1.0));
    // With key lock on, the output would come through the stretcher and only approximate the
    // track. The exact comparisons below need the direct read.
    deck.keyLock = false;
    const auto& media = *deck.media;

    // The first chunk after play fades the track in from the load's zero gain.
    deck.play();
    // Taken before the callback, this is the engine position of its first sample, which is what
    // heard() expects.
    const auto played = host.engine.sampleCounter.load();
    host.run (512);

    TapRecord master, record;
    host.engine.setTap (0, master.tap());
    host.engine.setTap (1, record.tap());
    const auto t0 = host.engine.sampleCounter.load();
    host.run (1200);

    ASSERT_EQ (record.calls.load(), 3);
    EXPECT_EQ (record.sizes[0], 512);
    EXPECT_EQ (record.sizes[1], 512);
    EXPECT_EQ (record.sizes[2], 176);
    EXPECT_EQ (master.positions[0], t0);
    EXPECT_EQ (master.positions[1], t0 + 512);
    EXPECT_EQ (master.positions[2], t0 + 1024);
    // The recording bus comes through its limiter's delay, and says so.
    EXPECT_EQ (record.positions[0], t0 - latency);
    EXPECT_EQ (record.positions[1], t0 + 512 - latency);
    EXPECT_EQ (record.positions[2], t0 + 1024 - latency);
    // The fade counts from k + 1: sample 0 has gain 1/512 and sample 511 has 512/512, so the next
    // chunk starts at full gain.
    for (int k = 0; k < 512; k += 37)
        ASSERT_FLOAT_EQ (host.heard (0, played + k), frameValue (media, 0, k, 0) * ((float) (k + 1) / 512.0f) * fader) << k;
    // The last `latency` samples are still inside the limiter, and heard() fails for a position
    // that hasn't come out yet.
    for (int k = 0; k < 1200 - latency; ++k)
    {
        // The fade-in chunk used up frames 0 to 511, so this callback starts at frame 512.
        ASSERT_FLOAT_EQ (host.heard (0, t0 + k), frameValue (media, 0, 512 + k, 0) * fader) << k;
        ASSERT_FLOAT_EQ (host.heard (1, t0 + k), frameValue (media, 0, 512 + k, 1) * fader) << k;
        // The master tap sees the samples undelayed: its index k matches the speakers only because
        // heard() adds the latency.
        ASSERT_FLOAT_EQ (master.left[(size_t) k], host.heard (0, t0 + k)) << k;
    }
    EXPECT_NEAR (deck.meterLevel.load(), 0.5f * fader, 0.01f);
}

// Covers faster, slower, and device rates above and below the file's 44.1 kHz. Output is checked
// against the cubic worked out in double, and the position against a running sum.
TEST_F (DeckPlayback, ReadsAtAnySpeedThroughTheCubic)
{
    struct Case
    {
        double deviceRate, tempoRatio;
    };
    for (const auto c : { Case{ 44100, 1.5 }, Case{ 44100, 0.75 }, Case{ 48000, 1.0 }, Case{ 22050, 1.1 } })
    {
        OfflineEngine host (c.deviceRate);
        auto& deck = host.deck (0);
        host.loadAndWait (0, writeSineTrack (temp.file ("sine.wav"), 1.0));
        deck.keyLock = false;
        deck.tempoRatio = c.tempoRatio;
        deck.play();
        // Gets the fade-in chunk out of the way, so that only the fader scales the samples
        // compared.
        host.run (512);

        double x = deck.position;
        // File frames per device sample. A 48000 Hz device at tempo 1.0 steps 0.91875 frames, and
        // a 22050 Hz device at 1.1 steps 2.2.
        const double r = c.tempoRatio * 44100.0 / c.deviceRate;
        const auto t0 = host.engine.sampleCounter.load();
        host.run (1200);
        // Runs over all 1200 samples although the last ones can't be compared, because x must end
        // where the deck does.
        for (int k = 0; k < 1200; ++k, x += r)
        {
            if (k < 1200 - latency)
            {
                ASSERT_NEAR (host.heard (0, t0 + k), cubicAt (*deck.media, 0, x, 0) * fader, 2e-6)
                    << "at " << c.deviceRate << " Hz, ratio " << c.tempoRatio << ", sample " << k;
            }
        }
        EXPECT_NEAR (deck.position, x, 1e-6);
    }
}

TEST_F (DeckPlayback, SeekBeforeTheMediaIsReadyWaitsAndShowsTheSoughtPosition)
{
    juce::WaitableEvent release;
    std::atomic<int> blocked{ 0 };
    OfflineEngine host;
    // Signals on every way out, a failed ASSERT included. Declared after host, it is destroyed
    // first, so a job still waiting is let go before the engine is torn down. The event and the
    // counter are declared before host because the jobs refer to them.
    struct Releaser
    {
        juce::WaitableEvent& event;
        ~Releaser() { event.signal(); }
    } releaser{ release };
    auto& deck = host.deck (0);
    deck.keyLock = false;

    // Both decode threads busy: the new media can't become ready yet.
    for (int i = 0; i < 2; ++i)
        host.engine.decodePool.addJob (
            [&]
            {
                ++blocked;
                release.wait (20000);
            });
    // Queued jobs alone aren't enough: until both are running, a free worker could still pick up
    // the load's decoding.
    while (blocked < 2)
        juce::Thread::sleep (1);

    // Not loadAndWait, which would sit out its timeout while the workers are held.
    ASSERT_TRUE (deck.load (writeSineTrack (temp.file ("sine.wav"), 1.0), std::nullopt, std::nullopt));
    deck.seek (0.25);
    EXPECT_DOUBLE_EQ (deck.shownPosition(), 0.25); // predicted before any callback
    deck.jumpBy (0.5);                             // a glide: ignored while not ready
    deck.play();
    host.run (512);
    EXPECT_DOUBLE_EQ (deck.publishedPosition.load(), 0.25); // the pending seek is what is published
    EXPECT_FALSE (deck.publishedPlaying.load());
    EXPECT_FALSE (deck.readTransport().has_value());
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ (host.out[0][(size_t) k], 0.0f);

    release.signal();
    ASSERT_TRUE (waitDecoded (deck));
    host.run (512);
    // Carried out at the first drain after the media became ready, then played from there.
    EXPECT_DOUBLE_EQ (deck.position, 0.25 * 44100 + 512);
    EXPECT_NE (host.out[0][300], 0.0f);
    EXPECT_TRUE (deck.readTransport().has_value());
}

// Works through loop positions in frames: at 44.1 kHz the loop of 0.01 to 0.02 s is frames 441 to
// 882, with the end frame not played.
TEST_F (DeckPlayback, LoopsWrapInsideAndNeverEngageBackwards)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeSineTrack (temp.file ("sine.wav"), 1.0));
    deck.keyLock = false;
    deck.play();
    host.run (512); // position 512

    deck.post (command (Deck::CommandType::setLoop, 441 / 44100.0, 882 / 44100.0));
    const auto t0 = host.engine.sampleCounter.load();
    host.run (1024);
    EXPECT_EQ (deck.loopStartFrame, 441);
    EXPECT_EQ (deck.loopEndFrame, 882);
    // From 512 the deck needs 370 frames to reach 882, then 441 for another round. That makes 811
    // of the 1024, so it wraps twice and ends at 441 + 213 = 654.
    EXPECT_EQ (deck.loopWrapCount.load(), 2u);
    double p = 512;
    for (int k = 0; k < 1024; ++k)
    {
        if (k < 1024 - latency)
        {
            ASSERT_FLOAT_EQ (host.heard (0, t0 + k), frameValue (*deck.media, 0, (juce::int64) p, 0) * fader) << k;
        }
        p += 1;
        if (p >= 882)
            p -= 441;
    }
    EXPECT_DOUBLE_EQ (deck.position, p);

    // A loop ending before it starts stays inactive and the deck runs on.
    deck.post (command (Deck::CommandType::clearLoop));
    host.run (512);
    const double before = deck.position;
    deck.post (command (Deck::CommandType::setLoop, 0.02, 0.01));
    host.run (512);
    // A start frame of -1 means that no loop is set.
    EXPECT_EQ (deck.loopStartFrame, -1);
    EXPECT_DOUBLE_EQ (deck.position, before + 512);

    // A loop set behind the position wraps it into the loop at once.
    deck.post (command (Deck::CommandType::clearLoop));
    host.run (512);
    const double past = deck.position; // beyond 882
    deck.post (command (Deck::CommandType::setLoop, 441 / 44100.0, 882 / 44100.0));
    host.run (1);
    // Here past is 2190, which is 1749 frames after the loop start. Taking out three whole rounds
    // leaves 426, so the deck plays frame 867 and ends at 868. The wrap comes before the sample is
    // rendered.
    EXPECT_DOUBLE_EQ (deck.position, 441 + std::fmod (past - 441, 441.0) + 1);
}

TEST_F (DeckPlayback, JumpsPastTheEndStopAtTheEndAndBeforeTheStartLandAtZero)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeSineTrack (temp.file ("sine.wav"), 1.0));
    deck.keyLock = false;
    deck.play();
    host.run (512);

    deck.post (command (Deck::CommandType::jump, -100));
    host.run (512);
    // The published position is the one at the start of the callback, after the jump was carried
    // out, while position has already moved on by the 512 samples rendered.
    EXPECT_DOUBLE_EQ (deck.publishedPosition.load(), 0.0);
    EXPECT_DOUBLE_EQ (deck.position, 512);

    deck.post (command (Deck::CommandType::jump, 100));
    host.run (512);
    EXPECT_FALSE (deck.playing);
    EXPECT_DOUBLE_EQ (deck.position, 44100);
    // The deck stopped during the last callback, so the stopped state is published only by this
    // one.
    host.run (512);
    EXPECT_FALSE (deck.publishedPlaying.load());
    EXPECT_DOUBLE_EQ (deck.publishedPosition.load(), 1.0);
    EXPECT_FALSE (deck.shownPlaying());
}

// Device and file both run at 48 kHz, so one second is 48000 samples. The track is long enough
// that the stop can't come from reaching its end.
TEST_F (DeckPlayback, BrakeOfOneSecondStopsAfterExactlyThatManySamples)
{
    OfflineEngine host (48000);
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeLevelTrack (temp.file ("level.wav"), 3.0, 0.5f, 48000));
    deck.keyLock = false;
    deck.play();
    host.run (512);

    deck.post (command (Deck::CommandType::brake, 1.0));
    host.runFor (23744);
    const double before = deck.position;
    host.run (512); // samples 23744 to 24255, around the halfway point
    // The window is centred on sample 24000. A quarter of the speed at half time fits a falling
    // square, (1 - 0.5)^2, where a straight ramp would give 0.5.
    EXPECT_NEAR ((deck.position - before) / 512, 0.25, 0.005);
    // Brings the total to 47999 samples, one short of the second, so the single sample after it
    // must be the one that stops the deck.
    host.runFor (47999 - 24256);
    EXPECT_TRUE (deck.playing);
    host.run (1);
    EXPECT_FALSE (deck.playing);
    // A brake on a stopped deck does nothing.
    deck.post (command (Deck::CommandType::brake, 1.0));
    host.run (512);
    EXPECT_EQ (deck.brakeRemaining, 0.0);
}

TEST_F (DeckPlayback, GlidesAddUpAndEndNearTheirTarget)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeSineTrack (temp.file ("sine.wav"), 5.0));
    deck.jumpBy (4.0);
    deck.jumpBy (-1.0);
    // The second jump counts from the first one's target: 0 + 4 - 1 = 3 s. Counted from the deck's
    // position it would have gone below zero.
    EXPECT_DOUBLE_EQ (deck.shownPosition(), 3.0);
    host.run (512);
    EXPECT_DOUBLE_EQ (deck.glideTarget, 3.0 * 44100 - 0.0);

    float loudest = 0;
    int callbacks = 0;
    // A negative target means the glide is over. The cap, about 4.6 s of audio, keeps one that
    // never lands from hanging the test.
    while (deck.glideTarget >= 0 && callbacks++ < 400)
    {
        host.run (512);
        for (int k = 0; k < 512; ++k)
            loudest = std::max (loudest, std::abs (host.out[0][(size_t) k]));
    }
    EXPECT_LT (callbacks, 400);
    EXPECT_NEAR (deck.position, 3.0 * 44100, 2.0);
    EXPECT_FALSE (deck.playing);
    EXPECT_GT (loudest, 0.1f); // heard while moving
    host.run (512);
    EXPECT_EQ (host.out[0][100], 0.0f); // and silent once it rests
}

TEST_F (DeckPlayback, FaderCrossfaderAndTrimRampAcrossOneChunk)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeLevelTrack (temp.file ("level.wav"), 2.0, 0.5f));
    // Read back from the media because 0.5 isn't exactly representable in its int16 samples.
    const float v = frameValue (*deck.media, 0, 0, 0);
    deck.keyLock = false;
    deck.fader = 0.0f;
    deck.play();
    host.run (512);
    host.run (512);
    EXPECT_EQ (host.out[0][511], 0.0f);

    deck.fader = 1.0f;
    // Each change is made between callbacks and its position noted, so its ramp covers exactly the
    // next chunk.
    const auto up = host.engine.sampleCounter.load();
    host.run (512);
    deck.crossfadeGain = 0.5f;
    const auto across = host.engine.sampleCounter.load();
    host.run (512);
    deck.trimGain = 2.0f;
    const auto trimmed = host.engine.sampleCounter.load();
    host.run (512);
    host.run (512); // what the limiter's delay still holds
    for (int i = 0; i < 512; ++i)
    {
        // These ramps count from i, so sample 0 still has the old gain and the new one is reached
        // at the next chunk's first sample. Halfway, at i = 256, the factors are 0.5, 0.75 and 1.5
        // * 0.5 = 0.75. The level stays at or below about 0.5, where the limiter changes nothing.
        ASSERT_FLOAT_EQ (host.heard (0, up + i), v * (float) i / 512.0f) << i;
        ASSERT_FLOAT_EQ (host.heard (0, across + i), v * (1.0f - 0.5f * (float) i / 512.0f)) << i;
        ASSERT_FLOAT_EQ (host.heard (1, trimmed + i), v * (1.0f + (float) i / 512.0f) * 0.5f) << i;
    }

    // The cue send is after the trim and before the fader.
    OfflineEngine phones (44100, 4);
    auto& cueDeck = phones.deck (0);
    phones.loadAndWait (0, writeLevelTrack (temp.file ("level.wav"), 2.0, 0.5f));
    cueDeck.keyLock = false;
    cueDeck.fader = 0.0f;
    phones.engine.cueOn[0] = true;
    phones.engine.cueChannel = 2;
    cueDeck.play();
    phones.run (512);
    phones.run (512);
    // With the fader down the main outputs are silent, so what channels 2 and 3 carry can only
    // come from the cue send.
    EXPECT_EQ (phones.out[0][200], 0.0f);
    EXPECT_FLOAT_EQ (phones.out[2][200], v * 0.8f);
    EXPECT_FLOAT_EQ (phones.out[3][200], v * 0.8f);
}

TEST_F (DeckPlayback, StemsPlayWithTheirGainsAndRouteToTheEffectsByMask)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    // All four add up to 1.0, or 0.85 after the fader, which stays under the limiter's threshold
    // of -1 dBFS (about 0.89).
    const float levels[] = { 0.1f, 0.2f, 0.3f, 0.4f };
    const tunelark::StemKind kinds[] = { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                                         tunelark::StemKind::other };
    std::vector<tunelark::StemFile> stems;
    for (int s = 0; s < 4; ++s)
        stems.push_back ({ kinds[s], writeLevelTrack (temp.file ("stem" + juce::String (s) + ".wav"), 2.0, levels[s]) });
    // main.wav is never written: with stems given, the deck's sources are the four stem files.
    host.loadAndWait (0, temp.file ("main.wav"), stems);
    ASSERT_EQ (deck.media->sourceCount, 4);
    deck.keyLock = false;
    deck.play();
    host.run (512);

    const auto stemValue = [&] (int s) { return frameValue (*deck.media, s, 0, 0); };
    const auto expectOut = [&] (std::initializer_list<int> audible)
    {
        // The first chunk takes up the gain ramps, and the second is the one read.
        host.run (512);
        host.run (512);
        float sum = 0;
        for (int s : audible)
            sum += stemValue (s);
        EXPECT_NEAR (host.out[0][300], sum * fader, 1e-6);
    };
    expectOut ({ 0, 1, 2, 3 });
    deck.stemMuted[1] = true;
    deck.applyStemGains();
    expectOut ({ 0, 2, 3 });
    deck.soloStem = 2;
    deck.applyStemGains();
    expectOut ({ 2 });
    deck.soloStem = -1;
    deck.stemMuted[1] = false;
    // Sets gains by kind, and the stems not named play at full gain. It also brings in the solo
    // and mute just cleared, since no applyStemGains follows them.
    deck.setStemGains ({ { tunelark::StemKind::bass, 0.0 } });
    expectOut ({ 0, 1, 3 });

    // Vocals through the effects group: the same sum reaches the master.
    deck.fxStemMask = 1;
    expectOut ({ 0, 1, 3 });
    EXPECT_EQ (deck.activeFxMask, 1);
    // The effects buffer holds the stem before the fader and without the limiter's delay.
    EXPECT_NEAR (deck.fxOutput.getSample (0, 300), stemValue (0), 1e-6);
    // Bits beyond the stem count are dropped.
    deck.fxStemMask = 0b110000;
    host.run (512);
    EXPECT_EQ (deck.activeFxMask, 0);
}

TEST_F (DeckPlayback, SyncedStartBeginsOnTheExactSampleOrFurtherInWhenLate)
{
    for (const bool late : { false, true })
    {
        OfflineEngine host;
        auto& a = host.deck (0);
        auto& b = host.deck (1);
        host.loadAndWait (0, writeLevelTrack (temp.file ("a.wav"), 2.0, 0.5f));
        host.loadAndWait (1, writeLevelTrack (temp.file ("b.wav"), 2.0, 0.25f));
        a.keyLock = b.keyLock = false;
        // b serves only as the clock. Silencing it leaves a alone in the output.
        b.fader = 0.0f;
        host.run (512);
        b.play();
        host.run (512); // b at 512

        // On time: b reaches the moment 100.5 samples into the chunk after
        // next. Late: b passed it 100 samples ago.
        const double moment = late ? (512 - 100) / 44100.0 : (1024 + 100.5) / 44100.0;
        a.post (command (Deck::CommandType::syncedStart, moment, 0.5, 1));
        host.run (512);
        if (late)
        {
            EXPECT_FALSE (a.syncPending);
            // b stands at frame 512, 100 past the moment, so a starts 100 frames into its own
            // material and then plays the whole chunk.
            EXPECT_NEAR (a.position, 0.5 * 44100 + 100 + 512, 1e-6);
            continue;
        }
        EXPECT_TRUE (a.syncPending);
        const auto t = host.engine.sampleCounter.load();
        host.run (512);
        EXPECT_FALSE (a.syncPending);
        // The start falls on the first whole sample after 100.5, which is 101, leaving 512 - 101 =
        // 411 samples of the chunk to play.
        EXPECT_DOUBLE_EQ (a.position, 0.5 * 44100 + 411);
        host.run (512);
        const float v = frameValue (*a.media, 0, 0, 0);
        EXPECT_EQ (host.heard (0, t + 100), 0.0f);
        // The fade-in is squeezed into those 411 samples: 1/411 at sample 101 and full gain at
        // sample 511.
        EXPECT_FLOAT_EQ (host.heard (0, t + 101), v * (1.0f / 411.0f) * fader);
        EXPECT_FLOAT_EQ (host.heard (0, t + 511), v * fader);
    }
}

TEST_F (DeckPlayback, AnEmptyTrackIsReadyAndNeverMoves)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeTrack (temp.file ("empty.wav"), {}, {}));
    ASSERT_TRUE (deck.media->ready.load());
    EXPECT_EQ (deck.media->length.load(), 0);

    deck.jumpBy (2.0); // a glide while stopped
    host.run (512);
    host.run (512);
    EXPECT_EQ (deck.glideTarget, -1.0);
    deck.seek (5.0);
    deck.play();
    host.run (512);
    host.run (512);
    // The seek is clamped to the length of zero, and since that is also the end, play stops at
    // once.
    EXPECT_EQ (deck.position, 0.0);
    EXPECT_FALSE (deck.playing);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ (host.out[0][(size_t) k], 0.0f);
}
