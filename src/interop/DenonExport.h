#pragma once

#include "interop/DenonFiles.h"
#include "library/StemKind.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class AppState;

// Tracks for older Denon DJ media players on a drive or in a folder: one
// folder of MP3s (copied with new tags) and 16-bit WAVs, at most 999 files to
// a folder, numbered in export order if asked, and the stems of split tracks
// as WAVs in a second folder. Message thread, except the export's own thread.
namespace DenonExport
{
struct Options
{
    juce::File dest;                // the drive or folder that gets the export folder
    juce::String folder{ "Tunelark" }; // the export folder's name as entered
    bool stems = false;             // also the stems of split tracks
    bool numbered = true;           // a running number before each file name
};

// Opens the export dialog for these tracks and returns at once; with none in
// the library the error box says so instead. The choices are kept in the
// settings (denon.*) and go to exportTo.
void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent);

// Checks the tracks' files, the count and the room on the drive, then starts
// the export with a progress window centred on the parent and returns at
// once. Failures go to the error box; a finished export offers to show its files.
void exportTo (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent);

// One file the export writes, from a track or one of its stems.
struct PlannedFile
{
    juce::File source, destination;
    juce::String title, artist; // for the WAV's tags: the artist as stored
    bool mp3 = false;           // copied with new tags, else converted
    bool stem = false;
    size_t track = 0; // index of its track
};

using StemsOf = std::function<std::vector<tunelark::StemKind> (const juce::String& trackId)>;

// Every file of the export, in the order written: each track, then its stems
// when asked. Names come from the tags through playerFileName and stay one
// component of their folder; with the numbering off a name an earlier track
// took (ignoring case) gets " 2", " 3" within the length limit.
std::vector<PlannedFile> planFiles (const std::vector<tunelark::Track>& tracks, const Options& options, const StemsOf& stemsOf);

// The bytes the export needs, estimated without decoding.
juce::int64 estimateBytes (const std::vector<tunelark::Track>& tracks, bool stems, const StemsOf& stemsOf);

// What stops an export before it starts (no track files, too many tracks,
// too little of the known free space), or empty.
juce::String exportProblem (const std::vector<tunelark::Track>& tracks, const Options& options, juce::int64 freeBytes,
                            const StemsOf& stemsOf);

// The dialog's note on a drive whose file system has this name (empty when
// it can't be told): green for FAT, amber for anything else.
struct DriveNote
{
    juce::String text;
    juce::Colour colour;
};
DriveNote driveNote (const juce::String& fileSystem);
} // namespace DenonExport
