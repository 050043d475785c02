#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <sys/types.h>

namespace tunelark
{
// Whether a name the file system holds is well-formed UTF-8 (no stray byte,
// overlong form, surrogate or value past U+10FFFF): only such a name can be
// part of a path of this program. The framework's text of any other name is
// wrong (its characters aren't the bytes, and may stop early), and making it
// can even write past the text's own memory.
bool isTextName (const char* bytes);

// A name as the file system holds it, with U+FFFD for each byte that isn't
// part of well-formed UTF-8: to tell the user of it, never to open it.
juce::String shownName (const char* bytes);

// One entry of a folder, as forEachEntry reads it.
struct FolderEntry
{
    const std::string& folder; // the folder's path as bytes
    const char* name;          // the entry's name as the file system holds it
    bool isText = false;       // isTextName (name): only then does file() name it
    bool exists = false;       // it could be looked at (through links)
    bool isFolder = false;     // a folder (through links)
    bool isFile = false;       // a regular file (through links)
    dev_t device = 0;
    ino_t inode = 0;

    // The entry, for a name that is text; an empty file otherwise.
    juce::File file() const;
    // Its path as bytes, which opens it whatever its name.
    std::string path() const;
    // The name, and the folder's path with it, as the user is shown them.
    juce::String shownName() const;
    juce::String shownPath() const;
};

// Reads a folder's entries (but "." and "..") in the order the file system
// gives them, and makes no text of a name that isn't text. The framework's
// listings (File::findChildFiles, RangedDirectoryIterator) make text of every
// name in the folder, whatever they look for, so no folder a user fills is
// listed with them. `each` returns false to stop. False when the folder
// couldn't be read.
bool forEachEntry (const std::string& folder, const std::function<bool (const FolderEntry&)>& each);
bool forEachEntry (const juce::File& folder, const std::function<bool (const FolderEntry&)>& each);
} // namespace tunelark
