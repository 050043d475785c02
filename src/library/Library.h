#pragma once

#include "library/Mix.h"
#include "library/Track.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace tunelark
{
// The data folder's "library.json".
juce::File libraryFile();

// The store of every track and mix, kept in library.json. Used on the message
// thread only: screens and services edit the records in place, then save.
class Library : public juce::ChangeBroadcaster
{
public:
    Library() = default;
    ~Library() override = default;

    // Appends the tracks and mixes of library.json, in file order. A missing
    // or empty file adds nothing. A file that can't be read or parsed is never
    // left for the next save to overwrite: it is moved aside under a dated
    // name, whatever could still be read is loaded and saved, and loadNotice()
    // tells the user. Track ids that can't name a file get fresh ids, and the
    // mix entries that named them follow.
    void load();

    // Writes every track and mix to library.json through a temporary file
    // that replaces it only once it is whole, so the file on disk is always
    // the old one or the new one. Returns true when the file now holds the
    // records; on failure saveError() holds a sentence for the user, the
    // failure goes to onSaveFailed and to standard output, and the old file
    // stays as it was. The records in memory are never changed.
    bool save();

    // The sentence about the last failed save; empty after one that worked.
    const juce::String& saveError() const { return lastSaveError; }

    // Called with saveError() each time a save fails.
    std::function<void (const juce::String& message)> onSaveFailed;

    // A sentence for the user when load found the file damaged; empty otherwise.
    const juce::String& loadNotice() const { return loadMessage; }

    // Makes the process-wide path index map each track's file to its id.
    void rebuildPathIndex() const;

    // The first track or mix with this id, or nullptr.
    Track* findTrack (const juce::String& id);
    Mix* findMix (const juce::String& id);

    std::vector<Track> tracks; // in library order
    std::vector<Mix> mixes;

private:
    juce::String lastSaveError, loadMessage;

    // Set when a damaged file could not be moved out of the way: saving would
    // replace the only copy of what it holds.
    bool savesBlocked = false;

    void setAsideDamagedFile (const juce::File& file, bool readable, size_t tracksRead, size_t mixesRead);
    bool giveSafeIds (size_t firstNewTrack);
    bool failSave (const juce::String& message, const juce::String& reason);

    JUCE_DECLARE_NON_COPYABLE (Library)
};
} // namespace tunelark
