#pragma once

// Fills the data folder TUNELARK_DATA names with a kit made the way a user
// makes one, through the studio's own operations, and with a library of
// analysed tracks; the program started on that folder afterwards reads both.

#include <juce_core/juce_core.h>

#include <functional>

class SamplerStudio;

namespace padstest
{
struct MadeKit
{
    juce::String problem;    // empty when everything was made; else what went wrong
    juce::StringArray told;  // sentences the studio had for the user meanwhile
    juce::StringArray padsA; // bank A's pad names, "" for an empty pad
    int banks = 0;
    int tracks = 0; // analysed library tracks
};

// Sounds (sox-made drum hits, a chord and a bass loop) and tracks are written into
// `music`, which must outlive the kit's use: the library refers to its files.
// Builds its own application state and lets it go before returning; `more`,
// when given, edits the kit further (bank A selected) before it is saved.
MadeKit makePadsKit (const juce::File& music, const std::function<void (SamplerStudio&)>& more = {});
} // namespace padstest
