#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

// The six effects that come with the program. They go into a deck's insert
// exactly like a plug-in: each is a juce::AudioPluginInstance made by the
// "Tunelark" plug-in format from its identifier ("tunelark:" + its id), with
// automatable parameters, no editor of its own and a state chunk.
namespace builtin
{
enum class Kind : int
{
    phaser = 0,
    flanger,
    chorus,
    filter,
    drive,
    compressor
};

constexpr int kindCount = 6;

// "phaser", "flanger", ... and "Phaser", "Flanger", ... in kind order.
juce::String kindId (Kind kind);
juce::String kindName (Kind kind);
// "tunelark:" + the kind's id.
juce::String identifierFor (Kind kind);

// The kind whose identifier is exactly this text (case-sensitive), or none.
std::optional<Kind> kindFromIdentifier (const juce::String& identifier);

// A new effect of this kind, unprepared.
std::unique_ptr<juce::AudioPluginInstance> createEffect (Kind kind);

// The six effects' descriptions in kind order.
std::vector<juce::PluginDescription> describeEffects();

// Reads the framework's binary XML wrapper (magic, length, text) without
// handing the parser a text it could hang on: null unless the wrapper is
// whole and its text is plain XML.
std::unique_ptr<juce::XmlElement> readBinaryXml (const void* data, int size);

// The built-in effects as a plug-in format, added after VST3. It never scans.
class Format : public juce::AudioPluginFormat
{
public:
    juce::String getName() const override { return "Tunelark"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& description) override;
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

private:
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription& description, double initialSampleRate, int initialBufferSize,
                               PluginCreationCallback callback) override;
};
} // namespace builtin
