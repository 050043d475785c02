#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// The data folder's "Stems" folder, which holds one folder per split track.
juce::File stemsFolder();

// The folder a split of this track writes into before it replaces the
// track's stem folder: that folder's sibling with ".partial" appended. No
// file at all for an id that names no stem folder.
juce::File stemWorkFolderFor (const juce::String& trackId);

// Where a split sets the track's earlier stems aside while the new ones are
// moved in: the stem folder's sibling with ".previous" appended. No file at
// all for an id that names no stem folder.
juce::File stemAsideFolderFor (const juce::String& trackId);

// Moves every set-aside folder back whose track has no stem folder: what a
// re-split that ended between its two moves leaves. Gives how many came back.
int restoreSetAsideStems();

// Deletes a track's stem folder or work folder with everything in it. Only a
// folder directly inside stemsFolder() is touched, and links inside are
// removed, never followed. True when nothing of it is left.
bool deleteStemFolder (const juce::File& folder);

// Deletes the track's stem folder, its work folder and its set-aside folder; an id that names no
// stem folder deletes nothing.
void deleteStemsOf (const juce::String& trackId);

// Deletes stemsFolder() with every track's stems and work folders in it.
bool deleteAllStems();

// The bytes of all files anywhere below stemsFolder(); 0 without the folder.
juce::int64 stemCacheBytes();
} // namespace tunelark
