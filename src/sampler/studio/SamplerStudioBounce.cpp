// Rendering the groove offline, bouncing it into phrases, and phrase files.
#include "sampler/studio/SamplerStudio.h"

#include "app/Analytics.h"
#include "library/DataFolder.h"
#include "library/LegalFileName.h"
#include "sampler/studio/SamplerStudioFiles.h"

#include <limits>
#include <new>

using namespace tunelark::sampler;

// Takes the first 12 hex digits of a random UUID. The same ids go into phrase file names, which
// keeps two bounces with the same title apart.
juce::String SamplerStudio::newPhraseId()
{
    return juce::Uuid().toString().toLowerCase().substring (0, 12);
}

// Builds a private arrangement and renders it to the end. An empty buffer means failure, already
// reported to the user, so callers need only check for zero samples.
juce::AudioBuffer<float> SamplerStudio::renderGroove (GrooveArranger::Options options, bool applyMaster)
{
    try
    {
        const PhraseLoader loader = [this] (const Phrase& phrase) { return loadPhraseAudio (phrase.file); };
        std::unique_ptr<GrooveEngine::Arrangement> arrangement;
        // The options are a by-value copy, so the caller's stay as they were. The cache outlives
        // this call, while a one-track render covers just part of the groove.
        options.pruneCache = false;
        buildArrangement (arrangementCache, arrangement, groove, grooveEngine.sampleRate.load(), loader, options);
        if (!applyMaster)
        {
            arrangement->masterVolume = 1.0f;
            arrangement->limiter = false;
        }
        // Read before the arrangement is moved into the renderer. A length past the int range is
        // thrown as bad_alloc, so it ends in the same message as a real allocation failure.
        const auto length = arrangement->length;
        // A buffer indexes its samples with an int: longer can't be had at all.
        if (length > std::numeric_limits<int>::max())
            throw std::bad_alloc();
        if (length <= 0)
        {
            // An empty arrangement gives one silent sample, not an empty buffer, because bounce
            // takes zero samples as a failed render.
            juce::AudioBuffer<float> silent (2, 1);
            silent.clear();
            return silent;
        }
        return GrooveEngine::renderOffline (std::move (arrangement), length);
    }
    catch (const std::bad_alloc&)
    {
        tell ("Couldn't render the groove: not enough memory.");
        return {};
    }
}

// Returns the new file's name, or an empty string if it couldn't be written. The audio enters the
// cache only after the write succeeds, under the same name that bounce stores in the phrase.
juce::String SamplerStudio::storePhraseAudio (const juce::AudioBuffer<float>& audio, const juce::String& name, double sampleRate)
{
    // Trimmed after the cut, since cutting at 40 characters can leave a space at the end.
    const auto base = tunelark::legalFileName (name).substring (0, 40).trim();
    const auto fileName = base + " " + newPhraseId() + ".wav";
    const auto file = studiofiles::fileIn (studiofiles::phrasesFolder(), fileName);
    if (file == juce::File() || !writeWav (file, audio, sampleRate))
        return {};
    Audio copy;
    copy.buffer = audio;
    copy.sampleRate = sampleRate;
    phraseCache[fileName] = std::move (copy);
    return fileName;
}

// A source of -1 bounces the whole mix, otherwise it is a track index. A destination of -1 makes a
// new lane, 0 and up replaces the contents of that lane, and anything lower only adds the phrase
// to the list.
void SamplerStudio::bounce (int source, int destination)
{
    if (source < -1 || source >= (int) groove.tracks.size())
        return;

    bool something = false;
    if (source >= 0)
    {
        something = !groove.tracks[(size_t) source].clips.empty();
    }
    else
    {
        // Once any track is soloed, only soloed tracks count, even muted ones; with no solo, every
        // unmuted track does.
        bool anySolo = false;
        for (const auto& t : groove.tracks)
            anySolo = anySolo || t.solo;
        for (const auto& t : groove.tracks)
            something = something || ((anySolo ? t.solo : !t.mute) && !t.clips.empty());
    }
    if (!something)
    {
        tell (source < 0 ? "Nothing is playing in the groove to bounce." : "This track has nothing on it to bounce.");
        return;
    }

    if (destination == -1)
    {
        // Recording lanes don't count towards the eight. Checking before the render means a
        // refusal costs no work and leaves no file behind.
        int playing = 0;
        for (const auto& t : groove.tracks)
            playing += t.recording ? 0 : 1;
        if (playing >= 8)
        {
            tell ("All eight lanes are in use: pick a lane to bounce onto.");
            return;
        }
    }

    GrooveArranger::Options options;
    options.track = source;
    options.unity = source >= 0;
    const double rate = grooveEngine.sampleRate.load();
    // Master volume and limiter are printed into a mix bounce only; a single track is rendered at
    // master volume 1 with the limiter off.
    const auto audio = renderGroove (options, source < 0);
    if (audio.getNumSamples() == 0)
        return;

    Phrase phrase;
    phrase.id = newPhraseId();
    phrase.name = source < 0 ? juce::String ("Mix bounce") : groove.tracks[(size_t) source].name + " bounce";
    phrase.bpm = groove.bpm;
    // The phrase is as long as what was rendered, however many bars that is.
    phrase.bars = juce::jlimit (1, 256, groove.bars);
    phrase.gain = 1;

    // The file is written before the groove changes, so a failed save leaves no undo step and no
    // phrase without audio.
    phrase.file = storePhraseAudio (audio, phrase.name, rate);
    if (phrase.file.isEmpty())
    {
        tell ("Couldn't save the bounce: " + studiofiles::writeFailureReason ((std::int64_t) audio.getNumSamples() * 6) + ".");
        return;
    }

    // Taken before the first change, so one undo covers the phrase, the lane and the mutes.
    pushGrooveUndo ({});
    groove.phrases.push_back (phrase);
    selectedPhrase = phrase.id;

    if (destination >= -1)
    {
        int target = destination;
        if (destination == -1)
        {
            GrooveTrack lane;
            lane.name = phrase.name;
            lane.volume = 1;
            // The new lane goes in front of the first recording lane, or at the end if there is
            // none.
            int at = (int) groove.tracks.size();
            for (size_t i = 0; i < groove.tracks.size(); ++i)
                if (groove.tracks[i].recording)
                {
                    at = (int) i;
                    break;
                }
            groove.tracks.insert (groove.tracks.begin() + at, lane);
            // The armed, selected and recording lanes keep pointing at the same lanes.
            if (armedTrack >= at)
                ++armedTrack;
            if (selectedClipTrack >= at)
                ++selectedClipTrack;
            if (grooveTakeExists() && takeContext.track >= at)
                ++takeContext.track;
            // The source index must follow the insertion too, as the muting below uses it: with a
            // lane inserted at 3, source 3 becomes 4 and source 1 stays. A mix source of -1 is
            // never shifted.
            if (source >= at)
                ++source;
            target = at;
        }

        // An index past the last lane places no clip, but the phrase stays in the list.
        if (target < (int) groove.tracks.size())
        {
            groove.tracks[(size_t) target].clips.clear();
            Clip clip;
            clip.phrase = phrase.id;
            clip.bar = 0;
            clip.bars = phrase.bars;
            groove.placeClip (target, clip);
            if (source >= 0)
            {
                // Muting the source keeps it from sounding along with its bounce. A track bounced
                // onto its own lane stays unmuted, because that lane now holds the bounce.
                if (source != target)
                    groove.tracks[(size_t) source].mute = true;
            }
            else
            {
                // The mix already contains what was playing, so each other lane with clips is
                // muted; empty lanes are left alone.
                for (size_t i = 0; i < groove.tracks.size(); ++i)
                    if ((int) i != target && !groove.tracks[i].clips.empty())
                        groove.tracks[i].mute = true;
            }
        }
        publishMonitoring();
        rebuildArrangement();
    }

    finishGrooveEdit();
    if (Analytics::isEnabled())
        Analytics::send ("groove_bounce", { { "what", source < 0 ? "mix" : "track" }, { "onto", destination >= -1 ? "lane" : "phrase" } });
}
