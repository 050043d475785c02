#include "sampler/studio/SamplerStudio.h"

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "sampler/documents/KitDocument.h"
#include "sampler/documents/SamplerDocument.h"
#include "sampler/studio/StudioUsage.h"

#include <algorithm>
#include <set>
#include <string>

using namespace tunelark::sampler;

namespace tunelark::sampler
{
juce::String sanitiseFileName (const juce::String& name)
{
    auto cleaned = name.trim().removeCharacters ("/\\:*?\"<>|");
    // A leading "~" would make the name a home folder's path.
    while (cleaned.trimStart().startsWithChar ('~'))
        cleaned = cleaned.trimStart().substring (1);
    if (cleaned.length() > 60)
        cleaned = cleaned.substring (0, 60);
    return cleaned.trim();
}
} // namespace tunelark::sampler

namespace
{
// Session files and kit documents above this are refused unread.
constexpr juce::int64 largestSession = 64 << 20;

juce::File samplesFolder()
{
    return tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Samples");
}

// The sample file a kit names, only when it is one plain file right inside
// the samples folder: never another local file, never through a link.
juce::File packagedSample (const juce::String& name)
{
    if (!tunelark::isSafeFileNameComponent (name))
        return {};
    const auto folder = samplesFolder();
    const auto file = folder.getChildFile (name);
    if (file.getParentDirectory() != folder || !file.existsAsFile() || file.isSymbolicLink())
        return {};
    return file;
}

juce::MemoryInputStream* textStream (const std::string& text)
{
    return new juce::MemoryInputStream (text.data(), text.size(), true);
}
} // namespace

juce::StringArray SamplerStudio::listSessions()
{
    juce::StringArray names;
    const auto folder = sessionsFolder();
    if (!folder.isDirectory())
        return names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
        names.add (file.getFileNameWithoutExtension());
    std::sort (names.begin(), names.end(),
               [] (const juce::String& a, const juce::String& b)
               {
                   const int order = a.compareNatural (b);
                   return order != 0 ? order < 0 : a.compare (b) < 0;
               });
    return names;
}

juce::String SamplerStudio::openSession (const juce::String& name)
{
    if (name == sessionName)
        return {};

    const juce::String failure = "Couldn't read the session " + name + ".";
    const auto file = sessionFile (name);
    if (file == juce::File() || !file.existsAsFile() || file.getSize() > largestSession)
        return failure;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return failure;
    juce::var parsed;
    // A kit is an object; a list (which JUCE also calls an object) would read
    // as a kit of defaults and replace the one open.
    if (!parseDocument (std::string ((const char*) bytes.getData(), bytes.getSize()), parsed) || parsed.isArray())
        return failure;

    // The open kit's edits stay open, not lost, when they can't be saved.
    if (!saveNow())
        return (sessionName.isNotEmpty() ? "The session " + sessionName : juce::String ("The kit")) +
               " couldn't be saved, so it stays open with its changes.";
    sessionName = name;
    applySession (readKit (parsed));
    sendStudioUsage ("pads_session", { { "action", "open" } });
    return {};
}

void SamplerStudio::applySession (Kit&& newKit)
{
    padEngine.playing = false;
    padEngine.currentStep = -1;
    padEngine.stopAll();

    kit = std::move (newKit);
    if (kit.banks.empty())
        kit.banks.emplace_back();

    currentBank = 0;
    selectedPad = 0;
    pendingBank = -1;
    padEngine.soloHold = (std::uint16_t) (soloHold ? 1 : 0);

    padsUndo.clear();
    padsRedo.clear();
    lastUndoLabel = {};
    generateUndo.clear();

    padEngine.tempo = kit.bpm;
    padEngine.swing = kit.swing;
    padEngine.masterVolume = (float) kit.volume;
    syncedBpm = kit.bpm;

    pushPatternToEngine();
    pushMixToEngine();
    pushSamplesToEngine();

    state.settings().setValue ("pads.session", sessionName);
    saveNow();
    sendChangeMessage();
}

juce::String SamplerStudio::writeKitPackage (const juce::File& destination, const juce::String& packageName)
{
    const juce::String failure = "Couldn't write the Pads project.";
    const auto now = juce::Time::getCurrentTime();

    juce::ZipFile::Builder zip;
    const auto header = "{\"type\": \"kit\", \"name\": " + juce::JSON::toString (packageName) +
                        ", \"from\": \"pads\", \"platform\": \"desktop\", \"version\": 1}";
    zip.addEntry (textStream (header.toStdString()), 0, "package.json", now);
    zip.addEntry (textStream (documentText (writeKit (kit))), 9, "kit.json", now);

    std::set<juce::String> seen;
    for (const auto& bank : kit.banks)
        for (const auto& pad : bank.pads)
        {
            if (pad.sample.isEmpty() || !seen.insert (pad.sample).second)
                continue;
            const auto file = packagedSample (pad.sample);
            if (file != juce::File())
                zip.addFile (file, 0, "samples/" + pad.sample);
        }

    // Written beside the destination and moved over it only once whole, so a
    // failed write leaves the last package as it was.
    juce::TemporaryFile temp (destination, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (!out.openedOk())
            return failure;
        if (!zip.writeToStream (out, nullptr))
            return failure;
        out.flush();
        if (out.getStatus().failed())
            return failure;
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return failure;
    return {};
}
