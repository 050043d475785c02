// A pad printed through its bus chain onto a free pad.

#include "StudioHarness.h"

#include "library/DataFolder.h"
#include "sampler/Audio.h"
#include "sampler/engine/PadEngineBus.h"

#include <cmath>

using namespace tunelark::sampler;

class StudioChainResampleTest : public studiotest::StudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        savedNotice = SamplerStudio::showNotice;
        savedMessage = SamplerStudio::showMessage;
        SamplerStudio::showNotice = [this] (const juce::String& title, const juce::String& text) { notices.add (title + ": " + text); };
        SamplerStudio::showMessage = [this] (const juce::String& m) { messages.add (m); };

        // A rising ramp, so a reversed slice is told from a forward one.
        juce::AudioBuffer<float> audio (2, 4800);
        for (int i = 0; i < 4800; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.5f * (float) i / 4800.0f * std::sin (0.2f * (float) i));
        const auto folder = tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Samples");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (writeWav (folder.getChildFile ("ramp.wav"), audio, 48000.0));

        auto& pad = bank().pads[0];
        pad.name = "Kick";
        pad.sample = "ramp.wav";
        pad.mode = 1;
        pad.gain = 0.6;
        pad.pan = -0.5;
        pad.sourceKey = "C";
        pad.sampled = true;
        pad.end = 0.5; // 2400 samples played
        pad.shape.decay = 1.5;
        studio->selectedPad = 0;
    }

    void TearDown() override
    {
        SamplerStudio::showNotice = savedNotice;
        SamplerStudio::showMessage = savedMessage;
        StudioTest::TearDown();
    }

    const Audio& printed (int pad)
    {
        const auto* audio = studio->loadSample (bank().pads[(size_t) pad].sample);
        EXPECT_NE (audio, nullptr);
        static const Audio none;
        return audio != nullptr ? *audio : none;
    }

    // The pad's slice and 4 s of tail through its bus's three effect slots
    // and EQ, untrimmed: the render a print is cut from.
    juce::AudioBuffer<float> wholeRender (const Pad& pad)
    {
        const auto* audio = studio->loadSample (pad.sample);
        const auto slice = sliceAudio (audio->buffer, pad.start, pad.end, pad.reverse);
        juce::AudioBuffer<float> work (2, slice.getNumSamples() + 4 * 48000);
        work.clear();
        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom (ch, 0, slice, ch, 0, slice.getNumSamples());
        const auto& bus = studio->kit.buses[(size_t) pad.bus];
        std::array<PadEngine::BusEffectSlot, 3> slots;
        for (auto& slot : slots)
            slot.prepare (48000);
        PadEngine::BusEqualiser eq;
        eq.prepare (48000);
        for (int o = 0; o < work.getNumSamples(); o += 512)
        {
            const int block = std::min (512, work.getNumSamples() - o);
            auto* left = work.getWritePointer (0, o);
            auto* right = work.getWritePointer (1, o);
            for (int s = 0; s < 3; ++s)
                if (const auto& e = bus.chain[(size_t) s]; e.on && e.kind != 0)
                    slots[(size_t) s].process (left, right, block, e, studio->kit.bpm, o * studio->kit.bpm / 60.0 / 48000);
            eq.process (left, right, block, bus, 0, 0, 0);
        }
        return work;
    }

    juce::StringArray notices, messages;

private:
    std::function<void (const juce::String&, const juce::String&)> savedNotice;
    std::function<void (const juce::String&)> savedMessage;
};

TEST_F (StudioChainResampleTest, ADriveAddsNoTailAndEndsInAFade)
{
    auto& buses = studio->kit.buses;
    buses[0].chain[0] = Effect{ 2, 0.7, 0.5, 1.0, true };
    buses[1].chain[1] = Effect{ 9, 0.5, 0.5, 1.0, true };
    buses[2].chain[0] = Effect{ 0, 0.5, 0.5, 1.0, true }; // on but empty: no effect, no tail

    studio->resampleThroughChain (0);
    ASSERT_TRUE (messages.isEmpty()) << messages.joinIntoString ("|");
    const auto& made = bank().pads[1];
    EXPECT_TRUE (made.sample.startsWith ("Kick (Drums) ")) << made.sample;
    EXPECT_EQ (made.name, "Kick (Drums)");
    EXPECT_EQ (made.bus, 2);
    EXPECT_EQ (made.mode, 1);
    EXPECT_EQ (made.gain, 0.6);
    EXPECT_EQ (made.pan, -0.5);
    EXPECT_EQ (made.sourceKey, "C");
    EXPECT_TRUE (made.sampled);
    EXPECT_EQ (made.end, 1);
    EXPECT_EQ (made.shape.decay, PadShape{}.decay);
    EXPECT_EQ (studio->selectedPad, 1);
    EXPECT_EQ (studio->padsUndo.size(), 1u);
    EXPECT_NE (studio->padEngine.samples[1].load(), nullptr);
    EXPECT_EQ (notices.joinIntoString ("|"), "Resampled: Pad 1 through Drums's chain is on pad 2.");

    const auto& audio = printed (1);
    ASSERT_EQ (audio.buffer.getNumSamples(), 2400);
    EXPECT_EQ (audio.sampleRate, 48000);
    // The last 240 samples (5 ms) fade to nothing.
    EXPECT_EQ (audio.buffer.getSample (0, 2399), 0.0f);
    EXPECT_NE (audio.buffer.getSample (0, 2100), 0.0f);

    if (testsupport::haveProgram ("soxi"))
    {
        const auto file = tunelark::appDataFolder().getChildFile ("Sampler/Samples").getChildFile (made.sample);
        juce::String samples;
        EXPECT_TRUE (testsupport::runProgram ({ "soxi", "-s", file.getFullPathName() }, &samples));
        EXPECT_EQ (samples.trim(), "2400");
    }
}

TEST_F (StudioChainResampleTest, AReverbRingsOnUntilItFallsBelowSeventyDecibels)
{
    studio->kit.buses[0].chain[2] = Effect{ 10, 0.8, 0.5, 0.6, true };
    bank().pads[0].reverse = true;
    for (int b = 1; b < 4; ++b)
        studio->kit.buses[(size_t) b].chain[0] = Effect{ 4, 0.5, 0.5, 1.0, true };

    studio->resampleThroughChain (0);
    const auto& made = bank().pads[1];
    EXPECT_EQ (made.bus, 0); // every bus adds effects: the source's own
    EXPECT_FALSE (made.reverse);
    const auto& audio = printed (1);
    const int m = audio.buffer.getNumSamples();
    EXPECT_GT (m, 2400 + 4800);
    EXPECT_LE (m, 2400 + 4 * 48000);
    // The kept tail ends on a sample still above -70 dBFS before its fade.
    float loudestNearEnd = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = m - 480; i < m - 240; ++i)
            loudestNearEnd = std::max (loudestNearEnd, std::abs (audio.buffer.getSample (ch, i)));
    EXPECT_GT (loudestNearEnd, 0.0f);
    // Reversed: the loud end of the ramp comes first.
    double head = 0, rest = 0;
    for (int i = 0; i < 600; ++i)
        head += std::abs (audio.buffer.getSample (0, i));
    for (int i = 1800; i < 2400; ++i)
        rest += std::abs (audio.buffer.getSample (0, i));
    EXPECT_GT (head, rest);

    // Beside the whole render: the print is its start, cut after the last
    // sample either channel holds above -70 dBFS.
    const auto whole = wholeRender (bank().pads[0]);
    ASSERT_EQ (whole.getNumSamples(), 2400 + 4 * 48000);
    constexpr float quiet = 0.00031622776f;
    int last = whole.getNumSamples();
    while (last > 2400 && std::abs (whole.getSample (0, last - 1)) < quiet && std::abs (whole.getSample (1, last - 1)) < quiet)
        --last;
    EXPECT_EQ (m, last);
    float most = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < m - 240; ++i)
            most = std::max (most, std::abs (audio.buffer.getSample (ch, i) - whole.getSample (ch, i)));
    EXPECT_LT (most, 1.0e-6f);

    // sox reads the same render so: nothing past the cut reaches -70 dBFS,
    // the last kept sample does; and its own trim of the tail, by a 20 ms
    // RMS window that lies under the peaks, keeps nothing past the cut but
    // that window's lag.
    if (!testsupport::haveProgram ("sox"))
        return;
    testsupport::TempFolder temp;
    const auto file = temp.file ("whole.wav").getFullPathName();
    ASSERT_TRUE (writeWav (temp.file ("whole.wav"), whole, 48000.0));
    const auto peakDb = [&] (int from, int length)
    {
        juce::String stats;
        EXPECT_TRUE (testsupport::runProgram ({ "sox", file, "-n", "trim", juce::String (from) + "s", juce::String (length) + "s", "stats" }, &stats));
        return stats.fromFirstOccurrenceOf ("Pk lev dB", false, false).trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    };
    EXPECT_LE (peakDb (m, whole.getNumSamples() - m), -70.0); // sox prints hundredths
    EXPECT_GE (peakDb (m - 1, 1), -70.0);
    ASSERT_TRUE (testsupport::runProgram ({ "sox", file, temp.file ("cut.wav").getFullPathName(), "reverse", "silence", "1", "0", "-70d", "reverse" }));
    juce::String samples;
    ASSERT_TRUE (testsupport::runProgram ({ "soxi", "-s", temp.file ("cut.wav").getFullPathName() }, &samples));
    EXPECT_GT (samples.trim().getIntValue(), 2400);
    EXPECT_LE (samples.trim().getIntValue(), m + 960) << "sox kept " << samples.trim() << ", the print " << m;
}

TEST_F (StudioChainResampleTest, WhereThePrintLandsOrWhyItDoesnt)
{
    // The selected pad when empty, else the next empty one after it, wrapping.
    studio->selectedPad = 9;
    studio->resampleThroughChain (0);
    EXPECT_TRUE (bank().pads[9].sample.isNotEmpty());
    for (int p = 10; p < 16; ++p)
        bank().pads[(size_t) p].sample = "ramp.wav";
    studio->selectedPad = 12;
    studio->resampleThroughChain (0);
    EXPECT_TRUE (bank().pads[1].sample.isNotEmpty());

    for (int p = 2; p < 9; ++p)
        bank().pads[(size_t) p].instrument = Instrument{};
    const auto undoPoints = studio->padsUndo.size();
    studio->resampleThroughChain (0);
    bank().pads[3].instrument.reset();
    studio->resampleThroughChain (4); // an instrument alone has no sample to print
    bank().pads[4].instrument.reset();
    bank().pads[5].sample = "missing.wav";
    bank().pads[5].instrument.reset();
    studio->resampleThroughChain (5);
    EXPECT_EQ (messages.joinIntoString ("|"),
               "No empty pad in this bank: clear one or add a bank.|Load a sound on this pad first.|Load a sound on this pad first.");
    EXPECT_EQ (studio->padsUndo.size(), undoPoints);
}
