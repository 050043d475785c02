/*
 * Checks audio decoding, WAV writing, slicing, fitting and the rack effect against exact sample
 * counts, pitches and levels. sox and ffmpeg make the input files and soxi reads written ones
 * back, so the code under test is not measured only by itself. The AudioHelpers tests share a
 * fixture that skips them when either program is absent; the others build their samples in memory,
 * except the filter test, which compares with sox's own filters. measuredHz supplies the pitch for
 * the decoding and fitting tests.
 */
#include "sampler/Audio.h"
#include "sampler/engine/RackEffect.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>

using namespace tunelark::sampler;

namespace
{
bool sox (const juce::StringArray& args)
{
    juce::StringArray command{ "sox" };
    command.addArray (args);
    return testsupport::runProgram (command);
}

juce::String soxi (const juce::String& flag, const juce::File& file)
{
    // A failed run isn't reported here; the text then doesn't match what the caller expects, and
    // the comparison fails.
    juce::String out;
    testsupport::runProgram ({ "soxi", flag, file.getFullPathName() }, &out);
    return out.trim();
}

// One value of `sox file -n stats` (overall column), such as "Pk lev dB".
double soxStat (const juce::File& file, const juce::String& name)
{
    // The overall figure comes first after the name: from "Pk lev dB  -6.02  -6.02  -12.04" the
    // first number, -6.02, is taken. A missing line fails the test, and the 0 returned only lets
    // it carry on.
    juce::String out;
    testsupport::runProgram ({ "sox", file.getFullPathName(), "-n", "stats" }, &out);
    for (const auto& line : juce::StringArray::fromLines (out))
        if (line.startsWith (name))
            return line.substring (name.length()).trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    ADD_FAILURE() << "no " << name << " in " << out;
    return 0;
}

// Frequency of a tone by counting rising zero crossings with interpolation.
double measuredHz (const float* data, int from, int to, double rate)
{
    // The first crossing only marks the start, so crossings counts whole periods: crossings at 10,
    // 110 and 210 are 2 periods in 200 samples, or 441 Hz at 44100. Fewer than two crossings give
    // 0.
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
        if (data[i - 1] < 0.0f && data[i] >= 0.0f)
        {
            // Places the crossing between the two samples on a straight line: -0.25 followed by
            // 0.75 crosses a quarter of the way. The divisor can't be 0, since the first is below
            // zero and the second is not.
            const double at = (i - 1) + data[i - 1] / (double) (data[i - 1] - data[i]);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

class AudioHelpers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running. Each test has its own fixture
        // object, and so its own folder.
        if (!testsupport::haveProgram ("sox") || !testsupport::haveProgram ("ffmpeg"))
            GTEST_SKIP() << "needs sox and ffmpeg (tools/setup installs them)";
    }
    testsupport::TempFolder temp;
};
} // namespace

TEST_F (AudioHelpers, DecodeReadsFilesOfEveryShapeAndKeepsTheirRate)
{
    const auto mono = temp.file ("mono.wav");
    const auto hi = temp.file ("48k.flac");
    const auto m4a = temp.file ("tone.m4a");
    const auto long3 = temp.file ("three-minutes.wav");
    ASSERT_TRUE (sox ({ "-n", "-r", "44100", "-c", "1", mono.getFullPathName(), "synth", "1", "sine", "440" }));
    // A different tone in each channel, so that swapped or mixed channels show up in the measured
    // pitch.
    ASSERT_TRUE (sox ({ "-n", "-r", "48000", "-c", "2", hi.getFullPathName(), "synth", "2", "sine", "1000", "sine", "500" }));
    ASSERT_TRUE (testsupport::runProgram ({ "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                                            "-ac", "2", "-c:a", "aac", m4a.getFullPathName() }));
    // The low rate keeps three minutes small: 180 s are 1,440,000 samples.
    ASSERT_TRUE (sox ({ "-n", "-r", "8000", "-c", "1", long3.getFullPathName(), "synth", "180", "sine", "300" }));

    {
        // The arguments are start, end and greatest length, in seconds. An end of 1e9 lies far
        // past the file and means all of it, up to the limit.
        const auto a = decodeAudio (mono, 0, 1e9, 60);
        ASSERT_EQ (a.buffer.getNumChannels(), 2);
        EXPECT_EQ (a.buffer.getNumSamples(), 44100);
        EXPECT_EQ (a.sampleRate, 44100);
        int differ = 0;
        for (int i = 0; i < a.buffer.getNumSamples(); ++i)
            differ += a.buffer.getSample (0, i) != a.buffer.getSample (1, i);
        EXPECT_EQ (differ, 0) << "a mono file fills both channels alike";
        EXPECT_GT (a.buffer.getMagnitude (0, 0, 44100), 0.5f);
    }
    {
        // The end is a position, not a length: 0.5 to 1.0 s is 24000 samples at 48 kHz, where a
        // length of 1.0 s would give 48000.
        const auto a = decodeAudio (hi, 0.5, 1.0, 60);
        EXPECT_EQ (a.sampleRate, 48000);
        EXPECT_EQ (a.buffer.getNumSamples(), 24000);
        EXPECT_NEAR (measuredHz (a.buffer.getReadPointer (0), 0, 24000, 48000), 1000, 1);
        EXPECT_NEAR (measuredHz (a.buffer.getReadPointer (1), 0, 24000, 48000), 500, 1);
    }
    {
        const auto a = decodeAudio (m4a, 0, 1e9, 60);
        EXPECT_EQ (a.sampleRate, 44100);
        // AAC works in blocks of 1024 samples and pads the ends, so the length may be off by two
        // blocks. The pitch is measured away from both ends for the same reason.
        EXPECT_NEAR (a.buffer.getNumSamples(), 88200, 2048);
        EXPECT_NEAR (measuredHz (a.buffer.getReadPointer (0), 4410, 80000, 44100), 440, 1);
    }
    // The length limit truncates: 60 s and a hair less than 60 s.
    struct Case
    {
        double start, end, max;
        int samples;
    };
    // Counts round down: 59.99995 s at 8000 Hz is 479999.6, so 479999. From 170 s only 10 s are
    // left, giving 80000; a start at 200 s is past the end and gives none; a start of -5 counts as
    // 0, so an end at 0.001 s leaves 8.
    for (const auto& c : { Case{ 0, 1e9, 60, 480000 }, Case{ 0, 1e9, 59.99995, 479999 }, Case{ 170, 1e9, 60, 80000 },
                           Case{ 10, 12.5, 60, 20000 }, Case{ 200, 1e9, 60, 0 }, Case{ -5, 0.001, 60, 8 } })
    {
        const auto a = decodeAudio (long3, c.start, c.end, c.max);
        EXPECT_EQ (a.buffer.getNumSamples(), c.samples) << c.start << ".." << c.end << " max " << c.max;
        EXPECT_EQ (a.sampleRate, 8000) << "the file's rate, even for an empty range";
    }
}

TEST_F (AudioHelpers, DecodeGivesNothingForWhatIsNotAudio)
{
    const auto wav = temp.file ("good.wav");
    ASSERT_TRUE (sox ({ "-n", "-r", "44100", "-c", "2", wav.getFullPathName(), "synth", "1", "sine", "440" }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (wav.loadFileAsData (bytes));

    const auto empty = temp.file ("empty.wav");
    ASSERT_TRUE (empty.replaceWithText (""));
    const auto text = temp.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("this is not a sound, only words named like one\n"));
    const auto folder = temp.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto damaged = temp.file ("damaged.wav");
    {
        // The first 8 bytes stay, so the file still opens like a WAV before turning to noise. The
        // fixed seed gives the same noise in every run.
        auto garbage = bytes;
        juce::Random random (5);
        for (size_t i = 8; i < garbage.getSize(); ++i)
            garbage[i] = (char) random.nextInt (256);
        ASSERT_TRUE (damaged.replaceWithData (garbage.getData(), garbage.getSize()));
    }
    // A header claiming 4 GHz and a length far past the bytes that follow.
    const auto liar = temp.file ("liar.wav");
    {
        // A plain 44-byte WAV header has its sample rate at byte 24 and the length of its data at
        // byte 40. The reader must not reserve memory or work out a length from such claims.
        auto lying = bytes;
        auto* p = static_cast<unsigned char*> (lying.getData());
        const juce::uint32 rate = 0xF0000000u;
        std::memcpy (p + 24, &rate, 4);
        const juce::uint32 dataSize = 0x7FFFFFF0u;
        std::memcpy (p + 40, &dataSize, 4);
        ASSERT_TRUE (liar.replaceWithData (lying.getData(), lying.getSize()));
    }

    for (const auto& file : { temp.file ("missing.wav"), empty, text, folder, damaged, liar })
    {
        // Failure has one form: no channels, no samples and a rate of 44100. An empty range of a
        // good file differs from it by keeping the file's own rate.
        const auto a = decodeAudio (file, 0, 1e9, 600);
        EXPECT_EQ (a.buffer.getNumChannels(), 0) << file.getFileName();
        EXPECT_EQ (a.buffer.getNumSamples(), 0) << file.getFileName();
        EXPECT_EQ (a.sampleRate, 44100) << file.getFileName();
    }

    // A file cut off half-way holds what it holds, not what its header says.
    const auto truncated = temp.file ("truncated.wav");
    // Half of a one-second file holds about 22050 samples; the header's share of the bytes
    // accounts for the small tolerance.
    ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    const auto a = decodeAudio (truncated, 0, 1e9, 600);
    EXPECT_NEAR (a.buffer.getNumSamples(), 22050, 16);
}

TEST_F (AudioHelpers, WavIsWrittenAs24BitsAtTheGivenRate)
{
    // The channels differ in level and sign, so a swap would be noticed, and the odd length would
    // show any rounding to whole blocks.
    juce::AudioBuffer<float> audio (2, 12345);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, 0.5f * (float) std::sin (i * 0.05));
        audio.setSample (1, i, -0.25f * (float) std::sin (i * 0.05));
    }
    // Neither folder exists yet, so writeWav has to make both.
    const auto file = temp.file ("sub/folder/out.wav");
    ASSERT_TRUE (writeWav (file, audio, 32000));
    EXPECT_EQ (soxi ("-b", file), "24");
    EXPECT_EQ (soxi ("-r", file), "32000");
    EXPECT_EQ (soxi ("-c", file), "2");
    EXPECT_EQ (soxi ("-s", file), "12345");
    // A peak of 0.5 is 20 * log10 (0.5), about -6.02 dB.
    EXPECT_NEAR (soxStat (file, "Pk lev dB"), 20 * std::log10 (0.5), 0.01);

    const auto back = decodeAudio (file, 0, 1e9, 60);
    // One 24-bit step is about 1.2e-7, well inside the tolerance, while a 16-bit step of about
    // 3e-5 would generally miss it.
    EXPECT_NEAR (back.buffer.getSample (1, 100), audio.getSample (1, 100), 1e-6);
    EXPECT_EQ (juce::File (file.getParentDirectory())
                   .getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
}

TEST_F (AudioHelpers, FailedWavWriteKeepsTheOldFile)
{
    // A good file comes first, so there is something to lose when the second write to the same
    // path fails.
    const auto file = temp.file ("keep.wav");
    juce::AudioBuffer<float> small (2, 1000);
    small.clear();
    small.setSample (0, 10, 0.5f);
    ASSERT_TRUE (writeWav (file, small, 44100));
    const auto before = file.getSize();

    juce::AudioBuffer<float> big (2, 200000); // 1.2 MB of 24-bit samples
    for (int i = 0; i < big.getNumSamples(); ++i)
        big.setSample (0, i, 0.1f);

    // A file-size limit stops the file part-way, as a full disk would.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // Only the soft limit is lowered, since an ordinary process may raise that again up to the
    // hard one. With SIGXFSZ ignored, a write past the limit returns an error; by default the
    // signal would end the test program.
    limit.rlim_cur = 300000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
    const bool wrote = writeWav (file, big, 44100);
    // The limit and the handler belong to the whole process, so both are put back before any check
    // can fail or print.
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (wrote);
    EXPECT_EQ (file.getSize(), before);
    EXPECT_EQ (soxi ("-s", file), "1000");
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no half-written file is left";

    // A folder that can't be made.
    const auto blocker = temp.file ("blocker");
    // The parent of the target is a plain file, so no folder can be made there and the write has
    // to report failure.
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    EXPECT_FALSE (writeWav (blocker.getChildFile ("x.wav"), small, 44100));
}

TEST (SliceAudio, CutsWithShortFadesAndReverses)
{
    // Each sample is its index plus one, so a value in the result tells which source sample it
    // came from.
    juce::AudioBuffer<float> mono (1, 1000);
    for (int i = 0; i < 1000; ++i)
        mono.setSample (0, i, 1.0f + (float) i);

    // Start and end are fractions of the source. An empty range gives one silent stereo sample,
    // not an empty buffer.
    const auto none = sliceAudio (mono, 0.5, 0.5, false);
    ASSERT_EQ (none.getNumChannels(), 2);
    ASSERT_EQ (none.getNumSamples(), 1);
    EXPECT_EQ (none.getSample (0, 0), 0.0f);

    const auto whole = sliceAudio (mono, 0, 1, false);
    ASSERT_EQ (whole.getNumSamples(), 1000);
    // The fade is 132 samples long: sample 66 has gain 0.5 and comes out as 67 * 0.5 = 33.5, 131
    // is the last one reduced and 132 the first at full level. Index 999 - i checks the same gains
    // mirrored at the end.
    for (int i : { 0, 1, 66, 131, 132, 500 })
    {
        const float g = i < 132 ? (float) i / 132.0f : 1.0f;
        EXPECT_FLOAT_EQ (whole.getSample (0, i), (1.0f + (float) i) * g) << i;
        EXPECT_FLOAT_EQ (whole.getSample (1, i), whole.getSample (0, i)) << "mono fills both sides";
        EXPECT_FLOAT_EQ (whole.getSample (0, 999 - i), (1.0f + (float) (999 - i)) * g) << i;
    }

    // The range covers samples 100 to 599, and output i is source 599 - i, so output 200 is source
    // 399 with the value 400. A quarter of 500 samples is 125, less than 132, so the shorter fade
    // applies.
    const auto reversed = sliceAudio (mono, 0.1, 0.6, true);
    ASSERT_EQ (reversed.getNumSamples(), 500);
    EXPECT_FLOAT_EQ (reversed.getSample (0, 200), 1.0f + (599 - 200));
    EXPECT_FLOAT_EQ (reversed.getSample (0, 1), (1.0f + 598) / 125.0f) << "fade of 500 / 4 samples";

    // Six samples: only the first and the last are silenced.
    juce::AudioBuffer<float> six (2, 6);
    for (int i = 0; i < 6; ++i)
        six.setSample (0, i, 1.0f), six.setSample (1, i, 2.0f);
    // A quarter of six is 1 in whole numbers, so the fade is one sample long: gain 0 at either end
    // and full level from the next sample on.
    const auto cut = sliceAudio (six, 0, 1, false);
    EXPECT_EQ (cut.getSample (0, 0), 0.0f);
    EXPECT_EQ (cut.getSample (1, 1), 2.0f);
    EXPECT_EQ (cut.getSample (0, 5), 0.0f);
}

TEST (FitAudio, CopiesWhenNothingChanges)
{
    Audio source;
    source.sampleRate = 44100;
    source.buffer.setSize (2, 1000);
    for (int i = 0; i < 1000; ++i)
        source.buffer.setSample (0, i, (float) i), source.buffer.setSample (1, i, -(float) i);

    // One sample more and 0.3 Hz of difference still count as unchanged. The comparisons are exact
    // because the samples must be copied, not resampled, and the extra one at the end is silent.
    const auto copy = fitAudio (source, 1001, 44100.3, 0);
    ASSERT_EQ (copy.getNumSamples(), 1001);
    EXPECT_EQ (copy.getSample (0, 999), 999.0f);
    EXPECT_EQ (copy.getSample (1, 999), -999.0f);
    EXPECT_EQ (copy.getSample (0, 1000), 0.0f);

    // A length of 0 still gives one sample, and a source without audio gives silence.
    EXPECT_EQ (fitAudio (source, 0, 44100, 0).getNumSamples(), 1);
    EXPECT_EQ (fitAudio (Audio{}, 500, 44100, 0).getMagnitude (0, 500), 0.0f);
}

TEST (FitAudio, FitsARateAndAPitchWithinACent)
{
    Audio source;
    source.sampleRate = 48000;
    source.buffer.setSize (2, 96000); // 2 s of 440 Hz at 48 kHz
    for (int i = 0; i < 96000; ++i)
    {
        const float v = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 48000.0);
        source.buffer.setSample (0, i, v);
        source.buffer.setSample (1, i, v);
    }
    struct Case
    {
        int target;
        double semitones;
        double hz;
    };
    // At 44100 Hz, 88200 samples keep the 2 s, and 3 semitones up from 440 Hz is about 523.25 Hz.
    // 66150 samples squeeze the tone into 1.5 s with its pitch kept; plain resampling would raise
    // it to about 587 Hz.
    for (const auto& c : { Case{ 88200, 0, 440 }, Case{ 88200, 3, 440 * std::pow (2.0, 3 / 12.0) }, Case{ 66150, 0, 440 } })
    {
        const auto fitted = fitAudio (source, c.target, 44100, c.semitones);
        ASSERT_EQ (fitted.getNumChannels(), 2);
        ASSERT_EQ (fitted.getNumSamples(), c.target);
        // Leaves out an eighth at each end, so that edge effects don't disturb the pitch.
        const double hz = measuredHz (fitted.getReadPointer (0), c.target / 8, c.target * 7 / 8, 44100);
        // An octave is 1200 cents, so one cent at 440 Hz is about 0.25 Hz.
        EXPECT_NEAR (1200 * std::log2 (hz / c.hz), 0, 1) << c.target << " samples, " << c.semitones << " semitones: " << hz << " Hz";
        // A sine with a peak of 0.5 has an RMS level of about 0.354; a long gap or a strong fade
        // would bring it under 0.25.
        EXPECT_GT (fitted.getRMSLevel (0, c.target / 8, c.target * 3 / 4), 0.25f) << "the tone lasts the whole length";
    }
}

//==============================================================================
TEST (RackEffect, EchoRepeatsADottedEighthLater)
{
    RackEffect unit;
    unit.prepare (44100, true);
    // A dotted eighth is three quarters of a beat: at 120 beats a minute that is 0.375 s, or
    // 16537.5 samples, cut to 16537. The next check shows that the delay stops growing at slow
    // tempos.
    EXPECT_EQ (unit.echoDelay (120), 16537);
    EXPECT_EQ (unit.echoDelay (20), unit.echoDelay (40));

    std::vector<float> left (20000, 0.0f), right (20000, 0.0f);
    // A single full-level sample in silence, so the loudest sample of the output marks the delay.
    left[0] = right[0] = 1.0f;
    unit.process (left.data(), right.data(), 20000, RackEffect::echo, 1.0f, 120, true);
    int loudest = 0;
    for (int i = 1; i < 20000; ++i)
        if (std::abs (left[(size_t) i]) > std::abs (left[(size_t) loudest]))
            loudest = i;
    EXPECT_EQ (loudest, 16537);
    EXPECT_EQ (left[0], 0.0f) << "wet only";

    // The unprepared echo (no line) passes audio untouched.
    RackEffect bare;
    bare.prepare (44100, false);
    std::vector<float> x (100, 0.3f);
    bare.process (x.data(), nullptr, 100, RackEffect::echo, 1.0f, 120, false);
    EXPECT_EQ (x[50], 0.3f);
}

TEST (RackEffect, KindChangeClearsTheEcho)
{
    RackEffect unit;
    unit.prepare (44100, true);
    std::vector<float> left (4096, 0.0f), right (4096, 0.0f);
    left[0] = right[0] = 1.0f;
    unit.process (left.data(), right.data(), 4096, RackEffect::echo, 1.0f, 240, true); // an echo after 8268 samples, not yet heard
    std::vector<float> silence (8192, 0.0f), silenceR (8192, 0.0f);
    unit.process (silence.data(), silenceR.data(), 8192, RackEffect::crush, 0.0f, 240, false);
    // Had the echo line survived the change of kind, the impulse would come out 8268 - 4096 = 4172
    // samples into this call, well within its 8192.
    unit.process (silence.data(), silenceR.data(), 8192, RackEffect::echo, 1.0f, 240, true);
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (silence.data(), 8192), 0.0f);
}

TEST (RackEffect, FilterMatchesSoxAtItsEnds)
{
    if (!testsupport::haveProgram ("sox"))
        GTEST_SKIP() << "needs sox";
    testsupport::TempFolder temp;
    const auto noise = temp.file ("noise.wav");
    // 32-bit float files keep the rounding of a smaller format out of the comparison.
    ASSERT_TRUE (sox ({ "-n", "-r", "44100", "-c", "1", "-b", "32", "-e", "floating-point", noise.getFullPathName(), "synth", "2",
                        "whitenoise", "vol", "0.5" }));
    const auto input = decodeAudio (noise, 0, 1e9, 10);
    ASSERT_EQ (input.buffer.getNumSamples(), 88200);

    struct Case
    {
        float amount;
        const char* effect;
        const char* hz;
    };
    // The two ends of the control are a low-pass at 200 Hz and a high-pass at 8000 Hz, both with a
    // Q of 0.9.
    for (const auto& c : { Case{ 0.0f, "lowpass", "200" }, Case{ 1.0f, "highpass", "8000" } })
    {
        const auto reference = temp.file (juce::String (c.effect) + ".wav");
        ASSERT_TRUE (
            sox ({ noise.getFullPathName(), "-b", "32", "-e", "floating-point", reference.getFullPathName(), c.effect, c.hz, "0.9q" }));
        const auto expected = decodeAudio (reference, 0, 1e9, 10);
        ASSERT_EQ (expected.buffer.getNumSamples(), 88200);

        RackEffect unit;
        unit.prepare (44100, true);
        auto ours = input.buffer;
        unit.process (ours.getWritePointer (0), nullptr, 88200, RackEffect::filter, c.amount, 120, false);
        double error = 0, energy = 0;
        // The first 1000 samples are left out, so differences while the filters settle don't
        // count.
        for (int i = 1000; i < 88200; ++i)
        {
            const double e = expected.buffer.getSample (0, i);
            error += (ours.getSample (0, i) - e) * (ours.getSample (0, i) - e);
            energy += e * e;
        }
        // -40 dB means that the energy of the difference is below a ten-thousandth of the
        // reference's.
        EXPECT_LT (10 * std::log10 (error / energy), -40) << c.effect << " " << c.hz << " Hz";
        EXPECT_EQ (ours.getSample (1, 500), input.buffer.getSample (1, 500)) << "a null channel is left alone";
    }

    // Close to the centre nothing happens.
    for (float amount : { 0.49f, 0.51f })
    {
        // A new unit for each amount, so no filter state carries over. The comparison below is
        // exact: the audio must pass unaltered, not merely filtered very little.
        RackEffect unit;
        unit.prepare (44100, true);
        auto ours = input.buffer;
        unit.process (ours.getWritePointer (0), ours.getWritePointer (1), 88200, RackEffect::filter, amount, 120, false);
        EXPECT_EQ (ours.getSample (0, 1234), input.buffer.getSample (0, 1234));
    }
}

TEST (RackEffect, CrushHoldsAndQuantises)
{
    RackEffect unit;
    unit.prepare (44100, false);
    std::vector<float> x (64);
    // A rising ramp, so a held sample can be told from the ones that follow it.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.01f * (float) i + 0.013f;
    auto y = x;
    unit.process (y.data(), nullptr, 64, RackEffect::crush, 1.0f, 120, false);
    // At full amount one sample is held for 16 and rounded to sixteenths. x[0] is 0.013 and rounds
    // to 0, which must last through index 15, where the input's own 0.163 would give 0.1875. At
    // index 16 a new sample is taken: 0.173 * 16 = 2.768 rounds to 3, giving 0.1875.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (y[(size_t) i], std::round (x[0] * 16.0f) / 16.0f);
    EXPECT_EQ (y[16], std::round (x[16] * 16.0f) / 16.0f);
}
