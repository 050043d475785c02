#pragma once

#include "sampler/documents/Kit.h"
#include "sampler/documents/SamplerDocument.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tunelark::sampler
{
// A named bus effect chain kept outside any kit, so it can go on any bus of any kit.
struct StoredChain
{
    juce::String name; // never empty in a list that was read
    std::array<Effect, 3> chain;
};

// chains.json's object tree: {"chains": [{"name", "chain"}, ...]} in list order.
juce::var writeStoredChains (const std::vector<StoredChain>& chains);
// The list back; entries without a name are dropped. Never fails.
std::vector<StoredChain> readStoredChains (const juce::var& document);

// The chains file itself. A missing one reads as an empty list; a damaged one
// is set aside (see readDocument) and reads as empty too, so a later save
// can't write over what it held.
std::vector<StoredChain> loadStoredChains (const juce::File& file);
DocumentSave saveStoredChains (const juce::File& file, const std::vector<StoredChain>& chains);

// chains.json in the data folder's "Sampler" folder.
juce::File storedChainsFile();
} // namespace tunelark::sampler
