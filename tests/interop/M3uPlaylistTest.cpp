/*
 * Checks how the bytes of an M3U playlist become a name and a list of paths. The tests hand over
 * the bytes in memory together with the playlist's own path, which gives the name and the folder
 * that relative entries start from. They cover line ends, comments, URLs, Windows paths and the
 * choice between UTF-8 and Latin-1.
 */
#include "interop/M3uPlaylist.h"

#include <gtest/gtest.h>

using tunelark::Interop::readM3uPlaylist;

namespace
{
// The default path puts relative entries below /music/lists, which is where the expected paths
// come from.
juce::StringArray pathsOf (const std::string& bytes, const char* playlist = "/music/lists/Friday set.m3u8")
{
    return readM3uPlaylist (juce::MemoryBlock (bytes.data(), bytes.size()), juce::File (playlist)).paths;
}
} // namespace

TEST (M3uPlaylist, ReadsEveryKindOfLine)
{
    const std::string bytes = "\xef\xbb\xbf#EXTM3U\r\n"
                              "#EXTINF:215,Artist - Title\r\n"
                              "file:///music/a%20b.mp3\r\n"
                              "FILE:///music/upper.mp3\n"
                              "\n"
                              "   \t\n"
                              "  /abs/c.flac  \r"
                              "C:\\Music\\d.wav\n"
                              "\\\\nas\\share\\e.wav\n"
                              "sub/f.ogg\n"
                              "..\\up\\g.aiff\n"
                              "./h.mp3\n"
                              "  # an indented comment\n"
                              "last.mp3";
    EXPECT_EQ (pathsOf (bytes),
               juce::StringArray ({ "/music/a b.mp3", "/music/upper.mp3", "/abs/c.flac", "C:\\Music\\d.wav", "\\\\nas\\share\\e.wav",
                                    "/music/lists/sub/f.ogg", "/music/up/g.aiff", "/music/lists/h.mp3", "/music/lists/last.mp3" }));

    // Without any content the name still comes from the file, less its extension.
    const auto playlist = readM3uPlaylist ({}, juce::File ("/music/lists/Friday set.m3u8"));
    EXPECT_EQ (playlist.name, "Friday set");
    EXPECT_TRUE (playlist.paths.isEmpty());
}

TEST (M3uPlaylist, TakesTextThatIsNoUtf8AsLatin1)
{
    // The encoding is chosen for the whole file, not line by line. In the last row the 0xff of the
    // second line turns the first line's two-byte accented letter into two Latin-1 characters.
    // Only the first path of each playlist is compared.
    const struct
    {
        std::string bytes;
        const char* path;
    } cases[]{
        { "Caf\xe9 \xc0 la plage.mp3", "/music/lists/Caf\xc3\xa9 \xc3\x80 la plage.mp3" }, // a Windows code page
        { "Caf\xc3\xa9.mp3", "/music/lists/Caf\xc3\xa9.mp3" },                             // UTF-8 stays UTF-8
        { "\xef\xbb\xbf"
          "Caf\xc3\xa9.mp3",
          "/music/lists/Caf\xc3\xa9.mp3" },                                    // after its mark
        { "ok\xc3\xa9.mp3\n\xff.mp3", "/music/lists/ok\xc3\x83\xc2\xa9.mp3" }, // one bad byte: all Latin-1
    };
    for (const auto& c : cases)
    {
        const auto paths = pathsOf (c.bytes);
        ASSERT_FALSE (paths.isEmpty()) << c.bytes;
        EXPECT_EQ (paths[0], juce::String::fromUTF8 (c.path)) << c.bytes;
    }

    // A mark alone leaves nothing; two bytes of it are taken as text.
    EXPECT_TRUE (pathsOf ("\xef\xbb\xbf").isEmpty());
    // An incomplete mark isn't valid UTF-8, so it is read as two Latin-1 characters, which make
    // one relative file name.
    EXPECT_EQ (pathsOf ("\xef\xbb").size(), 1);
}
