// The six built-in effects: their parameters (texts, parsing, ranges), what
// each does to a test signal, their state chunk and the format that makes them.

#include "performance/BuiltinEffects.h"

#include <gtest/gtest.h>

#include <cmath>

using builtin::Kind;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> make (Kind kind)
{
    return builtin::createEffect (kind);
}

// Looks a parameter up by its exact ID. The reference points into the processor, so the processor
// must outlive it.
juce::HostedAudioProcessorParameter& param (juce::AudioProcessor& p, const juce::String& id)
{
    // The cast is needed because the base parameter type has no ID; only hosted parameters do.
    for (auto* q : p.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (q); hosted != nullptr && hosted->getParameterID() == id)
            return *hosted;
    // An unknown ID marks the test as failed but doesn't stop it, so a reference still has to be
    // returned.
    ADD_FAILURE() << "no parameter " << id;
    // Static so that the returned reference stays valid. It is one object shared by all failed
    // lookups, so a value set on it stays for the next one.
    static juce::AudioParameterFloat none ("none", "none", 0, 1, 0);
    return none;
}

// Sets a parameter to a plain value through its own text parsing.
void setPlain (juce::AudioProcessor& p, const juce::String& id, double plain)
{
    auto& q = param (p, id);
    // The plain value goes in as text with six decimals, so the parameter does its own conversion
    // to 0..1. This suits numeric parameters only: a choice such as the filter's mode has to be
    // set by its name.
    q.setValue (q.getValueForText (juce::String (plain, 6)));
}

// Runs a stereo sine through the effect in blocks; returns the left output.
std::vector<float> runSine (juce::AudioProcessor& fx, double rate, double hz, float level, double seconds, int block = 512)
{
    // Preparation happens here, so callers set their parameters before the run and don't prepare
    // the effect themselves.
    fx.prepareToPlay (rate, block);
    const int total = (int) (seconds * rate);
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // The last block may be short: 24000 samples in blocks of 512 make 46 full blocks and one of
    // 448.
    for (int done = 0; done < total; done += block)
    {
        const int n = std::min (block, total - done);
        // Keeps the existing allocation. The size never exceeds the one the buffer was created
        // with, and the old contents are overwritten below.
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            // The phase comes from the absolute sample index, so the sine runs on without a click
            // at block borders.
            const float v = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (done + i) / rate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        fx.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + done);
    }
    return out;
}

// Root mean square over the half-open range from..to. The range must lie inside the vector and
// must not be reversed, since the unsigned difference would wrap.
double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    // An empty range divides by 1 instead of 0 and gives 0.
    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}
} // namespace

//==============================================================================
TEST (BuiltinEffectParameters, EachKindHasItsParametersInOrderWithTheirDefaults)
{
    // The two lists run in parallel, and their order is the order in which the effect must expose
    // its parameters.
    struct Row
    {
        Kind kind;
        std::vector<const char*> ids;
        std::vector<const char*> names;
    };
    const Row rows[] = {
        { Kind::phaser, { "rate", "depth", "centre", "feedback", "mix" }, { "Rate", "Depth", "Centre", "Feedback", "Mix" } },
        { Kind::flanger, { "rate", "depth", "delay", "feedback", "mix" }, { "Rate", "Depth", "Delay", "Feedback", "Mix" } },
        { Kind::chorus, { "rate", "depth", "delay", "mix" }, { "Rate", "Depth", "Delay", "Mix" } },
        { Kind::filter,
          { "mode", "cutoff", "resonance", "drive", "sweep", "sweepDepth" },
          { "Mode", "Cutoff", "Resonance", "Drive", "Sweep rate", "Sweep depth" } },
        { Kind::drive, { "drive", "tone", "output", "mix" }, { "Drive", "Tone", "Output", "Mix" } },
        { Kind::compressor,
          { "threshold", "ratio", "attack", "release", "makeup" },
          { "Threshold", "Ratio", "Attack", "Release", "Make-up" } },
    };
    for (const auto& row : rows)
    {
        const auto fx = make (row.kind);
        const auto& params = fx->getParameters();
        // Stops the test on a wrong count, because the loop below indexes the parameters by the
        // length of the expected list.
        ASSERT_EQ ((size_t) params.size(), row.ids.size()) << builtin::kindId (row.kind);
        for (size_t i = 0; i < row.ids.size(); ++i)
        {
            auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[(int) i]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), row.ids[i]);
            EXPECT_EQ (p->getName (100), row.names[i]);
            // A new effect must already stand at its defaults, before anything is prepared or
            // loaded.
            EXPECT_EQ (p->getValue(), p->getDefaultValue()) << row.ids[i];
        }
    }

    // Plain defaults and labels, read back as the editor shows them.
    struct Default
    {
        Kind kind;
        const char* id;
        const char* text;
        const char* label;
    };
    // The unit belongs in the label and not in the text: a ratio of 4 reads "4.00" with the label
    // ":1".
    const Default defaults[] = {
        { Kind::phaser, "rate", "0.25", "Hz" },       { Kind::phaser, "centre", "1000", "Hz" },
        { Kind::flanger, "feedback", "0.70", "" },    { Kind::chorus, "delay", "10", "ms" },
        { Kind::filter, "mode", "Low pass", "" },     { Kind::filter, "sweepDepth", "2.00", "oct" },
        { Kind::drive, "tone", "9000", "Hz" },        { Kind::drive, "output", "-6.00", "dB" },
        { Kind::compressor, "ratio", "4.00", ":1" },  { Kind::compressor, "release", "120", "ms" },
        { Kind::compressor, "makeup", "4.00", "dB" },
    };
    for (const auto& d : defaults)
    {
        const auto fx = make (d.kind);
        auto& p = param (*fx, d.id);
        // The default is held as a 0..1 value, so this checks the mapping back to plain units as
        // well as the formatting.
        EXPECT_EQ (p.getText (p.getDefaultValue(), 100), d.text) << d.id;
        EXPECT_EQ (p.getLabel(), d.label) << d.id;
    }
}

TEST (BuiltinEffectParameters, CentredRangesPutTheGeometricMeanInTheMiddle)
{
    struct Row
    {
        Kind kind;
        const char* id;
        const char* middle;
    };
    // The middle of a range is the square root of the product of its limits. For the cutoff,
    // 848.528 squared is about 720000, which is what its lowest and highest frequency must
    // multiply to.
    const Row rows[] = {
        { Kind::filter, "cutoff", "848.528" }, { Kind::drive, "tone", "4000" },        { Kind::compressor, "release", "100" },
        { Kind::phaser, "rate", "0.32" },      { Kind::compressor, "attack", "3.16" },
    };
    for (const auto& row : rows)
    {
        const auto fx = make (row.kind);
        EXPECT_EQ (param (*fx, row.id).getText (0.5f, 100), row.middle) << row.id;
    }
    const auto filter = make (Kind::filter);
    // Many curves share the same middle. The default of 1200 Hz, just above 848.528, fixes a
    // second point on this one at 0.542.
    EXPECT_NEAR (param (*filter, "cutoff").getDefaultValue(), 0.542, 0.001);
    EXPECT_NEAR (param (*filter, "cutoff").getValue(), 0.542, 0.001);
}

TEST (BuiltinEffectParameters, TextsParsingAndLimits)
{
    const auto filter = make (Kind::filter);
    auto& mode = param (*filter, "mode");
    // Three choices lie at 0, 0.5 and 1, so a 0..1 value times 2 is the plain index.
    EXPECT_EQ (mode.getNumSteps(), 3);
    EXPECT_TRUE (mode.isDiscrete());
    EXPECT_EQ (mode.getAllValueStrings(), juce::StringArray ({ "Low pass", "High pass", "Band pass" }));
    EXPECT_EQ (mode.getText (0.5f, 100), "High pass");
    EXPECT_EQ (mode.getText (0.75f, 100), "Band pass"); // plain 1.5 rounds to even
    // Rounding halves upwards would give "High pass" here, so this line and the one above only
    // pass together with rounding to even.
    EXPECT_EQ (mode.getText (0.25f, 100), "Low pass");  // plain 0.5 too
    EXPECT_EQ (mode.getValueForText ("Band pass"), 1.0f);
    // Names match only in full, with case and spaces. Any other text here falls back to the first
    // choice rather than being refused.
    for (const auto* other : { "band pass", "Bandpass", "" })
        EXPECT_EQ (mode.getValueForText (other), 0.0f) << other;
    // The argument is the longest length allowed, and the name is cut to fit it.
    EXPECT_EQ (param (*filter, "resonance").getName (4), "Reso");

    auto& cutoff = param (*filter, "cutoff");
    // The largest signed 32-bit integer is the step count JUCE gives a continuous parameter by
    // default.
    EXPECT_EQ (cutoff.getNumSteps(), 0x7fffffff);
    EXPECT_FALSE (cutoff.isDiscrete());
    EXPECT_TRUE (cutoff.getAllValueStrings().isEmpty());
    EXPECT_EQ (cutoff.getText (cutoff.getValueForText ("1200"), 100), "1200");
    // Values outside 0..1 are clamped to the nearer end when set, not rejected.
    cutoff.setValue (1.7f);
    EXPECT_EQ (cutoff.getValue(), 1.0f);
    cutoff.setValue (-0.2f);
    EXPECT_EQ (cutoff.getValue(), 0.0f);

    const auto flanger = make (Kind::flanger);
    auto& delay = param (*flanger, "delay");
    // A unit typed after the number is ignored when parsing, and it doesn't come back in the text.
    EXPECT_EQ (delay.getText (delay.getValueForText ("2 ms"), 100), "2.00");
    const auto compressor = make (Kind::compressor);
    auto& threshold = param (*compressor, "threshold");
    EXPECT_EQ (threshold.getText (threshold.getValueForText ("-18"), 100), "-18");

    const auto drive = make (Kind::drive);
    auto& amount = param (*drive, "drive");
    // 12 dB lies a third of the way up the range. Numbers outside the range clamp to its ends, and
    // text without a number counts as 0, which lands at the bottom.
    EXPECT_NEAR (amount.getValueForText ("12 dB"), 1.0 / 3.0, 1e-6);
    EXPECT_EQ (amount.getValueForText ("99"), 1.0f);
    EXPECT_EQ (amount.getValueForText ("-5"), 0.0f);
    EXPECT_EQ (amount.getValueForText ("loud"), 0.0f);
}

//==============================================================================
TEST (BuiltinEffects, TheFilterModesPassAndStopEitherSideOfTheCutoff)
{
    struct Row
    {
        const char* mode;
        double lowGain, midGain, highGain; // at 150, 1200 and 9600 Hz: >0 at least this, <0 at most minus this
    };
    const Row rows[] = {
        { "Low pass", 0.5, 0, -0.05 },
        { "High pass", -0.05, 0, 0.5 },
        { "Band pass", -0.2, 0.3, -0.2 },
    };
    for (const auto& row : rows)
    {
        const double hz[] = { 150, 1200, 9600 };
        const double want[] = { row.lowGain, row.midGain, row.highGain };
        for (int k = 0; k < 3; ++k)
        {
            // Zero means no expectation. Low and high pass aren't checked at 1200 Hz, where the
            // tone sits right on the cutoff.
            if (want[k] == 0)
                continue;
            // A new filter for each tone, so no ringing or parameter value carries over from the
            // last one.
            const auto fx = make (Kind::filter);
            auto& mode = param (*fx, "mode");
            // The mode is set by name, as a number in text form would match no choice and select
            // the low pass.
            mode.setValue (mode.getValueForText (row.mode));
            setPlain (*fx, "resonance", 0);
            setPlain (*fx, "drive", 1);
            // The cutoff is left at its default of 1200 Hz, three octaves from both the low and
            // the high tone.
            const auto out = runSine (*fx, 48000, hz[k], 0.1f, 0.5);
            // Only the second half is measured, which skips the start-up of the filter. Dividing
            // by the RMS of the input sine, 0.1 / sqrt 2 or about 0.0707, gives the gain: a limit
            // of 0.05 means an output RMS below about 0.0035.
            const double gain = rms (out, out.size() / 2, out.size()) / (0.1 / std::sqrt (2.0));
            if (want[k] > 0)
                EXPECT_GT (gain, want[k]) << row.mode << " at " << hz[k] << " Hz";
            else
                EXPECT_LT (gain, -want[k]) << row.mode << " at " << hz[k] << " Hz";
        }
    }
}

TEST (BuiltinEffects, TheFilterSweepsFrom300To4800HzOnceASecondAndStandsStillWithoutARate)
{
    // A low pass at 1200 Hz swept two octaves each way: a 2400 Hz tone is
    // loud where the cutoff peaks at 4800 Hz (a quarter second in) and quiet
    // where it dips to 300 Hz (three quarters in), and again a second later.
    const auto swept = make (Kind::filter);
    setPlain (*swept, "resonance", 0);
    setPlain (*swept, "drive", 1);
    // Only the rate is set. The depth stays at its default of 2 octaves, which gives 1200 * 4 =
    // 4800 Hz and 1200 / 4 = 300 Hz.
    setPlain (*swept, "sweep", 1);
    const auto out = runSine (*swept, 48000, 2400, 0.1f, 2.0);
    // Measures 80 ms centred on t, which is 192 cycles of the tone yet a small part of the
    // one-second sweep. A t below 0.04 would make the start negative and break the cast.
    const auto around = [&] (double t) { return rms (out, (size_t) ((t - 0.04) * 48000), (size_t) ((t + 0.04) * 48000)); };
    const double ref = 0.1 / std::sqrt (2.0);
    EXPECT_GT (around (0.25) / ref, 0.6);
    EXPECT_LT (around (0.75) / ref, 0.02);
    EXPECT_GT (around (1.25) / ref, 0.6);
    EXPECT_LT (around (1.75) / ref, 0.02);

    const auto still = make (Kind::filter);
    setPlain (*still, "resonance", 0);
    setPlain (*still, "drive", 1);
    const auto flat = runSine (*still, 48000, 2400, 0.1f, 1.0);
    // The windows cover 0.25 to 0.5 s and 0.75 to 1 s, opposite halves of the sweep above, so a
    // cutoff that still moved would show as a difference.
    EXPECT_NEAR (rms (flat, 12000, 24000), rms (flat, 36000, 48000), 1e-4);
}

TEST (BuiltinEffects, TheCompressorBringsALevelStepDownByItsRatioAndAddsItsMakeUp)
{
    // -40 dB then -6 dB: below the -18 dB threshold only the 4 dB make-up
    // applies; above it the 12 dB excess becomes 3 dB at 4:1.
    auto fx = make (Kind::compressor);
    const double rate = 48000;
    fx->prepareToPlay (rate, 512);
    // 94 blocks are 48128 samples. Whole blocks put the level step exactly on a block border and
    // leave no short block at the end.
    const int half = 512 * 94; // about a second, in whole blocks
    std::vector<float> out ((size_t) (2 * half));
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int done = 0; done < 2 * half; done += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            // 0.01 is -40 dB and 0.5 is about -6 dB. Only the level jumps at the step; the phase
            // of the sine runs on.
            const float level = done + i < half ? 0.01f : 0.5f;
            const float v = level * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (done + i) / rate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        fx->processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + 512, out.begin() + done);
    }
    // At 48 kHz a 1 kHz sine has 48 samples a cycle, so samples fall right on its crests and the
    // peak is a true reading of the level.
    const auto peakDb = [&] (int from, int to)
    {
        float peak = 0;
        for (int i = from; i < to; ++i)
            peak = std::max (peak, std::abs (out[(size_t) i]));
        return juce::Decibels::gainToDecibels (peak);
    };
    // Each half is measured over its last 24064 samples, about half a second, so that the gain has
    // settled after the start or the step. Here -36 dB is expected.
    EXPECT_NEAR (peakDb (half / 2, half), -40 + 4, 1.0);
    // -6 dB is 12 dB over the threshold; at 4:1 that leaves 3 dB, so -18 + 3 + 4 = -11 dB is
    // expected.
    EXPECT_NEAR (peakDb (half + half / 2, 2 * half), -18 + 3 + 4, 1.5);
}

TEST (BuiltinEffects, ADriveAtMixZeroIsExactlyDryAndChannelsBeyondTwoAreLeftAlone)
{
    auto fx = make (Kind::drive);
    setPlain (*fx, "mix", 0);
    fx->prepareToPlay (44100, 512);
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        // The channel number shifts the phase, so every channel carries a different signal and a
        // mix-up between them would show.
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.3f * (float) std::sin (0.01 * (block * 512 + i) + ch));
        // Processing works in place, so the input has to be copied first to compare against.
        const juce::AudioBuffer<float> in (buffer);
        fx->processBlock (buffer, midi);
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                // Channels 2 and 3 must match from the first block. The first two are checked from
                // block 10, which is 5120 samples or about 116 ms in.
                if (ch >= 2 || block >= 10) // the mixer's own 50 ms glide has passed
                {
                    // Compares for equality, not closeness: at mix zero the dry signal must come
                    // out bit for bit. The assertion ends the test at the first difference instead
                    // of reporting thousands.
                    ASSERT_EQ (buffer.getSample (ch, i), in.getSample (ch, i)) << "block " << block << " channel " << ch;
                }
            }
    }

    // A mono buffer passes untouched.
    juce::AudioBuffer<float> mono (1, 64);
    // A new buffer's samples are not initialised, so it is cleared before the single sample is
    // set.
    mono.clear();
    mono.setSample (0, 3, 0.7f);
    auto wet = make (Kind::drive);
    // The mix stays at its default here, so the untouched sample below comes from the channel
    // count and not from a dry setting.
    wet->prepareToPlay (44100, 512);
    wet->processBlock (mono, midi);
    EXPECT_EQ (mono.getSample (0, 3), 0.7f);
}

//==============================================================================
TEST (BuiltinEffectState, TheChunkIsTheFrameworksBinaryXmlOfTheKindAndValues)
{
    auto phaser = make (Kind::phaser);
    param (*phaser, "mix").setValue (0.25f);
    juce::MemoryBlock chunk;
    phaser->getStateInformation (chunk);
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    // Eight bytes of header and one terminator are the least a chunk can have, so more than 9 must
    // be there before the reads below.
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The stored length counts the text only, without the 8 header bytes and the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);
    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8));
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TUNELARKFX");
    EXPECT_EQ (xml->getStringAttribute ("kind"), "phaser");
    // The chunk holds the 0..1 value, not the plain one, so a change to a parameter's range would
    // alter what saved chunks mean.
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("mix"), 0.25);
    // The kind and the phaser's five parameters.
    EXPECT_EQ (xml->getNumAttributes(), 6);

    auto other = make (Kind::phaser);
    other->setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (param (*other, "mix").getValue(), 0.25f);
}

TEST (BuiltinEffectState, ChunksOfAnotherKindOrDamagedOnesChangeNothing)
{
    // Builds the layout checked in the test above: marker, text length, text and a closing zero.
    // The stream writes integers in little-endian order and the text without a terminator, so the
    // zero is added by hand.
    const auto wrap = [] (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    struct Row
    {
        const char* what;
        juce::MemoryBlock data;
    };
    // The rows with text all carry a mix of 0.9, so a chunk that was wrongly accepted would move
    // the flanger's mix there.
    const Row rows[] = {
        { "a phaser's chunk", wrap ("<TUNELARKFX kind=\"phaser\" mix=\"0.9\"/>") },
        { "no kind", wrap ("<TUNELARKFX mix=\"0.9\"/>") },
        { "the kind in capitals", wrap ("<TUNELARKFX kind=\"Flanger\" mix=\"0.9\"/>") },
        { "broken XML", wrap ("<TUNELARKFX kind=\"flanger\" mix=\"0.9\"><A></TUNELARKFX>") },
        { "a DTD", wrap ("<!DOCTYPE x [<!ENTITY a \"b\">]><TUNELARKFX kind=\"flanger\" mix=\"0.9\"/>") },
        { "no wrapper",
          []
          {
              static const char text[] = "<TUNELARKFX kind=\"flanger\" mix=\"0.9\"/>";
              return juce::MemoryBlock (text, sizeof (text)); // the text and its terminator
          }() },
        { "a length beyond the data",
          []
          {
              juce::MemoryBlock b (12, true);
              // The first four bytes are the valid marker in little-endian order, so only the
              // length can give this chunk away: it claims 0x7f7f7f7f bytes where 4 remain.
              b[0] = 0x56, b[1] = 0x43, b[2] = 0x32, b[3] = 0x21, b[4] = 0x7f, b[5] = 0x7f, b[6] = 0x7f, b[7] = 0x7f;
              return b;
          }() },
    };
    for (const auto& row : rows)
    {
        auto flanger = make (Kind::flanger);
        const float before = param (*flanger, "mix").getValue();
        flanger->setStateInformation (row.data.getData(), (int) row.data.getSize());
        EXPECT_EQ (param (*flanger, "mix").getValue(), before) << row.what;
    }

    // Attributes that are missing keep their values; one without a number reads 0.
    auto phaser = make (Kind::phaser);
    param (*phaser, "mix").setValue (0.8f);
    // The root tag is X, yet the chunk is applied: the kind decides, not the tag name. The unknown
    // attribute is ignored.
    const auto partial = wrap ("<X kind=\"phaser\" depth=\"deep\" rate=\"0.5\" other=\"1\"/>");
    phaser->setStateInformation (partial.getData(), (int) partial.getSize());
    EXPECT_EQ (param (*phaser, "mix").getValue(), 0.8f);
    EXPECT_EQ (param (*phaser, "depth").getValue(), 0.0f);
    EXPECT_EQ (param (*phaser, "rate").getValue(), 0.5f);
}

//==============================================================================
TEST (BuiltinEffectFormat, IdentifiersDescriptionsAndCreation)
{
    builtin::Format format;
    EXPECT_EQ (format.getName(), "Tunelark");
    EXPECT_FALSE (format.canScanForPlugins());
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("tunelark:filter"), "Resonant filter");
    // Identifiers match exactly, so a capital, a space at either end or a missing prefix makes
    // them unknown.
    for (const auto* wrong : { "tunelark:Phaser", " tunelark:phaser", "tunelark:phaser ", "phaser", "" })
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = wrong;
        EXPECT_FALSE (format.fileMightContainThisPluginType (wrong)) << wrong;
        EXPECT_FALSE (format.doesPluginStillExist (d)) << wrong;
        // The name of an unknown identifier is the identifier itself, not an empty text.
        EXPECT_EQ (format.getNameOfPluginFromIdentifier (wrong), wrong);
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, wrong);
        EXPECT_TRUE (found.isEmpty());
        d.pluginFormatName = "Tunelark";
        bool called = false;
        format.createPluginInstanceAsync (d, 44100, 512,
                                          [&] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
                                          {
                                              called = true;
                                              EXPECT_EQ (instance, nullptr);
                                              EXPECT_EQ (error, juce::String ("Unknown Brindlemix effect ") + wrong);
                                          });
        // The result arrives as a message, so the loop has to run for the callback to fire. It
        // must do so within this pass, since the callback refers to a local variable.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // Without this check a callback that never came would pass, as its expectations would
        // simply not run.
        EXPECT_TRUE (called) << wrong;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "tunelark:compressor");
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Compressor");
    EXPECT_EQ (found[0]->pluginFormatName, "Tunelark");
    EXPECT_EQ (found[0]->category, "Effect");
    EXPECT_EQ (found[0]->numInputChannels, 2);
    EXPECT_EQ (found[0]->numOutputChannels, 2);
    // The ID is the hash of the whole identifier, so renaming an identifier changes the ID too.
    EXPECT_EQ (found[0]->uniqueId, juce::String ("tunelark:compressor").hashCode());

    const auto all = builtin::describeEffects();
    ASSERT_EQ (all.size(), 6u);
    // The order is that of the Kind values 0 to 5, because the loop casts its index to a Kind. A
    // kind inserted in between shifts both lists.
    const char* names[] = { "Phaser", "Flanger", "Chorus", "Resonant filter", "Drive", "Compressor" };
    const double tails[] = { 0, 0.05, 0.05, 0, 0, 0 };
    for (size_t k = 0; k < 6; ++k)
    {
        EXPECT_EQ (all[k].name, names[k]);
        EXPECT_EQ (all[k].fileOrIdentifier, builtin::identifierFor ((Kind) k));
        EXPECT_EQ (make ((Kind) k)->getTailLengthSeconds(), tails[k]);
    }

    // Two of one kind are independent.
    auto a = make (Kind::chorus), b = make (Kind::chorus);
    param (*a, "mix").setValue (0.9f);
    EXPECT_NE (param (*b, "mix").getValue(), 0.9f);

    // Only a stereo pair of main buses.
    auto fx = make (Kind::phaser);
    auto layout = fx->getBusesLayout();
    EXPECT_TRUE (fx->checkBusesLayoutSupported (layout));
    // The output stays stereo, so this asks for mono in and stereo out, and the next change for no
    // input at all. Both must be refused.
    layout.inputBuses.set (0, juce::AudioChannelSet::mono());
    EXPECT_FALSE (fx->checkBusesLayoutSupported (layout));
    layout.inputBuses.set (0, juce::AudioChannelSet::disabled());
    EXPECT_FALSE (fx->checkBusesLayoutSupported (layout));
}
