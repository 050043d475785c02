/*
 * Names, restores, deletes and measures the stem folders kept under one "Stems" folder in the
 * app's data folder. A track's work folder and set-aside folder are siblings of its stem folder,
 * told apart by a suffix, and restoring relies on turning that name back into the track's id.
 * Deleting and measuring don't follow symbolic links.
 */
#include "stems/StemFolders.h"

#include "library/DataFolder.h"

#include <cstdio>

namespace tunelark
{
juce::File stemsFolder()
{
    return appDataFolder().getChildFile ("Stems");
}

juce::File stemWorkFolderFor (const juce::String& trackId)
{
    const auto folder = stemFolderFor (trackId);
    // An id without a folder gives an empty File here too, instead of a sibling of an empty path.
    if (folder == juce::File())
        return {};
    return folder.getSiblingFile (folder.getFileName() + ".partial");
}

juce::File stemAsideFolderFor (const juce::String& trackId)
{
    const auto folder = stemFolderFor (trackId);
    if (folder == juce::File())
        return {};
    return folder.getSiblingFile (folder.getFileName() + ".previous");
}

int restoreSetAsideStems()
{
    const auto folder = stemsFolder();
    if (!folder.isDirectory() || folder.isSymbolicLink())
        return 0;
    int restored = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.previous", juce::File::findDirectories))
    {
        const auto aside = entry.getFile();
        // ".previous" has 9 characters, so "abc.previous" gives "abc".
        const auto id = aside.getFileName().dropLastCharacters (9);
        const auto stems = stemFolderFor (id);
        // The id must lead to a folder right here and back to this very name, or a directory that
        // merely ends in the suffix would be moved.
        if (aside.isSymbolicLink() || stems == juce::File() || stems.getParentDirectory() != folder || stemAsideFolderFor (id) != aside)
            continue;
        // Stems already in place win over set-aside ones. exists() follows links, so a dangling
        // link needs its own test.
        if (stems.exists() || stems.isSymbolicLink())
            continue;
        if (aside.moveFileTo (stems))
        {
            std::printf ("[stems] put back the stems of %s that a split cut off had set aside\n", id.toRawUTF8());
            ++restored;
        }
    }
    return restored;
}

bool deleteStemFolder (const juce::File& folder)
{
    // Only direct children of the stems folder are deleted, which also rules out that folder
    // itself.
    if (folder == juce::File() || folder.getParentDirectory() != stemsFolder())
        return false;
    if (!folder.exists() && !folder.isSymbolicLink())
        return true;
    // With false, a link is removed and its target left alone.
    return folder.deleteRecursively (false);
}

void deleteStemsOf (const juce::String& trackId)
{
    deleteStemFolder (stemFolderFor (trackId));
    deleteStemFolder (stemWorkFolderFor (trackId));
    deleteStemFolder (stemAsideFolderFor (trackId));
}

bool deleteAllStems()
{
    const auto folder = stemsFolder();
    if (!folder.exists() && !folder.isSymbolicLink())
        return true;
    return folder.deleteRecursively (false);
}

juce::int64 stemCacheBytes()
{
    const auto folder = stemsFolder();
    if (!folder.isDirectory() || folder.isSymbolicLink())
        return 0;
    juce::int64 total = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
        total += entry.getFileSize();
    return total;
}
} // namespace tunelark
