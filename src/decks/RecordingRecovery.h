#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// Rewrites a WAV file's RIFF and data sizes to what the file really holds
// (whole frames; a torn last frame is cut off), as a recorder that died
// mid-write never did. Past 4 GB the file becomes RF64, using the room
// JUCE's writer keeps for that. False when it isn't a WAV this can mend.
bool bringWavHeaderUpToDate (const juce::File& file);

// Every "<name>.partial.wav" in the folder that no running recorder holds is
// given its header and renamed "<name>.wav" (another free name if that is
// taken), and the tracklist written beside it as the set went
// ("<name>.partial.txt") goes with it under the same name. One sentence per
// recording, for the user, saying where it is: shownFolder names the folder
// as the user knows it (its full path when empty).
juce::StringArray recoverUnfinishedRecordings (const juce::File& folder, const juce::String& shownFolder = {});

// The tracklist that goes beside a partial recording while it is written.
juce::File partialTracklistFile (const juce::File& recording);

// Replaces the file with the text, its lines ending in CR LF, in one rename:
// a kill at any moment leaves the old file or the new one, never a part.
// False when it couldn't be written; the old file then stays.
bool writeTracklistFile (const juce::File& file, const juce::String& text);

// Marks a partial recording as being written by this process, so a second
// instance starting up doesn't take it for a crash's leftover. The mark goes
// with the process, however it ends. -1 when it couldn't be made.
int holdRecording (const juce::File& partial);
void releaseRecording (int hold);
} // namespace tunelark
