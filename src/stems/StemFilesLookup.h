#pragma once

#include "library/StemKind.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace tunelark
{
// The stems of the library track whose audio file this is, when it has a
// complete set on disk. Empty until the stem service fills it; once filled it
// stays filled for the rest of the process, so render threads may call it
// after the service has gone.
using StemFilesLookup = std::function<std::optional<std::vector<StemFile>> (const juce::File& audioFile)>;
extern StemFilesLookup stemFilesLookup;
} // namespace tunelark
