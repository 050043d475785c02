#pragma once

#include <juce_core/juce_core.h>

// Text routines shared by the imports and the exports to DJ players and
// samplers. They keep no state, so any thread may call them.
namespace tunelark::Interop
{
// The local path a file URL names ("file://localhost/", "file:///", "file://"
// or "file:", in any case), with %XX escapes decoded as UTF-8. A URL with a
// drive letter gives a path with backslashes, one with a host a UNC path;
// a text without a file scheme is decoded the same way.
juce::String fileUrlToPath (const juce::String& url);

// The file name of a path without its folders and its last extension.
juce::String nameFromPath (const juce::String& path);

// The text folded to printable ASCII: accented Latin letters lose their
// accents, typographic quotes, dashes and the ellipsis become their plain
// forms, anything else outside 32..126 becomes "_".
juce::String toAscii (const juce::String& text);

// A tag's text as the exports write it: control characters (C0, DEL and
// C1) left out, as file names leave them out, so no player shows or chokes
// on them.
juce::String tagText (const juce::String& text);

// A file or folder name for DJ-player exports: ASCII, no reserved
// characters, single spaces, at most maxLength characters; never empty.
juce::String playerFileName (const juce::String& text, int maxLength);

// The same for hardware samplers, which also reserve the comma and the semicolon.
juce::String samplerFileName (const juce::String& text, int maxLength);

// The longest start of a name that takes at most maxUnits: UTF-8 bytes, as
// most file systems count a name's 255, or UTF-16 code units, as FAT and
// exFAT count theirs. The cut falls between characters, never inside one.
juce::String cutName (const juce::String& name, int maxUnits, bool utf16);

// The folder names that hold this many files, 999 to a folder: the name
// alone below 1000 files, else the name and a number from 1 up.
juce::StringArray folderNamesFor (const juce::String& name, int fileCount);
} // namespace tunelark::Interop
