#pragma once

#include "interop/RekordboxXml.h"

#include <juce_core/juce_core.h>

namespace tunelark::Interop
{
// An M3U or M3U8 playlist read from its bytes: named after its file (without
// the extension), with one path per line that is neither empty nor a "#"
// comment, in order. A UTF-8 byte-order mark is dropped; text that is not
// valid UTF-8 is read as Latin-1. "file:" lines are file URLs, absolute
// paths are kept as they are, and any other line is a path relative to the
// playlist's folder (with "\" read as a separator). The paths are not
// checked here: whoever imports them does.
RekordboxPlaylist readM3uPlaylist (const juce::MemoryBlock& bytes, const juce::File& playlistFile);
} // namespace tunelark::Interop
