#include "stems/StemService.h"

#include "app/Env.h"
#include "library/DataFolder.h"
#include "stems/StemFilesLookup.h"

StemService::StemService (tunelark::Library& l) : library (l)
{
    reconcileWithDisk();

    // Renderers ask for a track's stems by its file, on whatever thread
    // builds them; the path index may be read from any thread. Filled once
    // and left filled, so a renderer built after the service is gone still
    // finds it.
    if (!tunelark::stemFilesLookup)
        tunelark::stemFilesLookup = [] (const juce::File& audioFile) -> std::optional<std::vector<tunelark::StemFile>>
        {
            const auto id = tunelark::pathindex::lookup (audioFile);
            if (!id.has_value())
                return std::nullopt;
            tunelark::Track track;
            track.id = *id;
            return tunelark::stemFilesFor (track);
        };
}

StemService::~StemService() = default;

void StemService::reconcileWithDisk()
{
    using tunelark::StemStatus;
    bool changed = false;
    for (auto& track : library.tracks)
    {
        if (isSplitting (track.id))
            continue;
        const auto n = (int) tunelark::availableStemKinds (track.id).size();
        if (track.stemCount != n)
        {
            track.stemCount = n;
            changed = true;
        }
        const auto status =
            n > 0 ? StemStatus::ready : (track.stemStatus == StemStatus::failed ? StemStatus::failed : StemStatus::notSplit);
        if (track.stemStatus != status)
        {
            track.stemStatus = status;
            changed = true;
        }
        track.stemProgress = n > 0 ? 1.0 : 0.0; // never a change on its own
    }

    library.rebuildPathIndex();
    if (changed)
    {
        library.save();
        library.sendChangeMessage();
    }
}

int StemService::stemCount() const
{
    if (defaultCount != 6)
        return defaultCount;
    if (modelFile (6).existsAsFile())
        return 6;
    if (modelFile (4).existsAsFile())
        return 4;
    return 6;
}

juce::File StemService::modelFile (int count)
{
    const bool six = count > 5;
    const auto override = tunelark::getEnv (six ? "TUNELARK_STEM_MODEL_6S" : "TUNELARK_STEM_MODEL");
    if (override.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (override);

    const juce::String name = six ? "htdemucs_6s.onnx" : "htdemucs.onnx";
    const auto inData = tunelark::appDataFolder().getChildFile ("Models").getChildFile (name);
    if (inData.existsAsFile())
        return inData;
    const auto besideProgram =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("Models").getChildFile (name);
    return besideProgram.existsAsFile() ? besideProgram : inData;
}

juce::String StemService::checkModel (int count)
{
    const auto file = modelFile (count);
    if (file.existsAsFile())
        return {};
    const auto folder = file.getParentDirectory().getFullPathName();
    if (count < 6)
        return "The stem separation model isn't installed. Developers: run tools/convert_htdemucs_onnx --install, or put htdemucs.onnx "
               "in " +
               folder + ".";
    return "The 6-stem separation model isn't installed. Developers: run tools/convert_htdemucs_onnx --model htdemucs_6s --install, or put "
           "htdemucs_6s.onnx in " +
           folder + ". Or choose 4 stems in Settings > General > Stem separation.";
}

void StemService::split (const juce::StringArray& trackIds, int count, bool again)
{
    if (checkModel (count).isNotEmpty())
        return;

    bool queued = false;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& id : trackIds)
        {
            auto* track = library.findTrack (id);
            if (track == nullptr || (!again && track->stemStatus == tunelark::StemStatus::ready) || id == currentId || queue.contains (id))
                continue;
            queue.add (id);
            queuedCounts[id] = count;
            track->stemStatus = tunelark::StemStatus::splitting;
            track->stemProgress = 0.0;
            queued = true;
        }
    }
    if (queued)
        library.sendChangeMessage();
}

bool StemService::isSplitting (const juce::String& trackId) const
{
    const juce::ScopedLock sl (lock);
    return trackId == currentId || queue.contains (trackId);
}

void StemService::measureVocals (const juce::StringArray& trackIds)
{
    const juce::ScopedLock sl (lock);
    for (const auto& id : trackIds)
        if (const auto* track = library.findTrack (id); track != nullptr && track->stemStatus == tunelark::StemStatus::ready &&
                                                        !track->vocalPresence.has_value() && !vocalQueue.contains (id))
            vocalQueue.add (id);
}

juce::StringArray StemService::queuedVocalMeasurements() const
{
    const juce::ScopedLock sl (lock);
    return vocalQueue;
}

int StemService::stemCountFor (const juce::String& trackId) const
{
    const juce::ScopedLock sl (lock);
    if (trackId != currentId && !queue.contains (trackId))
        return 0;
    const auto found = queuedCounts.find (trackId);
    return found != queuedCounts.end() ? found->second : defaultCount;
}

juce::String StemService::currentTrackId() const
{
    const juce::ScopedLock sl (lock);
    return currentId;
}
