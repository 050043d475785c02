#include "interop/M3uPlaylist.h"

#include "interop/FileNames.h"
#include "interop/ImportedFiles.h"

namespace tunelark::Interop
{
namespace
{
    constexpr size_t maxLineLength = 65536;
}

RekordboxPlaylist readM3uPlaylist (const juce::MemoryBlock& bytes, const juce::File& playlistFile)
{
    RekordboxPlaylist playlist;
    playlist.name = playlistFile.getFileNameWithoutExtension();

    const auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size > 2 && (unsigned char) data[0] == 0xef && (unsigned char) data[1] == 0xbb && (unsigned char) data[2] == 0xbf)
    {
        data += 3;
        size -= 3;
    }

    // The encoding is the whole file's; the lines are cut from the bytes,
    // which works for both since the line ends are ASCII. A line holding a
    // zero byte, or longer than any path, is left out.
    const auto utf8 = isValidUtf8 (data, size);
    const auto folder = playlistFile.getParentDirectory().getFullPathName();
    size_t start = 0;
    while (start < size)
    {
        auto end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        const auto next = end < size && data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? end + 2 : end + 1;

        // No path is longer than this.
        const auto length = end - start;
        auto usable = length > 0 && length <= maxLineLength;
        for (auto i = start; i < end && usable; ++i)
            usable = data[i] != 0;

        if (usable)
        {
            const auto line = (utf8 ? juce::String::fromUTF8 (data + start, (int) length) : latin1Text (data + start, length)).trim();
            if (line.isNotEmpty() && !line.startsWithChar ('#'))
            {
                if (line.startsWithIgnoreCase ("file:"))
                    playlist.paths.add (fileUrlToPath (line));
                else if (line.startsWithChar ('/') || line.startsWithChar ('\\') || line[1] == ':')
                    playlist.paths.add (line);
                else
                    playlist.paths.add (normalisedAbsolutePath (folder + "/" + line.replaceCharacter ('\\', '/')));
            }
        }
        start = next;
    }
    return playlist;
}
} // namespace tunelark::Interop
