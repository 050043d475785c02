#include "library/DataFolder.h"

#include "library/FolderEntries.h"

#include "library/Track.h"

#include <condition_variable>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tunelark
{
namespace
{
    // Made while the program loads, before any file of this run is written.
    const juce::Time startedAt = juce::Time::getCurrentTime();

    // Whether `rest` is what juce::TemporaryFile puts after a file's base
    // name: "_temp", its random number in hex, then `extension` (with its dot).
    bool isTemporarySuffix (const juce::String& rest, const juce::String& extension)
    {
        if (!rest.startsWith ("_temp") || !rest.endsWith (extension))
            return false;
        const auto hex = rest.substring (5, rest.length() - extension.length());
        return hex.isNotEmpty() && hex.length() <= 8 && hex.containsOnly ("0123456789abcdef");
    }

    bool removeIfStale (const juce::File& file)
    {
        // Links and folders are never ours; a file of this run is younger.
        // Times are kept to the second here and to two seconds on FAT export
        // drives, so a file of about the start's time counts as this run's.
        const auto margin = juce::RelativeTime::seconds (2.0);
        if (file.isSymbolicLink() || !file.existsAsFile() || file.getLastModificationTime() >= startedAt - margin)
            return false;
        const bool removed = file.deleteFile();
        if (removed)
            std::printf ("[files] removed %s, left by a run that ended midway\n", file.getFullPathName().toRawUTF8());
        return removed;
    }
} // namespace

juce::Time programStartTime()
{
    return startedAt;
}

namespace
{
    // The temporary copies a save of target leaves beside it while it runs
    // ("name_temp..." or ".name_temp...", with target's extension).
    std::vector<juce::File> temporaryCopiesOf (const juce::File& target)
    {
        std::vector<juce::File> copies;
        const auto folder = target.getParentDirectory();
        const auto base = target.getFileNameWithoutExtension(), extension = target.getFileExtension();
        if (!folder.isDirectory() || base.isEmpty())
            return copies;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*" + base + "_temp*", juce::File::findFiles))
        {
            auto name = entry.getFile().getFileName();
            if (name.startsWithChar ('.'))
                name = name.substring (1);
            if (name.startsWith (base) && isTemporarySuffix (name.substring (base.length()), extension))
                copies.push_back (entry.getFile());
        }
        return copies;
    }
} // namespace

int removeStaleTemporaryFiles (const juce::File& target)
{
    int removed = 0;
    for (const auto& file : temporaryCopiesOf (target))
        if (removeIfStale (file))
            ++removed;
    return removed;
}

int removeUnheldTemporaryFiles (const juce::File& target)
{
    int removed = 0;
    for (const auto& file : temporaryCopiesOf (target))
    {
        if (file.isSymbolicLink())
            continue;
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat info;
        // Another instance's save in progress holds its copy.
        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && ::flock (fd, LOCK_EX | LOCK_NB) == 0 && file.deleteFile())
        {
            ++removed;
            std::printf ("[files] removed %s, left by a run that ended midway\n", file.getFullPathName().toRawUTF8());
        }
        ::close (fd);
    }
    return removed;
}

int holdTemporaryFile (const juce::File& temporary)
{
    const auto fd = ::open (temporary.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 && ::flock (fd, LOCK_EX) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

int removeStaleHiddenTemporaryFiles (const juce::File& folder)
{
    static std::mutex lock;
    static std::set<juce::String> looked;
    {
        const std::lock_guard<std::mutex> held (lock);
        if (!folder.isDirectory() || !looked.insert (folder.getFullPathName()).second)
            return 0;
    }
    // The folder is the user's (an export's), so any names may be there;
    // only ours, which are text, are looked at.
    int removed = 0;
    forEachEntry (folder,
                  [&removed] (const FolderEntry& entry)
                  {
                      if (!entry.isText || entry.isFolder || entry.name[0] != '.')
                          return true;
                      const auto file = entry.file();
                      const auto name = file.getFileName();
                      const auto extension = file.getFileExtension();
                      const auto at = name.lastIndexOf ("_temp");
                      if (at > 1 && extension.length() > 1 && isTemporarySuffix (name.substring (at), extension) && removeIfStale (file))
                          ++removed;
                      return true;
                  });
    return removed;
}

namespace
{
    // Where the data folder is, without asking whether it is there: enough
    // for looking a file up, which finds nothing either way.
    juce::File dataFolderPath()
    {
        const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("TUNELARK_DATA", {});
        if (juce::File::isAbsolutePath (fromEnv))
            return juce::File (fromEnv); // as the working folder's child would be, without asking for that folder
        if (fromEnv.isNotEmpty())
            return juce::File::getCurrentWorkingDirectory().getChildFile (fromEnv);
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tunelark");
    }
} // namespace

juce::File appDataFolder()
{
    const auto folder = dataFolderPath();
    // A failure shows up later as failed writes inside the folder.
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

namespace
{
    // The child of a data-folder subfolder named from an id. An id that isn't one
    // plain component gives no file at all (reads find nothing, writes fail), so
    // a bad id can never reach a path outside the data folder.
    juce::File childForId (const char* subfolder, const juce::String& trackId, const juce::String& suffix)
    {
        if (!isSafeFileNameComponent (trackId))
            return {};
        return appDataFolder().getChildFile (subfolder).getChildFile (trackId + suffix);
    }
} // namespace

bool isSafeFileNameComponent (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.length() > 200)
        return false;
    // JUCE reads a path that starts with "~" as one in a home folder, however
    // it is joined to a folder.
    if (name.startsWithChar ('~'))
        return false;
    for (auto c : name)
        if (c == '/' || c == '\\' || c == ':' || c < 32 || c == 127)
            return false;
    return name.trim() == name;
}

juce::File findArtworkFile (const juce::String& trackId)
{
    if (!isSafeFileNameComponent (trackId))
        return {};
    // Looked up for every row a table shows, so it asks nothing more of the
    // disk than the two files, and the id is a plain name (checked above).
    const auto folder = dataFolderPath().getChildFile ("Artwork").getFullPathName() + juce::File::getSeparatorString() + trackId;
    for (auto* extension : { ".jpg", ".png" })
    {
        const juce::File file (folder + extension);
        if (file.existsAsFile())
            return file;
    }
    return {};
}

juce::File waveformFile (const juce::String& trackId)
{
    return childForId ("Waveforms", trackId, ".bin");
}

juce::File stemFolderFor (const juce::String& trackId)
{
    return childForId ("Stems", trackId, {});
}

juce::File stemFileFor (const juce::String& trackId, StemKind kind)
{
    const auto folder = stemFolderFor (trackId);
    if (folder == juce::File())
        return {};
    return folder.getChildFile (stemName (kind) + ".flac");
}

namespace
{
    // The "Stems" folder as lookups see it. Start-up asks for the stems of
    // every track at once, and working the data folder out reads the
    // environment, the working folder, the user's folder settings and the
    // disk each time: the answer is kept for a moment on each thread, and
    // made again at once when TUNELARK_DATA, or the working folder it is
    // relative to, changes. A lookup creates nothing, so it needs no more.
    juce::File stemsFolderForLookups()
    {
        struct Kept
        {
            std::string fromEnv;
            juce::String workingFolder;
            juce::uint32 madeAt = 0;
            juce::File folder;
            bool made = false;
        };
        thread_local Kept kept;

        const auto* raw = std::getenv ("TUNELARK_DATA");
        const std::string fromEnv = raw != nullptr ? raw : "";
        const auto workingFolder =
            fromEnv.empty() || fromEnv[0] == '/' ? juce::String() : juce::File::getCurrentWorkingDirectory().getFullPathName();
        const auto now = juce::Time::getMillisecondCounter();
        if (!kept.made || kept.fromEnv != fromEnv || kept.workingFolder != workingFolder || now - kept.madeAt > 100)
            kept = { fromEnv, workingFolder, now, appDataFolder().getChildFile ("Stems"), true };
        return kept.folder;
    }
} // namespace

std::vector<StemKind> availableStemKinds (const juce::String& trackId)
{
    // The track's folder is worked out once, not for every stem file.
    if (!isSafeFileNameComponent (trackId))
        return {};
    const auto folder = stemsFolderForLookups().getChildFile (trackId);
    const auto exists = [&folder] (StemKind kind) { return folder.getChildFile (stemName (kind) + ".flac").existsAsFile(); };

    const std::vector<StemKind> base{ StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    for (auto kind : base)
        if (!exists (kind))
            return {};

    if (exists (StemKind::guitar) && exists (StemKind::piano))
        return { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar, StemKind::piano, StemKind::other };
    return base;
}

StemKindsOnDisk::StemKindsOnDisk()
{
    const auto folder = stemsFolderForLookups();
    if (!folder.isDirectory())
    {
        listed = true; // nothing there: no track has stems
        return;
    }
    // A folder that can be entered but not read would list nothing while its
    // files are there.
    if (!folder.hasReadAccess())
        return;
    std::vector<juce::String> names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.push_back (entry.getFile().getFileName());
    listed = true;

    // Each name's files are looked at here, a share of the names on each of
    // a few threads, since a library with many tracks split has thousands of
    // files to look for.
    std::vector<std::vector<StemKind>> found (names.size());
    const auto look = [&names, &found] (size_t first, size_t step)
    {
        for (auto i = first; i < names.size(); i += step)
            found[i] = availableStemKinds (names[i]);
    };
    const auto wanted = (size_t) juce::jlimit (1, 4, juce::jmin (juce::SystemStats::getNumCpus(), (int) (names.size() / 200)));
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < wanted; ++k)
    {
        try
        {
            helpers.emplace_back (look, k, wanted);
        }
        catch (const std::system_error&) // no thread to be had: looked at here
        {
            for (auto i = k; i < wanted; ++i)
                look (i, wanted);
            break;
        }
    }
    look (0, wanted);
    for (auto& helper : helpers)
        helper.join();

    kinds.reserve (names.size());
    for (size_t i = 0; i < names.size(); ++i)
        kinds.emplace (std::move (names[i]), std::move (found[i]));
}

std::vector<StemKind> StemKindsOnDisk::of (const juce::String& trackId) const
{
    if (!listed)
        return availableStemKinds (trackId);
    const auto at = kinds.find (trackId);
    return at != kinds.end() ? at->second : std::vector<StemKind>();
}

std::optional<std::vector<StemFile>> stemFilesFor (const Track& track)
{
    const auto kinds = availableStemKinds (track.id);
    if (kinds.empty())
        return std::nullopt;
    std::vector<StemFile> files;
    for (auto kind : kinds)
        files.push_back ({ kind, stemFileFor (track.id, kind) });
    return files;
}

namespace pathindex
{
    namespace
    {
        struct Index
        {
            std::mutex lock;
            std::condition_variable built;
            std::unordered_map<juce::String, juce::String, StringHash, StringEqual> idByPath;
            juce::uint64 asked = 0, made = 0; // the rebuilds asked for; the newest in idByPath
            std::thread builder;              // the newest rebuild's
        };

        // Made on first use and never destroyed, so lookups from threads that
        // outlive static destruction still find a valid object.
        Index& index()
        {
            static auto* instance = new Index();
            return *instance;
        }

        // Joins the rebuilds started, the lock held around each look at them.
        void joinBuilders (std::unique_lock<std::mutex>& guard)
        {
            auto& shared = index();
            while (shared.builder.joinable())
            {
                auto before = std::move (shared.builder);
                guard.unlock();
                before.join();
                guard.lock();
            }
        }

        // The newest rebuild is waited for when the program ends, so no
        // thread is left building while the process shuts down.
        struct BuildersJoinedAtExit
        {
            ~BuildersJoinedAtExit()
            {
                std::unique_lock<std::mutex> guard (index().lock);
                joinBuilders (guard);
            }
        };
    } // namespace

    namespace
    {
        juce::String keyFor (const juce::File& workingFolder, const juce::String& path)
        {
            // Either separator is accepted, so a path written with backslashes
            // keys the same as one written with slashes.
            return workingFolder.getChildFile (path.replaceCharacter ('\\', '/')).getFullPathName();
        }
    } // namespace

    juce::String keyFor (const juce::String& path)
    {
        return keyFor (juce::File::getCurrentWorkingDirectory(), path);
    }

    void rebuild (std::vector<std::pair<juce::String, juce::String>> pathsAndIds)
    {
        // Working out every key of a large library takes a while, and the
        // index is needed only once something renders: it is built on a
        // thread of its own, and a lookup waits for the newest rebuild asked
        // for. The working folder is the caller's, asked for once.
        const auto workingFolder = juce::File::getCurrentWorkingDirectory();
        auto& shared = index();
        juce::uint64 generation = 0;
        {
            std::lock_guard<std::mutex> guard (shared.lock);
            generation = ++shared.asked;
        }

        auto build = [&shared, workingFolder, generation, pathsAndIds = std::move (pathsAndIds)]
        {
            std::unordered_map<juce::String, juce::String, StringHash, StringEqual> fresh;
            fresh.reserve (pathsAndIds.size());
            for (const auto& [path, id] : pathsAndIds)
                fresh[keyFor (workingFolder, path)] = id;

            {
                std::lock_guard<std::mutex> guard (shared.lock);
                if (generation > shared.made) // an older rebuild finishing late is dropped
                {
                    shared.idByPath.swap (fresh);
                    shared.made = generation;
                }
            }
            shared.built.notify_all();
            // The old index goes here, outside the lock.
        };

        const auto job = std::make_shared<decltype (build)> (std::move (build));
        std::thread builder;
        try
        {
            builder = std::thread ([job] { (*job)(); });
        }
        catch (const std::system_error&)
        {
            (*job)(); // no thread to be had: made here, as lookups wait for it
            return;
        }

        static BuildersJoinedAtExit joinedAtExit;
        // The rebuild before is joined (it is done or nearly so: it started earlier).
        std::unique_lock<std::mutex> guard (shared.lock);
        joinBuilders (guard);
        shared.builder = std::move (builder);
    }

    std::optional<juce::String> lookup (const juce::File& file)
    {
        auto& shared = index();
        std::unique_lock<std::mutex> guard (shared.lock);
        shared.built.wait (guard, [&shared] { return shared.made == shared.asked; });
        const auto found = shared.idByPath.find (file.getFullPathName());
        if (found == shared.idByPath.end())
            return std::nullopt;
        return found->second;
    }
} // namespace pathindex
} // namespace tunelark
