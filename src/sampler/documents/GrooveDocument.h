#pragma once

#include "sampler/documents/Groove.h"

#include <juce_core/juce_core.h>

namespace tunelark::sampler
{
// The longest offset a clip may have before its phrase is known, in beats.
constexpr double clipOffsetLimit = 4.0 * 1048576 - 0.25;

// Clamps a clip's trims, offset, gain, fades and pitch against its length
// (4 beats a bar) and the offset limit.
void clampClipEdits (Clip& clip, double offsetLimit);

// groove.json's object tree, and the groove read back from one. The reader
// never fails: a value that isn't an object gives the default groove.
juce::var writeGroove (const Groove& groove);
Groove readGroove (const juce::var& document);
} // namespace tunelark::sampler
