/*
 * Holds the knob lists, default values and presets of the instrument engines, and derives the kit
 * file's words from the display names. The knob list of an engine fixes what each slot of its
 * eight-value array means, and the defaults, the presets and the voice's render code rely on that
 * order. Presets are built by taking engineDefaults and writing a row's numbers over it. The
 * tables that are indexed by engine number must stay in the order of the enum.
 */
#include "InstrumentEngines.h"

#include <initializer_list>

namespace tunelark::sampler
{
// engineKey lower-cases these names, so changing one here also changes the word the kit file uses
// for that engine.
const std::array<const char*, engineCount> engineNames {
    "Bass", "Poly", "FM", "Wave", "Mallet", "Perc", "Kick", "Snare", "Clap", "Hats", "Rim", "Tom", "Bell"
};

const std::vector<EngineParam>& engineParams (InstrumentEngine engine)
{
    // One list for each engine, in enum order. A knob's place in its list is its index in a
    // voice's values: Cutoff is slot 1 for the Bass but slot 2 for the Poly. Moving a knob
    // therefore means changing the renderer, the preset rows and the drum kit numbers too.
    static const std::array<std::vector<EngineParam>, engineCount> lists {
        std::vector<EngineParam> { { "Wave", 0.0f }, { "Cutoff", 0.35f }, { "Reso", 0.4f }, { "Env", 0.5f }, { "Decay", 0.35f }, { "Drive", 0.3f }, { "Glide", 0.1f } },
        std::vector<EngineParam> { { "Wave", 0.0f }, { "Detune", 0.25f }, { "Cutoff", 0.55f }, { "Reso", 0.2f }, { "Attack", 0.05f }, { "Release", 0.35f } },
        std::vector<EngineParam> { { "Ratio", 0.2f }, { "Index", 0.4f }, { "Index decay", 0.4f }, { "Feedback", 0.1f }, { "Attack", 0.02f }, { "Release", 0.3f } },
        std::vector<EngineParam> { { "Position", 0.3f }, { "Pos env", 0.3f }, { "Cutoff", 0.7f }, { "Attack", 0.02f }, { "Release", 0.3f } },
        std::vector<EngineParam> { { "Material", 0.3f }, { "Brightness", 0.5f }, { "Decay", 0.5f }, { "Hardness", 0.5f } },
        std::vector<EngineParam> { { "Tone", 0.5f }, { "Noise", 0.3f }, { "Decay", 0.3f }, { "Pitch drop", 0.4f } },
        std::vector<EngineParam> { { "Pitch", 0.4f }, { "Punch", 0.6f }, { "Decay", 0.5f }, { "Click", 0.3f }, { "Drive", 0.3f } },
        std::vector<EngineParam> { { "Tone", 0.5f }, { "Snappy", 0.6f }, { "Decay", 0.4f }, { "Colour", 0.5f } },
        std::vector<EngineParam> { { "Spread", 0.5f }, { "Decay", 0.4f }, { "Colour", 0.5f } },
        std::vector<EngineParam> { { "Decay", 0.2f }, { "Tone", 0.6f }, { "Open", 0.0f } },
        std::vector<EngineParam> { { "Tone", 0.5f }, { "Decay", 0.3f } },
        std::vector<EngineParam> { { "Pitch", 0.4f }, { "Decay", 0.5f }, { "Sweep", 0.4f } },
        std::vector<EngineParam> { { "Pitch", 0.5f }, { "Decay", 0.6f }, { "Brightness", 0.5f } },
    };
    // The index isn't checked, which is why engineDefaults tests the range before it calls here.
    return lists[(size_t) engine];
}

std::array<float, 8> engineDefaults (InstrumentEngine engine)
{
    std::array<float, 8> values {};
    if (engine < 0 || engine >= engineCount)
        return values;
    const auto& params = engineParams (engine);
    // Bounded by both the knob list and the eight slots. The Rim has two knobs, so it gives 0.5,
    // 0.3 and six zeros.
    for (size_t k = 0; k < params.size() && k < values.size(); ++k)
        values[k] = params[k].defaultValue;
    return values;
}

namespace
{
    struct PresetRow
    {
        InstrumentEngine engine;
        const char* name;
        // An initializer_list only refers to its numbers; the static table in instrumentPresets
        // keeps them alive.
        std::initializer_list<float> values;
    };
} // namespace

std::vector<InstrumentPreset> instrumentPresets (InstrumentEngine engine)
{
    // Values stand in the slot order of engineParams. The rows of an engine are returned in the
    // order they have here.
    static const PresetRow rows[] = {
        { engineBass, "Round", { 0.0f, 0.3f, 0.3f, 0.4f, 0.4f, 0.2f, 0.1f } },
        { engineBass, "Acid", { 0.0f, 0.2f, 0.85f, 0.8f, 0.3f, 0.5f, 0.2f } },
        { engineBass, "Square", { 1.0f, 0.4f, 0.2f, 0.3f, 0.5f, 0.3f, 0.0f } },
        { enginePoly, "Warm pad", { 0.0f, 0.3f, 0.45f, 0.15f, 0.5f, 0.6f } },
        { enginePoly, "Stab", { 0.5f, 0.2f, 0.6f, 0.3f, 0.0f, 0.15f } },
        { enginePoly, "Soft keys", { 1.0f, 0.1f, 0.4f, 0.1f, 0.02f, 0.4f } },
        { engineFm, "E piano", { 0.13f, 0.35f, 0.5f, 0.0f, 0.0f, 0.4f } },
        { engineFm, "Bell", { 0.6f, 0.6f, 0.3f, 0.0f, 0.0f, 0.6f } },
        { engineFm, "Growl", { 0.05f, 0.8f, 0.7f, 0.4f, 0.0f, 0.2f } },
        { engineWave, "Sweep", { 0.1f, 0.7f, 0.7f, 0.1f, 0.4f } },
        { engineWave, "Hollow", { 0.85f, 0.0f, 0.5f, 0.05f, 0.3f } },
        { engineMallet, "Marimba", { 0.1f, 0.4f, 0.4f, 0.6f } },
        { engineMallet, "Vibes", { 0.6f, 0.5f, 0.8f, 0.3f } },
        { engineMallet, "Glass", { 0.9f, 0.8f, 0.6f, 0.4f } },
        { enginePerc, "Conga", { 0.45f, 0.1f, 0.35f, 0.3f } },
        { enginePerc, "Shaker", { 0.8f, 0.95f, 0.15f, 0.0f } },
        { enginePerc, "Zap", { 0.7f, 0.05f, 0.25f, 0.95f } },
        { engineKick, "Punchy", { 0.4f, 0.7f, 0.4f, 0.4f, 0.3f } },
        { engineKick, "Long sub", { 0.2f, 0.5f, 0.9f, 0.1f, 0.2f } },
        { engineKick, "Dusty", { 0.45f, 0.5f, 0.35f, 0.2f, 0.7f } },
        { engineSnare, "Crack", { 0.6f, 0.8f, 0.3f, 0.7f } },
        { engineSnare, "Fat", { 0.35f, 0.5f, 0.6f, 0.4f } },
        { engineClap, "Tight", { 0.3f, 0.3f, 0.6f } },
        { engineClap, "Wide", { 0.8f, 0.6f, 0.4f } },
        { engineHats, "Closed", { 0.15f, 0.65f, 0.0f } },
        { engineHats, "Open", { 0.6f, 0.6f, 1.0f } },
        { engineHats, "Dark", { 0.25f, 0.3f, 0.0f } },
        { engineRim, "Click", { 0.6f, 0.2f } },
        { engineRim, "Wood", { 0.35f, 0.4f } },
        { engineTom, "Low", { 0.2f, 0.6f, 0.4f } },
        { engineTom, "Mid", { 0.45f, 0.5f, 0.4f } },
        { engineTom, "High", { 0.7f, 0.45f, 0.4f } },
        { engineBell, "Bright", { 0.6f, 0.7f, 0.8f } },
        { engineBell, "Soft", { 0.4f, 0.5f, 0.3f } },
    };

    std::vector<InstrumentPreset> presets;
    if (engine < 0 || engine >= engineCount)
        return presets;
    for (const auto& row : rows)
    {
        if (row.engine != engine)
            continue;
        // Starting from the defaults lets a row list fewer values than the engine has knobs; the
        // slots it leaves out keep their defaults. A row may hold at most 8, since the copy below
        // has no bounds check.
        InstrumentPreset preset { row.name, engine, engineDefaults (engine) };
        size_t k = 0;
        for (float v : row.values)
            preset.values[k++] = v;
        presets.push_back (preset);
    }
    // A new vector is built and allocated on each call, so this doesn't belong on the audio
    // thread.
    return presets;
}

juce::String paramKey (const char* label)
{
    // "Index decay" becomes "index_decay". The result follows the label, so renaming a knob
    // changes its key as well.
    return juce::String (label).toLowerCase().replaceCharacter (' ', '_');
}

juce::String engineKey (InstrumentEngine engine)
{
    if (engine < 0 || engine >= engineCount)
        return {};
    // The range is tested first because the name table is indexed directly; "FM" becomes "fm".
    return juce::String (engineNames[(size_t) engine]).toLowerCase();
}
} // namespace tunelark::sampler
