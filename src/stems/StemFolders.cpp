#include "stems/StemFolders.h"

#include "library/DataFolder.h"

namespace tunelark
{
juce::File stemsFolder()
{
    return appDataFolder().getChildFile ("Stems");
}

juce::File stemWorkFolderFor (const juce::String& trackId)
{
    const auto folder = stemFolderFor (trackId);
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

bool deleteStemFolder (const juce::File& folder)
{
    if (folder == juce::File() || folder.getParentDirectory() != stemsFolder())
        return false;
    if (!folder.exists() && !folder.isSymbolicLink())
        return true;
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
