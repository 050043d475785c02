#pragma once

#include "library/BeatGrid.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tunelark
{
struct Track;
}

// The library exchange with rekordbox: its XML collection (root element
// DJ_PLAYLISTS) read into plain records and written from them. The same
// records carry the playlists of the other formats the import reads.
namespace tunelark::Interop
{
// One cue or loop of a track.
struct RekordboxMark
{
    int num = -1;     // hot-cue pad 0..7, or -1 for a memory cue
    double start = 0; // seconds
    double end = 0;   // loop end in seconds; only meaningful when isLoop is set
    bool isLoop = false;
    juce::String name;
};

// One track of a collection.
struct RekordboxTrack
{
    RekordboxTrack() = default;

    // The entry of a library track: its file, texts, tempo, working grid (when
    // it has a tempo) and key; then its set hot cues in pad order, each a loop
    // when its pad has a loop length (the end found along the grid, or at 0.5 s
    // a beat without tempo), and last its cue point as a memory cue.
    explicit RekordboxTrack (const Track& track);

    juce::String path; // local file path, never empty
    juce::String title, artist, album, genre, comments;
    double duration = 0; // seconds, 0 when the file gives none
    std::optional<double> bpm;
    std::optional<BeatGrid> grid;
    juce::String key; // Camelot code "1A".."12B", or empty
    std::vector<RekordboxMark> marks;
};

// A named list of files: the folder levels and the list's own name joined
// by " / ", and the local paths in list order, duplicates kept.
struct RekordboxPlaylist
{
    juce::String name;
    juce::StringArray paths;
};

struct RekordboxCollection
{
    std::vector<RekordboxTrack> tracks;
    std::vector<RekordboxPlaylist> playlists;
    juce::String error; // empty on success; the collection is empty otherwise
};

// Reads a whole rekordbox XML file. A file that can't be read or parsed, or
// whose root is not DJ_PLAYLISTS, gives an empty collection with the error
// "Not a rekordbox XML file". Numbers that make no sense (not finite, tempos
// outside 1..1000 BPM, times beyond 10^7 s) count as missing. The document's
// own DTD is ignored, so nothing in it can pull in other files or expand
// without bound. Throws nothing; any thread.
RekordboxCollection readRekordboxXml (const juce::File& file);

// The same for the document's text.
RekordboxCollection readRekordboxXmlText (const juce::String& text);

// The whole rekordbox XML document of these tracks and playlists, lines
// ending in "\r\n": one collection entry per track in order (tracks with the
// same path share their TrackID), and each playlist placed in a folder tree
// by the "/"-separated levels of its name, its members found by path (a path
// no track has is added as a bare entry). Writes no file; never fails.
juce::String writeRekordboxXml (const std::vector<RekordboxTrack>& tracks, const std::vector<RekordboxPlaylist>& playlists);

// The element depth of a plain, well-formed XML document: the root, its
// children and so on, each start tag with a name and only quoted attributes,
// entity references in their complete forms, comments and CDATA, processing
// instructions only before the root, and no DTD. -1 for any other
// text. What the depth check of readRekordboxXmlText rests on; deeper
// documents than maxXmlDepth are not read.
int plainXmlDepth (const juce::String& text);
constexpr int maxXmlDepth = 256;

// A rekordbox Tonality (Camelot, Open Key or a key name such as "F#m" or
// "A min") as a Camelot code; empty when it can't be read.
juce::String camelotFromTonality (const juce::String& tonality);
} // namespace tunelark::Interop
