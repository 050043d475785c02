#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// Stores a cover picture as a track's artwork file ("Artwork/<id>.jpg" or
// ".png" in the data folder, by the picture's own signature). With overwrite
// false an existing artwork file is kept. The new file is written whole
// before the one of the other kind goes. False when the bytes are neither
// PNG nor JPEG (or 8 bytes or fewer), the id can't name a file, or the
// write failed.
bool saveArtwork (const juce::String& trackId, const juce::MemoryBlock& picture, bool overwrite);
} // namespace tunelark
