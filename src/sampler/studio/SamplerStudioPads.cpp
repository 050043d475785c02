#include "sampler/studio/SamplerStudio.h"

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "sampler/studio/StudioUsage.h"
#include "ui/ErrorBox.h"
#include <juce_gui_basics/juce_gui_basics.h>

using namespace tunelark::sampler;

std::function<void (const juce::String&, const juce::String&)> SamplerStudio::showNotice =
    [] (const juce::String& title, const juce::String& text)
{
    // It only informs: the pattern and the decks stay in reach while it shows.
    tunelark::showNoticeBox (
        juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon).withTitle (title).withMessage (text).withButton ("OK"));
};

namespace
{
juce::String stemLabel (int kind)
{
    static const char* const labels[] = { "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    return kind >= 0 && kind < 6 ? labels[kind] : "Other";
}

juce::String shapeName (int shape)
{
    static const char* const names[] = { "Sine", "Triangle", "Square", "Random", "Steps" };
    return shape >= 0 && shape < 5 ? juce::String (names[shape]) : juce::String();
}

juce::String targetKey (ModTargetKind kind)
{
    static const char* const keys[] = { "none",   "padPitch", "padCutoff", "padResonance", "padPan",       "padLevel",  "busLow",
                                        "busMid", "busHigh",  "busLevel",  "busPan",       "effectAmount", "instParam", "rackLevel" };
    return keys[juce::jlimit (0, 13, (int) kind)];
}

// The file a library path names; a path that isn't absolute names none.
juce::File fileAt (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

juce::File SamplerStudio::trackSourceFile (const tunelark::Track* track, std::optional<tunelark::StemKind> stem)
{
    juce::File source;
    if (track != nullptr)
        source = stem.has_value() ? tunelark::stemFileFor (track->id, *stem) : fileAt (track->path);
    if (track == nullptr || source == juce::File() || !source.existsAsFile())
    {
        tell (stem.has_value() ? "Split this track's stems first." : "This track's file is missing.");
        return {};
    }
    return source;
}

Pad* SamplerStudio::padOf (int pad)
{
    if (pad < 0 || pad >= Bank::numPads || currentBank < 0 || currentBank >= (int) kit.banks.size())
        return nullptr;
    return &kit.banks[(size_t) currentBank].pads[(size_t) pad];
}

// A new sample on a pad: the pad starts over from the default pad on its own
// bus, and becomes the selected one.
void SamplerStudio::putSampleOnPad (int pad, const juce::String& name, const juce::String& fileName, double sourceBpm,
                                    const juce::String& sourceKey)
{
    editPad (pad,
             [&] (Pad& p)
             {
                 const int bus = p.bus;
                 p = Pad{};
                 p.bus = bus;
                 p.name = name;
                 p.sample = fileName;
                 p.sourceBpm = sourceBpm > 0 ? sourceBpm : 0.0;
                 p.sourceKey = sourceKey;
                 p.sampled = true;
             });
    selectedPad = juce::jlimit (0, 15, pad);
    padEngine.soloHold = (std::uint16_t) (soloHold ? 1u << selectedPad : 0u);
    sendChangeMessage();
}

void SamplerStudio::tellSampleNotSaved()
{
    const int error = lastWavWriteError();
    tell ("Couldn't save the sample: " + (error != 0 ? writeFailureReason (error) : juce::String ("it couldn't be written")) + ".");
}

void SamplerStudio::loadTrack (int pad, const juce::String& trackId, std::optional<tunelark::StemKind> stem, double startSeconds,
                               double endSeconds)
{
    if (padOf (pad) == nullptr)
        return;

    const auto* track = state.library.findTrack (trackId);
    const auto source = trackSourceFile (track, stem);
    if (source == juce::File())
        return;

    const auto audio = decodeAudio (source, startSeconds, endSeconds, 60.0);
    if (audio.buffer.getNumSamples() < 1)
    {
        tell ("Couldn't read " + source.getFileName());
        return;
    }

    auto name = track->title;
    if (stem.has_value())
        name << " " << stemLabel ((int) *stem);
    const auto fileName = saveSample (audio, name);
    if (fileName.isEmpty())
    {
        tellSampleNotSaved();
        return;
    }

    const double bpm = track->bpm.value_or (0.0);
    const auto key = track->key;
    putSampleOnPad (pad, name, fileName, bpm, key);
    sendStudioUsage ("pads_sample", { { "source", stem.has_value() ? "stem" : "track" } });
}

void SamplerStudio::loadFile (int pad, const juce::File& file)
{
    if (padOf (pad) == nullptr)
        return;

    const auto audio = decodeAudio (file, 0.0, 1.0e9, 60.0);
    if (audio.buffer.getNumSamples() < 1)
    {
        tell ("Couldn't read " + file.getFileName());
        return;
    }

    const auto name = file.getFileNameWithoutExtension();
    const auto fileName = saveSample (audio, name);
    if (fileName.isEmpty())
    {
        tellSampleNotSaved();
        return;
    }

    putSampleOnPad (pad, name, fileName, 0.0, {});
    sendStudioUsage ("pads_sample", { { "source", "file" } });
}

void SamplerStudio::editPad (int pad, const std::function<void (Pad&)>& change)
{
    auto* p = padOf (pad);
    if (p == nullptr)
        return;
    pushUndo ("pad:" + juce::String (currentBank) + ":" + juce::String (pad));
    p = padOf (pad); // the undo point copies the banks, never moves them; read again all the same
    if (change)
        change (*p);
    padEngine.setSample (currentBank * 16 + pad, makePadSample (*p, padEngine.deviceRate.load()));
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::clearPad (int pad)
{
    if (padOf (pad) == nullptr)
        return;
    pushUndo ({});
    auto& bank = kit.banks[(size_t) currentBank];
    bank.pads[(size_t) pad] = Pad{};
    for (int s = 0; s < Bank::maxSteps; ++s)
    {
        bank.steps[(size_t) pad][(size_t) s] = 0;
        bank.locks[(size_t) pad][(size_t) s] = StepLock{};
        bank.knobLocks[(size_t) pad][(size_t) s].fill (Bank::knobUnlocked);
    }
    pushPatternToEngine();
    pushMixToEngine();
    padEngine.setSample (currentBank * 16 + pad, makePadSample (bank.pads[(size_t) pad], padEngine.deviceRate.load()));
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::editShape (int pad, const std::function<void (Pad&)>& change)
{
    if (padOf (pad) == nullptr)
        return;
    pushUndo ("shape:" + juce::String (pad));
    auto& p = *padOf (pad);
    const auto before = p.shape;
    if (change)
        change (p);
    const auto& after = p.shape;
    if (after.filter != before.filter || after.cutoff != before.cutoff || after.resonance != before.resonance ||
        after.envAmount != before.envAmount)
        logFeature ("pad_filter");
    else if (after.attack != before.attack || after.decay != before.decay || after.sustain != before.sustain ||
             after.release != before.release || after.velLevel != before.velLevel || after.velFilter != before.velFilter ||
             after.velDecay != before.velDecay)
        logFeature ("pad_shape");
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::editModulator (int index, const std::function<void (Modulator&)>& change)
{
    if (index < 0 || index >= (int) kit.mods.size())
        return;
    auto& mod = kit.mods[(size_t) index];
    const int shapeBefore = mod.shape;
    const int crossBefore = mod.crossFrom;
    if (change)
        change (mod);
    if (mod.crossFrom == index)
        mod.crossFrom = -1;
    else if (mod.crossFrom >= 0 && crossBefore < 0)
        logFeature ("mod_cross");
    if (mod.shape == 4 && shapeBefore != 4)
        logFeature ("mod_steps");
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

bool SamplerStudio::learn (ModTarget target)
{
    const int index = learningMod;
    if (index < 0 || index >= (int) kit.mods.size())
    {
        learningMod = -1;
        return false;
    }
    learningMod = -1;
    editModulator (index,
                   [target] (Modulator& mod)
                   {
                       mod.target = target;
                       if (mod.depth <= 0)
                           mod.depth = 0.5;
                   });
    sendStudioUsage ("pads_mod", { { "shape", shapeName (kit.mods[(size_t) index].shape) }, { "target", targetKey (target.kind) } });
    return true;
}

//==============================================================================
// Normalising

void SamplerStudio::normalise (int pad)
{
    const auto* p = padOf (pad);
    if (p == nullptr)
        return;
    const Pad copy = *p;

    const auto* audio = loadSample (copy.sample);
    if (audio == nullptr)
    {
        tell ("Load a sound on this pad first.");
        return;
    }

    Audio section;
    section.buffer = sliceAudio (audio->buffer, copy.start, copy.end, copy.reverse);
    section.sampleRate = audio->sampleRate;
    const float peak = section.buffer.getMagnitude (0, section.buffer.getNumSamples());
    if (!(peak >= 0.000001f))
    {
        tell ("This pad's sound is silent.");
        return;
    }
    section.buffer.applyGain (0.891f / peak);

    const auto fileName = saveSample (section, copy.name + " normalised");
    if (fileName.isEmpty())
    {
        tell ("Couldn't save the normalised sound.");
        return;
    }

    editPad (pad,
             [&fileName] (Pad& edited)
             {
                 edited.sample = fileName;
                 edited.start = 0;
                 edited.end = 1;
                 edited.reverse = false;
             });
    sendStudioUsage ("pads_normalise");
    if (showNotice)
        showNotice ("Normalised", "Pad " + juce::String (pad + 1) + " now peaks at -1 dB.");
}
