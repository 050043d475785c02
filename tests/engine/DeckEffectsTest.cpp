// The deck's EQ, filter and effects: responses measured on impulses and on a
// playing deck against the filters' formulas, the glides of the controls,
// the beat lengths of the echo and the tempo delay, the crusher's hold and
// the routing of the effects when only some stems go through them.

#include "engine/EngineHarness.h"
#include "engine/FilterResponse.h"

using namespace enginetest;

namespace
{
// Level factor a playing deck's signal has in the host's output. Tests that play a deck divide it
// out before comparing with the formulas; signals sent through throughChain never meet it.
constexpr float fader = 0.85f;

using Stage = void (Deck::*) (float*, float*, int);

// Travels by value through the helpers, so a test keeps its untouched input to compare with the
// processed copy.
struct Stereo
{
    std::vector<float> left, right;
};

// Runs the signal through the deck's EQ then its effects, chunk by chunk as
// the renderer does, on the audio thread's side of the guard.
Stereo throughChain (Deck& deck, Stereo signal, int chunk = 512)
{
    const rtguard::AudioThreadScope audioThread;
    const int total = (int) signal.left.size();
    for (int offset = 0; offset < total; offset += chunk)
    {
        // The last chunk may be short: 3000 samples go through as five chunks of 512 and one of
        // 440.
        const int n = std::min (chunk, total - offset);
        deck.processEq (signal.left.data() + offset, signal.right.data() + offset, n);
        deck.processEffects (signal.left.data() + offset, signal.right.data() + offset, n);
    }
    return signal;
}

// The length must be at least 1, since the first sample is written unconditionally.
Stereo impulse (int length, float height = 1.0f)
{
    Stereo s{ std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    s.left[0] = s.right[0] = height;
    return s;
}

// White noise between -0.25 and 0.25. The sides take turns drawing from one generator, so they
// differ from each other, while the same seed gives the same signal again.
Stereo noise (int length, int seed)
{
    juce::Random random (seed);
    Stereo s{ std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    for (int i = 0; i < length; ++i)
    {
        s.left[(size_t) i] = 0.5f * (random.nextFloat() - 0.5f);
        s.right[(size_t) i] = 0.5f * (random.nextFloat() - 0.5f);
    }
    return s;
}

// The EQ gains are in dB. The filter runs from -1 to 1: negative for a low-pass, positive for a
// high-pass. All zeros means that nothing is shaped.
struct Knobs
{
    float low = 0, mid = 0, high = 0, filter = 0;
};

// Sets targets only. The values in effect, such as eqLowNow, move when the next chunk is
// processed.
void setKnobs (Deck& deck, const Knobs& k)
{
    deck.eqLowDb = k.low;
    deck.eqMidDb = k.mid;
    deck.eqHighDb = k.high;
    deck.filter = k.filter;
}

// The sections those knobs stand for at a device rate.
std::vector<Section> sectionsFor (const Knobs& k, double sr)
{
    std::vector<Section> chain;
    // One band off zero brings in all three sections; those left at 0 dB are flat and add nothing
    // to the sum.
    if (k.low != 0 || k.mid != 0 || k.high != 0)
    {
        const double w0 = 2 * pi * 1000 / sr;
        // Turns a bandwidth of 1.5 octaves into 1/Q, with w0 / sin (w0) making up for the
        // narrowing of bands towards Nyquist. At 44100 Hz, w0 is 0.1425 and the result about
        // 1.091, a Q of 0.92.
        const double peakInvQ = 2 * std::sinh (std::log (2.0) / 2 * 1.5 * w0 / std::sin (w0));
        chain.push_back ({ Shape::lowShelf, 120, shelfInvQ, k.low });
        chain.push_back ({ Shape::peak, 1000, peakInvQ, k.mid });
        chain.push_back ({ Shape::highShelf, 6000, shelfInvQ, k.high });
    }
    // Between -0.02 and 0.02 the knob adds no section. Below that the cutoff falls exponentially
    // from 20 kHz: -0.5 gives 2000 Hz, -1 gives 200 Hz.
    if (k.filter <= -0.02f)
        chain.push_back ({ Shape::lowPass, 20000 * std::pow (0.01, (double) -k.filter), 2 / 1.4142 });
    // The high-pass rises from 20 Hz by a factor of 500 over the knob's travel: 0.5 gives about
    // 447 Hz, 1 gives 10 kHz.
    if (k.filter >= 0.02f)
        chain.push_back ({ Shape::highPass, 20 * std::pow (500.0, (double) k.filter), 2 / 1.4142 });
    return chain;
}

struct ResponseCase
{
    const char* name;
    Knobs knobs;
};

const ResponseCase responseCases[] = {
    { "low kill", { -26, 0, 0, 0 } },         { "mid boost", { 0, 6, 0, 0 } },
    { "high kill", { 0, 0, -26, 0 } },        { "all three bands", { 4, -12, 6, 0 } },
    { "filter at -1", { 0, 0, 0, -1 } },      { "filter at +1", { 0, 0, 0, 1 } },
    { "filter at -0.5", { 0, 0, 0, -0.5f } }, { "mid cut and filter at +0.3", { 0, -8, 0, 0.3f } },
};
} // namespace

class DeckEffects : public EngineTest
{
};

TEST_F (DeckEffects, EqAndFilterMatchTheirFormulasOnAnImpulse)
{
    const double sr = 44100;
    const double frequencies[] = { 30, 70, 120, 200, 350, 700, 1000, 1500, 3000, 6000, 9000, 12000, 17000 };
    for (const auto& c : responseCases)
    {
        SCOPED_TRACE (c.name);
        // A new engine for each case: on a deck already in use the knobs would glide from the
        // previous case's values, and the impulse would meet a moving filter.
        OfflineEngine host (sr);
        auto& deck = host.deck (0);
        setKnobs (deck, c.knobs);
        // Fresh from the device start, the first chunk takes the knobs as they are.
        const auto h = throughChain (deck, impulse (8192));
        const auto chain = sectionsFor (c.knobs, sr);
        for (double f : frequencies)
        {
            const double expected = chainDb (chain, f, sr);
            const double left = measuredDb (h.left, f, sr), right = measuredDb (h.right, f, sr);
            // Deep in a stop band, such as 30 Hz under the 10 kHz high-pass at roughly -100 dB, a
            // tiny residue shifts the dB figure a lot, so there only a ceiling is checked.
            if (expected > -60)
            {
                EXPECT_NEAR (left, expected, 0.02) << f << " Hz";
                EXPECT_NEAR (right, expected, 0.02) << f << " Hz";
            }
            else
            {
                EXPECT_LT (left, -55) << f << " Hz";
            }
        }
    }
}

TEST_F (DeckEffects, EqAndFilterShapeAPlayingDeckAsTheirFormulasSay)
{
    // The track's left side is a 441 Hz sine, its right a 661.5 Hz one; 4000
    // samples hold whole periods of both.
    const double sr = 44100;
    const auto track = writeSineTrack (temp.file ("sines.wav"), 3.0);
    const Knobs cases[] = { { 0, 0, 0, -1 }, { 0, 0, 0, 0.6f }, { -26, 6, 0, 0 }, { 0, -12, 3, -0.25f } };
    for (const auto& knobs : cases)
    {
        OfflineEngine host (sr);
        auto& deck = host.deck (0);
        host.loadAndWait (0, track);
        deck.keyLock = false;
        setKnobs (deck, knobs);
        deck.play();
        host.runFor (44100); // the EQ glides there within a few chunks
        // A separate run puts 4000 consecutive settled samples at the start of each output. That
        // is 40 periods of 441 Hz and 60 of 661.5 Hz, so neither sine is cut mid-period, which
        // would skew its measured amplitude.
        host.run (4000);
        const auto chain = sectionsFor (knobs, sr);
        // The sine's own amplitude times the fader; dividing by it leaves just what the EQ and
        // filter did.
        const double gain = 0.5 * fader;
        EXPECT_NEAR (20 * std::log10 (amplitudeAt (host.out[0].data(), 4000, 441, sr) / gain), chainDb (chain, 441, sr), 0.05)
            << knobs.low << " " << knobs.mid << " " << knobs.filter;
        EXPECT_NEAR (20 * std::log10 (amplitudeAt (host.out[1].data(), 4000, 661.5, sr) / gain), chainDb (chain, 661.5, sr), 0.05)
            << knobs.low << " " << knobs.mid << " " << knobs.filter;
    }
}

TEST_F (DeckEffects, EqGlidesAThirdOfTheWayPerChunkAndJumpsMovesOfOver30Db)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    // Silence is enough, because the glide advances per processed chunk whatever the signal.
    std::vector<float> l (512), r (512);
    const auto chunk = [&]
    {
        const rtguard::AudioThreadScope audioThread;
        deck.processEq (l.data(), r.data(), 512);
    };
    // The first chunk after the device start takes the knobs as they stand. Spending it at 0 dB
    // makes the next change glide.
    chunk();
    ASSERT_EQ (deck.eqLowNow, 0.0);

    deck.eqLowDb = -26;
    double expected = 0;
    int chunks = 0;
    while (expected != -26.0)
    {
        // Follows the deck step by step: 0, -9.1, -15.015 and so on, the distance shrinking to 65
        // % each time.
        expected += (-26.0 - expected) * 0.35;
        // Without this snap the value would only creep towards -26 and the loop's exact comparison
        // would not end it in time. It takes effect at the 19th chunk, when 0.0073 dB are left.
        if (std::abs (expected + 26.0) < 0.01)
            expected = -26;
        chunk();
        ASSERT_NEAR (deck.eqLowNow, expected, 1e-9) << "chunk " << chunks;
        ASSERT_LT (++chunks, 40);
    }
    EXPECT_GT (chunks, 10); // a glide, not a step
    EXPECT_EQ (deck.eqMidNow, 0.0);

    // The 26 dB move above glided; this one is over the 30 dB limit and must arrive within one
    // chunk, as must the way back.
    deck.eqLowDb = 6; // 32 dB away
    chunk();
    EXPECT_EQ (deck.eqLowNow, 6.0);
    deck.eqLowDb = -26;
    chunk();
    EXPECT_EQ (deck.eqLowNow, -26.0);
}

TEST_F (DeckEffects, FilterCentreIsBitExactAndATypeFlipStartsCleanWithoutASweep)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    auto& fresh = host.deck (1);
    const auto input = noise (2048, 7);

    for (float knob : { 0.01f, -0.01f, 0.0f })
    {
        deck.filter = knob;
        const auto out = throughChain (deck, input);
        // Exact equality on purpose: inside the dead zone the samples must pass untouched, not
        // merely through a nearly flat filter.
        EXPECT_EQ (out.left, input.left) << knob;
        EXPECT_EQ (out.right, input.right) << knob;
    }

    // Within one type the cutoff glides in the log domain.
    deck.filter = -0.5f;
    // One chunk is enough: coming from the centre there is no old cutoff to glide from, so the
    // low-pass starts at its 2000 Hz target. The sign of filterCutoffNow tells the type, negative
    // for low-pass.
    throughChain (deck, noise (512, 1));
    EXPECT_DOUBLE_EQ (deck.filterCutoffNow, -2000.0);
    deck.filter = -0.8f;
    throughChain (deck, noise (512, 2));
    const double target = 20000 * std::pow (0.01, (double) 0.8f); // the knob is a float
    // The target is about 502 Hz, and 35 % of the way there in logarithms is about 1233 Hz. A
    // linear glide would stand at about 1476 Hz.
    EXPECT_NEAR (deck.filterCutoffNow, -std::exp (std::log (2000.0) + (std::log (target) - std::log (2000.0)) * 0.35), 1e-6);
    throughChain (deck, noise (512 * 40, 3));
    EXPECT_NEAR (deck.filterCutoffNow, -target, 0.01);

    // Across centre: the high-pass starts at its target from a clean state,
    // exactly as on a deck whose filter was never used.
    deck.filter = 0.5f;
    fresh.filter = 0.5f;
    const auto flipped = throughChain (deck, input);
    const auto clean = throughChain (fresh, input);
    EXPECT_EQ (flipped.left, clean.left);
    EXPECT_EQ (flipped.right, clean.right);
    EXPECT_DOUBLE_EQ (deck.filterCutoffNow, 20 * std::sqrt (500.0));
}

TEST_F (DeckEffects, EchoAndTempoDelayRepeatAtTheirBeatLengthAtTheDecksTempo)
{
    const double sr = 44100;
    struct Case
    {
        const char* name;
        bool echo;
        double bpm; // 0: no beat grid
        double ratio;
        float beats;
        double expectedSamples;
    };
    // The length is beats * 60 / (bpm * ratio) seconds, then limited. At 125 % tempo, 0.75 beats
    // last 0.75 * 60 / 150 = 0.3 s; at 20 BPM they would last 2.25 s and are cut to 2 s.
    const Case cases[] = {
        { "echo, 3/4 beat at 120 BPM", true, 120, 1, 0.75f, 0.375 * sr },
        { "echo at 125 % tempo", true, 120, 1.25, 0.75f, 0.3 * sr },
        { "echo at 20 BPM, capped at 2 s", true, 20, 1, 0.75f, 2 * sr },
        { "echo without a grid assumes 120 BPM", true, 0, 1, 0.75f, 0.375 * sr },
        { "echo of a tiny time, at least 10 ms", true, 120, 1, 0.001f, 0.01 * sr },
        { "tempo delay, 3/4 beat at 120 BPM", false, 120, 1, 0.75f, 0.375 * sr },
        { "tempo delay of 4 beats, capped at 2 s", false, 120, 1, 4, 2 * sr },
        { "tempo delay without a grid keeps 1000 samples", false, 0, 1, 0.75f, 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OfflineEngine host (sr);
        auto& deck = host.deck (0);
        deck.setBeatGrid (c.bpm > 0 ? std::optional<tunelark::BeatGrid> (tunelark::BeatGrid{ c.bpm, 0, {} }) : std::nullopt);
        deck.tempoRatio = c.ratio;
        if (c.echo)
        {
            deck.echoOn = true;
            deck.echoBeats = c.beats;
        }
        else
        {
            deck.tempoDelayAmount = 50;
            deck.tempoDelayBeats = c.beats;
        }
        const double d = c.expectedSamples;
        // Long enough for the second repeat at 2 * d and the search window around it.
        const auto out = throughChain (deck, impulse ((int) (2 * d) + 1000)).left;

        const auto peakIn = [&] (double from, double to)
        {
            int best = (int) from;
            for (int i = (int) from; i < (int) to; ++i)
                if (std::abs (out[(size_t) i]) > std::abs (out[(size_t) best]))
                    best = i;
            return best;
        };
        // Nothing between the dry impulse and the first repeat.
        float between = 0;
        // Starts a few samples after the dry impulse and stops 20 short of the repeat, so neither
        // is counted.
        for (int i = 4; i < (int) d - 20; ++i)
            between = std::max (between, std::abs (out[(size_t) i]));
        EXPECT_EQ (between, 0.0f);
        const int first = peakIn (d - 20, d + 20);
        // The expected length may fall between samples, 16537.5 for 0.375 s, hence a tolerance of
        // one sample here and two for the second repeat.
        EXPECT_NEAR (first, d, 1.0);
        EXPECT_GT (std::abs (out[(size_t) first]), 0.05f);
        EXPECT_NEAR (peakIn (2 * d - 20, 2 * d + 20), 2 * d, 2.0); // the feedback repeats it again
    }
}

TEST_F (DeckEffects, CrusherHoldsEachValueForA7350thOfASecondAt44100And48000)
{
    struct Case
    {
        double rate;
        int hold;
        float amount;
    };
    // 44100 / 7350 is exactly 6, while 48000 / 7350 is 6.53 and rounds to 7. Neither hold divides
    // the 512-sample chunk, so the held value must carry over from one chunk to the next.
    for (const auto& c : { Case{ 44100, 6, 1.0f }, Case{ 48000, 7, 1.0f }, Case{ 48000, 7, 0.5f } })
    {
        SCOPED_TRACE (c.rate);
        OfflineEngine host (c.rate);
        auto& deck = host.deck (0);
        deck.crusherOn = true;
        deck.crusherAmount = c.amount;
        const auto input = noise (3000, 11);
        const auto out = throughChain (deck, input);
        // The wet share runs from 0.2 to 1: an amount of 0.5 mixes 60 % crushed with 40 % dry
        // signal.
        const float m = c.amount * 0.8f + 0.2f;
        for (int i = 0; i < 3000; ++i)
        {
            // Integer division finds the start of the hold: with a hold of 7, sample 20 repeats
            // sample 14.
            const auto heldAt = (size_t) (i / c.hold * c.hold);
            // Quantised to steps of 1/24: 0.2 becomes 5/24, about 0.208.
            const float held = std::round (input.left[heldAt] * 24) / 24;
            ASSERT_NEAR (out.left[(size_t) i], input.left[(size_t) i] * (1 - m) + held * m, 1e-6f) << i;
        }
    }
}

TEST_F (DeckEffects, EchoAndReverbSwitchedOffRingOutOverOneChunkThenLeaveTheSignalAlone)
{
    for (int which = 0; which < 2; ++which)
    {
        SCOPED_TRACE (which == 0 ? "echo" : "reverb");
        OfflineEngine host;
        auto& deck = host.deck (0);
        auto& on = which == 0 ? deck.echoOn : deck.reverbOn;
        on = true;
        throughChain (deck, noise (512 * 20, 3));
        on = false;
        // Two chunks: the first still carries the effect's tail, the second must equal the input
        // bit for bit.
        const auto input = noise (1024, 4);
        const auto out = throughChain (deck, input);
        EXPECT_NE (std::vector<float> (out.left.begin(), out.left.begin() + 512),
                   std::vector<float> (input.left.begin(), input.left.begin() + 512));
        EXPECT_EQ (std::vector<float> (out.left.begin() + 512, out.left.end()),
                   std::vector<float> (input.left.begin() + 512, input.left.end()));
        EXPECT_EQ (std::vector<float> (out.right.begin() + 512, out.right.end()),
                   std::vector<float> (input.right.begin() + 512, input.right.end()));
    }
}

TEST_F (DeckEffects, WithAStemMaskTheFilterActsOnThoseStemsOnlyAndTheEqOnTheWholeDeck)
{
    // Drums at 441 Hz, vocals at 661.5 Hz; the filter high-passes at 10 kHz
    // and the EQ cuts the mid band. With the mask on the vocals the drums
    // pass the filter and only the EQ touches them.
    const double sr = 44100;
    std::vector<tunelark::StemFile> stems{
        { tunelark::StemKind::drums, writeSineTrack (temp.file ("drums.wav"), 2.0, sr, 0.4f, 441, 441) },
        { tunelark::StemKind::vocals, writeSineTrack (temp.file ("vocals.wav"), 2.0, sr, 0.4f, 661.5, 661.5) },
    };
    const auto track = writeSineTrack (temp.file ("track.wav"), 2.0);
    const Knobs knobs{ 0, -12, 0, 1.0f };
    const auto eqOnly = sectionsFor ({ 0, -12, 0, 0 }, sr);

    // Mask bits follow the order of the stem list, so 0b10 picks the second stem, the vocals. Zero
    // means no selection, and the filter acts on the whole deck.
    for (int mask : { 0, 0b10 })
    {
        SCOPED_TRACE (mask);
        OfflineEngine host (sr);
        auto& deck = host.deck (0);
        host.loadAndWait (0, track, stems);
        deck.keyLock = false;
        setKnobs (deck, knobs);
        deck.fxStemMask = mask;
        deck.play();
        host.runFor (22050);
        host.run (4000);
        const double gain = 0.4 * fader;
        const double drums = 20 * std::log10 (amplitudeAt (host.out[0].data(), 4000, 441, sr) / gain);
        if (mask != 0)
            EXPECT_NEAR (drums, chainDb (eqOnly, 441, sr), 0.05);
        else
            EXPECT_LT (drums, -55);
        // Holds for both masks, and needs filter and EQ together: at 661.5 Hz the high-pass alone
        // gives about -50 dB, and the mid cut adds about -7 dB.
        EXPECT_LT (20 * std::log10 (amplitudeAt (host.out[0].data(), 4000, 661.5, sr) / gain), -55);
    }
}
