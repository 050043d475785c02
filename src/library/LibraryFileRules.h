#pragma once

// Within the library file's reading: what a track's values become, shared by
// the reading of the framework's JSON values and the direct reader, so that
// both follow one set of rules.

#include "library/LibraryFile.h"

#include <string_view>

namespace tunelark
{
// A track object's keys, in the order the writer gives them.
enum TrackKey : int
{
    trackId,
    trackTitle,
    trackArtist,
    trackPath,
    trackDuration,
    trackBpm,
    trackFirstBeat,
    trackDetectedFirstBeat,
    trackCuePoint,
    trackGridAnchors,
    trackDetectedAnchors,
    trackVocalPresence,
    trackRating,
    trackImportedGrid,
    trackImportedKey,
    trackHotCueLoops,
    trackKey,
    trackEnergy,
    trackAnalysis,
    trackStemStatus,
    trackAddedAt,
    trackAlbum,
    trackAlbumArtist,
    trackLabel,
    trackIsrc,
    trackGenre,
    trackComposer,
    trackComment,
    trackLicense,
    trackSourceURL,
    trackStoreId,
    trackYear,
    trackHotCues,
    trackHotCueNames,
    trackAnalysisProblem,
    trackFileSize,
    trackFileModified,
    trackKeyCount
};

// The key of this name, or -1 for a name the track doesn't have; and the other way.
int trackKeyIndex (std::string_view name);
std::string_view trackKeyName (int key);

// Sets the field of this key from the key's value, whole, as though the track
// had no other value for it: a track read from an object is a default Track
// with each of its values applied, so a name given twice counts with its last.
void applyTrackValue (Track& track, int key, const juce::var& value);

// A stored text, its surrogate halves joined (see joinSurrogateHalves).
juce::String textOfValue (const juce::var& value);

// Reads the UTF-8 text of a library file (without a byte-order mark) straight
// into records, the same records the framework's parser and the rules above
// would give. False, with `records` left in any state, for text it doesn't
// take: anything but strict JSON with an object at the top, valid UTF-8,
// nesting within maxJsonDepth, names that aren't empty and no "\u0000";
// the framework's reading decides those. A list of tracks longer than two
// pieces of `pieceBytes` is read in pieces on up to four threads.
bool readDirectly (const char* text, size_t size, LibraryText& records, size_t pieceBytes = 4 << 20);
} // namespace tunelark
