/*
 * Polls one folder with a timer and feeds new audio files into the library. A restart records the
 * names already there, so that later checks treat only other names as new. Each check first
 * follows earlier imports, then lists the folder, reports names that are not valid UTF-8 and holds
 * the others in pendingFiles until their size settles. An imported file moves on to importedFiles,
 * where a later change leads to a fresh analysis. Stopping empties pendingFiles but keeps
 * importedFiles, whose checks go on when the timer next runs.
 */
#include "library/DownloadsWatcher.h"

#include "library/FolderEntries.h"

namespace
{
constexpr int intervalMs = 1500;
constexpr int lastCheck = 40; // a file still changing is imported at this check

const char* const enabledKey = "watchFolderEnabled";
const char* const pathKey = "watchFolderPath";

juce::File defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
}
} // namespace

DownloadsWatcher::DownloadsWatcher (tunelark::Library& l, juce::PropertySet& s) : library (l), settings (s)
{
    const auto path = settings.getValue (pathKey);
    // An empty or relative stored path falls back to the default folder; the setting itself is
    // left as it was.
    watchedFolder = path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : defaultFolder();
    if (settings.getBoolValue (enabledKey, false))
        restart();
}

DownloadsWatcher::~DownloadsWatcher()
{
    stopTimer();
}

bool DownloadsWatcher::isEnabled() const
{
    return settings.getBoolValue (enabledKey, false);
}

void DownloadsWatcher::setEnabled (bool on)
{
    settings.setValue (enabledKey, on);
    if (on)
    {
        restart();
        return;
    }
    stopTimer();
    // Files still waiting are forgotten: switching on again counts them as already seen.
    pendingFiles.clear();
    watching = false;
    sendChangeMessage();
}

void DownloadsWatcher::setFolder (const juce::File& folder)
{
    watchedFolder = folder;
    settings.setValue (pathKey, folder.getFullPathName());
    if (watching)
        restart();
    sendChangeMessage();
}

void DownloadsWatcher::restart()
{
    stopTimer();
    pendingFiles.clear();
    watching = false;
    sendChangeMessage();

    seenNames.clear();
    seenNotText.clear();
    untold.clear();
    // Taken before the timer starts, so that the first check finds as new only what came after
    // this point.
    const auto listing = listAudioFiles();
    for (const auto& file : listing.files)
        seenNames.insert (file.getFileName());
    for (const auto& [name, shown] : listing.notText)
        seenNotText.insert (name);

    // Without the folder the timer stays off and isWatching() is false, even while isEnabled() is
    // true.
    if (watchedFolder.isDirectory())
    {
        watching = true;
        startTimer (intervalMs);
    }
    sendChangeMessage();
}

DownloadsWatcher::Listing DownloadsWatcher::listAudioFiles() const
{
    Listing found;
    if (!watchedFolder.isDirectory())
        return found;
    // Only what sits directly in the folder, hidden files passed over: a
    // ".part" file of a running download is passed over until it is renamed
    // to its music name.
    tunelark::forEachEntry (watchedFolder,
                            [&found] (const tunelark::FolderEntry& entry)
                            {
                                // True moves on to the next entry; false would end the whole
                                // listing.
                                if (entry.name[0] == '.' || !entry.exists || entry.isFolder)
                                    return true;
                                if (!entry.isText)
                                {
                                    // Keyed by raw bytes because two names can look alike once
                                    // shown: bytes FF and FE both become U+FFFD.
                                    if (const auto shown = entry.shownPath(); tunelark::isAudioFile (juce::File (shown)))
                                        found.notText.emplace (entry.name, shown);
                                }
                                else if (const auto file = entry.file(); tunelark::isAudioFile (file))
                                    found.files.add (file);
                                return true;
                            });
    return found;
}

void DownloadsWatcher::tellOfNotText (const Listing& listing)
{
    // Files that come together (an archive unpacked) are told in one list:
    // once a check has found no new one.
    auto more = false;
    for (const auto& [name, shown] : listing.notText)
        if (seenNotText.insert (name).second)
        {
            untold[name] = shown;
            more = true;
        }
    for (auto it = untold.begin(); it != untold.end();)
        it = listing.notText.count (it->first) == 0 ? untold.erase (it) : std::next (it);
    // If an archive's files appear during checks 1 and 2, both set `more`, and check 3 tells of
    // them all. Files gone by then were dropped above.
    if (more || untold.empty())
        return;
    juce::StringArray paths;
    for (const auto& [name, shown] : untold)
        paths.add (shown);
    // Emptied even when no callback is set; seenNotText keeps these names from being collected
    // again before a restart.
    untold.clear();
    paths.sort (true);
    if (library.onImportLeftOut)
        library.onImportLeftOut (paths);
}

void DownloadsWatcher::timerCallback()
{
    // Runs before the imports below, so a file imported in this check is first compared at the
    // next one.
    followImports();

    const auto listing = listAudioFiles();
    tellOfNotText (listing);
    for (const auto& file : listing.files)
    {
        const auto name = file.getFileName();
        if (seenNames.count (name) == 0 && pendingFiles.count (name) == 0)
            pendingFiles[name] = Pending{ file, -1, 0 };
    }

    auto importedAny = false;
    for (auto it = pendingFiles.begin(); it != pendingFiles.end();)
    {
        auto& entry = it->second;
        // A vanished file never reached seenNames, so it counts as new if it comes back.
        if (entry.file.getFullPathName().isEmpty() || !entry.file.existsAsFile())
        {
            it = pendingFiles.erase (it);
            continue;
        }

        const auto size = entry.file.getSize();
        // With sizes of 3, 5 and 5 MB at checks 1 to 3, the file is imported at check 3. The first
        // check can't match, as lastSize is -1, and an empty file doesn't settle this way.
        auto settled = size > 0 && size == entry.lastSize;
        if (!settled)
        {
            entry.lastSize = size;
            // `ticks` is 39 when the 40th check reads it, so a file still growing or still empty
            // is imported then, about a minute after it was first seen.
            settled = entry.ticks++ >= lastCheck - 1;
        }
        if (!settled)
        {
            ++it;
            continue;
        }

        import (entry.file);
        importedAny = true;
        it = pendingFiles.erase (it);
    }

    if (importedAny)
    {
        // Once for the whole batch, after the source and title work in import() is done.
        library.saveAndNotify();
        sendChangeMessage();
    }
}

void DownloadsWatcher::import (const juce::File& file)
{
    // Noted before the import, so a file the library doesn't take isn't tried again at every
    // check.
    seenNames.insert (file.getFileName());
    library.importFiles ({ file });

    const auto path = file.getFullPathName();
    // If no track has this path, `recent` stays as it is, and followImports() drops the entry at
    // its next check.
    for (auto& track : library.tracks)
    {
        if (track.path != path)
            continue;
        if (track.sourceURL.isEmpty())
            track.sourceURL = path;
        recent.insert (0, track.title.isNotEmpty() ? track.title : file.getFileNameWithoutExtension());
        break;
    }

    // Its download may only have paused: follow it for a while.
    importedFiles[path] = Imported{ file, file.getSize(), file.getLastModificationTime().toMilliseconds(), 0, false };
}

void DownloadsWatcher::followImports()
{
    for (auto it = importedFiles.begin(); it != importedFiles.end();)
    {
        auto& entry = it->second;
        // Looked up by path at each check, so no pointer into library.tracks is kept between
        // checks.
        auto* track = [&]() -> tunelark::Track*
        {
            for (auto& t : library.tracks)
                if (t.path == it->first)
                    return &t;
            return nullptr;
        }();
        if (track == nullptr || !entry.file.existsAsFile())
        {
            it = importedFiles.erase (it);
            continue;
        }

        const auto size = entry.file.getSize();
        const auto modified = entry.file.getLastModificationTime().toMilliseconds();
        if (size != entry.size || modified != entry.modified)
        {
            // Analysing it now would read another cut-off file; wait until it
            // stops. Meanwhile the stored analysis no longer counts, so a start
            // after a quit in between analyses the track again too.
            entry.size = size;
            entry.modified = modified;
            entry.quietTicks = 0;
            entry.changed = true;
            // Only a finished or failed analysis is reset, so a file that grows at every check
            // doesn't cause a save each time.
            if (track->analysis == tunelark::AnalysisState::done || track->analysis == tunelark::AnalysisState::failed)
            {
                track->analysis = tunelark::AnalysisState::pending;
                library.saveAndNotify();
            }
            ++it;
            continue;
        }

        ++entry.quietTicks;
        // The first quiet check after a change starts the analysis; if the file changes again,
        // `changed` is set and this repeats.
        if (entry.changed)
        {
            entry.changed = false;
            const auto id = track->id;
            library.reanalyse (id);
        }

        // A file last changed at check 10 is analysed again at check 11 and dropped at check 50.
        if (entry.quietTicks >= followTicks)
            it = importedFiles.erase (it);
        else
            ++it;
    }
}
