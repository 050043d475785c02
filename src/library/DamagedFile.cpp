/*
 * Builds a time-stamped sibling name, then renames, falling back to a copy.
 */
#include "library/DamagedFile.h"

#include <cstdio>

namespace tunelark
{
juce::File keepDamagedFile (const juce::File& file, const juce::String& why)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    auto kept = file.getSiblingFile (file.getFileNameWithoutExtension() + " (" + why + " " + stamp + ")" + file.getFileExtension());
    // Two files kept within one second can share a stamp, and rename would replace the first.
    if (kept.exists())
        kept = kept.getNonexistentSibling (false);
    if (std::rename (file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8()) == 0 || file.copyFileTo (kept))
        return kept;
    return {};
}
} // namespace tunelark
