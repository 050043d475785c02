/*
 * Lists a folder through the POSIX calls and keeps each name as bytes until it is known to be
 * valid UTF-8. forEachEntry() checks and stats every name, then hands the callback a FolderEntry,
 * which builds a File, a byte path or a displayable text on request. One sequence decoder serves
 * both the validity test and the replacement of bad bytes, so the two agree on what is text.
 */
#include "library/FolderEntries.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace tunelark
{
namespace
{
    // The length of the well-formed UTF-8 sequence at `at` (1 to 4), or 0
    // where there is none. Reads no further than a byte that fails.
    int sequenceLength (const unsigned char* at)
    {
        const auto lead = at[0];
        const auto follows = [] (unsigned char b) { return (b & 0xc0) == 0x80; };
        if (lead < 0x80)
            return 1;
        // C0 and C1 are left out because they could only begin overlong forms. The zero that ends
        // a name fails `follows`, so a sequence cut short is not read past its end.
        if (lead >= 0xc2 && lead <= 0xdf)
            return follows (at[1]) ? 2 : 0;
        if (lead >= 0xe0 && lead <= 0xef)
        {
            // After E0, a second byte below A0 would be overlong; after ED, one above 9F would be
            // a surrogate, as ED A0 80 is U+D800.
            const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
            return at[1] >= low && at[1] <= high && follows (at[2]) ? 3 : 0;
        }
        if (lead >= 0xf0 && lead <= 0xf4)
        {
            // F0 needs at least 90 to avoid an overlong form, and F4 at most 8F to stay within
            // U+10FFFF.
            const unsigned char low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
            return at[1] >= low && at[1] <= high && follows (at[2]) && follows (at[3]) ? 4 : 0;
        }
        return 0;
    }
} // namespace

bool isTextName (const char* bytes)
{
    // Unsigned, because bytes from 0x80 up would be negative where char is signed and fail the
    // range tests.
    for (const auto* at = reinterpret_cast<const unsigned char*> (bytes); *at != 0;)
    {
        const auto length = sequenceLength (at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

juce::String shownName (const char* bytes)
{
    juce::String shown;
    for (const auto* at = reinterpret_cast<const unsigned char*> (bytes); *at != 0;)
    {
        const auto length = sequenceLength (at);
        if (length == 0)
        {
            shown += juce::String::charToString ((juce::juce_wchar) 0xfffd);
            // Only one byte is skipped, so the next may start a valid sequence: E2 82 before a dot
            // shows as two U+FFFD and the dot.
            ++at;
            continue;
        }
        shown += juce::String::fromUTF8 (reinterpret_cast<const char*> (at), length);
        at += length;
    }
    return shown;
}

juce::File FolderEntry::file() const
{
    return isText ? juce::File (juce::String::fromUTF8 (path().c_str())) : juce::File();
}

std::string FolderEntry::path() const
{
    return folder + "/" + name;
}

juce::String FolderEntry::shownName() const
{
    return isText ? juce::String::fromUTF8 (name) : tunelark::shownName (name);
}

juce::String FolderEntry::shownPath() const
{
    // The folder goes through the replacement too, since a path given as bytes may not be text.
    return tunelark::shownName (folder.c_str()) + "/" + shownName();
}

bool forEachEntry (const std::string& folder, const std::function<bool (const FolderEntry&)>& each)
{
    auto* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return false;
    // A folder given as "/" would make "//name".
    const auto base = folder.size() > 1 && folder.back() == '/' ? folder.substr (0, folder.size() - 1) : folder;
    // For the root the prefix is empty, so path() gives "/name".
    const auto& prefix = base == "/" ? std::string() : base;
    while (const auto* read = ::readdir (dir))
    {
        const auto* name = read->d_name;
        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
            continue;
        struct stat info
        {
        };
        // `folder` and `name` point into this loop's data, and the next readdir may overwrite the
        // name: a callback must copy what it keeps.
        FolderEntry entry{ prefix, name };
        entry.isText = isTextName (name);
        // Takes the raw name relative to the open folder and follows links, so a dangling link has
        // `exists` false.
        entry.exists = ::fstatat (::dirfd (dir), name, &info, 0) == 0;
        entry.isFolder = entry.exists && S_ISDIR (info.st_mode);
        entry.isFile = entry.exists && S_ISREG (info.st_mode);
        entry.device = info.st_dev;
        entry.inode = info.st_ino;
        if (!each (entry))
            break;
    }
    ::closedir (dir);
    // Also true when the callback stopped the listing early.
    return true;
}

bool forEachEntry (const juce::File& folder, const std::function<bool (const FolderEntry&)>& each)
{
    if (folder.getFullPathName().isEmpty())
        return false;
    return forEachEntry (folder.getFullPathName().toStdString(), each);
}
} // namespace tunelark
