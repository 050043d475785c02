// The generate page's render column through the studio's offline engine:
// the pattern loop, the variations' loops and each bar's chord on its own pad.

#include "GeneratePageRig.h"

#include "app/Analytics.h"
#include "app/RecordingHttpServer.h"
#include "app/ScopedAnalytics.h"

using namespace tunelark::sampler;
using generatetest::GeneratePageTest;
using generatetest::samplesFolder;

namespace
{
// Asks soxi for one property of a file. The output is trimmed so its line end doesn't spoil the
// comparison, and a failed run shows up as text that doesn't match.
juce::String soxi (const juce::String& flag, const juce::File& file)
{
    juce::String out;
    testsupport::runProgram ({ "soxi", flag, file.getFullPathName() }, &out);
    return out.trim();
}

// The loudest sample over all channels. A missing sound gives -1, which is neither silent (0) nor
// audible (above 0.01), so both kinds of check fail on it.
float peakOf (const Audio* audio)
{
    return audio == nullptr ? -1.0f : audio->buffer.getMagnitude (0, audio->buffer.getNumSamples());
}
} // namespace

TEST_F (GeneratePageTest, RenderPatternSavesAFourBarLoop)
{
    if (!testsupport::haveProgram ("soxi"))
        GTEST_SKIP() << "needs sox";
    makeKit();
    studio->setBpm (120);
    // Steps 0, 4, 8 and 12: the kick on each beat of the bar.
    for (int s = 0; s < 16; s += 4)
        bank().steps[0][(size_t) s] = 110;
    auto& p = makePage();
    // Choices 0 to 3 stand for 1, 2, 4 and 8 bars, so the page starts on 4.
    EXPECT_EQ (p.barsChoice.selected, 2);

    p.renderPatternButton.onClick();
    ASSERT_EQ (notices.size(), 1) << errors.joinIntoString ("|");
    EXPECT_EQ (notices[0], "Rendered: The pattern is a loop on pad 5.");
    // Pad 5 is the first empty one: the kit fills pads 1 to 4 and pad 6.
    const auto& pad = bank().pads[4];
    EXPECT_TRUE (pad.name.startsWith ("Pattern A 4 bars"));
    EXPECT_EQ (pad.mode, 2);
    EXPECT_EQ (studio->selectedPad, 0);

    const auto file = samplesFolder().getChildFile (pad.sample);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (soxi ("-r", file), "48000");
    EXPECT_EQ (soxi ("-c", file), "2");
    // Four bars of four beats at 120 BPM last 8 seconds, and 8 * 48000 is 384000 frames.
    EXPECT_EQ (soxi ("-s", file), "384000");
}

TEST_F (GeneratePageTest, ChordsOnePadPerBar)
{
    makeKit();
    studio->setBpm (120);
    // A started bar counts as a whole one: 24 steps are a bar and a half and give 2 chords.
    const struct
    {
        int length, chords;
    } cases[] = { { 16, 1 }, { 24, 2 }, { 64, 4 } };
    for (const auto& c : cases)
    {
        // Empties what the previous case rendered. Pad 6 keeps its sound, so every case also
        // checks that an occupied pad is skipped.
        for (int p = 6; p < 16; ++p)
            bank().pads[(size_t) p] = Pad{};
        bank().pads[4] = Pad{};
        bank().steps = {};
        // With 24 steps, the second bar's hits on steps 26 and 30 lie beyond the pattern's end.
        bank().length = c.length;
        // Every bar's first step sounds the kick, except bar 1, whose hits
        // are off the beat as the Offbeat chord style writes them.
        for (int bar = 0; bar * 16 < c.length; ++bar)
            for (const int s : bar == 1 ? std::vector<int>{ 2, 6, 10, 14 } : std::vector<int>{ 0 })
                bank().steps[0][(size_t) (bar * 16 + s)] = 120;
        notices.clear();
        const auto undoBefore = studio->padsUndo.size();
        makePage();
        page->renderChordsButton.onClick();

        ASSERT_EQ (notices.size(), 1) << c.length;
        EXPECT_EQ (notices[0], "Rendered: " + juce::String (c.chords) + " chords are on the pads from pad 5.");
        EXPECT_EQ (studio->padsUndo.size(), undoBefore + 1) << "one undo step for the whole render";
        // Pad 5 first, then the empty pads after it (pad 6 holds a sound).
        const int placed[] = { 4, 6, 7, 8, 9 };
        for (int k = 0; k < c.chords; ++k)
        {
            const auto& pad = bank().pads[(size_t) placed[k]];
            EXPECT_EQ (pad.name, "Chord " + juce::String (k + 1));
            EXPECT_EQ (pad.bus, 3);
            EXPECT_EQ (pad.mode, 0);
            EXPECT_FALSE (pad.sampled);
            const auto* audio = studio->loadSample (pad.sample);
            ASSERT_NE (audio, nullptr);
            // 4 beats * 0.5 s * 48000. The half bar of the 24-step case also gets this full
            // length.
            EXPECT_EQ (audio->buffer.getNumSamples(), 96000) << "one bar at 120 BPM, 48 kHz";
            // Only the bar's first step goes into its chord. Bar 1 has hits on its steps 2, 6, 10
            // and 14, so its sound is complete silence, yet it still takes a pad.
            if (k == 1)
                EXPECT_EQ (peakOf (audio), 0.0f) << "an Offbeat bar has nothing on its first step";
            else
                EXPECT_GT (peakOf (audio), 0.01f) << k;
        }
        // The entry after the last chord must be untouched. With 4 chords that is the fifth entry,
        // pad 10.
        EXPECT_TRUE (bank().pads[(size_t) placed[c.chords]].sample.isEmpty()) << "no chord past the bars";
        EXPECT_EQ (studio->selectedPad, 0);
    }
}

TEST_F (GeneratePageTest, ChordsStopWhenThePadsRunOut)
{
    makeKit();
    bank().length = 64;
    bank().steps[0][0] = 100;
    // Leaves pads 5 and 10 as the only empty ones, for a pattern of four bars.
    for (int p = 6; p < 16; ++p)
        if (p != 9)
            bank().pads[(size_t) p].sample = "kick.wav";
    auto& p = makePage();
    p.renderChordsButton.onClick();
    // Running out part way isn't an error: the chords that fitted are kept and the notice gives
    // their number, 2 of 4.
    EXPECT_TRUE (errors.isEmpty());
    ASSERT_EQ (notices.size(), 1);
    EXPECT_EQ (notices[0], "Rendered: 2 chords are on the pads from pad 5.");
    EXPECT_EQ (bank().pads[9].name, "Chord 2");

    // Now every pad has a sound.
    notices.clear();
    // Read after the first render, which adds a step of its own, so only the refused one is
    // measured.
    const auto undoBefore = studio->padsUndo.size();
    p.renderChordsButton.onClick();
    EXPECT_EQ (errors, juce::StringArray ("No empty pad in this bank: clear one or add a bank."));
    EXPECT_TRUE (notices.isEmpty());
    EXPECT_EQ (studio->padsUndo.size(), undoBefore) << "no undo step";
}

TEST_F (GeneratePageTest, AChordThatCantBeSavedIsSaid)
{
    makeKit();
    bank().steps[0][0] = 100;
    auto& p = makePage();
    // The samples folder becomes a file, so no new sample can be written.
    ASSERT_TRUE (samplesFolder().deleteRecursively());
    ASSERT_TRUE (samplesFolder().replaceWithText ("not a folder"));
    // A failed save must leave no trace: the undo history keeps its size and pad 5 stays empty,
    // with the error as the only sign.
    const auto undoBefore = studio->padsUndo.size();
    p.renderChordsButton.onClick();
    EXPECT_EQ (errors, juce::StringArray ("Couldn't save the chord's sound."));
    EXPECT_TRUE (notices.isEmpty());
    EXPECT_EQ (studio->padsUndo.size(), undoBefore);
    EXPECT_TRUE (bank().pads[4].sample.isEmpty());
}

TEST_F (GeneratePageTest, VariationsStopAtTheLastBank)
{
    makeKit();
    bank().steps[0][0] = 100;
    // Adds bank B as the last bank, with a sound and a hit of its own so that it has something to
    // render.
    studio->kit.banks.emplace_back();
    studio->kit.banks[1].pads[0].sample = "kick.wav";
    studio->kit.banks[1].steps[0][4] = 100;
    auto& p = makePage();
    p.barsChoice.buttons[0]->onClick();

    // No variations: the current bank alone.
    studio->lastVariationCount = 0;
    p.renderVariationsButton.onClick();
    ASSERT_EQ (notices.size(), 1);
    EXPECT_EQ (notices[0], "Rendered: 1 loop is on the pads from pad 5.");
    EXPECT_TRUE (bank().pads[4].name.startsWith ("Pattern A 1 bar"));
    // Unlike the pattern and chord renders, this one selects the first pad it filled.
    EXPECT_EQ (studio->selectedPad, 4);

    // Three variations recorded, but only one bank after this one.
    notices.clear();
    // Back to pad 1, so that the selection checked below can only come from the second render.
    studio->selectedPad = 0;
    studio->soloHold = true;
    studio->lastVariationCount = 3;
    p.barsChoice.buttons[3]->onClick();
    p.renderVariationsButton.onClick();
    ASSERT_EQ (notices.size(), 1);
    // Pad 5 holds the first loop and pad 6 the perc sound, so the loops land on pads 7 and 8. Both
    // go to bank A, even the one made from bank B.
    EXPECT_EQ (notices[0], "Rendered: 2 loops are on the pads from pad 7.");
    EXPECT_TRUE (bank().pads[6].name.startsWith ("Pattern A 8 bars"));
    EXPECT_TRUE (bank().pads[7].name.startsWith ("Pattern B 8 bars"));
    EXPECT_EQ (studio->selectedPad, 6);
    // The engine takes a mask with one bit per pad: index 6 is 1 << 6, or 64.
    EXPECT_EQ (studio->padEngine.soloHold.load(), 1u << 6) << "solo hold follows the selection";
}

TEST_F (GeneratePageTest, AChordTakesTheLocksOfItsBar)
{
    makeKit();
    bank().length = 32;
    bank().steps[0][0] = 120;
    bank().steps[0][16] = 120;
    // Both bars have the same hit, so the lock on step 16 is the only reason for the second to be
    // silent. The render has to look it up at the bar's place in the pattern, not at step 0.
    bank().locks[0][16].chance = 0; // the second bar's first hit never plays
    auto& p = makePage();
    p.renderChordsButton.onClick();
    ASSERT_EQ (notices, juce::StringArray ("Rendered: 2 chords are on the pads from pad 5."));
    EXPECT_GT (peakOf (studio->loadSample (bank().pads[4].sample)), 0.01f);
    // Chord 2 is on pad 7, since pad 6 is taken. A silent bar is still rendered and counted.
    EXPECT_EQ (peakOf (studio->loadSample (bank().pads[6].sample)), 0.0f);
}

TEST_F (GeneratePageTest, RendersReportTheirUsage)
{
    testsupport::ScopedAnalytics analytics (state->settings());
    ASSERT_TRUE (Analytics::isEnabled());

    makeKit();
    bank().steps[0][0] = 100;
    auto& p = makePage();
    p.barsChoice.buttons[1]->onClick();
    p.renderVariationsButton.onClick();
    p.renderChordsButton.onClick();
    // Reports arrive over HTTP after the clicks have returned, so the test waits for both before
    // reading them.
    ASSERT_TRUE (analytics.collector.waitForRequests (2, 10000));
    const struct
    {
        int bars, count;
        const char* kind;
    } expected[] = { { 2, 1, "pattern" }, { 1, 1, "chords" } };
    // Filed by kind, so the checks don't depend on which report arrives first.
    std::map<juce::String, juce::var> byKind;
    for (const auto& request : analytics.collector.requests())
    {
        const auto report = juce::JSON::parse (request.body)["events"][0];
        EXPECT_EQ (report["name"].toString(), "pads_render");
        byKind[report["params"]["kind"].toString()] = report["params"];
    }
    for (const auto& e : expected)
    {
        // Checked before the lookups below, because operator[] would add an empty entry for a
        // missing kind.
        ASSERT_EQ (byKind.count (e.kind), 1u) << e.kind;
        EXPECT_EQ ((int) byKind[e.kind]["bars"], e.bars);
        EXPECT_EQ ((int) byKind[e.kind]["count"], e.count);
    }
    Analytics::setEnabled (false);
}
