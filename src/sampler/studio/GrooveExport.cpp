// Exporting the groove into the library, and relinking missing phrase files.
#include "sampler/studio/GrooveExport.h"

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "sampler/Audio.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/SamplerStudioFiles.h"
#include "sampler/studio/StudioUsage.h"

#include <cmath>

using namespace tunelark::sampler;

namespace grooveexport
{
namespace
{
    // showNotice is a replaceable callback; while none is set the notice is dropped.
    void notice (const juce::String& title, const juce::String& text)
    {
        if (SamplerStudio::showNotice)
            SamplerStudio::showNotice (title, text);
    }

    juce::File exportFolder()
    {
        return tunelark::appDataFolder().getChildFile ("Groove").getChildFile ("Exports");
    }

    // The result points into studio.groove.phrases, so it must not be kept across anything that
    // adds or removes phrases.
    Phrase* findPhrase (SamplerStudio& studio, const juce::String& id)
    {
        for (auto& p : studio.groove.phrases)
            if (p.id == id)
                return &p;
        return nullptr;
    }
} // namespace

juce::String exportFileName (double bpm, juce::Time when)
{
    // The time is written with dots because Windows allows no colon in a file name. A tempo of
    // 127.5 reads as 128.
    return "Groove " + juce::String ((long long) std::llround (bpm)) + " BPM " + when.formatted ("%Y-%m-%d %H.%M.%S") + ".wav";
}

juce::File freshFile (const juce::File& folder, const juce::String& name)
{
    auto file = folder.getChildFile (name);
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    // Each try is built from the original stem, so the numbers don't pile up: "x (2).wav" is
    // followed by "x (3).wav".
    for (int n = 2; file.exists() && n < 10000; ++n)
        file = folder.getChildFile (stem + " (" + juce::String (n) + ")" + extension);
    return file;
}

void holdPeak (juce::AudioBuffer<float>& audio, bool limiterOn)
{
    if (limiterOn || audio.getNumChannels() < 1 || audio.hasBeenCleared())
        return;
    float peak = 0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = std::max (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
    // One gain for all channels keeps their balance: a peak of 1.4 in either channel scales both
    // by 0.7.
    if (peak > 0.98f)
        audio.applyGain (0.98f / peak);
}

juce::File exportGroove (SamplerStudio& studio)
{
    bool anyClip = false;
    for (const auto& track : studio.groove.tracks)
        anyClip = anyClip || !track.clips.empty();
    if (!anyClip)
    {
        SamplerStudio::tell ("Place a phrase on a track first: the groove is empty.");
        return {};
    }

    auto audio = studio.renderGroove ({}, true);
    if (audio.getNumSamples() < 1)
        return {}; // the render has told why
    holdPeak (audio, studio.groove.limiter);

    // A new name for every export: a file already there may be a library
    // track, and its audio must not change under it.
    const auto file = freshFile (exportFolder(), exportFileName (studio.groove.bpm, juce::Time::getCurrentTime()));
    // The import comes only after a successful write, so a failed export adds nothing to the
    // library.
    if (!writeWav (file, audio, studio.grooveEngine.sampleRate.load()))
    {
        SamplerStudio::tell ("Couldn't write " + file.getFullPathName());
        return {};
    }

    studio.state.library.importFiles ({ file });
    sendStudioUsage ("groove_export", { { "bars", studio.groove.bars }, { "tracks", (int) studio.groove.tracks.size() } });
    return file;
}

void tellExported (const juce::File& file)
{
    // A failed export hands over a default File, whose path is empty; it gets no box here, as
    // exportGroove's failure was told before.
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        notice ("Groove exported", file.getFileName() + " is in your library.");
}

int relinkFrom (SamplerStudio& studio, const juce::String& phraseId, const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty() || !chosen.existsAsFile())
        return 0;
    // The phrase is looked up by id only now, because it may have been removed while the chooser
    // was open.
    auto* phrase = findPhrase (studio, phraseId);
    if (phrase == nullptr)
        return 0;
    // A file name from groove.json that isn't one plain name can't be
    // written inside the phrases folder: the phrase stays missing.
    if (studiofiles::fileIn (studiofiles::phrasesFolder(), phrase->file) == juce::File())
    {
        SamplerStudio::tell ("This phrase's file name can't be used, so it stays missing.");
        return 0;
    }
    if (!studio.importPhrase (*phrase, chosen))
    {
        SamplerStudio::tell ("Couldn't read " + chosen.getFileName() + " as audio.");
        return 0;
    }

    int restored = 1;
    const auto folder = chosen.getParentDirectory();
    // A copy taken before the loop, so that the test below doesn't depend on what importPhrase
    // does to the studio's own set.
    const auto missing = studio.missingPhrases;
    for (auto& other : studio.groove.phrases)
    {
        if (other.id == phraseId || missing.count (other.id) == 0)
            continue;
        const auto sibling = studiofiles::fileIn (folder, other.file);
        // Siblings are matched by the file name the phrase already has, not by the chosen file's
        // name. One that is absent or can't be read is passed over without a message and stays out
        // of the count.
        if (sibling != juce::File() && sibling.existsAsFile() && studio.importPhrase (other, sibling))
            ++restored;
    }

    // Done once after all the imports, so the arrangement is rebuilt with every restored phrase in
    // it.
    studio.rebuildArrangement();
    studio.dirty = true;
    studio.sendChangeMessage();
    notice ("Relinked", restored == 1 ? juce::String ("The phrase plays again.") : juce::String (restored) + " phrases play again.");
    return restored;
}

std::function<void (juce::FileChooser&, std::function<void (const juce::FileChooser&)>)> Relinker::launch =
    [] (juce::FileChooser& chooser, std::function<void (const juce::FileChooser&)> done)
{ chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, std::move (done)); };

Relinker::Relinker (SamplerStudio& s) : studio (s) {}

// The flag is shared with the chooser's completion, which holds its own pointer to it. It
// therefore outlives this object and tells a late completion to do nothing.
Relinker::~Relinker()
{
    *alive = false;
}

void Relinker::relink (const juce::String& phraseId)
{
    const auto* phrase = findPhrase (studio, phraseId);
    if (phrase == nullptr)
        return;
    // The previous chooser is destroyed before its replacement is made, so two are never held at
    // once.
    chooser.reset();
    title = "Find the audio for \"" + phrase->name + "\" (" + phrase->file + ")";
    chooser = std::make_unique<juce::FileChooser> (title, juce::File(), "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg;*.m4a");
    // The completion captures the phrase's id and not the pointer found above, which could dangle
    // by the time the user has picked a file.
    if (launch)
        launch (*chooser,
                [this, flag = alive, phraseId] (const juce::FileChooser& c)
                {
                    // The flag has to be read before any member is touched, since this may already
                    // be gone.
                    if (*flag)
                        complete (phraseId, c.getResults());
                });
}

void Relinker::complete (const juce::String& phraseId, const juce::Array<juce::File>& results)
{
    // A cancelled chooser gives no results, and the phrase simply stays as it was.
    if (results.isEmpty())
        return;
    relinkFrom (studio, phraseId, results.getFirst());
}
} // namespace grooveexport
