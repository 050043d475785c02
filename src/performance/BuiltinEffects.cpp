// The built-in effects, their parameter class and the plug-in format that
// makes them. Everything outside this file reaches an effect only through
// the juce::AudioPluginInstance interface.

#include "performance/BuiltinEffects.h"

#include "interop/RekordboxXml.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <functional>

namespace builtin
{
namespace
{
    // The id goes into plug-in identifiers and saved states, so changing one makes existing
    // projects lose the effect. The name is only for display.
    struct KindInfo
    {
        const char* id;
        const char* name;
    };

    // Rows are found by casting a Kind to an index, so they must stand in the order of the enum's
    // values.
    constexpr std::array<KindInfo, kindCount> kinds{ { { "phaser", "Phaser" },
                                                       { "flanger", "Flanger" },
                                                       { "chorus", "Chorus" },
                                                       { "filter", "Resonant filter" },
                                                       { "drive", "Drive" },
                                                       { "compressor", "Compressor" } } };

    //==============================================================================
    // One automatable value: an id, a name, a range of plain values, a unit and,
    // for a choice, the names of its values. Stored normalised and atomic: the
    // message thread writes it, the audio thread reads it once per block.
    class Param : public juce::HostedAudioProcessorParameter
    {
    public:
        // The default is given as a plain value and stored normalised: 12 dB in a range of 0 to 36
        // becomes 0.333. The same number is also the starting value.
        Param (juce::String id, juce::String name, juce::NormalisableRange<float> r, float plainDefault, juce::String unit,
               juce::StringArray choiceNames)
            : paramID (std::move (id)), paramName (std::move (name)), range (r), label (std::move (unit)),
              choices (std::move (choiceNames)), defaultValue (juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (plainDefault))),
              value (defaultValue)
        {
        }

        // This is what the audio code reads. A stored 0.5 in a linear range of 0 to 36 gives 18;
        // in a skewed range it gives the value chosen as the centre.
        float plain() const { return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, value.load())); }

        float getValue() const override { return value.load(); }
        // Values outside 0 to 1 are clamped here, which covers hosts and loaded states alike.
        void setValue (float newValue) override { value.store (juce::jlimit (0.0f, 1.0f, newValue)); }
        float getDefaultValue() const override { return defaultValue; }
        juce::String getName (int maximumStringLength) const override { return paramName.substring (0, maximumStringLength); }
        juce::String getLabel() const override { return label; }
        int getNumSteps() const override
        {
            // A choice has one step per name, so the filter's mode has 3. Other parameters report
            // JUCE's default step count.
            return choices.isEmpty() ? juce::AudioProcessor::getDefaultNumParameterSteps() : choices.size();
        }
        bool isDiscrete() const override { return !choices.isEmpty(); }

        juce::String getText (float normalised, int) const override
        {
            const float v = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
            // Rounding finds the nearest choice: with three modes a normalised 0.5 is plain 1,
            // "High pass". The clamp keeps the index inside the list.
            if (!choices.isEmpty())
                return choices[juce::jlimit (0, choices.size() - 1, juce::roundToInt (v))];
            // Small values get two fixed decimals, so a rate of 0.25 does not read as 0. The unit
            // is left to getLabel().
            return std::abs (v) < 10.0f ? juce::String (v, 2) : juce::String (v, 0);
        }

        float getValueForText (const juce::String& text) const override
        {
            // An unknown name gives index -1, which jmax turns into 0, the first choice. "Band
            // pass" has index 2 and normalises to 1.0.
            if (!choices.isEmpty())
                return range.convertTo0to1 ((float) juce::jmax (0, choices.indexOf (text)));
            // Snapping brings the typed number into the range before it is normalised: "50" for a
            // drive of 0 to 36 becomes 36 and so 1.0. Text without a number reads as 0 and is
            // snapped in the same way.
            return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (text.getFloatValue())));
        }

        juce::StringArray getAllValueStrings() const override { return choices; }
        juce::String getParameterID() const override { return paramID; }

    private:
        const juce::String paramID;
        const juce::String paramName;
        // Members are initialised in the order declared here, whatever the constructor's list
        // says. range must stay above defaultValue, and defaultValue above value, since each is
        // computed from the one before.
        const juce::NormalisableRange<float> range;
        const juce::String label;
        const juce::StringArray choices;
        const float defaultValue;
        std::atomic<float> value;
    };

    juce::NormalisableRange<float> linear (float start, float end, float interval = 0.0f)
    {
        // An interval of 0 makes the range continuous; the filter's mode uses 1 to land on whole
        // numbers.
        return { start, end, interval };
    }

    // The middle of the control at the geometric mean of the bounds.
    juce::NormalisableRange<float> centred (float start, float end)
    {
        // Both bounds must be above zero, or the mean would not lie between them. For 10 to 1000
        // ms it is sqrt(10000) = 100 ms, so half the travel covers 10 to 100, where a linear
        // control would spend under a tenth of it.
        juce::NormalisableRange<float> r (start, end);
        r.setSkewForCentre (std::sqrt (start * end));
        return r;
    }

    //==============================================================================
    class Effect : public juce::AudioPluginInstance
    {
    public:
        // Only the parameters of the given kind are created, and the other pointers stay null. A
        // case in processBlock() may therefore use only what the same case here has added. The
        // order of the calls sets the parameter indices a host sees, and the ids are the keys of
        // the saved state, so each must be unique within its effect.
        explicit Effect (Kind kind)
            : juce::AudioPluginInstance (BusesProperties()
                                             .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                             .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
              effectKind (kind)
        {
            switch (kind)
            {
                case Kind::phaser:
                    rateParam = addParam ("rate", "Rate", centred (0.02f, 5.0f), 0.25f, "Hz");
                    depthParam = addParam ("depth", "Depth", linear (0, 1), 0.7f, {});
                    centreParam = addParam ("centre", "Centre", centred (150.0f, 6000.0f), 1000.0f, "Hz");
                    // The range stops short of 1 in both directions because a loop that returns
                    // the whole signal would not die away.
                    feedbackParam = addParam ("feedback", "Feedback", linear (-0.95f, 0.95f), 0.5f, {});
                    mixParam = addParam ("mix", "Mix", linear (0, 1), 0.5f, {});
                    break;
                case Kind::flanger:
                    rateParam = addParam ("rate", "Rate", centred (0.02f, 5.0f), 0.2f, "Hz");
                    depthParam = addParam ("depth", "Depth", linear (0, 1), 0.6f, {});
                    delayParam = addParam ("delay", "Delay", linear (1, 5), 2.0f, "ms");
                    // Flanger and chorus run through the same JUCE chorus. What sets them apart is
                    // the shorter delay here and this feedback, which the chorus kind does not
                    // have.
                    feedbackParam = addParam ("feedback", "Feedback", linear (-0.95f, 0.95f), 0.7f, {});
                    mixParam = addParam ("mix", "Mix", linear (0, 1), 0.5f, {});
                    break;
                case Kind::chorus:
                    rateParam = addParam ("rate", "Rate", centred (0.05f, 5.0f), 0.8f, "Hz");
                    depthParam = addParam ("depth", "Depth", linear (0, 1), 0.35f, {});
                    delayParam = addParam ("delay", "Delay", linear (5, 30), 10.0f, "ms");
                    mixParam = addParam ("mix", "Mix", linear (0, 1), 0.4f, {});
                    break;
                case Kind::filter:
                    // The order of the names is the meaning of the number: processBlock() tests
                    // for 1 and 2 and treats anything else as low pass.
                    modeParam = addParam ("mode", "Mode", linear (0, 2, 1), 0.0f, {}, { "Low pass", "High pass", "Band pass" });
                    cutoffParam = addParam ("cutoff", "Cutoff", centred (40.0f, 18000.0f), 1200.0f, "Hz");
                    resonanceParam = addParam ("resonance", "Resonance", linear (0, 1), 0.6f, {});
                    // This is a plain factor for the ladder filter, which expects at least 1,
                    // unlike the decibels that the drive effect keeps in driveParam under the same
                    // id.
                    filterDriveParam = addParam ("drive", "Drive", linear (1, 8), 1.5f, {});
                    // The sweep borrows the rate and depth pointers, which cutoffNow() reads. At
                    // the default rate of 0 it is off.
                    rateParam = addParam ("sweep", "Sweep rate", linear (0, 4), 0.0f, "Hz");
                    depthParam = addParam ("sweepDepth", "Sweep depth", linear (0, 4), 2.0f, "oct");
                    break;
                case Kind::drive:
                    driveParam = addParam ("drive", "Drive", linear (0, 36), 12.0f, "dB");
                    toneParam = addParam ("tone", "Tone", centred (800.0f, 20000.0f), 9000.0f, "Hz");
                    outputParam = addParam ("output", "Output", linear (-24, 6), -6.0f, "dB");
                    mixParam = addParam ("mix", "Mix", linear (0, 1), 1.0f, {});
                    break;
                case Kind::compressor:
                    thresholdParam = addParam ("threshold", "Threshold", linear (-60, 0), -18.0f, "dB");
                    // The ratio starts at 1, which means no compression; JUCE's compressor does
                    // not accept less.
                    ratioParam = addParam ("ratio", "Ratio", centred (1.0f, 20.0f), 4.0f, ":1");
                    attackParam = addParam ("attack", "Attack", centred (0.1f, 100.0f), 5.0f, "ms");
                    releaseParam = addParam ("release", "Release", centred (10.0f, 1000.0f), 120.0f, "ms");
                    // Make-up gain sits in outputParam, so it goes through the same smoothed gain
                    // stage as the drive's output level.
                    outputParam = addParam ("makeup", "Make-up", linear (0, 24), 4.0f, "dB");
                    break;
            }
        }

        const juce::String getName() const override { return kindName (effectKind); }

        // Every processor is prepared whatever the kind, which saves a second switch that would
        // have to match the one in processBlock(). The spec has two channels, the only layout that
        // isBusesLayoutSupported() accepts.
        void prepareToPlay (double rate, int samplesPerBlock) override
        {
            sampleRate = rate;
            // A host may announce a block size of 0, so at least 1 is passed on.
            const juce::dsp::ProcessSpec spec{ rate, (juce::uint32) juce::jmax (1, samplesPerBlock), 2 };
            phaserDsp.prepare (spec);
            chorusDsp.prepare (spec);
            ladderDsp.prepare (spec);
            toneDsp.prepare (spec);
            compressorDsp.prepare (spec);
            dryWetDsp.prepare (spec);
            gainDsp.prepare (spec);
            toneDsp.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
            // Level changes are spread over 20 ms, 882 samples at 44100 Hz, because a jump between
            // blocks would click.
            gainDsp.setRampDurationSeconds (0.02);
            shaperDsp.functionToUse = [] (float x) { return std::tanh (x); };
            sweepPhase = 0;
            reset();
        }

        void releaseResources() override {}

        // Clears delay lines, filter memory and envelopes so that old sound does not leak into
        // what plays next. The sweep phase is left alone; only prepareToPlay() sets it back to 0.
        void reset() override
        {
            phaserDsp.reset();
            chorusDsp.reset();
            ladderDsp.reset();
            toneDsp.reset();
            compressorDsp.reset();
            dryWetDsp.reset();
            gainDsp.reset();
        }

        // Works in place on the first two channels. Parameters are read once at the top of each
        // block, so a change made during a block is heard from the next one. An empty buffer or
        // one with fewer than two channels is left as it came.
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            const int n = buffer.getNumSamples();
            if (n <= 0 || buffer.getNumChannels() < 2)
                return;
            // The block only refers to the buffer's memory, so whatever the processors write to it
            // is already the output.
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) n);
            juce::dsp::ProcessContextReplacing<float> context (block);

            switch (effectKind)
            {
                case Kind::phaser:
                    phaserDsp.setRate (rateParam->plain());
                    phaserDsp.setDepth (depthParam->plain());
                    phaserDsp.setCentreFrequency (centreParam->plain());
                    phaserDsp.setFeedback (feedbackParam->plain());
                    phaserDsp.setMix (mixParam->plain());
                    phaserDsp.process (context);
                    break;
                case Kind::flanger:
                case Kind::chorus:
                    chorusDsp.setRate (rateParam->plain());
                    chorusDsp.setDepth (depthParam->plain());
                    chorusDsp.setCentreDelay (delayParam->plain());
                    // The chorus kind has no feedback parameter, so its pointer is null here and
                    // feedback is set to 0.
                    chorusDsp.setFeedback (feedbackParam != nullptr ? feedbackParam->plain() : 0.0f);
                    chorusDsp.setMix (mixParam->plain());
                    chorusDsp.process (context);
                    break;
                case Kind::filter:
                {
                    // The plain value is a float that went through normalising and back, so it is
                    // rounded before it is compared.
                    const int mode = juce::roundToInt (modeParam->plain());
                    ladderDsp.setMode (mode == 1   ? juce::dsp::LadderFilterMode::HPF24
                                       : mode == 2 ? juce::dsp::LadderFilterMode::BPF24
                                                   : juce::dsp::LadderFilterMode::LPF24);
                    // cutoffNow() also moves the sweep forward, so it must be called exactly once
                    // per block. A second call would double the sweep rate.
                    ladderDsp.setCutoffFrequencyHz (cutoffNow (n));
                    ladderDsp.setResonance (resonanceParam->plain());
                    ladderDsp.setDrive (filterDriveParam->plain());
                    ladderDsp.process (context);
                    break;
                }
                case Kind::drive:
                    dryWetDsp.setWetMixProportion (juce::jlimit (0.0f, 1.0f, mixParam->plain()));
                    // The dry signal has to be saved before the gain, because everything after
                    // this line overwrites the block.
                    dryWetDsp.pushDrySamples (block);
                    // Gain comes before tanh, since the level going in decides how hard the curve
                    // bends: 12 dB multiplies by about 3.98, and tanh keeps the result between -1
                    // and 1.
                    block.multiplyBy (juce::Decibels::decibelsToGain (driveParam->plain()));
                    shaperDsp.process (context);
                    // The low pass follows the shaper so that it can soften the harmonics the
                    // shaper has added.
                    toneDsp.setCutoffFrequency (toneParam->plain());
                    toneDsp.process (context);
                    gainDsp.setGainDecibels (outputParam->plain());
                    // The output level is applied before the mix and so changes only the wet part;
                    // at mix 0 it has no effect.
                    gainDsp.process (context);
                    dryWetDsp.mixWetSamples (block);
                    break;
                case Kind::compressor:
                    compressorDsp.setThreshold (thresholdParam->plain());
                    compressorDsp.setRatio (ratioParam->plain());
                    compressorDsp.setAttack (attackParam->plain());
                    compressorDsp.setRelease (releaseParam->plain());
                    compressorDsp.process (context);
                    // The make-up comes after the compressor, so it does not change what the
                    // threshold is compared with.
                    gainDsp.setGainDecibels (outputParam->plain());
                    gainDsp.process (context);
                    break;
            }
        }

        // The two kinds with delay lines report 50 ms, so a host keeps calling them for a moment
        // after the input ends.
        double getTailLengthSeconds() const override { return effectKind == Kind::flanger || effectKind == Kind::chorus ? 0.05 : 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        // One program is reported instead of none because some hosts cope badly with 0.
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}

        // Writes the kind and each normalised value under its parameter id. Because the values are
        // normalised, a changed range changes old states: a drive of 12 in 0 to 36 is stored as
        // 0.333 and would load as 16 if the range went up to 48.
        void getStateInformation (juce::MemoryBlock& data) override
        {
            juce::XmlElement xml ("TUNELARKFX");
            xml.setAttribute ("kind", kindId (effectKind));
            // getParameters() returns the base type, which has no id, hence the cast.
            for (auto* p : getParameters())
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                    xml.setAttribute (hosted->getParameterID(), (double) hosted->getValue());
            copyXmlToBinary (xml, data);
        }

        void setStateInformation (const void* data, int size) override
        {
            const auto xml = readBinaryXml (data, size);
            // Unreadable data or the state of another kind is ignored as a whole, and the current
            // values stay.
            if (xml == nullptr || xml->getStringAttribute ("kind") != kindId (effectKind))
                return;
            for (auto* p : getParameters())
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                    if (xml->hasAttribute (hosted->getParameterID()))
                        hosted->setValueNotifyingHost ((float) xml->getDoubleAttribute (hosted->getParameterID()));
        }

        bool isBusesLayoutSupported (const BusesLayout& layouts) const override
        {
            return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
                   layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
        }

        // Needs no prepareToPlay(), which is why describeEffects() and findAllTypesForFile() can
        // call it on a temporary effect.
        void fillInPluginDescription (juce::PluginDescription& d) const override
        {
            d.name = d.descriptiveName = kindName (effectKind);
            d.pluginFormatName = "Tunelark";
            d.category = "Effect";
            d.manufacturerName = "Tunelark";
            d.version = "1.0";
            d.fileOrIdentifier = identifierFor (effectKind);
            // The number is derived from the identifier, so it is the same in every run for as
            // long as the id in the kinds table stays the same.
            d.deprecatedUid = d.uniqueId = d.fileOrIdentifier.hashCode();
            d.isInstrument = false;
            d.numInputChannels = 2;
            d.numOutputChannels = 2;
            d.hasSharedContainer = false;
        }

    private:
        Param* addParam (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range, float plainDefault,
                         const juce::String& label, const juce::StringArray& choices = {})
        {
            // The processor takes ownership and keeps the parameter as long as it lives, so the
            // raw pointer returned stays valid for the effect's lifetime.
            auto owned = std::make_unique<Param> (id, name, range, plainDefault, label, choices);
            auto* p = owned.get();
            addHostedParameter (std::move (owned));
            return p;
        }

        // The filter's cutoff for this block: swept around the set cutoff by
        // the sweep depth in octaves, with the phase at the block's end.
        float cutoffNow (int n)
        {
            double f = cutoffParam->plain();
            const double r = rateParam->plain();
            // At rate 0 the set cutoff is used as it is and the phase stands still, so a sweep
            // switched on again carries on from where it stopped.
            if (r > 0)
            {
                // The phase counts cycles and wraps at 1: 441 samples at 1 Hz and 44100 Hz add
                // 0.01. Wrapping keeps it from growing and losing precision over a long run.
                sweepPhase = std::fmod (sweepPhase + (double) n * r / sampleRate, 1.0);
                // The sine sets the distance in octaves. With a cutoff of 1200 Hz and a depth of
                // 2, phase 0.25 gives 4800 Hz and phase 0.75 gives 300 Hz.
                f *= std::pow (2.0, std::sin (juce::MathConstants<double>::twoPi * sweepPhase) * depthParam->plain());
            }
            // The sweep can leave the range a filter can work with, so the result is held between
            // 20 Hz and 0.45 of the sample rate, just under half. At 44100 Hz, 18000 Hz raised by
            // two octaves ends at 19845 Hz.
            f = f < 20.0 ? 20.0 : std::min (f, 0.45 * sampleRate);
            return (float) f;
        }

        const Kind effectKind;
        // The starting value keeps the division in cutoffNow() valid until prepareToPlay() has set
        // the real rate.
        double sampleRate = 44100.0;
        // Position in the sweep in cycles, from 0 up to but not including 1. It carries over from
        // block to block so that the sweep runs on without a jump.
        double sweepPhase = 0;
        // Which of these are set depends on the kind. They point at parameters that the processor
        // owns.
        Param *rateParam = nullptr, *depthParam = nullptr, *centreParam = nullptr, *feedbackParam = nullptr, *mixParam = nullptr,
              *delayParam = nullptr, *cutoffParam = nullptr, *resonanceParam = nullptr, *filterDriveParam = nullptr, *driveParam = nullptr,
              *toneParam = nullptr, *outputParam = nullptr, *thresholdParam = nullptr, *ratioParam = nullptr, *attackParam = nullptr,
              *releaseParam = nullptr, *modeParam = nullptr;

        // Each effect holds all the processors, but processBlock() runs only those its kind needs.
        juce::dsp::Phaser<float> phaserDsp;
        juce::dsp::Chorus<float> chorusDsp;
        juce::dsp::LadderFilter<float> ladderDsp;
        juce::dsp::WaveShaper<float, std::function<float (float)>> shaperDsp{ [] (float x) { return std::tanh (x); } };
        juce::dsp::StateVariableTPTFilter<float> toneDsp;
        juce::dsp::Compressor<float> compressorDsp;
        juce::dsp::DryWetMixer<float> dryWetDsp;
        juce::dsp::Gain<float> gainDsp;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Effect)
    };
} // namespace

//==============================================================================
juce::String kindId (Kind kind)
{
    return kinds[(size_t) kind].id;
}

juce::String kindName (Kind kind)
{
    return kinds[(size_t) kind].name;
}

juce::String identifierFor (Kind kind)
{
    // For the first row this gives "tunelark:phaser". kindFromIdentifier() rebuilds the same text
    // to compare, so both directions follow from the table.
    return "tunelark:" + kindId (kind);
}

std::optional<Kind> kindFromIdentifier (const juce::String& identifier)
{
    // The whole text must match, including case. Anything else gives nullopt, which is how the
    // Format methods recognise an identifier that is not one of these effects.
    for (int k = 0; k < kindCount; ++k)
        if (identifier == identifierFor ((Kind) k))
            return (Kind) k;
    return std::nullopt;
}

std::unique_ptr<juce::AudioPluginInstance> createEffect (Kind kind)
{
    return std::make_unique<Effect> (kind);
}

std::vector<juce::PluginDescription> describeEffects()
{
    std::vector<juce::PluginDescription> all;
    for (int k = 0; k < kindCount; ++k)
    {
        juce::PluginDescription d;
        // A temporary effect fills in its own description, so the list cannot differ from what a
        // created instance says about itself.
        Effect ((Kind) k).fillInPluginDescription (d);
        all.push_back (d);
    }
    return all;
}

// Reads the layout that copyXmlToBinary() writes: a four-byte marker, a four-byte length, then the
// text. Null is returned for anything that does not fit, and callers have to check for it.
std::unique_ptr<juce::XmlElement> readBinaryXml (const void* data, int size)
{
    constexpr juce::uint32 magic = 0x21324356;
    // More than 8 bytes are required, so both header fields can be read and there is at least one
    // byte of text.
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;
    // A length too large for an int comes out negative here and is refused with 0.
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return nullptr;
    // The stored length is not relied on: with 100 bytes of data and a length of 500, only the 92
    // bytes after the header are read.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (size - 8, length));
    // Depth is measured before parsing because XmlDocument calls itself for nested elements, and
    // very deep nesting could use up the stack.
    const auto depth = tunelark::Interop::plainXmlDepth (text);
    if (depth < 1 || depth > tunelark::Interop::maxXmlDepth)
        return nullptr;
    // Text that is not well-formed XML gives null here too.
    return juce::XmlDocument (text).getDocumentElement();
}

//==============================================================================
void Format::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& fileOrIdentifier)
{
    if (const auto kind = kindFromIdentifier (fileOrIdentifier))
    {
        auto d = std::make_unique<juce::PluginDescription>();
        Effect (*kind).fillInPluginDescription (*d);
        // The array owns its elements, so the description is released to it. An unknown identifier
        // leaves the results unchanged.
        results.add (d.release());
    }
}

bool Format::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    return kindFromIdentifier (fileOrIdentifier).has_value();
}

juce::String Format::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    if (const auto kind = kindFromIdentifier (fileOrIdentifier))
        return kindName (*kind);
    // An unknown identifier is returned as it is, so there is still something to show.
    return fileOrIdentifier;
}

bool Format::doesPluginStillExist (const juce::PluginDescription& description)
{
    // The effects are part of the program, so there is no file to look for; a known identifier is
    // enough.
    return kindFromIdentifier (description.fileOrIdentifier).has_value();
}

void Format::createPluginInstance (const juce::PluginDescription& description, double, int, PluginCreationCallback callback)
{
    // The callback runs before this method returns. The sample rate and block size are ignored, so
    // the new effect still needs prepareToPlay() before it gets audio.
    if (const auto kind = kindFromIdentifier (description.fileOrIdentifier))
        callback (createEffect (*kind), {});
    else
        callback (nullptr, "Unknown Brindlemix effect " + description.fileOrIdentifier);
}
} // namespace builtin
