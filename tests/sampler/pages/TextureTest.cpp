// "Make texture": the grain schedule a seed gives, the rendering's silence
// and normalising, where the texture lands, and presses that change nothing.

#include "GeneratePageRig.h"

#include "sampler/Audio.h"
#include "sampler/generators/GenVocabulary.h"
#include "sampler/pages/GeneratePageTexture.h"

using generatetest::GeneratePageTest;
using generatetest::samplesFolder;
using samplerui::TextureGrain;
using samplerui::TextureSettings;

namespace
{
// The overall peak of a WAV as `sox stats` reads it; -1 when it can't.
double soxPeak (const juce::File& file)
{
    juce::String out;
    // Goes through a shell because sox prints its statistics to the error stream, and 2>&1 folds
    // that into the captured output.
    if (!testsupport::runProgram ({ "sh", "-c", "sox \"" + file.getFullPathName() + "\" -n stats 2>&1" }, &out))
        return -1;
    // No real peak is negative, so -1 survives only if no level line was found. Both lines are
    // needed: the lowest sample may lie further from zero than the highest. The first number on
    // each line is the overall column.
    double peak = -1;
    for (auto line : juce::StringArray::fromLines (out))
        if (line.startsWith ("Min level") || line.startsWith ("Max level"))
            peak = std::max (peak, std::abs (line.fromFirstOccurrenceOf ("level", false, false).trim().getDoubleValue()));
    return peak;
}

// Compares field by field so that a failure names the value that moved. The tolerance of 1e-12
// leaves room for rounding only; one random draw more or fewer shows at once.
void expectGrain (const TextureGrain& g, const TextureGrain& want)
{
    EXPECT_NEAR (g.start, want.start, 1e-12);
    EXPECT_NEAR (g.position, want.position, 1e-12);
    EXPECT_NEAR (g.duration, want.duration, 1e-12);
    EXPECT_NEAR (g.pitch, want.pitch, 1e-12);
    EXPECT_NEAR (g.pan, want.pan, 1e-12);
    EXPECT_NEAR (g.gain, want.gain, 1e-12);
}
} // namespace

TEST (TextureGrains, ASeedGivesTheSameGrainsAndThePitchDrawShiftsThem)
{
    // Reference values from an independent SplitMix64 at seed 11.
    const auto plain = samplerui::scheduleTextureGrains (TextureSettings{}, 11);
    // The count is asserted first, since the next lines index into the vector.
    ASSERT_EQ (plain.size(), 83u);
    expectGrain (plain[0], { 0, 0.4762365151773718, 0.07264977571683633, 0, 0.13804234201834853, 0.8018456124843146 });
    expectGrain (plain[1], { 0.03325962753101599, 0.46005144790569286, 0.08207750768847069, 0, 0.2799820456236637, 0.7361887805378882 });

    TextureSettings pitched;
    // A pitch range other than zero costs one extra draw per grain. In grain 0 the draw that gave
    // the pan above, 0.13804, now gives the pitch, and the pan takes the next one, 0.0046. Start,
    // position and duration are drawn earlier and stay the same; from grain 1 on everything
    // differs, and so does the count.
    pitched.pitch = 0.5;
    const auto shifted = samplerui::scheduleTextureGrains (pitched, 11);
    ASSERT_EQ (shifted.size(), 79u);
    expectGrain (shifted[0], { 0, 0.4762365151773718, 0.07264977571683633, 0.13804234201834853, 0.004614031210786629, 0.6660770202481279 });
    expectGrain (shifted[1],
                 { 0.05259688461058836, 0.5279982045623663, 0.06402057916227713, -0.1595280486552796, 0.4572234664353303, 0.6655292196235474 });

    // The last grain is cut to end with the texture.
    const auto cut = samplerui::scheduleTextureGrains ({ 500, 1, 50, 10, 0, 1.2 }, 7);
    ASSERT_EQ (cut.size(), 2u);
    // The second grain starts at about 0.9524 s, so only 0.2476 s are left before the texture's
    // 1.2 s are up. A longer grain would run past the end of the rendered buffer.
    EXPECT_NEAR (cut[1].start + cut[1].duration, 1.2, 1e-12);
    EXPECT_NEAR (cut[1].duration, 0.2475581049885316, 1e-12);
}

TEST (TextureRendering, SilenceStaysUnscaledAndSoundPeaksAt089)
{
    // The tone peaks at 0.3, so a result of 0.89 can only come from scaling up.
    juce::AudioBuffer<float> tone (2, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.3f * std::sin ((float) i * 0.05f));
    juce::AudioBuffer<float> silent (2, 48000);
    // A new JUCE buffer holds whatever was in memory, so silence has to be written explicitly.
    silent.clear();
    juce::AudioBuffer<float> oneFrame (2, 1);
    // The single frame is loud on purpose: the texture must come out silent because there is no
    // following frame to read towards, not because the source was quiet.
    oneFrame.setSample (0, 0, 0.7f);
    oneFrame.setSample (1, 0, 0.7f);

    struct Case
    {
        const char* what;
        const juce::AudioBuffer<float>* source;
        double position, spray;
        float peak;
    } cases[] = {
        { "a tone", &tone, 50, 10, 0.89f },
        { "the slice's last frame has no next frame", &tone, 100, 0, 0.0f },
        { "the slice's first frame", &tone, 0, 0, 0.89f },
        { "a silent source", &silent, 50, 10, 0.0f },
        { "a one-frame slice", &oneFrame, 50, 10, 0.0f },
    };
    for (const auto& c : cases)
    {
        TextureSettings s;
        // Position and spray are percentages. With spray 0 the grains all start at the position
        // itself, so 100 puts them on the last frame and 0 on the first, whatever the seed.
        s.position = c.position;
        s.spray = c.spray;
        s.length = 2;
        // The schedule and the rendering take the same settings. The length of 2 s fixes the
        // output at 2 * 48000 = 96000 samples, and a silent result keeps that full length.
        const auto out = samplerui::renderTexture (*c.source, 48000, s, samplerui::scheduleTextureGrains (s, 5));
        ASSERT_EQ (out.getNumChannels(), 2) << c.what;
        EXPECT_EQ (out.getNumSamples(), 96000) << c.what;
        // Takes the louder channel, because grains are panned and one scale serves both sides: the
        // quieter channel may peak below 0.89.
        EXPECT_NEAR (std::max (out.getMagnitude (0, 0, 96000), out.getMagnitude (1, 0, 96000)), c.peak, 1e-6) << c.what;
    }
}

TEST_F (GeneratePageTest, TheTextureLandsOnTheNextEmptyPadAndPeaksAt089)
{
    makeKit();
    auto& p = makePage();
    p.setMode (tunelark::sampler::modeTexture);
    // The source pad gets a bus, a key and the sampled mark so the checks below can see them
    // carried over to the new pad.
    bank().pads[0].bus = 2;
    bank().pads[0].sourceKey = "4A";
    bank().pads[0].sampled = true;
    studio->soloHold = true;
    const auto undoBefore = studio->padsUndo.size();
    // Supplies the number the press draws as its seed, which makes the rendered grains repeatable.
    randoms = { 40u };
    p.textureButton.onClick();

    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
    // Messages count pads from 1 while the code counts from 0: source index 0 is pad 1 and target
    // index 4 is pad 5. The kit fills the first four pads.
    EXPECT_EQ (notices, juce::StringArray ("Texture: The texture of pad 1 is on pad 5."));
    const auto& pad = bank().pads[4];
    EXPECT_EQ (pad.name, "Kick texture");
    EXPECT_TRUE (pad.sample.startsWith ("Kick texture "));
    EXPECT_EQ (pad.mode, 1);
    EXPECT_EQ (pad.bus, 2);
    EXPECT_EQ (pad.sourceKey, "4A");
    EXPECT_TRUE (pad.sampled);
    EXPECT_EQ (studio->padsUndo.size(), undoBefore + 1);
    EXPECT_EQ (studio->selectedPad, 4);
    // The engine keeps soloed pads as a bit mask. With solo held, the solo follows the selection
    // to the new pad: 1 << 4 = 16, and no other bit may be left on.
    EXPECT_EQ (studio->padEngine.soloHold.load(), 1u << 4);
    EXPECT_TRUE (studio->dirty);
    EXPECT_NE (studio->padEngine.samples[4].load(), nullptr);

    const auto file = samplesFolder().getChildFile (pad.sample);
    const auto audio = tunelark::sampler::decodeAudio (file, 0, 1.0e9, 1.0e9);
    // The texture lasts 4 s when the page's length is left alone.
    EXPECT_EQ (audio.buffer.getNumSamples(), 4 * 48000);
    EXPECT_EQ (audio.sampleRate, 48000);
    // The outside check of the peak runs only where sox is installed; the other checks don't
    // depend on it.
    if (testsupport::haveProgram ("sox"))
    {
        EXPECT_NEAR (soxPeak (file), 0.89, 0.001);
    }
}

TEST_F (GeneratePageTest, ASilentTextureIsSavedUnscaledAndAReversedPadReadsBackwards)
{
    // A source whose first half is silent and second half loud.
    juce::AudioBuffer<float> halves (2, 48000);
    halves.clear();
    for (int i = 24000; i < 48000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            halves.setSample (ch, i, 0.5f * std::sin ((float) i * 0.07f));
    // This test doesn't call makeKit(), so it makes the folder for its source file itself.
    samplesFolder().createDirectory();
    ASSERT_TRUE (tunelark::sampler::writeWav (samplesFolder().getChildFile ("halves.wav"), halves, 48000));

    // Position 10 is about frame 4800 of 48000, well inside the silent half, which ends at frame
    // 24000. Reversed, the same 10 percent counts from the end and lands near frame 43200, in the
    // loud half. At 100 the file is loud, but the last frame has nothing after it to read.
    struct Case
    {
        const char* what;
        bool reverse;
        double position, spray;
        double peak;
    } cases[] = {
        { "the silent half", false, 10, 0, 0.0 },
        { "the loud half, reversed", true, 10, 0, 0.89 },
        { "the last frame", false, 100, 0, 0.0 },
    };
    auto& p = makePage();
    for (const auto& c : cases)
    {
        // Resetting the whole pad drops the reverse flag of the case before.
        auto& source = bank().pads[0];
        source = {};
        source.name = "Halves";
        source.sample = "halves.wav";
        source.reverse = c.reverse;
        // Clears the texture of the previous case, so each new one lands on index 1, where the
        // check looks for it.
        for (int k = 1; k < 16; ++k)
            bank().pads[(size_t) k] = {};
        // A successful press moves the selection to the new pad, so it has to be set back to the
        // source each time.
        studio->selectedPad = 0;
        p.positionBox.setValue (c.position);
        p.sprayBox.setValue (c.spray);
        p.textureButton.onClick();
        ASSERT_TRUE (errors.isEmpty()) << c.what;
        const auto file = samplesFolder().getChildFile (bank().pads[1].sample);
        ASSERT_TRUE (file.existsAsFile()) << c.what;
        const auto audio = tunelark::sampler::decodeAudio (file, 0, 1.0e9, 1.0e9);
        EXPECT_NEAR (std::max (audio.buffer.getMagnitude (0, 0, audio.buffer.getNumSamples()),
                               audio.buffer.getMagnitude (1, 0, audio.buffer.getNumSamples())),
                     c.peak, 0.001)
            << c.what;
    }
}

TEST_F (GeneratePageTest, FromPad16TheTextureWrapsToTheOnlyEmptyPad)
{
    makeKit();
    auto& pads = bank().pads;
    // Fills the free pads other than index 2 so that just one place is left. Here the file name
    // only marks a pad as taken; pads that already hold a sample or an instrument are left alone.
    for (int k = 0; k < 16; ++k)
        if (k != 2 && pads[(size_t) k].sample.isEmpty() && !pads[(size_t) k].instrument)
            pads[(size_t) k].sample = "hat.wav";
    // Cleared separately, because the kit itself puts something on this pad.
    pads[2] = {};
    pads[15].name = "Last";
    // The source needs a file that can be loaded, whatever the loop put there.
    pads[15].sample = "kick.wav";
    studio->selectedPad = 15;
    auto& p = makePage();
    p.textureButton.onClick();
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
    // The search from index 15 goes on at 0, passes 0 and 1 as taken and stops at 2, which is pad
    // 3.
    EXPECT_EQ (notices, juce::StringArray ("Texture: The texture of pad 16 is on pad 3."));
    EXPECT_EQ (pads[2].name, "Last texture");
    EXPECT_EQ (studio->selectedPad, 2);
}

// The cases share one bank and run in order, each building on what the earlier ones left. The full
// bank leaves no space, so the last case has to clear pads again, and it also destroys the samples
// folder, so nothing that needs a file may come after it.
TEST_F (GeneratePageTest, ATextureThatCantBeMadeChangesNothing)
{
    makeKit();
    samplesFolder().getChildFile ("words.wav").replaceWithText ("this is not audio");
    auto& p = makePage();

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        const char* error;
    } cases[] = {
        { "an instrument pad", [&] { studio->selectedPad = 3; }, "Load a sound on this pad first." },
        { "an empty pad", [&] { studio->selectedPad = 10; }, "Load a sound on this pad first." },
        { "a missing file",
          [&]
          {
              bank().pads[6].sample = "gone.wav";
              studio->selectedPad = 6;
          },
          "Load a sound on this pad first." },
        { "a file that isn't audio",
          [&]
          {
              bank().pads[6].sample = "words.wav";
              studio->selectedPad = 6;
          },
          "Load a sound on this pad first." },
        { "a full bank",
          [&]
          {
              for (auto& pad : bank().pads)
                  if (pad.sample.isEmpty() && !pad.instrument)
                      pad.sample = "hat.wav";
              studio->selectedPad = 0;
          },
          "No empty pad in this bank: clear one or add a bank." },
        { "a samples folder that can't be written",
          [&]
          {
              // Makes room again; without it the press would stop at the full bank and never reach
              // the saving.
              for (int k = 6; k < 16; ++k)
                  bank().pads[(size_t) k] = {};
              studio->selectedPad = 0;
              // Loads the source while its file still exists, so the press gets past the loading
              // step and fails at the save. A failed ASSERT in here leaves only the lambda, and
              // the loop carries on.
              ASSERT_NE (studio->loadSample ("kick.wav"), nullptr);
              ASSERT_TRUE (samplesFolder().deleteRecursively());
              // A plain file now sits where the folder was, so no folder can be created under that
              // name.
              ASSERT_TRUE (samplesFolder().replaceWithText ("not a folder"));
          },
          "Couldn't save the texture." },
    };
    for (const auto& c : cases)
    {
        // Runs before the snapshots below, so the setup's own changes aren't taken for changes
        // made by the press.
        c.arrange();
        errors.clear();
        const auto padsBefore = bank().pads;
        const auto selectedBefore = studio->selectedPad;
        const auto undoBefore = studio->padsUndo.size();
        studio->dirty = false;
        // Exactly one number is on offer. Finding the list empty afterwards proves the press drew
        // its seed even though it failed, so a failed press still uses one up.
        randoms = { 100u };
        p.textureButton.onClick();
        // Compares the whole list, so a second message for the same failure would also be caught.
        EXPECT_EQ (errors, juce::StringArray (c.error)) << c.what;
        EXPECT_TRUE (randoms.empty()) << c.what << ": the seed is drawn all the same";
        EXPECT_EQ (studio->padsUndo.size(), undoBefore) << c.what;
        EXPECT_EQ (studio->selectedPad, selectedBefore) << c.what;
        EXPECT_FALSE (studio->dirty) << c.what;
        for (int k = 0; k < 16; ++k)
        {
            EXPECT_EQ (bank().pads[(size_t) k].name, padsBefore[(size_t) k].name) << c.what;
            EXPECT_EQ (bank().pads[(size_t) k].sample, padsBefore[(size_t) k].sample) << c.what;
        }
        EXPECT_TRUE (notices.isEmpty()) << c.what;
    }
}
