#pragma once

#include "interop/ExportFiles.h"
#include "library/Track.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The two kinds of file the Denon export writes: MP3s copied with a new tag,
// and everything else as 16-bit 44.1 kHz stereo WAV. Both run on the export's
// thread and write through a temporary file, so a failure leaves whatever
// file of that name was there before.
namespace DenonExport
{
// The values the new ID3v2.3 and ID3v1 tags carry.
struct Mp3Tags
{
    juce::String title, artist, album, genre;
    juce::String comment; // never empty
    std::optional<double> bpm;
    juce::String key; // a key name such as "Am", or empty
};

// A track's values: no artist for "Unknown artist", the key's name from its
// Camelot code, and a comment naming the code.
Mp3Tags tagsFor (const tunelark::Track& track);

// The source's audio bytes unchanged behind a new ID3v2.3 tag (the new text
// frames, the old frames worth keeping, 1024 bytes of padding) and before a
// new ID3v1 tag. False when the source can't be read or holds no audio past
// its tag, or the copy couldn't be written whole.
bool copyMp3WithTags (const juce::File& source, const juce::File& destination, const Mp3Tags& tags);

// Where the audio of an MP3 lies: after its ID3v2 tag (its declared size,
// with the footer when flagged) and before an ID3v1 tag.
struct Mp3Audio
{
    juce::int64 start = 0, end = 0;
};
Mp3Audio mp3AudioRange (const uint8_t* header, size_t headerSize, juce::int64 fileSize, bool endsWithId3v1);

// The frames of an old ID3v2 tag (its bytes from the start) that a copy
// keeps, written in ID3v2.3 form: every frame of a v2.3 tag but those the new
// tag rewrites, only PRIV and GEOB frames without format flags of a v2.4 one,
// none of any other version or of an unsynchronised tag. A damaged tag loses
// its frames from the damage on.
juce::MemoryBlock keptFrames (const uint8_t* tag, size_t size);

// The whole new ID3v2.3 tag: header, new frames, the kept frames, padding.
juce::MemoryBlock newId3v2Tag (const Mp3Tags& tags, const juce::MemoryBlock& kept);

// The 128-byte ID3v1 tag: title, artist and album in ASCII, no genre.
juce::MemoryBlock newId3v1Tag (const Mp3Tags& tags);

// How toWav16 converts what this reader reads: straight for a source within
// a hertz of 44100, else resampled to its length at 44100 rounded up.
tunelark::Interop::WavConversion wav16For (const juce::AudioFormatReader& reader, const juce::String& title, const juce::String& artist);

// The source as 16-bit 44.1 kHz stereo WAV with the title and the artist
// (folded to ASCII) and "Tunelark" in its INFO tags. False when the source
// can't be read or the file couldn't be written whole.
bool toWav16 (const juce::File& source, const juce::File& destination, const juce::String& title, const juce::String& artist);
} // namespace DenonExport
