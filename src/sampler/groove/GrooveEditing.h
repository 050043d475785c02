#pragma once

#include "sampler/documents/Groove.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

class SamplerStudio;

// The numbers behind the clip editor, the master strip and the XY pad.
namespace grooveediting
{
// The clip editor's fields, in the order of its boxes; reverse last.
enum ClipField : int
{
    trimStart,
    trimEnd,
    offset,
    gainDb,
    fadeIn,
    fadeOut,
    semitones,
    cents,
    reverse,
    clipFieldCount
};

struct BoxSpec
{
    const char* label;
    double minimum, maximum, step;
    int decimals;
    const char* tooltip;
};

// The eight value boxes: label, range, step, decimals and tooltip.
const std::array<BoxSpec, 8>& clipBoxes();

// A clip field as a number (reverse as 0 or 1).
double clipField (const tunelark::sampler::Clip& clip, int field);

// Writes one field: PITCH and CENTS truncated towards zero, reverse from a
// non-zero value. Only that field changes, so values the boxes can't show
// (an off-step take offset, a trim beyond a box's range) survive an edit of
// another field.
void setClipField (tunelark::sampler::Clip& clip, int field, double value);

// Every field but the clip's phrase, bar and length back to zero.
void resetClip (tunelark::sampler::Clip& clip);

// The clip the editor edits: the selected lane's clip covering the selected
// bar; null when the lane is out of range or no clip covers the bar.
const tunelark::sampler::Clip* selectedClip (const SamplerStudio& studio);

// One field of the selected clip through the studio's clip edit (its undo
// step, its clamping, the rebuilt arrangement); nothing without a selected clip.
void applyClipField (SamplerStudio& studio, int field, double value);

// The selected clip back to the phrase as it is (its place and length stay).
void resetSelectedClip (SamplerStudio& studio);

// The master strip's value text: "-inf" at 0.0001 or below, else the level in dB with one decimal.
juce::String volumeText (double volume);

// The output meter's 24 segments: which are lit for a linear peak.
bool meterSegmentLit (int segment, float level);
constexpr int meterSegments = 24;

// The XY pad's position for a pointer in a pad of this size: x 0..1 from
// the left, y 0..1 from the bottom.
juce::Point<float> xyPosition (float pointerX, float pointerY, float width, float height);
} // namespace grooveediting
