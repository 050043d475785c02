#pragma once

#include "library/Mix.h"
#include "library/Track.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace tunelark
{
// The JSON objects of library.json. Keys equal the records' field names; an
// unset optional value is left out, except in the 8-slot hot-cue arrays,
// where it is a null.
juce::var trackToVar (const Track& track);
juce::var mixToVar (const Mix& mix);
Track trackFromVar (const juce::var& object);
Mix mixFromVar (const juce::var& object);

// A transition's per-stem curves: {"<stem>": {"points": [{"x": .., "gain": ..}]}}.
juce::var curveMapToVar (const StemCurves& curves);
// A curve with fewer than two points reads as the flat curve (0, 1), (1, 1).
StemCurves curveMapFromVar (const juce::var& object);

// The whole file's top-level object.
juce::var libraryToVar (const std::vector<Track>& tracks, const std::vector<Mix>& mixes);

// The whole file's text: byte for byte the framework's multi-line JSON of
// libraryToVar ("\r\n" line ends), written straight from the records,
// except that numbers keep to at most 15 decimal places.
std::string libraryToText (const std::vector<Track>& tracks, const std::vector<Mix>& mixes);
// The same text handed to write() in pieces, in order.
void writeLibraryText (const std::vector<Track>& tracks, const std::vector<Mix>& mixes,
                       const std::function<void (const char*, size_t)>& write);

// The framework writes a character beyond the first 65536 (an emoji, say) as a
// pair of \u escapes but reads the pair back as two lone halves, which would
// spoil such texts on every save: this joins them again. A half without its
// partner is kept, or made U+FFFD where the text must be valid UTF-8.
juce::String joinSurrogateHalves (const juce::String& text, bool replaceLoneHalves);

// Times as ISO 8601 text in local time with milliseconds and the UTC offset
// ("2024-03-31T03:30:00.000+02:00"); text that doesn't parse reads as time 0.
juce::String timeToText (juce::Time time);
// The same characters written into `out`, which has room for
// timeTextCapacity of them; gives how many there are.
constexpr size_t timeTextCapacity = 48;
size_t writeTimeText (juce::Time time, char* out);
juce::Time timeFromText (const juce::String& text);

// The version this program writes; a file of a newer one isn't understood.
constexpr int libraryFileVersion = 1;
bool isNewerVersion (const juce::var& version);

// What a library file's text holds.
struct LibraryText
{
    std::vector<Track> tracks;
    std::vector<Mix> mixes;

    // The text isn't a library file's JSON object (a syntax error, a cut-off
    // file, another kind of value) or not one this program understands ("tracks"
    // or "mixes" not a list, a newer version). The records are those that could still be read.
    bool damaged = false;
    // Of those, a file written by a newer version of the program: it is whole,
    // only not understood here.
    bool newerVersion = false;
};

// Reads the UTF-8 text of a library file. Empty or blank text is an empty
// library. Elements of "tracks", "mixes" and "entries" that aren't objects
// are passed over, and so is anything nested deeper than maxJsonDepth.
LibraryText readLibraryText (const std::string& utf8);
// The same for text in memory with a readable byte after its last: read
// where it is when that byte is a 0 (as it is after a std::string's text),
// copied first otherwise.
LibraryText readLibraryText (const char* utf8, size_t size);

// The same reading through the framework's own JSON parser alone, which
// readLibraryText falls back on for text its direct reader won't take (damaged
// files, single-quoted strings, and the like). Both give the same records.
LibraryText readLibraryTextByFramework (const std::string& utf8);

// Deeper nesting than the file ever has is refused rather than followed, so
// a hostile file can't exhaust the stack.
constexpr int maxJsonDepth = 256;

// The longest mix name kept from the file; a longer one only costs memory
// and drawing time.
constexpr int maxMixNameLength = 200;
} // namespace tunelark
