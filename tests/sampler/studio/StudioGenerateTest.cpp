// The generate page's side of the studio: drum roles heard from the pads'
// sounds, the run's trace, and what an apply writes into the kit and its
// two undo lists.

#include "StudioHarness.h"

#include "app/Analytics.h"
#include "app/RecordingHttpServer.h"
#include "app/ScopedAnalytics.h"
#include "library/DataFolder.h"
#include "sampler/Audio.h"
#include "sampler/studio/DrumSoundRole.h"

#include <cmath>
#include <functional>

using namespace tunelark::sampler;

namespace
{
juce::File samplesFolder()
{
    return tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Samples");
}

// A 48 kHz sound of this many seconds, the same on both channels.
void writeSound (const juce::String& name, double seconds, const std::function<float (int)>& sample)
{
    const int n = (int) std::lround (seconds * 48000.0);
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, sample (i));
    ASSERT_TRUE (samplesFolder().createDirectory());
    ASSERT_TRUE (writeWav (samplesFolder().getChildFile (name), audio, 48000.0));
}

float sine (double hz, int i)
{
    return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0);
}

// The sign flipping at every sample (the most crossings there are) under an
// exponential fall that reaches -30 dB after `fallSeconds`.
float buzz (double fallSeconds, int i)
{
    const double level = 0.8 * std::pow (0.0316, i / (fallSeconds * 48000.0));
    return (float) ((i & 1) != 0 ? -level : level);
}

std::string rowOf (const Bank& bank, int pad)
{
    std::string row;
    for (int s = 0; s < bank.length; ++s)
        row += bank.steps[(size_t) pad][(size_t) s] != 0 ? 'x' : '.';
    return row;
}

juce::StringArray genLines (const std::string& out)
{
    juce::StringArray lines;
    lines.addLines (juce::String (out));
    juce::StringArray kept;
    for (const auto& l : lines)
        if (l.startsWith ("[gen]"))
            kept.add (l);
    return kept;
}
} // namespace

TEST (DrumSoundRole, TheRulesHoldInTheirOrder)
{
    const struct
    {
        double lowRatio, zcr, decay;
        int role;
    } cases[] = {
        { 0.6, 0.2, 0.3, 1 },    // kick
        { 0.55, 0.2, 0.3, 0 },   // on the threshold: not above 0.55
        { 0.6, 0.25, 0.3, 0 },   // nor below 0.25
        { 0.0, 0.5, 0.1, 4 },    // hat
        { 0.0, 0.5, 0.12, 2 },   // decay on 0.12: snare
        { 0.0, 0.5, 0.2, 2 },    // snare
        { 0.0, 0.5, 0.35, 2 },   // decay on 0.35 isn't open
        { 0.0, 0.5, 0.4, 5 },    // open hat
        { 0.9, 0.5, 0.4, 5 },    // high crossings win over a low share
        { 0.0, 0.45, 0.4, 2 },   // 0.45 isn't above 0.45: the snare rule on a low share
        { 0.3, 0.3, 0.3, 2 },    // snare from a small low share
        { 0.4, 0.3, 0.3, 0 },    // 0.4 isn't below 0.4
        { 0.5, 0.1, 0.2, 6 },    // percussion
        { 0.5, 0.1, 0.25, 0 },   // decay on 0.25
        { 0.5, 0.1, 0.3, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (drumRoleOf ({ c.lowRatio, c.zcr, c.decay }), c.role) << c.lowRatio << " " << c.zcr << " " << c.decay;
}

TEST (DrumSoundRole, MeasuresOfKnownSounds)
{
    // A 60 Hz sine of 0.3 s: most of it passes the 150 Hz low-pass, 120 crossings a second.
    juce::AudioBuffer<float> kick (1, 14400);
    for (int i = 0; i < 14400; ++i)
        kick.setSample (0, i, sine (60, i));
    const auto m = measureDrumSound (kick, 48000);
    EXPECT_GT (m.lowRatio, 0.8);
    EXPECT_NEAR (m.zcr, 0.012, 0.0005);
    EXPECT_EQ (drumRoleOf (m), 1);

    // Every sample crosses; the fall to -30 dB takes 0.2 s.
    juce::AudioBuffer<float> snare (1, 24000);
    for (int i = 0; i < 24000; ++i)
        snare.setSample (0, i, buzz (0.2, i));
    const auto s = measureDrumSound (snare, 48000);
    EXPECT_LT (s.lowRatio, 0.01);
    EXPECT_NEAR (s.zcr, 4.8, 0.001);
    EXPECT_NEAR (s.decay, 0.2, 0.001);
    EXPECT_EQ (drumRoleOf (s), 2);

    juce::AudioBuffer<float> silent (1, 4800);
    silent.clear();
    const auto z = measureDrumSound (silent, 48000);
    EXPECT_EQ (z.lowRatio, 0);
    EXPECT_EQ (z.zcr, 0);
    EXPECT_EQ (measureDrumSound (juce::AudioBuffer<float>(), 48000).zcr, 0);
}

class StudioGenerateTest : public studiotest::StudioTest
{
protected:
    // Runs generate() with the trace on; its "[gen]" lines.
    juce::StringArray generateWithTrace()
    {
        testsupport::ScopedEnv log ("TUNELARK_DEMO_GEN_LOG", "1");
        testing::internal::CaptureStdout();
        studio->generate();
        return genLines (testing::internal::GetCapturedStdout());
    }

    // A result of the current bank with one step changed, so applies can be told apart.
    GeneratedKit resultWith (std::uint8_t velocity)
    {
        GeneratedKit result;
        result.bank = bank (studio->currentBank);
        result.bank.steps[0][0] = velocity;
        result.hits = countHits (result.bank);
        return result;
    }
};

TEST_F (StudioGenerateTest, DrumsModeHearsARoleInEachPadsSound)
{
    writeSound ("low.wav", 0.3, [] (int i) { return sine (60, i); });
    writeSound ("tick.wav", 0.3, [] (int i) { return buzz (0.05, i); });
    writeSound ("wash.wav", 0.8, [] (int i) { return buzz (0.5, i); });
    writeSound ("crack.wav", 0.4, [] (int i) { return buzz (0.2, i); });
    writeSound ("tone.wav", 0.3, [] (int i) { return sine (400, i); });
    // A tick, then the low sine: the pad plays only the second half (the whole would be a hat).
    writeSound ("both.wav", 0.6, [] (int i) { return i < 14400 ? buzz (0.05, i) : sine (60, i - 14400); });

    const char* const samples[] = { "low.wav", "tick.wav", "wash.wav", "crack.wav", "tone.wav", "both.wav", "missing.wav" };
    for (int p = 0; p < 7; ++p)
        bank().pads[(size_t) p].sample = samples[p];
    bank().pads[5].start = 0.5;
    // Played backwards the snare's fall becomes a rise to a peak at the end: a hat.
    bank().pads[7].sample = "crack.wav";
    bank().pads[7].reverse = true;
    studio->selectedPad = 2;

    const auto lines = generateWithTrace();
    ASSERT_GE (lines.size(), 1);
    const auto& made = bank();
    EXPECT_TRUE (lines[0].startsWith ("[gen] drums seed 1: Boom bap, 16 steps, ")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith ("; roles 1 4 5 2 6 1 0 4 0 0 0 0 0 0 0 0 ")) << lines[0];
    // The studio's own settings keep their roles.
    EXPECT_EQ (studio->generateOptions.roles, (std::array<int, 16>{}));
    EXPECT_EQ (studio->generateOptions.pad, 0);

    // Each row that plays, numbered from 1, exactly as the kit now holds it.
    juce::StringArray rows;
    for (int p = 0; p < 16; ++p)
        if (rowOf (made, p).find ('x') != std::string::npos)
            rows.add (juce::String::formatted ("[gen]   %2d ", p + 1) + rowOf (made, p));
    ASSERT_FALSE (rows.isEmpty());
    juce::StringArray printed (lines);
    printed.remove (0);
    EXPECT_EQ (printed, rows);
    EXPECT_EQ (studio->generateUndo.size(), 1u);

    // Another mode hands over the stored roles, not heard ones.
    studio->generateOptions.mode = 1;
    studio->generateOptions.roles.fill (3);
    const auto pulses = generateWithTrace();
    ASSERT_GE (pulses.size(), 1);
    EXPECT_TRUE (pulses[0].startsWith ("[gen] pulses seed 1: Pulses on 3 pads; roles 3 3 3 3 3 3 3 3 0 0 0 0 0 0 0 0 ")) << pulses[0];

    // Without the variable nothing is printed.
    testing::internal::CaptureStdout();
    studio->generate();
    EXPECT_EQ (genLines (testing::internal::GetCapturedStdout()).size(), 0);
    EXPECT_EQ (studio->generateUndo.size(), 3u);
}

TEST_F (StudioGenerateTest, NothingMadeTellsWhyAndTouchesNothing)
{
    juce::StringArray told;
    SamplerStudio::showMessage = [&] (const juce::String& m) { told.add (m); };
    const struct
    {
        int mode;
        const char* message;
    } cases[] = {
        { 0, "Boom bap, 16 steps, 0 sounds" }, // drums on a bank with no sounds: the generator's own words
        { 5, "Chop a vocal onto the pads first" },
        { 7, "Nothing to generate: load some sounds on the pads first." },
    };
    changes();
    for (const auto& c : cases)
    {
        told.clear();
        studio->generateOptions.mode = c.mode;
        studio->generate();
        ASSERT_EQ (told.size(), 1) << c.mode;
        EXPECT_TRUE (told[0].startsWith (c.message)) << told[0];
        EXPECT_EQ (studio->kit.banks.size(), 1u);
        EXPECT_EQ (countHits (bank()), 0);
        EXPECT_TRUE (studio->padsUndo.empty());
        EXPECT_TRUE (studio->generateUndo.empty());
        EXPECT_EQ (changes(), 0);
    }
    SamplerStudio::showMessage = nullptr;
}

TEST_F (StudioGenerateTest, AnApplyKeepsTheBanksLayerAndMutedRowsAndRebuildsOnlyChangedPads)
{
    writeSound ("tone.wav", 0.2, [] (int i) { return sine (400, i); });
    studio->kit.banks.resize (2);
    giveSound (0, 0);
    giveSound (1, 2);
    bank().layer = false;
    bank().muted = 0x0003;
    bank().steps[0][4] = 90;
    const auto* untouched = studio->padEngine.samples[0].load();

    GeneratedKit result;
    result.bank = bank();
    result.bank.layer = true;
    result.bank.muted = 0x00f0;
    result.bank.mixMute = 0x0100;
    result.bank.length = 32;
    result.bank.steps[3][8] = 100;
    result.bank.pads[0].sample = {}; // not listed as changed: the engine keeps pad 0's sound
    result.bank.pads[3].sample = "tone.wav";
    result.changedPads = { 3 };
    Bank variation;
    variation.layer = true;
    variation.muted = 0x0005;
    variation.pads[5].sample = "tone.wav";
    variation.steps[5][0] = 127;
    result.variations = { variation };
    result.hits = 3;

    changes();
    studio->applyGenerated (result, {});

    const auto& b0 = bank (0);
    EXPECT_FALSE (b0.layer);
    EXPECT_EQ (b0.muted, 0x0003);
    EXPECT_EQ (b0.mixMute, 0x0100);
    EXPECT_EQ (b0.length, 32);
    EXPECT_EQ (b0.steps[3][8], 100);
    EXPECT_EQ (b0.steps[0][4], 90);
    EXPECT_TRUE (bank (1).layer);
    EXPECT_EQ (bank (1).muted, 0x0005);
    EXPECT_EQ (bank (1).steps[5][0], 127);

    EXPECT_EQ (studio->padEngine.samples[0].load(), untouched);
    EXPECT_NE (studio->padEngine.samples[3].load(), nullptr);
    EXPECT_NE (studio->padEngine.samples[16 + 5].load(), nullptr);
    EXPECT_EQ (studio->padEngine.samples[16 + 2].load(), nullptr); // the whole variation bank was rebuilt
    EXPECT_EQ (engineVelocity (0, 3, 8), 100);
    EXPECT_EQ (engineVelocity (1, 5, 0), 127);
    EXPECT_EQ (studio->padEngine.bankLength[0].load(), 32);
    EXPECT_TRUE (studio->dirty);
    EXPECT_EQ (changes(), 1);
    EXPECT_EQ (studio->lastVariationCount, 1);

    // One generate-undo entry with both overwritten banks, and one ordinary pads undo point.
    ASSERT_EQ (studio->generateUndo.size(), 1u);
    const auto& entry = studio->generateUndo.back();
    EXPECT_EQ (entry.bankCount, 2);
    ASSERT_EQ (entry.banks.size(), 2u);
    EXPECT_EQ (entry.banks[0].index, 0);
    EXPECT_EQ (entry.banks[0].bank.steps[0][4], 90);
    EXPECT_EQ (entry.banks[0].bank.steps[3][8], 0);
    EXPECT_EQ (entry.banks[1].index, 1);
    EXPECT_EQ (entry.banks[1].bank.pads[2].sample, "hit.wav");
    ASSERT_EQ (studio->padsUndo.size(), 1u);
    studio->undo();
    EXPECT_EQ (bank (0).steps[3][8], 0);
    EXPECT_EQ (bank (0).length, 16);
    EXPECT_EQ (bank (1).pads[2].sample, "hit.wav");
}

TEST_F (StudioGenerateTest, VariationsGoIntoTheBanksAfterTheCurrentOneUpToTheLast)
{
    const struct
    {
        int banks, current, variations;
        int banksAfter, written;
        std::vector<int> saved; // banks the undo entry holds
    } cases[] = {
        { 25, 24, 3, 26, 1, { 24 } },     // one into bank 25, two dropped
        { 1, 0, 2, 3, 2, { 0 } },         // the kit grows a bank at a time
        { 4, 1, 2, 4, 2, { 1, 2, 3 } },   // existing banks overwritten and saved
        { 26, 25, 3, 26, 0, { 25 } },     // the last bank has none after it
    };
    for (const auto& c : cases)
    {
        studio->kit.banks.assign ((size_t) c.banks, Bank{});
        for (int b = 0; b < c.banks; ++b)
        {
            auto& k = bank (b);
            k.pads[0].name = "kick";
            k.pads[0].sample = "kick.wav";
            k.pads[1].name = "snare";
            k.pads[1].sample = "snare.wav";
            for (int s = 0; s < 16; s += 4)
                k.steps[0][(size_t) s] = 100;
            k.steps[1][4] = k.steps[1][12] = 100;
            k.steps[2][(size_t) (b % 16)] = 1; // which bank it was
        }
        studio->currentBank = c.current;
        studio->generateUndo.clear();
        studio->generateOptions.mode = 4;
        studio->generateOptions.variations = c.variations;
        studio->generateOptions.seed = 77;

        auto options = studio->generateOptions;
        options.pad = studio->selectedPad;
        const auto expected = generate (studio->kit.banks, c.current, options);
        ASSERT_EQ ((int) expected.variations.size(), c.variations);
        const auto before = studio->kit.banks;

        studio->generate();
        EXPECT_EQ ((int) studio->kit.banks.size(), c.banksAfter) << c.current;
        EXPECT_EQ (studio->lastVariationCount, c.written) << c.current;
        for (int v = 0; v < c.written; ++v)
            EXPECT_EQ (bank (c.current + 1 + v).steps, expected.variations[(size_t) v].steps) << c.current << " " << v;
        ASSERT_EQ (studio->generateUndo.size(), 1u);
        const auto& entry = studio->generateUndo.back();
        EXPECT_EQ (entry.bankCount, c.banks);
        EXPECT_EQ (entry.bankCountAfter, c.banksAfter);
        std::vector<int> saved;
        for (const auto& s : entry.banks)
        {
            saved.push_back (s.index);
            EXPECT_EQ (s.bank.steps, before[(size_t) s.index].steps);
        }
        EXPECT_EQ (saved, c.saved) << c.current;
    }
}

TEST_F (StudioGenerateTest, TheTwentyFirstApplyDropsTheOldestUndoEntryAndASessionEmptiesTheList)
{
    for (int k = 1; k <= 21; ++k)
        studio->applyGenerated (resultWith ((std::uint8_t) k), {});
    ASSERT_EQ (studio->generateUndo.size(), 20u);
    // Entry n saved the bank as apply n left it: the first (which saved 0) is gone.
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ (studio->generateUndo[(size_t) n].banks[0].bank.steps[0][0], n + 1);
    EXPECT_EQ (bank().steps[0][0], 21);
    EXPECT_EQ (studio->padsUndo.size(), 12u);

    studio->applySession (Kit{});
    EXPECT_TRUE (studio->generateUndo.empty());
}

TEST_F (StudioGenerateTest, TheUsageEventCarriesModeStyleAndBars)
{
    testsupport::ScopedAnalytics analytics (state->settings());
    ASSERT_TRUE (Analytics::isEnabled());

    const struct
    {
        int mode, style, length;
        const char *modeKey, *styleKey;
        int bars;
    } cases[] = {
        { 0, 2, 16, "drums", "trap", 1 },   { 0, 7, 32, "drums", "afrobeats", 2 }, { 0, 9, 64, "drums", "", 4 },
        { 4, 3, 48, "variations", "-", 3 }, { 1, 0, 8, "pulses", "-", 1 },
    };
    int sent = 0;
    for (const auto& c : cases)
    {
        auto result = resultWith (100);
        result.bank.length = c.length;
        GenerateOptions options;
        options.mode = c.mode;
        options.style = c.style;
        studio->applyGenerated (result, options);
        ++sent;
        ASSERT_TRUE (analytics.collector.waitForRequests (sent, 10000));
        const auto report = juce::JSON::parse (analytics.collector.requests().back().body)["events"][0];
        EXPECT_EQ (report["name"].toString(), "pads_generate");
        EXPECT_EQ (report["params"]["mode"].toString(), c.modeKey);
        EXPECT_EQ (report["params"]["style"].toString(), c.styleKey) << c.style;
        EXPECT_EQ ((int) report["params"]["bars"], c.bars) << c.length;
    }
    Analytics::setEnabled (false);
}
