#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The ID3v2.3 pieces the Denon export writes and reads. No state; any thread.
namespace tunelark::Interop
{
// One ID3v2.3 text frame: the id, the body size (plain big-endian), two zero
// flag bytes, the encoding byte and the text without terminator. An empty
// text writes nothing.
void id3TextFrame (juce::OutputStream& tag, const char* frameId, const juce::String& text);

// The text in ISO-8859-1 when every character is below U+0100, else as FF FE
// and UTF-16 little-endian; with terminate, one zero byte after ISO-8859-1
// text (an empty text counts as that) or two after UTF-16.
void writeId3Text (juce::OutputStream& out, const juce::String& text, bool terminate);

// Whether writeId3Text writes this text as ISO-8859-1 (encoding byte 0).
bool isLatin1 (const juce::String& text);

// The 28-bit synch-safe integer of four bytes, most significant first; the
// top bit of each byte is ignored.
uint32_t readSynchsafe (const uint8_t* bytes);
} // namespace tunelark::Interop
