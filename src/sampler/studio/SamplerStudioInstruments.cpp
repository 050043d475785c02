#include "sampler/studio/SamplerStudio.h"

#include "sampler/instruments/Arpeggiator.h"
#include "sampler/instruments/DrumStyles.h"
#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/studio/StudioUsage.h"

using namespace tunelark::sampler;

namespace
{
// The bus an empty pad goes to for each engine: Bass to the bass bus, the
// tonal engines and Bell to music, the drums to drums.
int busForEngine (int engine)
{
    static constexpr int buses[engineCount] = { 1, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 2 };
    return buses[juce::jlimit (0, engineCount - 1, engine)];
}
} // namespace

void SamplerStudio::setInstrument (int pad, int engine)
{
    if (padOf (pad) == nullptr || engine < 0 || engine >= engineCount)
        return;
    pushUndo ({});
    auto& p = *padOf (pad);

    const bool hadSample = p.sample.isNotEmpty();
    const bool hadInstrument = p.instrument.has_value();
    // A name the user gave an instrument pad stays; its engine's own name doesn't.
    const bool keepName = hadInstrument && p.name.isNotEmpty() && p.instrument->engine >= 0 && p.instrument->engine < engineCount &&
                          p.name != engineNames[(size_t) p.instrument->engine];
    const auto name = p.name;
    const int bus = p.bus;

    p = Pad{};
    p.bus = hadSample || hadInstrument ? bus : busForEngine (engine);
    Instrument instrument;
    instrument.engine = engine;
    instrument.params = engineDefaults (engine);
    p.instrument = instrument;
    p.name = keepName ? name : juce::String (engineNames[(size_t) engine]);
    p.mode = 0;

    padEngine.setSample (currentBank * 16 + pad, makePadSample (p, padEngine.deviceRate.load()));
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
    sendStudioUsage ("pads_instrument", { { "engine", juce::String (engineNames[(size_t) engine]).toLowerCase() } });
}

void SamplerStudio::loadKitPreset (int row)
{
    const auto& styles = drumStyles();
    if (row < 0 || row >= (int) styles.size() || currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;
    pushUndo ({});
    const auto& style = styles[(size_t) row];
    const int voices = juce::jmin ((int) style.pads.size(), Bank::numPads);
    auto& bank = kit.banks[(size_t) currentBank];
    for (int i = 0; i < voices; ++i)
    {
        const auto& voice = style.pads[(size_t) i];
        Pad p;
        p.name = voice.name;
        Instrument instrument;
        instrument.engine = voice.engine;
        instrument.params = voice.values;
        p.instrument = instrument;
        p.choke = voice.choke;
        p.gain = voice.gain;
        p.pan = voice.pan;
        p.bus = 0;
        p.mode = 0;
        bank.pads[(size_t) i] = p;
    }
    const double rate = padEngine.deviceRate.load();
    for (int i = 0; i < voices; ++i)
        padEngine.setSample (currentBank * 16 + i, makePadSample (bank.pads[(size_t) i], rate), false);
    padEngine.purgeRetired();
    pushPatternToEngine();
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
    sendStudioUsage ("pads_kit", { { "kit", style.key } });
}

void SamplerStudio::editArp (int pad, const std::function<void (arp::Settings&)>& edit)
{
    if (padOf (pad) == nullptr)
        return;
    pushUndo ("arp:" + juce::String (pad));
    auto& settings = padOf (pad)->arp;
    const bool wasOn = settings.on;
    if (edit)
        edit (settings);
    settings.gate = juce::jlimit (1, 100, settings.gate);
    settings.octaves = juce::jlimit (1, 3, settings.octaves);
    settings.root = juce::jlimit (0, 11, settings.root);
    if (settings.on && !wasOn)
        sendStudioUsage ("pads_arp", { { "pattern", arp::modeKey (settings.pattern) } });
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}
