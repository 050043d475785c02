// File names made from outside text: control characters never reach a file
// name, and a CDJ folder name cut to its length ends as FAT keeps it.

#include "interop/CdjExport.h"
#include "library/LegalFileName.h"
#include "online/OnlineMusic.h"

#include <gtest/gtest.h>

TEST (Names, ControlCharactersAreRemovedFromNamesMadeFromOutsideText)
{
    // Removed characters leave no space or substitute behind. The third row covers control
    // characters below the space, at 0x7f and above it; the last row shows that letters outside
    // ASCII survive.
    const struct
    {
        juce::String text, name;
    } cases[]{
        { "Line\nbreak", "Linebreak" },
        { "Tab\there\r", "Tabhere" },
        { juce::String ("nul") + juce::String::charToString (1) + "\x7f" + juce::String::charToString (0x85) + "end", "nulend" },
        { "Plain: name?", "Plain name" },
        { juce::String::fromUTF8 ("Caf\xc3\xa9 \xe6\x97\xa5"), juce::String::fromUTF8 ("Caf\xc3\xa9 \xe6\x97\xa5") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tunelark::legalFileName (c.text), c.name) << c.text;

    // The format is cleaned like the artist and title, since it becomes the extension.
    tunelark::OnlineTrack track;
    track.artist = "DJ\nA";
    track.title = "Kim\r\nLive\t";
    track.format = "mp\n3";
    EXPECT_EQ (tunelark::OnlineMusic::trackFileName (track), "DJA - KimLive.mp3");
}

TEST (Names, ACdjFolderNameCutToLengthEndsInNoSpaceOrDot)
{
    for (const auto* unit : { "abcdefghi ", "abcdefghi.", "abcdefgh .", "abcdefgh. " })
    {
        // Each unit is ten characters, so thirteen make 130 and a cut at 120 falls right after a
        // space or dot. Trimming must repeat: the last two units end in both, which leaves 118
        // characters.
        const auto name = CdjExport::folderName ({}, juce::String::repeatedString (unit, 13));
        EXPECT_LE (name.length(), 120) << name;
        EXPECT_FALSE (name.endsWithChar (' ') || name.endsWithChar ('.')) << "[" << name << "]";
        // Only the end may be lost; together with the lower bound this rules out a name that was
        // altered or cut far too short.
        EXPECT_TRUE (juce::String::repeatedString (unit, 13).startsWith (name)) << name;
        EXPECT_GE (name.length(), 117) << name;
    }
}
