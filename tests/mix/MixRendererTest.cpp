/*
 * Renders short mixes through MixRenderer and measures what comes out: frame counts, silence,
 * onsets, pitch, tone levels and, in places, exact sample equality. A test writes tones, clicks or
 * broken files to a temporary folder, turns items into a timeline with MixTimeline::build, and
 * gives the renderer that timeline, a map from entry id to file, and the output rate. The output
 * is then pulled block by block, sometimes after a seek. Where sources have frequencies of their
 * own, the amplitude at each one tells which clip or stem is heard. Stems come in through a
 * ScopedStemLookup, set up here before the renderer.
 */
#include "mix/MixRenderSupport.h"

#include "engine/StretchTestSupport.h"
#include "library/Mix.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace mixtest;
using tunelark::MixTimeline;
using tunelark::StemKind;

namespace
{
// The rate of every mix rendered here. At 120 BPM a bar lasts 2 s, which is 88200 frames, and most
// expected positions below follow from that.
constexpr double sr = 44100;

// GoogleTest makes a new fixture object for each test, so each has a folder of its own and a name
// like "a.wav" can be used again with another tone.
class MixRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixtures are made with sox. A skip in SetUp also keeps the test body from running,
        // so without sox nothing is reported as failed.
        if (!testsupport::haveProgram ("sox"))
            GTEST_SKIP() << "sox is not installed";
    }

    // Only names a path inside the temporary folder and creates nothing, which is why file
    // ("missing.wav") can stand for a file that isn't there.
    juce::File file (const juce::String& name) const { return temp.file (name); }

    // A tone of `seconds` at `hz` and `rate`, made once per name.
    juce::File tone (const juce::String& name, double hz, double seconds, double rate = sr, double levelDb = -12)
    {
        auto f = file (name);
        // The name alone decides whether a file is made. A second call with the same name but
        // another frequency, length or rate gets the first file back, so within a test each
        // different tone needs its own name.
        if (!f.existsAsFile())
        {
            // An EXPECT, since the ASSERT macros return without a value and can't be used in a
            // function that returns a file.
            EXPECT_TRUE (makeTone (f, rate, hz, seconds, levelDb));
        }
        return f;
    }

    // A fixture member outlives the locals of the test body, so the renderers are gone before the
    // folder is.
    testsupport::TempFolder temp;
};

// The amplitude of a frequency over seconds [from, to) of a render.
double amplitude (const std::vector<float>& x, double hz, double from, double to)
{
    // Seconds count from the first frame of x, not from the start of the mix; after a seek the two
    // differ by the time sought to.
    return stretchtest::toneAmplitude (x, (size_t) (from * sr), (size_t) (to * sr), hz, sr);
}

// The largest absolute sample in frames [from, to). The end is clamped to the vector, so a range
// past the end gives 0, just as silence does. A NaN is passed over too, because std::max keeps its
// first argument when the comparison is false.
double peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}
} // namespace

TEST_F (MixRendererTest, RendersWhatIsAskedUntilTheTailHasPlayed)
{
    {
        // No clips: three seconds of silence.
        MixRenderer renderer (MixTimeline::build ({}, 120, false), {}, sr);
        juce::AudioBuffer<float> buffer (2, 1000);
        // Asking for no frames, or for fewer than none, gives 0 and uses up nothing: the full
        // three seconds are still counted after these two calls.
        EXPECT_EQ (renderer.render (buffer, 0), 0);
        EXPECT_EQ (renderer.render (buffer, -3), 0);
        std::vector<int> counts;
        const auto out = renderAll (renderer, 1000, &counts);
        EXPECT_EQ (out[0].size(), (size_t) (3 * sr));
        EXPECT_EQ (peakOf (out[0], 0, out[0].size()) + peakOf (out[1], 0, out[1].size()), 0.0);
        ASSERT_GE (counts.size(), 3u);
        // Three seconds are 132300 frames: 132 calls of 1000, one of 300, then one of 0 that tells
        // the caller the mix is over.
        EXPECT_EQ (counts[counts.size() - 2], 300);
        EXPECT_EQ (counts.back(), 0);
        // The end is lasting: a further call gives 0 again.
        EXPECT_EQ (renderer.render (buffer, 1000), 0);
    }

    // Eight bars at 120 BPM: 16 s and the tail; the last call gives fewer
    // frames and leaves the rest of the buffer as it was.
    const auto clicks = file ("clicks.wav");
    ASSERT_TRUE (makeClicks (clicks, sr, 120, 32));
    MixRenderer renderer (MixTimeline::build ({ item ("a", 120, 8) }, 120, false), { { "a", clicks } }, sr);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::int64 total = 0;
    for (;;)
    {
        buffer.clear();
        // 7 lies far outside the range of normal audio, so a frame that still holds it afterwards
        // was not written by render.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 7.0f, 4096);
        const int got = renderer.render (buffer, 4096);
        if (got < 4096)
        {
            // 19 s are 837900 frames, or 204 full blocks of 4096 and 2316 more. The last block
            // must therefore return 2316 and leave the 1780 frames behind them at 7.
            EXPECT_EQ (total + got, (juce::int64) (19 * sr));
            for (int c = 0; c < 2; ++c)
                for (int i = got; i < 4096; ++i)
                    ASSERT_EQ (buffer.getSample (c, i), 7.0f) << "frame " << i;
            // Had the short call given 0 frames, it would itself have been the call after the end,
            // so only a partly filled block needs one more.
            if (got > 0)
            {
                EXPECT_EQ (renderer.render (buffer, 4096), 0);
            }
            break;
        }
        // Only full blocks are added up here; the short one is added in the check above, before
        // the loop is left.
        total += got;
    }
    EXPECT_GE (renderer.position(), 19.0);
}

TEST_F (MixRendererTest, AClipStartsOnTheFrameItIsDue)
{
    // The first beat half a second into the file puts the file's start at bar
    // -0.25, so the clip sounds from 1.5 s: frame 66150, 102 frames into a chunk.
    const auto clicks = file ("clicks.wav");
    // The same kind of click file as in the test above. The first beat of 0.5 s is told to the
    // item alone and changes where the file is placed, not what is in it.
    ASSERT_TRUE (makeClicks (clicks, sr, 120, 32));
    const auto timeline = MixTimeline::build ({ item ("a", 120, 8, 0.5) }, 120, false);
    const std::map<std::string, juce::File> files{ { "a", clicks } };
    // The mix starts at the whole bar before the clip, bar -1. From there to bar -0.25 are 0.75
    // bars of 2 s, so 1.5 s or 66150 frames.
    const size_t due = 66150;

    MixRenderer fromStart (timeline, files, sr);
    const auto out = renderFrames (fromStart, (int) due + 4096);
    // Exact zeros up to the frame before: audio that came even one frame early would fail here,
    // and audio one frame late fails at the check of frame `due`.
    for (size_t i = 0; i < due; ++i)
        ASSERT_EQ (out[0][i], 0.0f) << "frame " << i;
    EXPECT_NE (out[0][due], 0.0f);
    // One sample other than zero could be a faint residue. The peak over the next 512 frames shows
    // that the click itself has arrived.
    EXPECT_GT (peakOf (out[0], due, due + 512), 0.1);

    // A call that starts 100 frames before: the chunk is cut at frame 100.
    MixRenderer seeked (timeline, files, sr);
    // Frame 66050 given in seconds. The clip is now due 100 frames into the first call, a place
    // that is no multiple of a usual block size.
    seeked.seek ((double) (due - 100) / sr);
    juce::AudioBuffer<float> buffer (2, 1000);
    // Stops the test if the block is short, since the checks below read frames up to 612 of it.
    ASSERT_EQ (seeked.render (buffer, 1000), 1000);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.0f) << "frame " << i;
    EXPECT_NE (buffer.getSample (0, 100), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 100, 512), 0.1f);
}

TEST_F (MixRendererTest, ASeekPlaysEachBarAtItsTimeAndTheFileKeepsItsTempo)
{
    // A 128 BPM track made at 48 kHz in a 120 BPM mix at 44.1 kHz: a beat
    // every half second of mix time.
    const auto clicks = file ("clicks128.wav");
    ASSERT_TRUE (makeClicks (clicks, 48000, 128, 128));
    MixRenderer renderer (MixTimeline::build ({ item ("a", 128, 32) }, 120, false), { { "a", clicks } }, sr);

    // Bar 10 of the clip lies at 20 s of the mix; start 0.1 s before it.
    renderer.seek (19.9);
    const auto out = renderFrames (renderer, (int) (3 * sr));
    size_t from = 0;
    // The beats fall 0.1, 0.6, 1.1, 1.6 and 2.1 s after the seek, all well inside the three
    // seconds rendered.
    for (int beat = 0; beat < 5; ++beat)
    {
        const auto expected = (0.1 + 0.5 * beat) * sr;
        const auto heard = onset (out[0], from);
        ASSERT_TRUE (heard.has_value()) << "beat " << beat;
        // One millisecond is 44.1 frames. Bar 10 is reached only by way of the tempo ratio and the
        // file's own sample rate, so a slip in either moves the clicks by far more than that.
        EXPECT_NEAR ((double) *heard, expected, 0.001 * sr) << "beat " << beat;
        // The next search starts halfway between two beats, past the click just found and before
        // the one to come. It counts from the expected time, so small errors don't add up.
        from = (size_t) (expected + 0.25 * sr);
    }
    const auto state = renderer.status();
    EXPECT_EQ (state[0].clip, 0);
    // The reported rate is mix tempo over track tempo, 0.9375. The step from 48 kHz to 44.1 kHz is
    // not part of it.
    EXPECT_NEAR (state[0].rate, 120.0 / 128, 1e-9);
    EXPECT_EQ (state[1].clip, -1);

    // Before the mix is the mix's start; the voices wait for the next call.
    renderer.seek (-5);
    EXPECT_EQ (renderer.position(), 0.0);
    juce::AudioBuffer<float> buffer (2, 512);
    // A call for 0 frames doesn't count as the next call: both voices still report -1 after it,
    // and clip 0 is taken up only by the call for 512 frames.
    EXPECT_EQ (renderer.render (buffer, 0), 0);
    EXPECT_EQ (renderer.status()[0].clip, -1);
    EXPECT_EQ (renderer.status()[1].clip, -1);
    EXPECT_EQ (renderer.render (buffer, 512), 512);
    EXPECT_EQ (renderer.status()[0].clip, 0);
    EXPECT_NEAR (renderer.status()[0].sourceSeconds, 0, 0.2); // primed from the file's start
}

TEST_F (MixRendererTest, AFileAtAnotherRateKeepsItsPitch)
{
    // The rows are a rate change alone, a rate change with a stretch, and a stretch alone, so a
    // failing row points at the step that went wrong.
    struct Row
    {
        double fileRate, trackBpm;
    };
    for (const auto row : { Row{ 48000, 120 }, Row{ 48000, 128 }, Row{ 44100, 128 } })
    {
        SCOPED_TRACE (juce::String (row.fileRate) + " Hz at " + juce::String (row.trackBpm) + " BPM");
        // Named by the file rate only, so the two 48 kHz rows share one file; the track tempo
        // belongs to the item and changes nothing in the audio.
        const auto name = "tone" + juce::String ((int) row.fileRate) + ".wav";
        const auto f = tone (name, 1000, 20, row.fileRate);
        MixRenderer renderer (MixTimeline::build ({ item ("a", row.trackBpm, 8) }, 120, false), { { "a", f } }, sr);
        const auto out = renderFrames (renderer, (int) (8 * sr));
        // Measured from 2 to 7 s, clear of the start of the clip and of the end of the render.
        const auto hz = stretchtest::zeroCrossingFrequency (out[0], (size_t) (2 * sr), (size_t) (7 * sr), sr);
        // One cent at 1000 Hz is about 0.6 Hz. Leaving out the rate change would be off by about
        // 147 cents, and letting the tempo change the pitch by about 112.
        EXPECT_NEAR (stretchtest::cents (hz, 1000), 0, 1.0) << hz << " Hz";
        // A sine's RMS times the square root of 2 is its peak, here 0.251 for -12 dB. The 20.0
        // matters: with two integers, -12 / 20 would be 0.
        EXPECT_NEAR (stretchtest::rms (out[0], (size_t) (2 * sr), (size_t) (7 * sr)) * std::sqrt (2.0), std::pow (10, -12 / 20.0), 0.01);
    }
}

TEST_F (MixRendererTest, StemsPlayWithTheirOwnGainsAndAWholeFileWithTheirMean)
{
    // One tone per stem, and the whole track as their sum.
    const std::pair<StemKind, double> tones[]{
        { StemKind::vocals, 440 }, { StemKind::drums, 1320 }, { StemKind::bass, 110 }, { StemKind::other, 2750 }
    };
    std::vector<tunelark::StemFile> stemFiles;
    juce::StringArray mixArgs{ "-m" };
    for (const auto& [kind, hz] : tones)
    {
        const auto f = file (tunelark::stemName (kind) + ".flac");
        ASSERT_TRUE (makeTone (f, sr, hz, 20, -18));
        stemFiles.push_back ({ kind, f });
        // Without a volume for each input, sox would scale every one of them by one over their
        // number when mixing. At volume 1 the four tones of 0.126 add up to at most about 0.5 and
        // don't clip.
        mixArgs.addArray ({ "-v", "1", f.getFullPathName() });
    }
    const auto whole = file ("whole.wav");
    mixArgs.addArray ({ "-b", "24", whole.getFullPathName() });
    ASSERT_TRUE (sox (mixArgs));

    auto a = item ("a", 120, 8);
    // With the vocals at 0 and the other three at 1, the mean of the four gains is 0.75, the value
    // both halves of the test look for.
    a.stemGains[StemKind::vocals] = 0;
    const auto timeline = MixTimeline::build ({ a }, 120, false);
    const auto level = std::pow (10, -18 / 20.0);

    {
        // The lookup lives only as long as this block. The second renderer, made after it, finds
        // no stems for the same file and timeline.
        ScopedStemLookup lookup (
            [&] (const juce::File& f) -> std::optional<std::vector<tunelark::StemFile>>
            {
                if (f == whole)
                    return stemFiles;
                return std::nullopt;
            });
        MixRenderer renderer (timeline, { { "a", whole } }, sr);
        const auto out = renderFrames (renderer, (int) (10 * sr));
        // A thousandth of the level is 60 dB down. The whole file does hold the 440 Hz tone, so
        // this also shows that it isn't played alongside the stems.
        EXPECT_LT (amplitude (out[0], 440, 2, 9), level * 0.001) << "the muted vocals";
        for (const auto& [kind, hz] : tones)
            if (kind != StemKind::vocals)
            {
                EXPECT_NEAR (amplitude (out[0], hz, 2, 9) / level, 1.0, 0.06) << tunelark::stemName (kind);
                EXPECT_NEAR (amplitude (out[1], hz, 2, 9) / level, 1.0, 0.06) << tunelark::stemName (kind);
            }
        // The status gives the mean gain even while the stems play at gains of their own.
        EXPECT_NEAR (renderer.status()[0].gain, 0.75, 1e-9);
    }

    // Without stems the whole file plays at the mean of the four stem gains.
    MixRenderer renderer (timeline, { { "a", whole } }, sr);
    const auto out = renderFrames (renderer, (int) (10 * sr));
    // The vocals' tone is included here: a whole file can't have one stem muted, so all four tones
    // drop alike to 0.75.
    for (const auto& [kind, hz] : tones)
        EXPECT_NEAR (amplitude (out[0], hz, 2, 9) / level, 0.75, 0.05) << tunelark::stemName (kind);
    EXPECT_NEAR (renderer.status()[0].gain, 0.75, 1e-9);
}

TEST_F (MixRendererTest, StemsAtOneGainPlayAsTheirSumAndAnEditedStemStillFollowsItsGain)
{
    const std::pair<StemKind, double> tones[]{
        { StemKind::vocals, 440 }, { StemKind::drums, 1320 }, { StemKind::bass, 110 }, { StemKind::other, 2750 }
    };
    std::vector<tunelark::StemFile> stemFiles;
    for (const auto& [kind, hz] : tones)
    {
        stemFiles.push_back ({ kind, file (tunelark::stemName (kind) + ".flac") });
        ASSERT_TRUE (makeTone (stemFiles.back().file, sr, hz, 20, -18));
    }
    // A tone that no stem contains, so anything heard at 3000 Hz can only come from the whole
    // file.
    const auto whole = tone ("whole.wav", 3000, 20);
    ScopedStemLookup lookup ([&] (const juce::File&) { return std::optional (stemFiles); });

    // Stretched into a faster mix, the vocals dipping to nothing and back
    // over bars 3 to 4; the reference keeps the stems apart all along, as a
    // stem a hair off the others does.
    auto a = item ("a", 120, 8);
    a.stemAutomation[StemKind::vocals] = tunelark::GainCurve ({ { 3, 1 }, { 3.5, 0 }, { 4, 1 } });
    auto apart = a;
    // A gain of 0.9999 is less than 0.001 dB down and can't be heard, but it makes this stem
    // differ from the others throughout the clip.
    apart.stemGains[StemKind::other] = 0.9999;
    // A 123 BPM bar lasts 1.951 s, so 15 s reach bar 7.7 of the 8. The output stays within the
    // clip, and the dip lies between 5.85 and 7.80 s.
    const auto render = [&] (const MixTimeline::Item& it)
    {
        MixRenderer renderer (MixTimeline::build ({ it }, 123, false), { { "a", whole } }, sr);
        return renderFrames (renderer, (int) (15 * sr));
    };
    const auto out = render (a), reference = render (apart);
    ASSERT_EQ (out[0].size(), (size_t) (15 * sr));
    const auto bar = 240 / 123.0;
    const auto level = std::pow (10, -18 / 20.0);

    // Both windows keep clear of the dip, one before it and one after, so all four tones should be
    // at full level. The second window shows that the stems come back right after having been
    // apart.
    for (const auto& [kind, hz] : tones)
        for (const auto& [from, to] : { std::pair{ 0.5, 5.5 }, std::pair{ 8.5, 14.5 } })
            for (int c = 0; c < 2; ++c)
            {
                const auto got = amplitude (out[(size_t) c], hz, from, to), wanted = amplitude (reference[(size_t) c], hz, from, to);
                EXPECT_NEAR (got / level, 1, 0.06) << tunelark::stemName (kind) << " from " << from << " s";
                EXPECT_NEAR (got / wanted, 1, 0.03) << tunelark::stemName (kind) << " from " << from << " s";
            }
    EXPECT_LT (amplitude (out[0], 3000, 0.5, 14.5), level * 0.001) << "the whole file isn't played beside its stems";

    // The dip reaches the vocals alone.
    const auto low = 3.45 * bar, high = 3.55 * bar;
    EXPECT_LT (amplitude (out[0], 440, low, high), 0.1 * level);
    EXPECT_NEAR (amplitude (out[0], 1320, low, high) / level, 1, 0.06);
    // The window is 0.2 s wider on each side, as 110 Hz has only about 21 periods in the narrow
    // one and 65 in this.
    EXPECT_NEAR (amplitude (out[0], 110, low - 0.2, high + 0.2) / level, 1, 0.06);

    // The moves between the sum and the stems apart don't click: no step
    // from one frame to the next is larger than the reference's largest,
    // and the level never strays far from it.
    for (int c = 0; c < 2; ++c)
    {
        const auto& x = out[(size_t) c];
        const auto& y = reference[(size_t) c];
        float steepest = 0, steepestReference = 0;
        // The first 0.2 s are left out, so the start of the clip doesn't set the largest step.
        for (size_t i = (size_t) (0.2 * sr); i + 1 < x.size(); ++i)
        {
            steepest = std::max (steepest, std::abs (x[i + 1] - x[i]));
            steepestReference = std::max (steepestReference, std::abs (y[i + 1] - y[i]));
        }
        EXPECT_LT (steepest, 1.1f * steepestReference);
        // 10 ms are 441 frames, a little more than one period of the lowest tone. Three tones
        // sound on through the dip, so no window is silent and the ratio stays finite.
        const auto window = (size_t) (0.01 * sr);
        double worst = 0;
        for (size_t i = (size_t) (0.2 * sr); i + window <= x.size(); i += window)
            worst = std::max (worst,
                              std::abs (stretchtest::decibels (stretchtest::rms (x, i, i + window) / stretchtest::rms (y, i, i + window))));
        EXPECT_LT (worst, 2.0);
    }
}

TEST_F (MixRendererTest, UnplayableFilesAreSilentAndTheMixGoesOn)
{
    // Clip a (bars 0 to 32) is the case under test; clip b, a good tone, comes
    // in at bar 31 with a plain hand-over. Seconds 0..62 are a alone.
    const auto good = tone ("good.wav", 500, 30);
    const auto a = tone ("a.wav", 1000, 70);
    const auto level = std::pow (10, -12 / 20.0);

    const auto folder = file ("folder.wav");
    // A directory with the name of an audio file: it exists, but can't be read as one.
    folder.createDirectory();
    const auto random = [&] (const juce::String& name)
    {
        const auto f = file (name);
        juce::MemoryBlock bytes (200000);
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        juce::Random rng (42);
        rng.fillBitsRandomly (bytes.getData(), bytes.getSize());
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    };

    // Keeps the first `share` of the bytes and leaves the header as it was, so the header still
    // promises the full length.
    const auto truncated = [&] (const juce::File& source, const juce::String& name, double share)
    {
        const auto f = file (name);
        juce::MemoryBlock bytes;
        source.loadFileAsData (bytes);
        f.replaceWithData (bytes.getData(), (size_t) ((double) bytes.getSize() * share));
        return f;
    };
    const auto aFlac = file ("a.flac");
    ASSERT_TRUE (makeTone (aFlac, sr, 1000, 70));
    const auto mono = file ("mono.wav");
    ASSERT_TRUE (makeTone (mono, sr, 1000, 70, -12, 1));
    const auto six = file ("six.wav");
    ASSERT_TRUE (makeTone (six, sr, 1000, 70, -12, 6));
    // Part of a m4a file, cut off in its middle.
    const auto m4a = file ("a.m4a");
    // Made from the finished WAV, so `a` has to exist before this; the cut itself is made in the
    // table below.
    ASSERT_TRUE (testsupport::ffmpegConvert (a, m4a, { "-c:a", "aac", "-b:a", "128k" }));

    enum Expect
    {
        silent,
        plays,
        // For input where it depends on the decoder how much is heard. `check` then tests nothing,
        // but the output must still be finite and clip b must still come in.
        anything
    };
    struct Row
    {
        const char* what;
        juce::File file;
        Expect first, second; // seconds 2..16 and 24..60 of clip a alone
    };
    // A WAV's bytes run evenly with time, so 30 % of 70 s ends near 21 s: between the first
    // window, which ends at 16 s, and the second, which begins at 24 s.
    const Row table[]{
        { "a missing file", file ("missing.wav"), silent, silent },
        { "a folder", folder, silent, silent },
        { "random bytes as WAV", random ("noise.wav"), silent, silent },
        { "random bytes as FLAC", random ("noise.flac"), silent, silent },
        { "random bytes as MP3", random ("noise.mp3"), anything, anything },
        { "random bytes as M4A", random ("noise.m4a"), anything, anything },
        { "a WAV cut at 30 % of its bytes", truncated (a, "cut.wav", 0.3), plays, silent },
        { "a FLAC cut in its middle", truncated (aFlac, "cut.flac", 0.5), anything, anything },
        { "an M4A cut in its middle", truncated (m4a, "cut.m4a", 0.5), anything, anything },
        { "a mono file", mono, plays, plays },
        { "a six-channel file", six, plays, plays },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        auto first = item ("a", 120, 32);
        // A blend of no bars starts one bar before the end of clip a, at bar 31, and applies no
        // gain curve. Clip a therefore keeps its full level until it stops at 64 s.
        first.transition = tunelark::TransitionSpec (tunelark::TransitionSpec::blend, 0, tunelark::TransitionSpec::ramp);
        MixRenderer renderer (MixTimeline::build ({ first, item ("b", 120, 8) }, 120, false), { { "a", row.file }, { "b", good } }, sr);
        const auto out = renderFrames (renderer, (int) (68 * sr), 4096);
        ASSERT_EQ (out[0].size(), (size_t) (68 * sr));
        // This comes before the level checks because peakOf passes over NaN and could take a
        // broken block for silence.
        for (const auto& ch : out)
            for (const auto x : ch)
                ASSERT_TRUE (std::isfinite (x));

        const auto check = [&] (Expect expect, double from, double to)
        {
            for (const auto& ch : out)
            {
                if (expect == silent)
                {
                    // Exactly 0, not merely quiet: an unreadable file must add nothing to the mix.
                    EXPECT_EQ (peakOf (ch, (size_t) (from * sr), (size_t) (to * sr)), 0.0) << from << " s";
                }
                if (expect == plays)
                {
                    EXPECT_NEAR (amplitude (ch, 1000, from, to), level, 0.03) << from << " s";
                }
            }
        };
        check (row.first, 2, 16);
        check (row.second, 24, 60);
        // Clip a has ended at 64 s, so this is clip b by itself. It must be at full level whatever
        // was wrong with the file before it.
        EXPECT_NEAR (amplitude (out[0], 500, 64.5, 67.5), level, 0.03);
    }
}

TEST_F (MixRendererTest, AStemShorterThanItsTrackFallsSilentWhereItEnds)
{
    std::vector<tunelark::StemFile> stemFiles{ { StemKind::vocals, file ("vocals.flac") },
                                               { StemKind::drums, file ("drums.flac") },
                                               { StemKind::bass, file ("bass.flac") },
                                               { StemKind::other, file ("other.flac") } };
    // Track and mix both run at 120 BPM, so the four seconds of vocals end at 4 s of the mix. The
    // windows 1 to 3.5 s and 5 to 11 s lie on either side.
    ASSERT_TRUE (makeTone (stemFiles[0].file, sr, 440, 4, -18));
    ASSERT_TRUE (makeTone (stemFiles[1].file, sr, 1320, 20, -18));
    ASSERT_TRUE (makeTone (stemFiles[2].file, sr, 110, 20, -18, 1)); // mono
    // This path is never written. One missing stem is silent by itself; it neither stops the other
    // three nor brings the whole file back.
    stemFiles[3].file = file ("missing.flac");
    const auto whole = tone ("whole.wav", 3000, 20);

    ScopedStemLookup lookup ([&] (const juce::File&) { return std::optional (stemFiles); });
    MixRenderer renderer (MixTimeline::build ({ item ("a", 120, 8) }, 120, false), { { "a", whole } }, sr);
    const auto out = renderFrames (renderer, (int) (12 * sr));
    const auto level = std::pow (10, -18 / 20.0);
    EXPECT_NEAR (amplitude (out[0], 440, 1, 3.5) / level, 1, 0.06);
    EXPECT_LT (amplitude (out[0], 440, 5, 11), level * 0.001);
    EXPECT_NEAR (amplitude (out[0], 1320, 5, 11) / level, 1, 0.06);
    // Read from the right channel, which shows that the mono stem reaches both sides at full
    // level.
    EXPECT_NEAR (amplitude (out[1], 110, 5, 11) / level, 1, 0.06);
    EXPECT_LT (amplitude (out[0], 3000, 1, 11), level * 0.001) << "the whole file isn't played beside its stems";
}

TEST_F (MixRendererTest, OverlappingClipsOfOneRowDoNotTakeTheVoiceInTurn)
{
    // A 2-bar clip b between a and c, brought in one bar into a, lets c begin
    // at bar 2 on a's row while a runs to bar 64. a keeps the voice to its end,
    // then c takes over at that bar: one steady tone with no breaks.
    const auto a = tone ("a.wav", 600, 170);
    const auto b = tone ("b.wav", 600, 4);
    auto first = item ("a", 120, 64);
    first.transition = tunelark::TransitionSpec (tunelark::TransitionSpec::blend, 0, tunelark::TransitionSpec::ramp);
    auto middle = item ("b", 120, 2);
    // Far more than allowed: the offset stops one bar into a, so b plays from bar 1 to 3. Its own
    // transition of no bars then brings c in at bar 2.
    middle.offsetBars = -100;
    middle.transition = first.transition;
    const auto timeline = MixTimeline::build ({ first, middle, item ("c", 120, 80) }, 120, false);
    // Rows alternate, so the third clip shares a's row. These two checks make sure that the
    // overlap this test is about really occurs.
    ASSERT_EQ (timeline.clips[2].row, 0);
    ASSERT_LT (timeline.clips[2].startBar, 10);

    MixRenderer renderer (timeline, { { "a", a }, { "b", b }, { "c", a } }, sr);
    const auto out = renderFrames (renderer, (int) (160 * sr));
    // Past b (bars 1 to 3): a alone until 128 s, then c. Every 10 ms holds the tone.
    const auto window = (size_t) (0.01 * sr);
    const auto level = std::pow (10, -12 / 20.0);
    for (size_t from = (size_t) (8 * sr); from + window < (size_t) (126 * sr); from += window)
        ASSERT_NEAR (stretchtest::rms (out[0], from, from + window), level / std::sqrt (2.0), 0.02) << "at " << (double) from / sr << " s";
    // The four seconds around the hand-over at 128 s are left out. Clip c runs on to bar 82, or
    // 164 s, so it still sounds at the end of this range.
    for (size_t from = (size_t) (130 * sr); from + window < (size_t) (159 * sr); from += window)
        ASSERT_NEAR (stretchtest::rms (out[0], from, from + window), level / std::sqrt (2.0), 0.02) << "at " << (double) from / sr << " s";
}

TEST_F (MixRendererTest, TheStatusCanBeReadWhileItRenders)
{
    const auto a = tone ("a.wav", 600, 40);
    MixRenderer renderer (MixTimeline::build ({ item ("a", 120, 16), item ("b", 120, 16) }, 120, false), { { "a", a }, { "b", a } }, sr);
    std::atomic<bool> done{ false };
    std::atomic<int> seenPlaying{ 0 };
    // Reads the status over and over while this thread renders, and counts how often a voice
    // reports its clip. The lambda refers to locals of the test, so it has to be joined before
    // they go.
    std::thread reader (
        [&]
        {
            while (!done.load())
            {
                const auto state = renderer.status();
                if (state[0].clip == 0 || state[1].clip == 1)
                    seenPlaying.fetch_add (1);
                // With two clips, -1, 0 and 1 are the only possible values; any other would be a
                // torn or stale read.
                EXPECT_TRUE (state[0].clip >= -1 && state[0].clip <= 1);
            }
        });
    renderAll (renderer, 2048);
    // Set only when the whole mix has been rendered. The join then makes the count final before it
    // is read.
    done = true;
    reader.join();
    EXPECT_GT (seenPlaying.load(), 0);
    EXPECT_EQ (renderer.status()[0].clip, -1);
    EXPECT_EQ (renderer.status()[1].clip, -1);
}

// A voice whose echo can't be heard again doesn't keep its line up; nothing
// heard changes. The same mix with a silent echo lane on its last clip keeps
// voice 0's line up all along and must sound the same, frame for frame; with
// an echo sent at the end, the same up to there.
TEST_F (MixRendererTest, AnEchoNoLaterClipSendsToChangesNothingHeard)
{
    std::vector<MixTimeline::Item> items;
    std::map<std::string, juce::File> files;
    const char* ids[] = { "a", "b", "c" };
    const double hz[] = { 330, 440, 550 };
    for (int i = 0; i < 3; ++i)
    {
        // Each clip plays 16 s; the tone is a second longer, so no file runs out inside the mix.
        files[ids[i]] = tone (juce::String ("echo-") + ids[i] + ".wav", hz[i], 17);
        auto it = item (ids[i], 120, 8);
        if (i < 2)
            it.transition = tunelark::TransitionSpec();
        items.push_back (it);
    }
    // Builds a new timeline and renderer for each list and keeps the block size the same, so the
    // lists are the only difference between two renders.
    const auto render = [&] (const std::vector<MixTimeline::Item>& list)
    {
        MixRenderer renderer (MixTimeline::build (list, 120, false), files, sr);
        return renderAll (renderer, 1000);
    };
    const auto plain = render (items);
    // Rules out that the comparisons below pass on empty or very short output.
    ASSERT_GT (plain[0].size(), (size_t) (20 * sr));

    auto silentLane = items;
    // The lane exists from the first to the last bar of the clip but sends 0 all along.
    silentLane[2].automation[tunelark::echoLane].points = { { 0.0, 0.0 }, { 8.0, 0.0 } };
    // Compares both channels sample by sample with no tolerance.
    EXPECT_EQ (render (silentLane), plain);

    auto sentLate = items;
    sentLate[2].automation[tunelark::echoLane].points = { { 6.0, 0.0 }, { 7.0, 1.0 } };
    const auto sent = render (sentLate);
    const auto lane = MixTimeline::build (sentLate, 120, false);
    // Lane points count in bars from the clip's start, so bar 6 is added to startBar before it is
    // turned into seconds and then into a frame.
    const auto from = (size_t) (lane.timeAtBar (lane.clips[2].startBar + 6) * sr);
    ASSERT_EQ (sent[0].size(), plain[0].size());
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (std::equal (plain[(size_t) c].begin(), plain[(size_t) c].begin() + (std::ptrdiff_t) from, sent[(size_t) c].begin()));
        // Everything before `from` has just been found equal, so a difference in the whole range
        // must lie after the echo was sent.
        EXPECT_FALSE (std::equal (plain[(size_t) c].begin(), plain[(size_t) c].end(), sent[(size_t) c].begin())) << "the echo was heard";
    }
}

// The export renders each voice apart on a thread of its own and sums them:
// that sum is the whole mix's render to the bit, through transitions, a
// split track's stems and their automation, an echo's tail and a seek.
TEST_F (MixRendererTest, TheTwoVoicesRenderedApartSumToTheMixToTheBit)
{
    std::vector<tunelark::StemFile> stemFiles;
    const std::pair<StemKind, double> tones[]{ { StemKind::vocals, 440 }, { StemKind::drums, 1320 }, { StemKind::bass, 110 } };
    for (const auto& [kind, hz] : tones)
    {
        stemFiles.push_back ({ kind, file ("split-" + tunelark::stemName (kind) + ".flac") });
        ASSERT_TRUE (makeTone (stemFiles.back().file, sr, hz, 20, -18));
    }
    std::map<std::string, juce::File> files;
    std::vector<MixTimeline::Item> items;
    const char* ids[] = { "a", "b", "c", "d" };
    const double hz[] = { 330, 0, 550, 660 };
    for (int i = 0; i < 4; ++i)
    {
        // Clip b's whole file gets 880 Hz; the 0 in the table only keeps the places aligned.
        files[ids[i]] = tone (juce::String ("voices-") + ids[i] + ".wav", i == 1 ? 880 : hz[i], 20);
        // 118 and 127 BPM in a mix at 122: every clip is stretched, in turn faster and slower.
        auto it = item (ids[i], i % 2 == 0 ? 118 : 127, 8);
        if (i < 3)
            it.transition = tunelark::TransitionSpec();
        items.push_back (it);
    }
    items[1].stemAutomation[StemKind::vocals] = tunelark::GainCurve ({ { 2, 1 }, { 3, 0 }, { 5, 1 } });
    // The send opens near the end of clip c, so its echo rings on into clip d.
    items[2].automation[tunelark::echoLane].points = { { 6.0, 0.0 }, { 7.0, 1.0 } };
    const auto split = files["b"];
    ScopedStemLookup lookup ([&] (const juce::File& f) { return f == split ? std::optional (stemFiles) : std::nullopt; });
    const auto timeline = MixTimeline::build (items, 122, false);

    // Once from the start, and once from a point inside the mix that lies on no bar or block edge.
    for (const auto seekTo : { 0.0, 11.3 })
    {
        SCOPED_TRACE (seekTo);
        const auto render = [&] (int onlyVoice)
        {
            MixRenderer renderer (timeline, files, sr);
            // -1 renders both voices, 0 or 1 just that one. It is set before the seek and before
            // the first render.
            renderer.onlyVoice = onlyVoice;
            if (seekTo > 0)
                renderer.seek (seekTo);
            return renderAll (renderer, 32768);
        };
        const auto whole = render (-1), first = render (0), second = render (1);
        ASSERT_GT (whole[0].size(), (size_t) (20 * sr));
        // A voice rendered alone must run for the length of the whole mix, also where it has
        // nothing to play; otherwise the two couldn't be added frame by frame.
        ASSERT_EQ (first[0].size(), whole[0].size());
        ASSERT_EQ (second[0].size(), whole[0].size());
        for (int c = 0; c < 2; ++c)
        {
            std::vector<float> sum (whole[(size_t) c].size());
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] = first[(size_t) c][i] + second[(size_t) c][i];
            // Comparing bytes is stricter than ==, which takes 0 and -0 for equal.
            EXPECT_EQ (std::memcmp (sum.data(), whole[(size_t) c].data(), sum.size() * sizeof (float)), 0) << "channel " << c;
            // Both voices must be heard by themselves, or the sum would prove nothing.
            EXPECT_GT (peakOf (first[(size_t) c], 0, sum.size()), 0.01);
            EXPECT_GT (peakOf (second[(size_t) c], 0, sum.size()), 0.01);
        }
    }
}
