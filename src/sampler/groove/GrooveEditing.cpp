/*
 * Translates between a clip's fields and plain numbers, finds the selected clip, and passes
 * changes to the studio's clip edit. Edits run from a field number and value through
 * applyClipField into setClipField, which the studio applies to the clip it is given by lane and
 * bar. The remaining functions are independent conversions for volume text, meter segments and pad
 * positions, and keep no state.
 */
#include "sampler/groove/GrooveEditing.h"

#include "sampler/studio/SamplerStudio.h"

#include <cmath>

namespace grooveediting
{
const std::array<BoxSpec, 8>& clipBoxes()
{
    // Built on the first call and kept for the program's life, so callers may hold the reference.
    // Each row's position is its ClipField number.
    static const std::array<BoxSpec, 8> boxes{ {
        { "IN", 0, 255, 0.25, 2, "Trim in: beats silenced at the clip's start" },
        { "OUT", 0, 255, 0.25, 2, "Trim out: beats silenced at the clip's end" },
        { "START", 0, 255, 0.25, 2, "Start offset: beats into the phrase where the clip starts playing" },
        { "DB", -24, 12, 0.5, 1, "Clip gain in dB" },
        { "FADE IN", 0, 64, 0.25, 2, "Fade in (beats); edges that cut into the sound get a 2 ms fade on their own" },
        { "FADE OUT", 0, 64, 0.25, 2, "Fade out (beats)" },
        { "PITCH", -24, 24, 1, 0, "Pitch in semitones (the length stays)" },
        { "CENTS", -50, 50, 1, 0, "Fine pitch in cents" },
    } };
    return boxes;
}

double clipField (const tunelark::sampler::Clip& clip, int field)
{
    switch (field)
    {
        case trimStart: return clip.trimStart;
        case trimEnd: return clip.trimEnd;
        case offset: return clip.offset;
        case gainDb: return clip.gainDb;
        case fadeIn: return clip.fadeIn;
        case fadeOut: return clip.fadeOut;
        case semitones: return clip.semitones;
        case cents: return clip.cents;
        case reverse: return clip.reverse ? 1.0 : 0.0;
        default: return 0;
    }
}

void setClipField (tunelark::sampler::Clip& clip, int field, double value)
{
    switch (field)
    {
        case trimStart: clip.trimStart = value; break;
        case trimEnd: clip.trimEnd = value; break;
        case offset: clip.offset = value; break;
        case gainDb: clip.gainDb = value; break;
        case fadeIn: clip.fadeIn = value; break;
        case fadeOut: clip.fadeOut = value; break;
        // Truncation drops the fraction on both sides of zero: 1.7 becomes 1 and -1.7 becomes -1.
        case semitones: clip.semitones = (int) std::trunc (value); break;
        case cents: clip.cents = (int) std::trunc (value); break;
        case reverse: clip.reverse = value != 0; break;
        default: break;
    }
}

void resetClip (tunelark::sampler::Clip& clip)
{
    // Relies on the enum running from 0 without gaps. A field added before clipFieldCount is reset
    // too, once setClipField has a case for it and provided zero is its neutral value.
    for (int f = 0; f < clipFieldCount; ++f)
        setClipField (clip, f, 0);
}

const tunelark::sampler::Clip* selectedClip (const SamplerStudio& studio)
{
    const int lane = studio.selectedClipTrack;
    if (lane < 0 || lane >= (int) studio.groove.tracks.size())
        return nullptr;
    // The end bar is exclusive: a clip at bar 4 with 2 bars covers 4 and 5, not 6. The pointer
    // refers into the lane's list, so don't keep it across an edit.
    for (const auto& clip : studio.groove.tracks[(size_t) lane].clips)
        if (clip.bar <= studio.selectedClipBar && studio.selectedClipBar < clip.bar + clip.bars)
            return &clip;
    return nullptr;
}

void applyClipField (SamplerStudio& studio, int field, double value)
{
    const auto* clip = selectedClip (studio);
    if (clip == nullptr)
        return;
    // Passes the clip's first bar, which may differ from the selected one: with bar 6 selected in
    // a clip starting at 4, this sends 4.
    studio.editClip (studio.selectedClipTrack, clip->bar, [field, value] (tunelark::sampler::Clip& c) { setClipField (c, field, value); });
}

void resetSelectedClip (SamplerStudio& studio)
{
    const auto* clip = selectedClip (studio);
    if (clip == nullptr)
        return;
    studio.editClip (studio.selectedClipTrack, clip->bar, [] (tunelark::sampler::Clip& c) { resetClip (c); });
}

juce::String volumeText (double volume)
{
    if (volume <= 0.0001)
        return "-inf";
    // A volume of 1 reads "0.0 dB" and 0.5 reads "-6.0 dB".
    return juce::String (std::max (20.0 * std::log10 (volume), -100.0), 1) + " dB";
}

bool meterSegmentLit (int segment, float level)
{
    const double m = level > 0.00001f ? std::max (20.0 * std::log10 ((double) level), -100.0) : -100.0;
    // Segments are 2 dB apart, from -48 dB for segment 0 to -2 dB for segment 23. A level of 0.5
    // is about -6.02 dB, which lights segments 0 to 20 but just misses 21 at -6.
    return m >= 2.0 * (segment + 1) - 50.0;
}

juce::Point<float> xyPosition (float pointerX, float pointerY, float width, float height)
{
    const float x = width > 0 ? pointerX / width : 0.0f;
    // Pixels grow downwards, so y is flipped: in a 200 by 100 pad, the pointer at (50, 25) gives
    // (0.25, 0.75). A pad without size gives 0.
    const float y = height > 0 ? 1.0f - pointerY / height : 0.0f;
    return { juce::jlimit (0.0f, 1.0f, x), juce::jlimit (0.0f, 1.0f, y) };
}
} // namespace grooveediting
