/*
 * Each table row sets lane values on a small timeline, pushes a signal through a new effects chain
 * in chunks, and compares the result with an independent reference. The references are sox for the
 * filters, a plain juce::Reverb for the reverb, and worked-out numbers for crush, pan, volume and
 * echo. Timelines come from timelineWith, and run feeds the audio at a fixed bar. The chain keeps
 * its state between calls, so the order of the run calls inside a check is part of what is tested.
 */
#include "mix/MixLaneEffects.h"

#include "engine/StretchTestSupport.h"
#include "library/Mix.h"
#include "mix/MixRenderSupport.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tunelark;
using Channels = std::vector<std::vector<float>>;

namespace
{
constexpr double pi = 3.14159265358979323846;

// One 64-bar clip at 120 BPM whose lanes hold these values (the lane's own
// scale: pan and filter -1..1) from the clip's start; a lane may also step to
// a second value at bar 8.
struct Lanes
{
    std::map<int, std::pair<double, std::optional<double>>> values;
    bool echoOut = false; // an "echoOut" hand-over to a second clip
};

MixTimeline timelineWith (const Lanes& lanes)
{
    auto a = mixtest::item ("a", 120, 64);
    for (const auto& [lane, value] : lanes.values)
    {
        // Pan and filter are stored as 0..1, so -1 becomes 0, 0 becomes 0.5 and 0.4 becomes 0.7;
        // the other lanes are stored as given. The init-capture is there because a structured
        // binding cannot be captured directly before C++20.
        const auto stored = [lane = lane] (double v) { return lane == panLane || lane == filterLane ? (v + 1) / 2 : v; };
        GainCurve curve;
        curve.points.push_back ({ 0, stored (value.first) });
        if (value.second.has_value())
        {
            // Two points at the same bar make a step, with the old value first. With only the
            // second one, the lane would have no point holding the first value up to bar 8. The
            // checks read on either side of it, at bars 1 and 9.
            curve.points.push_back ({ 8, stored (value.first) });
            curve.points.push_back ({ 8, stored (*value.second) });
        }
        a.automation[lane] = curve;
    }
    std::vector<MixTimeline::Item> items{ a };
    if (lanes.echoOut)
    {
        // `a` has already been copied into the vector, so the transition must be set on items[0].
        items[0].transition = TransitionSpec (TransitionSpec::echoOut, std::nullopt, TransitionSpec::ramp);
        items.push_back (mixtest::item ("b", 120, 64));
    }
    return MixTimeline::build (items, 120, false);
}

// The fixed seed makes every call with the same arguments return the same samples, in -0.5 to 0.5.
// The channels are filled one after the other from one generator, so left and right differ and a
// mix-up between them shows.
Channels noise (int frames, unsigned seed = 1)
{
    Channels x (2, std::vector<float> ((size_t) frames));
    juce::Random rng ((juce::int64) seed);
    for (auto& ch : x)
        for (auto& v : ch)
            v = rng.nextFloat() - 0.5f;
    return x;
}

// Runs a whole signal through the chain in chunks, every chunk at `bar`
// (or at bars from `bars` in turn).
Channels run (MixLaneEffects& effects, const MixTimeline& timeline, Channels x, double bar, int chunk = 512,
              const std::function<double (int)>& bars = {})
{
    // `x` is the caller's copy and is processed in place, so the caller can still compare against
    // its own input. The last chunk may be short: 44100 frames in chunks of 500 end with one of
    // 100.
    const auto frames = (int) x[0].size();
    for (int at = 0, k = 0; at < frames; at += chunk, ++k)
    {
        const int n = std::min (chunk, frames - at);
        effects.process (timeline, 0, bars ? bars (k) : bar, x[0].data() + at, x[1].data() + at, n);
    }
    return x;
}

// The error of a against b in dB below b's power.
double errorDb (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    return stretchtest::errorDb (std::vector<float> (a.begin() + (long) from, a.end()), b.data() + from, b.size() - from);
}

// The same noise through sox with one filter effect.
std::optional<std::pair<Channels, Channels>> soxFiltered (double rate, const juce::StringArray& effect)
{
    // Returns the unfiltered noise first and sox's filtered version second, or nullopt if either
    // sox run fails. Both come from the same file, so a check can feed the first to the chain and
    // expect the second, whatever noise sox made.
    testsupport::TempFolder temp;
    const auto in = temp.file ("noise.wav"), out = temp.file ("filtered.wav");
    // Float samples keep rounding to an integer format out of the comparison, and the 6 dB cut
    // leaves headroom.
    if (!mixtest::sox ({ "-n", "-r", juce::String ((int) rate), "-c", "2", "-e", "floating-point", "-b", "32", in.getFullPathName(),
                         "synth", "1", "whitenoise", "gain", "-6" }))
        return std::nullopt;
    juce::StringArray command{ in.getFullPathName(), "-e", "floating-point", "-b", "32", out.getFullPathName() };
    command.addArray (effect);
    if (!mixtest::sox (command))
        return std::nullopt;
    const auto toChannels = [] (const juce::AudioBuffer<float>& b)
    {
        Channels c;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            c.emplace_back (b.getReadPointer (ch), b.getReadPointer (ch) + b.getNumSamples());
        return c;
    };
    return std::make_pair (toChannels (testsupport::readWhole (in)), toChannels (testsupport::readWhole (out)));
}
} // namespace

TEST (MixLaneEffects, EachLaneShapesTheVoice)
{
    struct Row
    {
        const char* what;
        double rate;
        Lanes lanes;
        std::function<void (MixLaneEffects&, const MixTimeline&)> check;
    };

    const Row table[]{
        { "all lanes at rest leave the audio bit for bit",
          44100,
          {},
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              const auto x = noise (44100);
              EXPECT_EQ (run (fx, t, x, 1, 500), x);
              EXPECT_EQ (fx.echoAmount(), 0.0f);
          } },
        { "filter at 0.01 is bypassed",
          44100,
          { { { filterLane, { 0.01, {} } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              const auto x = noise (8192);
              EXPECT_EQ (run (fx, t, x, 1), x);
              EXPECT_EQ (fx.filterType(), 0);
          } },
        { "filter at -1 is sox's 200 Hz low-pass",
          44100,
          { { { filterLane, { -1.0, {} } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              // The error is measured from frame 0, so the filter must start from a zero state at
              // full effect, with no fade-in. At -90 dB the difference has a billionth of the
              // reference's power.
              const auto signals = soxFiltered (44100, { "lowpass", "200", "0.7071q" });
              ASSERT_TRUE (signals.has_value());
              const auto out = run (fx, t, signals->first, 1);
              EXPECT_LT (errorDb (out[0], signals->second[0]), -90);
              EXPECT_LT (errorDb (out[1], signals->second[1]), -90);
              EXPECT_EQ (fx.filterType(), -1);
          } },
        { "filter at +1 is sox's 10 kHz high-pass",
          44100,
          { { { filterLane, { 1.0, {} } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              const auto signals = soxFiltered (44100, { "highpass", "10000", "0.7071q" });
              ASSERT_TRUE (signals.has_value());
              const auto out = run (fx, t, signals->first, 1);
              EXPECT_LT (errorDb (out[0], signals->second[0]), -90);
              EXPECT_EQ (fx.filterType(), 1);
          } },
        { "filter at +1 at 16 kHz stops at 7200 Hz",
          16000,
          { { { filterLane, { 1.0, {} } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              // At this rate 10 kHz lies above the 8 kHz Nyquist limit; the expected cutoff is
              // 0.45 * 16000 = 7200 Hz.
              const auto signals = soxFiltered (16000, { "highpass", "7200", "0.7071q" });
              ASSERT_TRUE (signals.has_value());
              const auto out = run (fx, t, signals->first, 1);
              EXPECT_LT (errorDb (out[0], signals->second[0]), -90);
          } },
        { "the filter starts clean when it flips from low-pass to high-pass",
          44100,
          { { { filterLane, { -0.6, 0.4 } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              const auto x = noise (4096);
              // The output is dropped; this pass only fills the low-pass's memory. The chain below
              // has never run, so exact equality at bar 9 means nothing of that memory reaches the
              // high-pass.
              run (fx, t, x, 1);
              EXPECT_EQ (fx.filterType(), -1);
              MixLaneEffects fresh (44100);
              const auto flipped = run (fx, t, x, 9);
              EXPECT_EQ (fx.filterType(), 1);
              EXPECT_EQ (flipped, run (fresh, t, x, 9));
          } },
        { "crush 1 holds every 6 frames at multiples of 1/24",
          44100,
          { { { crushLane, { 1.0, {} } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              // Read before any audio has run, so the hold length must already be known once the
              // chain is built.
              EXPECT_EQ (fx.crushHold(), 6);
              const auto x = noise (6000);
              // 500 is not a multiple of 6, so the second chunk begins two frames into a hold:
              // frames 498 to 503 must all carry frame 498's value.
              const auto out = run (fx, t, x, 1, 500); // the hold runs on across chunks
              for (size_t i = 0; i < out[0].size(); ++i)
                  for (int c = 0; c < 2; ++c)
                  {
                      // A held sample of 0.3 gives 7.2, rounds to 7 and comes out as 7/24, about
                      // 0.292. The comparison is exact, so the effect has to do the same float
                      // arithmetic.
                      const auto held = std::round (x[(size_t) c][i - i % 6] * 24) / 24;
                      ASSERT_EQ (out[(size_t) c][i], held) << "frame " << i;
                  }
          } },
        { "reverb 1 is a wet share of 0.7, faded out in a chunk and reset",
          44100,
          { { { reverbLane, { 1.0, 0.0 } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              juce::Reverb reference;
              reference.setSampleRate (44100);
              juce::Reverb::Parameters p;
              p.roomSize = 0.88f;
              p.damping = 0.35f;
              // juce::Reverb multiplies its wet level by 3, so a third gives unity gain. With no
              // dry signal and full width, the reference holds the reverb alone, and the 0.3 and
              // 0.7 shares are applied below.
              p.wetLevel = 1.0f / 3.0f;
              p.dryLevel = 0;
              p.width = 1;
              reference.setParameters (p);
              reference.reset();

              auto x = noise (512 * 20);
              auto wet = x;
              reference.processStereo (wet[0].data(), wet[1].data(), 512 * 20);
              const auto out = run (fx, t, x, 1);
              // The first chunk is left out, as the wet share may still be moving there.
              for (size_t i = 512; i < x[0].size(); ++i)
                  ASSERT_NEAR (out[0][i], 0.3f * x[0][i] + 0.7f * wet[0][i], 1e-6f) << "frame " << i;

              // Down to 0 at bar 8: one chunk of fade, then the dry signal alone.
              const auto y = noise (1024, 7);
              const auto faded = run (fx, t, y, 9);
              // A lower bound on purpose: the first chunk must still differ audibly from the dry
              // signal, which a hard cut to dry would fail.
              EXPECT_GT (errorDb (faded[0], y[0]), -40);
              EXPECT_EQ (std::vector<float> (faded[0].begin() + 512, faded[0].end()), std::vector<float> (y[0].begin() + 512, y[0].end()));

              // Back on: no tail of before.
              const auto silence = Channels (2, std::vector<float> (2048));
              const auto again = run (fx, t, silence, 1);
              EXPECT_EQ (again, silence);
          } },
        { "echoOut at 120 BPM sends at least 0.45 three quarters of a beat late and rings on idle",
          44100,
          { {}, true },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              // This row sets no lane, so the echo comes from the transition alone.
              const auto start = t.transitions[0].startBar;
              auto x = noise (8192);
              run (fx, t, x, start - 1);
              EXPECT_EQ (fx.echoTarget(), 0.0f) << "before the hand-over";
              run (fx, t, x, start + 0.5);
              // Three quarters of a beat at 120 BPM is 0.375 s, or 16537.5 frames, rounded up.
              EXPECT_EQ (fx.echoDelay(), 16538);
              EXPECT_GE (fx.echoTarget(), 0.45f);
              EXPECT_GE (fx.echoAmount(), 0.45f);

              // The clip has ended: silence in, the echo out, fading.
              std::vector<float> left (44100 * 2), right (44100 * 2);
              for (size_t at = 0; at < left.size(); at += 512)
                  fx.processIdle (left.data() + at, right.data() + at, (int) std::min<size_t> (512, left.size() - at));
              // The 8192 frames of noise are shorter than the delay, so their first echo falls in
              // the idle part, within the first 16538 frames. The later window is the last half
              // second, where repeats must be quieter but not gone.
              const auto first = stretchtest::rms (left, 0, 16538), later = stretchtest::rms (left, 66150, 88200);
              EXPECT_GT (first, 0.01);
              EXPECT_GT (later, 0.0);
              EXPECT_LT (later, first);
          } },
        { "pan -1 keeps the left",
          44100,
          { { { panLane, { -1.0, {} } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              // With a constant input of 1 the output is the gain itself. Frame 1000 lies in the
              // second chunk, after the ramp.
              const auto out = run (fx, t, Channels (2, std::vector<float> (1024, 1.0f)), 1);
              EXPECT_NEAR (out[0][1000], 1.0f, 1e-6f);
              EXPECT_NEAR (out[1][1000], 0.0f, 1e-6f);
          } },
        { "pan +1 keeps the right",
          44100,
          { { { panLane, { 1.0, {} } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              const auto out = run (fx, t, Channels (2, std::vector<float> (1024, 1.0f)), 1);
              EXPECT_NEAR (out[0][1000], 0.0f, 1e-6f);
              EXPECT_NEAR (out[1][1000], 1.0f, 1e-6f);
          } },
        { "pan 0.5 lowers the left at constant power",
          44100,
          { { { panLane, { 0.5, {} } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              const auto out = run (fx, t, Channels (2, std::vector<float> (1024, 1.0f)), 1);
              // Pan 0.5 is an angle of 1.5 * pi / 4, or 67.5 degrees, and the factor sqrt(2) puts
              // the centre at gain 1. The right side would come to about 1.307 by the same law,
              // but is expected to stay at 1.
              EXPECT_NEAR (out[0][1000], std::sqrt (2.0) * std::cos (1.5 * pi / 4), 1e-6);
              EXPECT_NEAR (out[0][1000], 0.541, 0.001);
              EXPECT_EQ (out[1][1000], 1.0f);
              EXPECT_NEAR (out[0][0], 1.0 + (out[0][1000] - 1.0) / 512, 1e-6) << "ramped from the centre";
          } },
        { "volume 0.5 halves, ramped",
          44100,
          { { { volumeLane, { 0.5, {} } } } },
          [] (MixLaneEffects& fx, const MixTimeline& t)
          {
              // Sets the volume the ramp starts from. Going from 1 to 0.5 over 512 frames, frame
              // 255 is 256 steps in, at 0.75, and frame 511 lands on 0.5.
              fx.startClip (1.0f);
              const auto out = run (fx, t, Channels (2, std::vector<float> (1024, 1.0f)), 1);
              EXPECT_NEAR (out[0][255], 0.75f, 1e-6f);
              EXPECT_EQ (out[0][511], 0.5f);
              EXPECT_EQ (out[1][1000], 0.5f);
          } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        // The row's name decides this: a row that needs sox must have "sox" in its text, in lower
        // case, or it will fail where sox is not installed.
        if (!testsupport::haveProgram ("sox") && juce::String (row.what).contains ("sox"))
            continue;
        const auto timeline = timelineWith (row.lanes);
        // A new chain for each row keeps state from leaking between rows. An ASSERT in a check
        // only leaves that lambda, so the remaining rows still run.
        MixLaneEffects effects (row.rate);
        row.check (effects, timeline);
    }
}
