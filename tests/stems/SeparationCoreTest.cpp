// The segmented separation core with models written in the test: what it
// hands the model, how segments are cross-faded and flushed, and when it stops.

#include "stems/SeparationCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

using namespace tunelark;
using namespace tunelark::separation;

namespace
{
constexpr double pi = 3.14159265358979323846;

// A stereo tone with an offset, so the mean and the two channels differ.
SplitInput tone (std::int64_t frames)
{
    SplitInput input;
    input.left.resize ((size_t) frames);
    input.right.resize ((size_t) frames);
    for (std::int64_t n = 0; n < frames; ++n)
    {
        input.left[(size_t) n] = 0.1f + 0.5f * (float) std::sin (2 * pi * 440.0 * (double) n / 44100.0);
        input.right[(size_t) n] = 0.05f + 0.3f * (float) std::sin (2 * pi * 1000.0 * (double) n / 44100.0 + 1.0);
    }
    return input;
}

// What one run of the core did.
struct Outcome
{
    bool completed = false;
    int stems = 0;
    int modelCalls = 0;
    std::vector<double> progress;
    std::vector<std::vector<int>> flushes;       // per stem, the block sizes in order
    std::vector<std::vector<float>> left, right; // per stem, everything written
    std::vector<float> firstMix;                 // the first segment's mix input
};

using Model = std::function<void (int stems, const float* mix, const float* spec, float* specOut, float* waveOut)>;

// Runs the core with callbacks that record everything it does, so a row of the table can be
// checked after the run. A stopAfter of 0 never stops it, and any other number stops it at that
// progress call.
Outcome separate (const SplitInput& input, int stemCount, const Model& model, int stopAfter = 0)
{
    Outcome run;
    // Follows the core's rule that fewer than six stems means four, so a request for five gets
    // four lists. The models are also told this number and not the one asked for.
    run.stems = stemCount >= 6 ? 6 : 4;
    run.flushes.resize ((size_t) run.stems);
    run.left.resize ((size_t) run.stems);
    run.right.resize ((size_t) run.stems);
    run.completed = separateStems (
        input, stemCount,
        [&] (const float* mix, const float* spec, float* specOut, float* waveOut)
        {
            // Only the first segment's input is copied, both channels of it, for the check that
            // silence reaches the model as zeros.
            if (run.modelCalls++ == 0)
                run.firstMix.assign (mix, mix + 2 * segmentLength);
            model (run.stems, mix, spec, specOut, waveOut);
        },
        [&] (int stem, const float* l, const float* r, int count)
        {
            // A fatal assertion leaves only this callback, which is enough to keep a wrong stem
            // number from indexing outside the lists.
            ASSERT_GE (stem, 0);
            ASSERT_LT (stem, run.stems);
            run.flushes[(size_t) stem].push_back (count);
            run.left[(size_t) stem].insert (run.left[(size_t) stem].end(), l, l + count);
            run.right[(size_t) stem].insert (run.right[(size_t) stem].end(), r, r + count);
        },
        [&] (double fraction)
        {
            run.progress.push_back (fraction);
            // The fraction is stored before the decision, so the call that stops the run is in the
            // list too. With stopAfter 1 the size is already 1, the comparison is false and the
            // core ends there.
            return stopAfter == 0 || (int) run.progress.size() < stopAfter;
        });
    return run;
}

// Every stem's waveform is the mix over S, every spectrum 0: the stems must
// add up to the input.
void shareOfMix (int stems, const float* mix, const float*, float* specOut, float* waveOut)
{
    std::fill (specOut, specOut + stems * specSize, 0.0f);
    // Stems lie one after the other in waveOut, each taking 2 * segmentLength values for its two
    // channels.
    for (int st = 0; st < stems; ++st)
        for (std::int64_t i = 0; i < 2 * segmentLength; ++i)
            waveOut[st * 2 * segmentLength + i] = mix[i] / (float) stems;
}

// Stem 0 gets the segment's own spectrum and nothing else anything.
void spectrumIntoFirstStem (int stems, const float*, const float* spec, float* specOut, float* waveOut)
{
    // The whole buffer is cleared first because the range includes stem 0, whose spectrum is then
    // copied in at the front.
    std::fill (specOut, specOut + stems * specSize, 0.0f);
    std::copy (spec, spec + specSize, specOut);
    std::fill (waveOut, waveOut + stems * 2 * segmentLength, 0.0f);
}

// A constant 1 from the time branch of every stem.
void ones (int stems, const float*, const float*, float* specOut, float* waveOut)
{
    std::fill (specOut, specOut + stems * specSize, 0.0f);
    std::fill (waveOut, waveOut + stems * 2 * segmentLength, 1.0f);
}

// Looks up each stem at every index of the input, so it needs a run that wrote the whole track.
// The stopped row, with 257985 of its 700000 frames, has no check.
float maxStemSumError (const Outcome& run, const SplitInput& input)
{
    float worst = 0;
    for (size_t n = 0; n < input.left.size(); ++n)
    {
        float l = 0, r = 0;
        for (int st = 0; st < run.stems; ++st)
        {
            l += run.left[(size_t) st][n];
            r += run.right[(size_t) st][n];
        }
        worst = std::max ({ worst, std::abs (l - input.left[n]), std::abs (r - input.right[n]) });
    }
    return worst;
}
} // namespace

// The core moves on by 257985 frames a segment, three quarters of the 343980 in segmentLength, and
// flushes that much each time. So 700000 frames take three calls and leave 700000 - 2 * 257985 =
// 184030 for the last block, while a track of exactly one segment still needs a second call for
// its last 85995. Progress is the share of calls done. The block sizes are written out, so a new
// segment length or stride needs new numbers here.
TEST (SeparationCore, SegmentsFlushesAndStems)
{
    const auto L = segmentLength;
    const struct Case
    {
        const char* what;
        std::int64_t frames;
        int stemCount;
        Model model;
        int stopAfter; // 0 never
        bool completes;
        int modelCalls;
        std::vector<int> flushes; // every stem's block sizes
        std::vector<double> progress;
        // May be left empty, in which case the row is judged by its counts, blocks and progress
        // alone.
        std::function<void (const Outcome&, const SplitInput&)> check;
    } cases[]{
        { "one frame",
          1,
          4,
          shareOfMix,
          0,
          true,
          1,
          { 1 },
          { 1.0 },
          [] (const Outcome& run, const SplitInput& input) { EXPECT_LT (maxStemSumError (run, input), 1e-6f); } },
        { "exactly one segment long",
          L,
          4,
          shareOfMix,
          0,
          true,
          2,
          { 257985, 85995 },
          { 0.5, 1.0 },
          [] (const Outcome& run, const SplitInput& input) { EXPECT_LT (maxStemSumError (run, input), 1e-5f); } },
        { "the stems add up to the input across segment boundaries",
          700000,
          4,
          shareOfMix,
          0,
          true,
          3,
          { 257985, 257985, 184030 },
          { 1.0 / 3, 2.0 / 3, 1.0 },
          [] (const Outcome& run, const SplitInput& input)
          {
              EXPECT_LT (maxStemSumError (run, input), 1e-5f);
              // Frame 400000 falls in the second block, 257985 to 515969, so this also shows that
              // the level holds after the first boundary.
              for (int st = 0; st < run.stems; ++st)
                  EXPECT_NEAR (run.left[(size_t) st][400000], input.left[400000] / 4, 1e-6f) << "each stem is a quarter";
          } },
        { "a segment's own spectrum gives the segment back",
          257985,
          4,
          spectrumIntoFirstStem,
          0,
          true,
          1,
          { 257985 },
          { 1.0 },
          [] (const Outcome& run, const SplitInput& input)
          {
              // Stem 0 = f * std + mean / 4 with f the normalised mix in the middle range.
              double sum = 0;
              for (size_t n = 0; n < input.left.size(); ++n)
                  sum += ((double) input.left[n] + input.right[n]) * 0.5;
              // The mean is taken over both channels and the whole track, summed in double so that
              // many small terms aren't lost. The core takes it off before the model and gives
              // each of the four stems a quarter back, which is why the stems still add up to the
              // input.
              const auto mean = (float) (sum / (double) input.left.size());
              float worst = 0;
              // The first 1536 frames are left out because the segment fades in there. The loop
              // can run to the last frame, since a track of 257985 frames ends well inside the
              // segment.
              for (size_t j = 1536; j < input.left.size(); ++j)
                  worst = std::max ({ worst, std::abs (run.left[0][j] - (input.left[j] - mean + mean / 4)),
                                      std::abs (run.right[0][j] - (input.right[j] - mean + mean / 4)) });
              EXPECT_LT (worst, 1e-4f);
              // At frame 0 the left input is 0.1 and the mean about 0.075, so an unfaded stem
              // would be 0.025 away from its share of the mean. The fade has to bring that below
              // 0.0225.
              EXPECT_LT (std::abs (run.left[0][0] - mean / 4), std::abs (input.left[0] - mean) * 0.9f) << "the ends fade";
              EXPECT_NEAR (run.left[1][1000], mean / 4, 1e-6f) << "the other stems only carry their share of the mean";
          } },
        { "a silent track",
          1000,
          4,
          ones,
          0,
          true,
          1,
          { 1000 },
          { 1.0 },
          [] (const Outcome& run, const SplitInput&)
          {
              // A silent track has a deviation of 0, and dividing by it would give NaN, which
              // fails this comparison. The zeros show that the divisor has a floor.
              for (float v : run.firstMix)
                  ASSERT_EQ (v, 0.0f);
              // The model answers 1 everywhere and the mean is 0, so each sample is the floor
              // itself, 1e-8.
              for (int st = 0; st < run.stems; ++st)
                  for (float v : run.left[(size_t) st])
                      ASSERT_NEAR (v, 1e-8f, 1e-12f) << "the model's output times the floor of the deviation";
          } },
        { "stopped after the first segment", 700000, 4, shareOfMix, 1, false, 1, { 257985 }, { 1.0 / 3 }, {} },
        { "six stems",
          5000,
          6,
          shareOfMix,
          0,
          true,
          1,
          { 5000 },
          { 1.0 },
          [] (const Outcome& run, const SplitInput& input)
          {
              EXPECT_LT (maxStemSumError (run, input), 1e-6f);
              EXPECT_NEAR (run.right[5][100], input.right[100] / 6, 1e-6f);
          } },
        { "five stems are four", 5000, 5, shareOfMix, 0, true, 1, { 5000 }, { 1.0 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The row is recognised by its text, so renaming it would feed it the tone instead of
        // zeros.
        const bool silent = std::string (c.what) == "a silent track";
        const auto input = silent ? SplitInput{ std::vector<float> ((size_t) c.frames, 0.0f), std::vector<float> ((size_t) c.frames, 0.0f) }
                                  : tone (c.frames);
        const auto run = separate (input, c.stemCount, c.model, c.stopAfter);
        EXPECT_EQ (run.completed, c.completes);
        EXPECT_EQ (run.modelCalls, c.modelCalls);
        // Fatal, because the loop below indexes the recorded list by the expected one's length.
        ASSERT_EQ (run.progress.size(), c.progress.size());
        for (size_t i = 0; i < c.progress.size(); ++i)
            EXPECT_DOUBLE_EQ (run.progress[i], c.progress[i]);
        for (int st = 0; st < run.stems; ++st)
            EXPECT_EQ (run.flushes[(size_t) st], c.flushes) << "stem " << st;
        if (c.check)
            c.check (run, input);
    }
}

// Compares the fast transform with a plain sum over every sample for each bin. That costs bins *
// fftSize terms a frame, and two frames are checked.
TEST (SeparationCore, AFrameOfTheSpectrumIsTheDirectTransform)
{
    std::vector<float> row ((size_t) segmentLength);
    // The fixed seed gives the same noise on every run, and noise puts energy in all bins, so an
    // error in any of them can show.
    juce::Random random (17);
    for (auto& v : row)
        v = random.nextFloat() * 2 - 1;

    SegmentStft stft;
    std::vector<float> real ((size_t) specPlane), imag ((size_t) specPlane);
    stft.forward (row.data(), real.data(), imag.data());

    // The doubly padded signal at frame t's first sample, as the model's export reads it.
    const auto source = [&] (int t, int i) -> double
    {
        auto p = (std::int64_t) (t + 2) * hop + i - secondPad; // into the first padding
        if (p < 0)
            p = -p;
        // Undoes the paddings from the outside in, the second before the first. Each mirrors
        // around its first sample without repeating it, so x = -3 reads sample 3. Only the start
        // is mirrored here, so the frames tested must stay clear of the row's end.
        auto x = p - firstPad;
        if (x < 0)
            x = -x;
        return row[(size_t) x];
    };

    for (int t : { 0, 150 })
    {
        SCOPED_TRACE ("frame " + std::to_string (t));
        double worst = 0, largest = 0;
        for (int k = 0; k < bins; ++k)
        {
            std::complex<double> X = 0;
            for (int n = 0; n < fftSize; ++n)
            {
                // A Hann window in its periodic form: the divisor is fftSize and not fftSize - 1,
                // so it is 0 at n = 0 and reaches 1 at the middle.
                const double w = 0.5 - 0.5 * std::cos (2 * pi * n / fftSize);
                X += source (t, n) * w * std::polar (1.0, -2 * pi * (double) k * n / fftSize);
            }
            X /= 64.0;
            // Each bin is a row of frames, with real and imaginary parts in separate planes, so
            // bin k of frame t is at k * frames + t.
            const std::complex<double> got (real[(size_t) (k * frames + t)], imag[(size_t) (k * frames + t)]);
            // The lowest bin of a real signal has no imaginary part, so exactly 0 is expected
            // there.
            const auto expected = k == 0 ? std::complex<double> (X.real(), 0) : X;
            worst = std::max (worst, std::abs (got - expected));
            largest = std::max (largest, std::abs (expected));
        }
        // The limit grows with the frame's largest bin, as float rounding does, and the small
        // constant keeps it above zero.
        EXPECT_LT (worst, 1e-5 * largest + 1e-6);
    }
}
