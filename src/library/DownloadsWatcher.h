#pragma once

#include "library/Library.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <map>
#include <set>
#include <string>

// Imports the music files that appear in a watched folder (by default
// "Downloads" in the home folder), so that music saved by a web browser joins
// the library by itself. Files already there when watching starts are left
// alone; a new one is imported once its size has stopped changing (or after
// 40 checks). A file that still changes after it was imported, because its
// download had only paused, loses its analysis (it is stored as pending) and
// is analysed again once it has settled, so no track keeps the analysis of a
// cut-off file. A new music file whose name isn't valid UTF-8 can't be
// imported (its path couldn't be kept): the user is told of it once, as an
// import tells of such files (Library::onImportLeftOut), those that arrive
// together in one list. Message thread only; the
// settings "watchFolderEnabled" and "watchFolderPath" hold the switch and the
// folder.
class DownloadsWatcher : public juce::ChangeBroadcaster, public juce::Timer
{
public:
    DownloadsWatcher (tunelark::Library& library, juce::PropertySet& settings);
    ~DownloadsWatcher() override;

    // Switches watching on (treating every file then present as already
    // seen) or off, and stores the choice.
    void setEnabled (bool on);

    // Watches another folder from now on and stores it; restarts when watching.
    void setFolder (const juce::File& folder);

    const juce::File& getFolder() const { return watchedFolder; }

    // The stored choice, whether or not the folder exists.
    bool isEnabled() const;

    // The titles of the tracks imported from the folder this run, newest first.
    juce::StringArray recent;

    // True while the folder is being checked: switched on and the folder exists.
    bool isWatching() const { return watching; }

    // One check of the folder, every 1.5 s while watching.
    void timerCallback() override;

    // Checks between two looks at an imported file's size and time that must
    // find it unchanged before the watcher stops following it.
    static constexpr int followTicks = 40;

private:
    struct Pending
    {
        juce::File file;
        juce::int64 lastSize = -1; // -1 before the first check
        int ticks = 0;             // checks that did not import it
    };

    // An imported file that may still be arriving.
    struct Imported
    {
        juce::File file;
        juce::int64 size = 0;
        juce::int64 modified = 0; // ms since 1970
        int quietTicks = 0;       // checks in a row that found it unchanged
        bool changed = false;     // changed since its analysis started
    };

    // The music files directly in the folder, and those whose names aren't
    // text: by their names' bytes, each with its path as shown.
    struct Listing
    {
        juce::Array<juce::File> files;
        std::map<std::string, juce::String> notText;
    };

    void restart();
    Listing listAudioFiles() const;
    void tellOfNotText (const Listing& listing);
    void import (const juce::File& file);
    void followImports();

    tunelark::Library& library;
    juce::PropertySet& settings;
    juce::File watchedFolder;
    bool watching = false;
    std::set<juce::String> seenNames;               // file names never to import
    std::map<juce::String, Pending> pendingFiles;   // by file name
    std::map<juce::String, Imported> importedFiles; // by full path
    std::set<std::string> seenNotText;              // names (bytes) of files not to tell of again
    std::map<std::string, juce::String> untold;     // shown paths of such files met since the last check

    JUCE_DECLARE_NON_COPYABLE (DownloadsWatcher)
};
