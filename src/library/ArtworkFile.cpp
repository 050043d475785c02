/*
 * Picture bytes are checked, written to a hidden temporary file, and put in place only once their
 * full size is on disk.
 */
#include "library/ArtworkFile.h"

#include "library/DataFolder.h"

namespace tunelark
{
bool saveArtwork (const juce::String& trackId, const juce::MemoryBlock& picture, bool overwrite)
{
    if (trackId.isEmpty() || !isSafeFileNameComponent (trackId) || picture.getSize() < 9)
        return false;
    const auto* bytes = static_cast<const juce::uint8*> (picture.getData());
    // The size check above makes these two-byte reads valid.
    const auto png = bytes[0] == 0x89 && bytes[1] == 0x50;
    const auto jpeg = bytes[0] == 0xff && bytes[1] == 0xd8;
    if (!png && !jpeg)
        return false;
    // The lookup tries both extensions, so an existing .jpg also blocks a new .png.
    if (!overwrite && findArtworkFile (trackId).existsAsFile())
        return false;

    const auto folder = appDataFolder().getChildFile ("Artwork");
    if (!folder.createDirectory())
        return false;
    const auto target = folder.getChildFile (trackId + (png ? ".png" : ".jpg"));
    const auto other = folder.getChildFile (trackId + (png ? ".jpg" : ".png"));

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        // This inner scope closes the stream before the size is read and the file moved.
        juce::FileOutputStream out (temp.getFile());
        if (out.failedToOpen() || !out.write (picture.getData(), picture.getSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    if (temp.getFile().getSize() != (juce::int64) picture.getSize() || !temp.overwriteTargetFileWithTemporary())
        return false;
    // findArtworkFile tries .jpg first, so an old .jpg left here would hide a new .png.
    other.deleteFile();
    return true;
}
} // namespace tunelark
