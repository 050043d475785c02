#pragma once

// Copies of the tests' VST3 plug-in and a plug-in host over an engine without
// a device. A copy acts by its name (LarkGain, LarkStall, ...; see the
// plug-in's source), so one built bundle gives every kind the host must meet.

#include "app/SettingsStore.h"
#include "engine/DeckEngine.h"
#include "performance/BuiltinEffects.h"
#include "performance/PluginHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace pluginrig
{
// The built bundle: .../LarkTest.vst3 (the target file is its inner .so).
inline juce::File builtBundle()
{
    return juce::File (TUNELARK_TEST_VST3).getParentDirectory().getParentDirectory().getParentDirectory();
}

// A copy of the bundle named <name>.vst3 in the folder, its library renamed to match.
inline juce::File copyPlugin (const juce::File& folder, const juce::String& name)
{
    const auto bundle = folder.getChildFile (name + ".vst3");
    EXPECT_TRUE (builtBundle().copyDirectoryTo (bundle));
    const auto inner = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux");
    EXPECT_TRUE (inner.getChildFile ("LarkTest.so").moveFileTo (inner.getChildFile (name + ".so")));
    return bundle;
}

// The copy's description, read in this process (only for copies that neither crash nor hang).
inline juce::PluginDescription describe (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    EXPECT_EQ (found.size(), 1) << bundle.getFullPathName();
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

// What the copies wrote to the log (TUNELARK_TEST_PLUGIN_LOG).
inline juce::StringArray logLines (const juce::File& log)
{
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

// The plug-in state inside a stored entry, as XML (a built-in's "TUNELARKFX"); null without one.
inline std::unique_ptr<juce::XmlElement> entryState (const juce::String& entry)
{
    const auto root = juce::parseXML (entry);
    if (root == nullptr || root->getChildByName ("STATE") == nullptr)
        return nullptr;
    juce::MemoryBlock block;
    block.fromBase64Encoding (root->getChildByName ("STATE")->getAllSubText());
    return builtin::readBinaryXml (block.getData(), (int) block.getSize());
}

// A host with its own settings store in a temporary data folder.
struct HostRig
{
    explicit HostRig (DeckEngine& e) : engine (e)
    {
        settings = tunelark::makeSettingsStore (data.file ("settings.xml"));
        host = std::make_unique<PluginHost> (engine, *settings, data.folder());
    }

    // Waits until the deck's load has finished (or failed).
    bool waitLoaded (int deck, int timeoutMs = 20000)
    {
        return testsupport::pumpUntil ([&] { return !host->loading[(size_t) deck]; }, timeoutMs);
    }

    DeckEngine& engine;
    testsupport::TempFolder data;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<PluginHost> host;
};
} // namespace pluginrig
