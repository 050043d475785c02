#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// Moves a damaged document aside beside itself as "<name> (damaged <date
// time>).<extension>", so that nothing saved later writes over what it held:
// a rename, or a copy where a rename can't be done, never half of either.
// `why` stands for "damaged" in the name for another reason to keep it (a
// document written by a newer version). The file it was kept as, or File()
// when neither worked.
juce::File keepDamagedFile (const juce::File& file, const juce::String& why = "damaged");
} // namespace tunelark
