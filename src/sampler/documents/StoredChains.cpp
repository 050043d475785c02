/*
 * Converts a list of named effect chains to and from a JSON tree and keeps that tree in one file.
 * Saving builds the tree and hands it to writeDocument; loading passes what readDocument returns
 * to the tree reader, which skips whatever doesn't fit instead of failing.
 */
#include "sampler/documents/StoredChains.h"

#include "library/DataFolder.h"
#include "sampler/documents/KitDocument.h"

namespace tunelark::sampler
{
namespace
{
    // Stands in the middle of sentences for the user, such as "Couldn't save the stored chains:
    // the drive is full.", so it stays in lower case and without a full stop.
    const juce::String chainsWhat = "the stored chains";
}

juce::var writeStoredChains (const std::vector<StoredChain>& chains)
{
    juce::Array<juce::var> list;
    for (const auto& entry : chains)
    {
        juce::DynamicObject::Ptr object = new juce::DynamicObject();
        object->setProperty ("name", entry.name);
        object->setProperty ("chain", writeChain (entry.chain));
        list.add (juce::var (object.get()));
    }
    juce::DynamicObject::Ptr root = new juce::DynamicObject();
    root->setProperty ("chains", list);
    return juce::var (root.get());
}

std::vector<StoredChain> readStoredChains (const juce::var& document)
{
    std::vector<StoredChain> chains;
    const auto* object = document.getDynamicObject();
    if (object == nullptr)
        return chains;
    const auto* list = object->getProperty ("chains").getArray();
    if (list == nullptr)
        return chains;
    // An unusable entry costs only itself: the others keep their order, and duplicate names are
    // all kept.
    for (const auto& element : *list)
    {
        const auto* entry = element.getDynamicObject();
        if (entry == nullptr)
            continue;
        const auto name = readText (entry->getProperty ("name"));
        if (name.isEmpty())
            continue;
        chains.push_back ({ name, readChain (entry->getProperty ("chain")) });
    }
    return chains;
}

std::vector<StoredChain> loadStoredChains (const juce::File& file)
{
    return readStoredChains (readDocument (file, chainsWhat).value);
}

DocumentSave saveStoredChains (const juce::File& file, const std::vector<StoredChain>& chains)
{
    return writeDocument (file, writeStoredChains (chains), chainsWhat);
}

juce::File storedChainsFile() { return appDataFolder().getChildFile ("Sampler").getChildFile ("chains.json"); }
} // namespace tunelark::sampler
