// Offline renders of a bank through a private pad engine, and the loop they
// put onto a pad.

#include "StudioHarness.h"

#include "library/DataFolder.h"
#include "sampler/Audio.h"

#include <cmath>

using namespace tunelark::sampler;

namespace
{
// Evaluated on every call instead of being cached, so it follows whatever data folder is in force
// when a helper or test asks for it.
juce::File samplesFolder()
{
    return tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Samples");
}

// A sine of this many samples at 48 kHz, written into the samples folder.
void writeTone (const juce::String& name, int samples, float hz, float level = 0.3f)
{
    // Both channels get the same sine. At the default level of 0.3 its RMS is about 0.21, well
    // above the 0.05 and 0.01 floors used below.
    juce::AudioBuffer<float> audio (2, samples);
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, level * std::sin (juce::MathConstants<float>::twoPi * hz * (float) i / 48000.0f));
    // A fatal assertion in a void helper leaves only the helper, so the test that called it
    // carries on after the failure is recorded. Creating a folder that already exists counts as
    // success, which lets several tones be written in a row.
    ASSERT_TRUE (samplesFolder().createDirectory());
    ASSERT_TRUE (writeWav (samplesFolder().getChildFile (name), audio, 48000.0));
}

// Averages over both channels together. The caller must keep start + length within the buffer,
// because nothing here checks it.
double rms (const juce::AudioBuffer<float>& b, int start, int length)
{
    double sum = 0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    // The divisor is at least 1, so a zero length gives 0 and not a division by zero.
    return std::sqrt (sum / std::max (1, length * b.getNumChannels()));
}

// Peak distance between two stereo renders. It reads channels 0 and 1 without asking, so both
// buffers need two channels.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Renders of different lengths are never compared sample by sample. The huge result makes a
    // "less than 1e-5" check fail and avoids reading past the shorter buffer.
    if (a.getNumSamples() != b.getNumSamples())
        return 1e9f;
    float most = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            most = std::max (most, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return most;
}
} // namespace

class StudioRenderTest : public studiotest::StudioTest
{
protected:
    // Gives one pad a sample and puts the listed steps on at full velocity, 127. Everything else
    // keeps the bank's defaults, including its length, so steps past that length need the caller
    // to raise it.
    Bank bankWith (int pad, const juce::String& sample, std::initializer_list<int> steps)
    {
        Bank b;
        b.pads[(size_t) pad].sample = sample;
        for (const int s : steps)
            b.steps[(size_t) pad][(size_t) s] = 127;
        return b;
    }
};

TEST_F (StudioRenderTest, PatternLengthFollowsTheTempo)
{
    const struct
    {
        // A bar is four beats: at 90 bpm that is 4 * 60 / 90 = 2.667 s, or 128000 samples at 48
        // kHz. Two bars at 240 bpm last as long as one at 120, and zero bars give an empty loop.
        double bpm;
        int bars, length;
    } cases[] = { { 120, 1, 96000 }, { 90, 1, 128000 }, { 128, 1, 90000 }, { 240, 2, 96000 }, { 120, 0, 0 } };
    // A bank with no sounds is enough, since the length comes from the tempo and the bar count and
    // not from what plays.
    const Bank empty;
    for (const auto& c : cases)
    {
        // The tempo isn't an argument of renderBank; it is read from the studio's kit, so it has
        // to be set before each render.
        studio->kit.bpm = c.bpm;
        const auto looped = studio->renderBank (empty, c.bars, true, -1);
        const auto whole = studio->renderBank (empty, c.bars, false, -1);
        EXPECT_EQ (looped.buffer.getNumSamples(), c.length) << c.bpm;
        // Without folding, the render keeps three seconds of tail after the bars: 3 * 48000 =
        // 144000. Zero bars still give that tail.
        EXPECT_EQ (whole.buffer.getNumSamples(), c.length + 144000) << c.bpm;
        EXPECT_EQ (whole.buffer.getNumChannels(), 2);
        EXPECT_EQ (looped.sampleRate, 48000);
    }
}

TEST_F (StudioRenderTest, TheTailFoldsOntoTheLoopsStart)
{
    // A second of tone on the last step rings on past the bar's end.
    writeTone ("ring.wav", 48000, 440);
    const struct
    {
        // At 120 bpm a step is 6000 samples, so step 15 starts at 90000 and its 48000-sample tone
        // ends at 138000, which is 42000 past the loop's end at 96000. At 240 bpm step 31 starts
        // at 93000 and rings 45000 past the end.
        double bpm;
        int bars, lastStep;
    } cases[] = { { 120, 1, 15 }, { 240, 2, 31 } };
    for (const auto& c : cases)
    {
        studio->kit.bpm = c.bpm;
        auto bank = bankWith (0, "ring.wav", { c.lastStep });
        // Sixteen steps to a bar. The second case needs 32, or its step 31 would lie outside the
        // bank.
        bank.length = c.bars * 16;
        const auto whole = studio->renderBank (bank, c.bars, false, -1);
        const auto looped = studio->renderBank (bank, c.bars, true, -1);
        const int length = looped.buffer.getNumSamples();
        ASSERT_GT (length, 0);
        // The unfolded render is silent here because the only step comes last. Whatever the looped
        // render holds in the same range must therefore have come from the tail.
        EXPECT_LT (rms (whole.buffer, 0, 20000), 1e-5);
        EXPECT_GT (rms (looped.buffer, 0, 20000), 0.05) << c.bpm;

        float most = 0;
        // Only 144000 samples of tail exist, so a loop longer than that has nothing to add beyond
        // them. The limit also keeps length + i inside the unfolded buffer.
        const int folded = std::min (length, 144000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                // The loop should be the plain sum of the bars and the tail laid over their start,
                // with no fade or gain change. For a length of 96000, sample 10 is whole[10] +
                // whole[96010].
                const float expected = whole.buffer.getSample (ch, i) + (i < folded ? whole.buffer.getSample (ch, length + i) : 0.0f);
                most = std::max (most, std::abs (looped.buffer.getSample (ch, i) - expected));
            }
        EXPECT_LT (most, 1e-5f) << c.bpm;
    }
}

TEST_F (StudioRenderTest, ASoloedBusRendersOnlyItsPads)
{
    writeTone ("low.wav", 24000, 110);
    writeTone ("high.wav", 24000, 2000);
    // Pad 0 stays on the default bus, which the solo of bus 0 below picks out, while pad 1 moves
    // to bus 2. The two play on different steps.
    auto both = bankWith (0, "low.wav", { 0, 4 });
    both.pads[1].sample = "high.wav";
    both.pads[1].bus = 2;
    both.steps[1][8] = 127;
    // The references silence the other pad by clearing its steps and then render with no solo
    // (-1). The samples, buses and remaining steps are identical, so any difference comes from the
    // solo alone.
    auto onlyLow = both;
    onlyLow.steps[1].fill (0);
    auto onlyHigh = both;
    onlyHigh.steps[0].fill (0);

    const auto soloTwo = studio->renderBank (both, 1, false, 2);
    const auto soloZero = studio->renderBank (both, 1, false, 0);
    // Rules out an empty result, which could otherwise agree with an equally silent reference.
    EXPECT_GT (rms (soloTwo.buffer, 0, soloTwo.buffer.getNumSamples()), 0.01);
    EXPECT_LT (largestDifference (soloTwo.buffer, studio->renderBank (onlyHigh, 1, false, -1).buffer), 1e-5f);
    EXPECT_LT (largestDifference (soloZero.buffer, studio->renderBank (onlyLow, 1, false, -1).buffer), 1e-5f);
    // Soloing for a render must leave no mutes behind in the live kit.
    for (const auto& bus : studio->kit.buses)
        EXPECT_FALSE (bus.mute);
}

TEST_F (StudioRenderTest, TargetsOnAnotherBanksPadsMoveThatPadInTheRender)
{
    // Bank 1's pad 5 plays a tone; pad 0 plays on bus 1 so a duck keyed from pad 5 has something to duck.
    writeTone ("tone.wav", 96000, 330);
    // The bank is handed to renderBank directly and needn't be in the kit. Only the slot numbers
    // in the targets tie it to bank 1.
    auto bank = bankWith (5, "tone.wav", { 0 });
    bank.pads[0].sample = "tone.wav";
    bank.pads[0].bus = 1;
    bank.steps[0][0] = 127;
    // The untouched render is the yardstick for whether each target does anything at all.
    const auto plain = studio->renderBank (bank, 1, false, -1).buffer;

    const struct
    {
        const char* what;
        // Modulators and ducks belong to the kit while automation lanes belong to the bank, so
        // each case gets both and changes the one it needs. The slot is bank * 16 + pad: 1 * 16 +
        // 5 = 21.
        std::function<void (Kit&, Bank&, int slot)> aim;
    } cases[] = {
        { "modulator on pitch",
          [] (Kit& kit, Bank&, int slot)
          {
              kit.mods[0].target = { ModTargetKind::padPitch, slot };
              kit.mods[0].depth = 1;
              // With sync off the modulator runs at the fixed 4 Hz set next, independent of the
              // tempo.
              kit.mods[0].sync = false;
              kit.mods[0].hz = 4;
          } },
        { "duck from a pad",
          [] (Kit& kit, Bank&, int slot)
          {
              kit.buses[1].duck.fromKind = 2;
              kit.buses[1].duck.fromIndex = slot;
              kit.buses[1].duck.threshold = -40;
              kit.buses[1].duck.amount = 24;
          } },
        { "automation of a pad's level",
          [] (Kit&, Bank& b, int slot)
          {
              AutomationLane lane;
              lane.target = ModTargetKind::padLevel;
              lane.index = slot;
              // One constant low value across the lane lowers the pad for the whole bar, so the
              // difference doesn't hang on where a change falls.
              lane.values.fill (0.1f);
              b.automation = { lane };
          } },
    };
    // Two of the three cases write to the shared kit. It is put back after each render so that no
    // aim leaks into the next render or the next case.
    const auto kitBefore = studio->kit;
    for (const auto& c : cases)
    {
        // Aimed at slot 21 (bank 1, pad 5) it sounds as aimed at pad 5 of a render's own bank.
        auto fromBankOne = bank, fromBankZero = bank;
        c.aim (studio->kit, fromBankOne, 21);
        const auto aimedAt21 = studio->renderBank (fromBankOne, 1, false, -1).buffer;
        studio->kit = kitBefore;
        c.aim (studio->kit, fromBankZero, 5);
        const auto aimedAt5 = studio->renderBank (fromBankZero, 1, false, -1).buffer;
        studio->kit = kitBefore;

        // Must come with the check below it: two targets that were both ignored would match each
        // other perfectly.
        EXPECT_GT (largestDifference (aimedAt21, plain), 0.01f) << c.what;
        EXPECT_LT (largestDifference (aimedAt21, aimedAt5), 1e-5f) << c.what;
    }
}

TEST_F (StudioRenderTest, PatternGoesOntoAnEmptyPadAsALoop)
{
    writeTone ("hit.wav", 4800, 880);
    auto& kit = studio->kit;
    // One bar at 120 bpm is 96000 samples, which the lengths checked further down rely on.
    kit.bpm = 120;
    kit.banks.resize (2);
    kit.banks[1] = bankWith (2, "hit.wav", { 0, 8 });
    // Sampled material and a key are marked on two different pads. Pad 3 has no sound and no
    // steps, yet its key is still expected on the rendered pad.
    kit.banks[1].pads[2].sampled = true;
    kit.banks[1].pads[3].sourceKey = "Am";
    kit.buses[0].chain[0].kind = 2; // drive on bus 0: the loop goes to bus 1
    kit.buses[0].chain[0].on = true;

    juce::StringArray messages;
    // The message hook is static and shared by all tests, so the old one is kept here and put back
    // at the end.
    const auto savedShow = SamplerStudio::showMessage;
    SamplerStudio::showMessage = [&messages] (const juce::String& m) { messages.add (m); };

    // An empty selected pad takes it even with empty pads before it.
    studio->currentBank = 0;
    // Pad 6 is chosen so that a search starting from pad 0 would give a different answer.
    studio->selectedPad = 6;
    EXPECT_EQ (studio->renderPatternToPad (1, 0, "Pattern B1"), 6);
    // A reference into the kit's bank. It stays good only while kit.banks isn't resized, and the
    // later steps change pads in place.
    const auto& pad = kit.banks[0].pads[6];
    EXPECT_EQ (pad.name, "Pattern B1");
    EXPECT_EQ (pad.mode, 2);
    EXPECT_TRUE (pad.sync);
    EXPECT_EQ (pad.sourceBpm, 120);
    EXPECT_EQ (pad.bus, 1);
    EXPECT_TRUE (pad.sampled);
    EXPECT_EQ (pad.sourceKey, "Am");
    EXPECT_EQ (studio->padsUndo.size(), 1u);
    // The loop is already in the engine's slot, so the pad can play without a further load.
    EXPECT_NE (studio->padEngine.samples[6].load(), nullptr);

    const auto file = samplesFolder().getChildFile (pad.sample);
    ASSERT_TRUE (file.existsAsFile());
    // An outside reader confirms the WAV header and length; where soxi isn't installed, this part
    // is left out.
    if (testsupport::haveProgram ("soxi"))
    {
        juce::String rate, samples;
        EXPECT_TRUE (testsupport::runProgram ({ "soxi", "-r", file.getFullPathName() }, &rate));
        EXPECT_TRUE (testsupport::runProgram ({ "soxi", "-s", file.getFullPathName() }, &samples));
        EXPECT_EQ (rate.trim(), "48000");
        EXPECT_EQ (samples.trim(), "96000"); // bars 0 renders one bar
    }

    // A selected pad with a sound: the next empty one, wrapping past pad 15.
    for (int p = 7; p < 16; ++p)
        kit.banks[0].pads[(size_t) p].sample = "hit.wav";
    // An instrument makes a pad count as taken even with no sample. That matters again below,
    // where pad 1 is the one pad without a sample in a bank reported as full.
    kit.banks[0].pads[1].instrument = Instrument{};
    studio->selectedPad = 6;
    // Pads 6 to 15 all have sounds by now, so the search from the selected pad wraps round and
    // finds pad 0.
    EXPECT_EQ (studio->renderPatternToPad (1, 12, "Pattern B8"), 0);
    const auto* eightBars = studio->loadSample (kit.banks[0].pads[0].sample);
    ASSERT_NE (eightBars, nullptr);
    // Eight bars at 120 bpm: 8 * 96000 = 768000.
    EXPECT_EQ (eightBars->buffer.getNumSamples(), 768000); // bars 12 renders eight

    // No empty pad left, or no such bank: nothing done.
    for (int p = 2; p < 6; ++p)
        kit.banks[0].pads[(size_t) p].sample = "hit.wav";
    const auto before = studio->padsUndo.size();
    EXPECT_EQ (studio->renderPatternToPad (1, 1, "x"), -1);
    EXPECT_EQ (studio->renderPatternToPad (2, 1, "x"), -1);
    EXPECT_EQ (studio->renderPatternToPad (-1, 1, "x"), -1);
    EXPECT_EQ (studio->padsUndo.size(), before);
    // Three refusals but one sentence: a full bank is told to the user, while a bank index out of
    // range is turned down silently.
    EXPECT_EQ (messages.joinIntoString ("|"), "No empty pad in this bank: clear one or add a bank.");
    SamplerStudio::showMessage = savedShow;
}
