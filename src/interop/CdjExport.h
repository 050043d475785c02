#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// Stems for CDJ and XDJ players: every chosen track that is split gets a
// folder of stem files (and the full track when asked) inside "Tunelark Stems"
// on a drive or in a folder, and "Tunelark stems.xml" there describes every
// file with the track's beat grid, hot cues and loops, with a playlist per
// track. Message thread, except the export's own thread.
namespace CdjExport
{
struct Options
{
    juce::File dest;  // the drive or folder; the export goes into its "Tunelark Stems"
    int format = 0;   // 0 WAV 24-bit, 1 WAV 16-bit, 2 AIFF 24-bit
    bool full = true; // also the full track
    bool xml = true;  // also the rekordbox XML
};

// Opens the export dialog for these tracks and returns at once. Tracks not
// split yet are sent to splitting; with none split, or none in the library,
// the error box says so instead. The dialog's choices are kept in the
// settings (cdj.*) and go to exportTo.
void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent);

// Starts the export of those of these tracks that have stems, with a progress
// window centred on the parent, and returns at once. Failures go to the error
// box; a finished export offers to show its files.
void exportTo (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent);

// The folder of a track: "artist - title" (the title alone without a real
// artist) as one plain file-name component of at most 120 characters,
// "Untitled" when nothing is left. It is cut short enough that every file
// named after it, and the temporary copy each is written through, fits a
// file system's 255: UTF-8 bytes, or UTF-16 units on FAT and exFAT (utf16).
juce::String folderName (const juce::String& artist, const juce::String& title, bool utf16 = false);

// The most a track's folder name may take, in the units its drive counts:
// room is left for " [Vocals].wav" and for the temporary copy's name.
constexpr int folderNameRoom = 255 - 16 - 13;
} // namespace CdjExport
