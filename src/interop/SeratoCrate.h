#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

// Serato's crate files: a sequence of records, each a 4-character tag, a
// 32-bit big-endian payload length and the payload. A top-level "otrk"
// record is one track; its payload is again such a sequence, in which "ptrk"
// holds the track's path as UTF-16 big-endian text.
namespace tunelark::Interop
{
// Calls back once per record, in order, with its tag and payload. The walk
// ends without error at fewer than 8 bytes left or at a record that would
// run past the end; everything before it has been delivered.
void forEachSeratoTag (const unsigned char* data, size_t size,
                       const std::function<void (const std::string& tag, const unsigned char* payload, size_t length)>& callback);

// The track paths of a crate file in file order, exactly as stored
// (duplicates and empty paths kept).
juce::StringArray parseSeratoCrate (const juce::MemoryBlock& crate);
} // namespace tunelark::Interop
