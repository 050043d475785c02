/*
 * Checks the helpers that turn file URLs into local paths and song texts into file and folder
 * names a player or sampler can show. Each test walks a table of inputs and expected results, or
 * calls the helper directly, and the table tests print the failing input. The tests share no state
 * and touch no files, so paths of either platform can be checked on any machine.
 */
#include "interop/FileNames.h"

#include <gtest/gtest.h>

using namespace tunelark::Interop;

namespace
{
// The tables spell accented characters as raw UTF-8 bytes. A juce::String built straight from a
// char pointer expects plain ASCII, so such texts have to pass through here first.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (FileUrls, BecomeLocalPaths)
{
    // The slash before a drive letter decides the form: "file:/C:/x.mp3" becomes a Windows path
    // with backslashes, while "file:C:/x.mp3" only loses its scheme. A host other than localhost
    // turns into a network share. Escapes that are cut short or not hexadecimal stay as they are,
    // and a plus sign is never read as a space.
    const std::pair<const char*, const char*> cases[]{
        { "file://localhost/C:/My%20Music/a.mp3", "C:\\My Music\\a.mp3" },
        { "FILE:///C:/x.mp3", "C:\\x.mp3" },
        { "file://nas/share/a.mp3", "\\\\nas\\share\\a.mp3" },
        { "file:C:/x.mp3", "C:/x.mp3" },
        { "file:/C:/x.mp3", "C:\\x.mp3" },
        { "file:///Users/me/a.mp3", "/Users/me/a.mp3" },
        { "file://localhost/home/me/Music/a.mp3", "/home/me/Music/a.mp3" },
        { "  file:///home/me/a%2Bb.mp3 \n", "/home/me/a+b.mp3" },
        { "C:\\Music\\a.mp3", "C:\\Music\\a.mp3" },
        { "/home/me/a+b.mp3", "/home/me/a+b.mp3" },
        { "file:///x/a%2", "/x/a%2" },
        { "file:///x/100%", "/x/100%" },
        { "file:///x/%zz", "/x/%zz" },
        { "file:///x/caf%C3%A9.mp3", "/x/caf\xc3\xa9.mp3" },
        { "file:///x/%e2%80%93.mp3", "/x/\xe2\x80\x93.mp3" },
        // Bytes that are no UTF-8, and a zero byte, can't name a file: they
        // become U+FFFD rather than cutting the path short.
        { "file:///x/a%FF.mp3", "/x/a\xef\xbf\xbd.mp3" },
        { "file:///x/a.mp3%00.txt", "/x/a.mp3\xef\xbf\xbd.txt" },
        { "file:///", "/" },
        { "", "" },
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ (fileUrlToPath (utf8 (url)), utf8 (path)) << url;
}

TEST (FileNames, NameFromPath)
{
    // Both kinds of slash separate folders, even mixed in one path, and only the last extension
    // goes: "Artist - Song.final.mp3" keeps ".final". A name that is nothing but an extension
    // comes out empty.
    const std::pair<const char*, const char*> cases[]{ { "C:\\Music\\Artist - Song.final.mp3", "Artist - Song.final" },
                                                       { "D:/x/track", "track" },
                                                       { "D:/x/.mp3", "" },
                                                       { "/home/me/a\\b.wav", "b" },
                                                       { "plain", "plain" } };
    for (const auto& [path, name] : cases)
        EXPECT_EQ (nameFromPath (path), name) << path;
}

TEST (FileNames, FoldToPrintableAscii)
{
    // A character without a counterpart becomes one underscore, so two Chinese characters give
    // two. A combining accent isn't merged with its letter, hence "e_" for the letter and accent
    // written apart. Some literals are split because a hex escape would otherwise swallow a
    // following letter such as "e" or "d".
    const std::pair<const char*, const char*> cases[]{
        { "Beyonc\xc3\xa9 \xe2\x80\x93 D\xc3\xa9j\xc3\xa0 Vu\xe2\x80\xa6", "Beyonce - Deja Vu..." },
        { "Stra\xc3\x9f"
          "e",
          "Strasse" },
        { "a\tb", "a_b" },
        { "\xe6\x9d\xb1\xe4\xba\xac", "__" },
        { "e\xcc\x81", "e_" },
        { "\xc5\x81\xc3\xb3\x64\xc5\xba \xc3\x86on \xc5\x92uvre \xe2\x80\x98q\xe2\x80\x99 \xe2\x80\x9c"
          "d\xe2\x80\x9d",
          "Lodz AEon OEuvre 'q' \"d\"" },
        { "\xc4\x8c\xc5\x99\xc4\x8f\xc5\xa5\xc4\x9f\xc3\xbf\xc5\xb8", "CrdtgyY" },
        { "~!@ plain 123", "~!@ plain 123" },
    };
    for (const auto& [text, ascii] : cases)
        EXPECT_EQ (toAscii (utf8 (text)), ascii) << text;
}

TEST (FileNames, PlayerAndSamplerNames)
{
    // The cut at maxLength comes before the last trim: six characters of "Title name here" are
    // "Title " and end up as "Title", and "Mix - " loses its dangling hyphen as well. A name with
    // nothing left becomes "Untitled", also at length 0. The two functions differ here only in
    // commas and semicolons, which the sampler's names replace by hyphens.
    const struct
    {
        const char* text;
        int maxLength;
        const char* player;
        const char* sampler;
    } cases[]{
        { "  AC/DC: Back?  ", 60, "AC-DC- Back-", "AC-DC- Back-" },
        { "...", 60, "Untitled", "Untitled" },
        { "Title name here", 8, "Title na", "Title na" },
        { "Title name here", 6, "Title", "Title" },
        { "Kick, Snare; Hat", 60, "Kick, Snare; Hat", "Kick- Snare- Hat" },
        { "a   b\t\tc", 60, "a b__c", "a b__c" },
        { " . .Intro. . ", 60, "Intro", "Intro" },
        { "Mix - - -x", 6, "Mix", "Mix" },
        { "", 10, "Untitled", "Untitled" },
        { "anything", 0, "Untitled", "Untitled" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (playerFileName (c.text, c.maxLength), c.player) << c.text << " / " << c.maxLength;
        EXPECT_EQ (samplerFileName (c.text, c.maxLength), c.sampler) << c.text << " / " << c.maxLength;
    }
}

TEST (FileNames, FoldersOf999Files)
{
    EXPECT_EQ (folderNamesFor ("Music", 999), juce::StringArray ({ "Music" }));
    EXPECT_EQ (folderNamesFor ("Music", 0), juce::StringArray ({ "Music" }));
    EXPECT_EQ (folderNamesFor ("Music", -5), juce::StringArray ({ "Music" }));
    // Numbers appear only once a second folder is needed. The count rounds up: 2998 files are
    // three full folders of 999 and one file more, so four names, while 2997 fill exactly three.
    EXPECT_EQ (folderNamesFor ("Music", 1000), juce::StringArray ({ "Music 1", "Music 2" }));
    EXPECT_EQ (folderNamesFor ("Music", 2998), juce::StringArray ({ "Music 1", "Music 2", "Music 3", "Music 4" }));
    EXPECT_EQ (folderNamesFor ("Music", 2997).size(), 3);
}
