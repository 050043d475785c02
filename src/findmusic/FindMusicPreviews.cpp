/*
 * Names the cache file of a preview, keeps the folder for such files private and lets one download
 * at a time hold a file. The name is a hash of the key plus an extension read from the stream
 * address, so equal inputs give the same file on each run. Claims share one set of paths under one
 * lock, and a condition variable wakes those that wait. The format rules fall back to a fixed
 * extension instead of failing.
 */
#include "findmusic/FindMusicPreviews.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace findmusic
{
namespace
{
    bool isContinuation (const unsigned char* p, const unsigned char* end)
    {
        return p < end && (*p & 0xc0) == 0x80;
    }

    // A segment without a dot comes back whole, so "x/mp3" yields "mp3" just as "x/a.mp3" does.
    juce::String lastSegmentExtension (juce::String segment)
    {
        segment = segment.containsChar ('/') ? segment.fromLastOccurrenceOf ("/", false, false) : segment;
        return (segment.containsChar ('.') ? segment.fromLastOccurrenceOf (".", false, false) : segment).toLowerCase();
    }

    std::mutex claimLock;
    std::condition_variable claimReleased;
    std::set<juce::String> claimedFiles;
} // namespace

void diagnostic (const juce::String& text)
{
    std::printf ("[find] %s\n", text.toRawUTF8());
    std::fflush (stdout);
}

juce::uint64 previewKeyHash (const char* utf8, size_t size)
{
    juce::uint64 h = 0;
    const auto* p = reinterpret_cast<const unsigned char*> (utf8);
    const auto* end = p + size;
    constexpr juce::uint32 replacement = 0xfffd;
    while (p < end)
    {
        const auto lead = *p;
        juce::uint32 c = replacement;
        int length = 1;
        if (lead < 0x80)
            c = lead;
        else if (lead >= 0xc0)
        {
            const int wanted = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
            juce::uint32 value = lead & (wanted == 2 ? 0x1fu : wanted == 3 ? 0x0fu : 0x07u);
            int got = 1;
            // Stops at the first byte that doesn't continue the sequence; that byte is then
            // decoded afresh, and the cut sequence counts once.
            while (got < wanted && isContinuation (p + got, end))
                value = (value << 6) | (p[got++] & 0x3fu);
            if (got == 1)
                length = 1; // no continuation at all: the lead alone
            else
            {
                length = got;
                // The lowest value for each length rejects overlong forms: C0 80 decodes to 0,
                // below 0x80, and hashes as U+FFFD.
                const juce::uint32 low = wanted == 2 ? 0x80 : wanted == 3 ? 0x800 : 0x10000;
                const juce::uint32 high = wanted == 2 ? 0x7ff : wanted == 3 ? 0xffff : 0x10ffff;
                if (got == wanted && value >= low && value <= high)
                    c = value;
            }
        }
        // "ab" gives 97 * 101 + 98 = 9895, so its file is named "26a7" plus the extension.
        h = h * 101u + c;
        p += length;
    }
    return h;
}

juce::uint64 previewKeyHash (const juce::String& key)
{
    return previewKeyHash (key.toRawUTF8(), key.getNumBytesAsUTF8());
}

juce::String previewExtension (const juce::String& streamUrl)
{
    const auto extension = lastSegmentExtension (streamUrl);
    for (const auto* known : { "mp3", "m4a", "wav", "flac", "aiff", "aif", "ogg" })
        if (extension == known)
            return extension;
    return "mp3";
}

juce::String previewFileName (const juce::String& key, const juce::String& streamUrl)
{
    char hex[24];
    std::snprintf (hex, sizeof (hex), "%llx", (unsigned long long) previewKeyHash (key));
    return juce::String (hex) + "." + previewExtension (streamUrl);
}

juce::File previewCacheFolder()
{
    const auto named = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    // The base directory rules ignore a relative XDG_CACHE_HOME.
    const auto cache = juce::File::isAbsolutePath (named)
                           ? juce::File (named)
                           : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return cache.getChildFile ("Tunelark previews");
}

juce::String preparePreviewFolder (const juce::File& folder)
{
    const auto refused = "Couldn't write to " + folder.getFullPathName();
    folder.getParentDirectory().createDirectory();
    const auto* path = folder.getFullPathName().toRawUTF8();
    // A folder that already exists passes here and is judged by the checks below.
    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
        return refused;
    struct stat info;
    // lstat looks at a link itself, not its target, so a link to a folder fails the directory
    // test.
    if (::lstat (path, &info) != 0 || !S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return refused;
    if ((info.st_mode & 07777) != 0700 && ::chmod (path, 0700) != 0)
        return refused;
    return {};
}

bool isPlainFile (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

CacheFileClaim::CacheFileClaim (const juce::File& file, const std::function<bool()>& shouldCancel) : path (file.getFullPathName())
{
    std::unique_lock<std::mutex> held (claimLock);
    // shouldCancel runs with claimLock held, so it must not create or destroy a claim itself.
    while (claimedFiles.count (path) != 0)
    {
        if (shouldCancel && shouldCancel())
            return;
        // Waiting lets go of the lock. The 50 ms limit has shouldCancel asked again even when no
        // claim is released.
        claimReleased.wait_for (held, std::chrono::milliseconds (50));
    }
    claimedFiles.insert (path);
    claimed = true;
}

CacheFileClaim::~CacheFileClaim()
{
    // A claim that gave up never entered its path; erasing it here would free the file under its
    // real holder.
    if (!claimed)
        return;
    {
        const std::lock_guard<std::mutex> held (claimLock);
        claimedFiles.erase (path);
    }
    // Wakes all waiters, since they may be waiting for different files.
    claimReleased.notify_all();
}

juce::String previewImportFormat (const juce::String& streamUrl)
{
    const auto extension = lastSegmentExtension (streamUrl.upToFirstOccurrenceOf ("?", false, false));
    for (const auto* known : { "m4a", "mp3", "aac", "wav" })
        if (extension == known)
            return extension;
    return "m4a";
}

juce::String storeDownloadFormat (const juce::String& fileName)
{
    // Without this test a file named just "mp3" would count as an MP3, as the whole name would be
    // taken for the extension.
    if (!fileName.containsChar ('.'))
        return "wav";
    const auto extension = fileName.fromLastOccurrenceOf (".", false, false).toLowerCase();
    for (const auto* known : { "wav", "mp3", "flac", "aiff" })
        if (extension == known)
            return extension;
    return "wav";
}

int demoNumber (const juce::String& text)
{
    const auto value = std::strtoll (text.toRawUTF8(), nullptr, 10);
    // Clamped before the cast: "99999999999" gives INT_MAX rather than a wrapped number.
    return (int) juce::jlimit<long long> (INT_MIN, INT_MAX, value);
}
} // namespace findmusic
