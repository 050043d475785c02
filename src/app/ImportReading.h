#pragma once

#include "interop/RekordboxXml.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Reading the libraries and playlists of other DJ programs for the import
// flow. A big collection takes seconds to read and parse, so this runs on the
// import thread; it touches no library and no window, and what it found is
// applied on the message thread.
namespace tunelark
{
enum class DjLibraryKind
{
    none, // not another DJ program's library: the library's own import takes it
    serato,
    rekordbox,
    playlist
};

// What the import reads an item as: a Serato folder ("_Serato_", or any
// folder holding "Subcrates"), a rekordbox XML file or an M3U/M3U8 playlist,
// by the extension in any letter case; none for anything else.
DjLibraryKind djLibraryKindOf (const juce::File& item);

// A list of music files with its name, the files already checked to be there.
struct ReadPlaylist
{
    juce::String name;
    juce::Array<juce::File> files; // in list order, duplicates kept
};

// What was read of one library item.
struct DjLibraryRead
{
    DjLibraryKind kind = DjLibraryKind::none;
    juce::File item;

    // Serato: the crates read, in natural order of their names; rekordbox:
    // its playlists; a playlist file: the one list.
    std::vector<ReadPlaylist> playlists;

    // rekordbox only: the reader's error (empty on success), the track
    // entries and, entry by entry, its music file when it is on this computer.
    juce::String error;
    std::vector<Interop::RekordboxTrack> entries;
    std::vector<std::optional<juce::File>> entryFiles;
};

// Reads the item as the kind it was taken for. Any thread; inside a job of a
// NamedThreadPool it stops early once the pool asks it to end (what it gives
// then is of no use).
DjLibraryRead readDjLibrary (const juce::File& item, DjLibraryKind kind);
} // namespace tunelark
