#pragma once

#include "library/BeatGrid.h"
#include "library/MusicalKey.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace tunelark
{
// A track's analysis. The in-progress value is never stored: it reads back as pending.
enum class AnalysisState : int
{
    pending = 0,
    analysing = 1,
    done = 2,
    failed = 3
};

// A track's stem split. The in-progress value is never stored: it reads back as notSplit.
enum class StemStatus : int
{
    notSplit = 0,
    splitting = 1,
    ready = 2,
    failed = 3
};

// Hot cues, their loop lengths and names always have this many slots, one per pad.
constexpr int hotCueSlots = 8;

// One library track: a plain value, copied whole. Its id names the files
// derived from it and is what mixes, screens and services refer to.
struct Track
{
    juce::String id;
    juce::String title;
    juce::String artist;
    juce::String path;   // full path of the audio file
    double duration = 0; // seconds

    // The working grid (tempo, beat 0 and anchors) and the detected one kept
    // beside it so an edited grid can be reset. Anchors are (beat, seconds).
    std::optional<double> bpm;
    double firstBeat = 0;
    std::optional<double> detectedFirstBeat;
    std::vector<BeatGrid::Anchor> gridAnchors;
    std::vector<BeatGrid::Anchor> detectedAnchors;
    bool importedGrid = false; // set from outside the analysis, which then leaves it alone
    bool importedKey = false;  // likewise the key; only analysing the track again by choice replaces it

    std::optional<double> vocalPresence;                        // share 0..1 of the track with vocals
    std::array<std::optional<double>, hotCueSlots> hotCueLoops; // loop length in beats per hot cue
    std::optional<double> cuePoint;                             // seconds
    juce::String key;                                           // Camelot code "1A".."12B", empty when unknown
    int rating = 0;                                             // stars 0..5
    double energy = 0.5;                                        // 0..1
    AnalysisState analysis = AnalysisState::pending;
    juce::String analysisProblem; // why the analysis failed, a sentence for the user; empty when unknown or not failed
    // The audio file as its stored analysis found it: its size in bytes and its
    // modification time in milliseconds since 1970. Unset for tracks analysed
    // before these were kept; a file that no longer matches isn't the one analysed.
    std::optional<juce::int64> fileSize, fileModified;
    bool fileMissing = false; // its file was found gone at the last look; never stored
    StemStatus stemStatus = StemStatus::notSplit;
    double stemProgress = 0; // of the running split, 0..1; never stored
    int stemCount = 0;       // stem files found (0, 4 or 6); never stored
    juce::Time addedAt;

    juce::String album, albumArtist, label, isrc, genre, composer, comment;
    int year = 0;                             // 0 when none
    juce::String license, sourceURL, storeId; // tracks from online catalogues and the store

    std::array<std::optional<double>, hotCueSlots> hotCues; // seconds, pads 0..7
    std::array<juce::String, hotCueSlots> hotCueNames;

    // The working grid, present only when the tempo is known.
    std::optional<BeatGrid> beatGrid() const;

    // The key the Camelot code names; nothing when the key is empty or no code.
    std::optional<MusicalKey> camelotKey() const;

    // The track tables' second line: artist and album, whichever are there, joined by " · ".
    juce::String artistAndAlbum() const;
};

// A file's size and modification time, as a track's analysis keeps them.
struct FileStamp
{
    juce::int64 size = 0;
    juce::int64 modified = 0; // milliseconds since 1970
    bool operator== (const FileStamp& other) const { return size == other.size && modified == other.modified; }
    bool operator!= (const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file as it is now; nothing when it isn't there as a file.
std::optional<FileStamp> fileStampOf (const juce::File& file);

// How the file at a track's path stands against the one its analysis was made from.
enum class AnalysedFile
{
    unknown, // no stamp stored (analysed before stamps were kept, or never)
    same,
    changed, // there, but another size or modification time
    missing
};
AnalysedFile checkAnalysedFile (const Track& track);

// The track tables' duration text: whole minutes, a colon, two-digit seconds ("61" gives "1:01").
juce::String formatDuration (double seconds);
// Track::artistAndAlbum of these two parts.
juce::String artistAndAlbum (const juce::String& artist, const juce::String& album);

// A fresh record id: a random UUID in upper case with dashes.
juce::String newRecordId();
} // namespace tunelark
