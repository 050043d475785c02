#pragma once

#include "library/LegalFileName.h"
#include "library/StemKind.h"
#include "library/StringHash.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tunelark
{
struct Track;

// The folder that holds every file the program keeps: TUNELARK_DATA when set,
// else "Tunelark" in the user's application-data folder. Created when missing.
// Safe on any thread.
juce::File appDataFolder();

// Files named after a track id. The id is used as one file-name component.
juce::File findArtworkFile (const juce::String& trackId);
juce::File waveformFile (const juce::String& trackId);
juce::File stemFolderFor (const juce::String& trackId);
juce::File stemFileFor (const juce::String& trackId, StemKind kind);

// The stems whose files are all there: the four base kinds, or all six when
// guitar and piano exist too; empty when any base stem is missing.
std::vector<StemKind> availableStemKinds (const juce::String& trackId);

// availableStemKinds for many tracks at once: the "Stems" folder is listed
// once and the files of what is there looked at as it is made, so a track
// with nothing of its name there has none without a look at its files. Made
// on one thread (which it may share out while it is made), used on that
// thread.
class StemKindsOnDisk
{
public:
    StemKindsOnDisk();
    std::vector<StemKind> of (const juce::String& trackId) const;

private:
    std::unordered_map<juce::String, std::vector<StemKind>, StringHash, StringEqual> kinds; // by the names listed
    bool listed = false; // false when the folder couldn't be listed: every track is looked at
};

// The track's stem files in the order of availableStemKinds; nothing when no
// complete set is on disk.
std::optional<std::vector<StemFile>> stemFilesFor (const Track& track);

// True when an id can name a file or folder of its own: one plain file-name
// component that can't climb out of the folder it is put in (nor start with
// "~", which JUCE reads as a home folder).
bool isSafeFileNameComponent (const juce::String& name);

// When this run of the program began.
juce::Time programStartTime();

// Deletes what runs that ended midway left of juce::TemporaryFile's copies of
// this file beside it ("<name>_temp<hex><extension>", hidden or not), when
// written before this run began: another instance's save in progress is
// younger. Gives how many went.
int removeStaleTemporaryFiles (const juce::File& target);

// The same copies, deleted when no running program holds them (see
// holdTemporaryFile), however young: for files whose writers all hold theirs,
// so that a copy left by a crash a moment ago goes too.
int removeUnheldTemporaryFiles (const juce::File& target);

// Creates `temporary` empty and holds it for as long as the result lives (an
// open, locked descriptor; -1 when it couldn't be made), through the rename
// that makes it the file itself.
int holdTemporaryFile (const juce::File& temporary);

// The same for the hidden copies of any file of the folder ("." followed by
// "<name>_temp<hex>.<extension>"), as exports leave them when cut off. Each
// folder is looked through once a run.
int removeStaleHiddenTemporaryFiles (const juce::File& folder);

// The process-wide index from a track's audio file (full-path form) to its id.
namespace pathindex
{
    // The full-path form the index keys on.
    juce::String keyFor (const juce::String& path);

    // Replaces the index with these (path, id) pairs; a later path wins. The
    // index is made on a thread of its own; the caller doesn't wait for it.
    void rebuild (std::vector<std::pair<juce::String, juce::String>> pathsAndIds);

    // The id of the track whose audio file is exactly this one, in the index
    // of the newest rebuild (waiting for it to be made). Safe on any thread.
    std::optional<juce::String> lookup (const juce::File& file);
} // namespace pathindex
} // namespace tunelark
