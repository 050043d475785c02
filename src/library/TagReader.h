#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// What an audio file says about itself. Empty texts mean "not found".
struct TrackTags
{
    juce::String title, artist, album, albumArtist, label, isrc, genre, composer, comment;
    int year = 0;              // 0 when unknown
    juce::MemoryBlock artwork; // one embedded JPEG or PNG picture; empty when none
};

// Reads the tags and the cover picture of audio files: ID3v2 (2.2 to 2.4, at
// the start or in a WAV or AIFF chunk), the MP4 cover atom, FLAC picture
// blocks and Vorbis comments (FLAC and Ogg), then the metadata of the file's
// audio reader for whatever is still empty. The files come from anywhere:
// every length in them is checked before it is used, nothing larger than the
// file or 32 MiB is ever allocated, and a damaged file gives what could be
// read of it, never an error. Keeps no state; safe on any thread.
struct TagReader
{
    static TrackTags read (const juce::File& file);

    // The same from the bytes alone (no audio reader is asked): for data that
    // is not in a file of its own. The stream must be able to seek.
    static TrackTags read (juce::InputStream& bytes);
};
} // namespace tunelark
