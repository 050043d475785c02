// Takes recorded onto the groove's lanes, layers, the phrase trash and relinking.
#include "sampler/studio/SamplerStudio.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "library/DataFolder.h"
#include "sampler/studio/SamplerStudioFiles.h"

#include <cmath>

using namespace tunelark::sampler;

namespace studiofiles
{
juce::File phrasesFolder()
{
    return tunelark::appDataFolder().getChildFile ("Groove").getChildFile ("Phrases");
}

// Gives an empty File for a name that isn't one plain component directly inside the folder, and
// callers treat that as a refusal.
juce::File fileIn (const juce::File& folder, const juce::String& name)
{
    if (!tunelark::isSafeFileNameComponent (name))
        return {};
    const auto file = folder.getChildFile (name);
    return file.getParentDirectory() == folder ? file : juce::File();
}

// Infers the reason from the free space after a write has failed, with 1 MiB to spare, and not
// from the write's own error.
juce::String writeFailureReason (std::int64_t bytes)
{
    auto folder = phrasesFolder();
    // The phrases folder may not exist yet, so this climbs to the nearest folder that does. A root
    // is its own parent, which ends the loop.
    while (!folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    const auto free = folder.getBytesFreeOnVolume();
    if (free < bytes + (1 << 20))
        return "the disk is full";
    return "the file couldn't be written in the phrases folder";
}
} // namespace studiofiles

namespace
{
// Adds a layer into the mix: channels 0 and 1, as far as both reach.
void addInto (juce::AudioBuffer<float>& mix, const juce::AudioBuffer<float>& layer)
{
    const int n = std::min (mix.getNumSamples(), layer.getNumSamples());
    if (n <= 0)
        return;
    // A mono layer has only channel 0, so it is added to both sides of a stereo mix.
    for (int ch = 0; ch < std::min (2, mix.getNumChannels()); ++ch)
        mix.addFrom (ch, 0, layer, std::min (ch, layer.getNumChannels() - 1), 0, n);
}
} // namespace

void SamplerStudio::setGrooveRecordOptions (const GrooveRecordOptions& options)
{
    auto& settings = state.settings();
    settings.setValue ("groove.rec.now", options.now);
    settings.setValue ("groove.rec.loop", options.loop);
    settings.setValue ("groove.rec.overdub", options.overdub);
    settings.setValue ("groove.rec.loopBars", options.loopBars);
    sendChangeMessage();
}

Phrase SamplerStudio::makeTakePhrase (const juce::String& baseName, double bpm, int bars, double sampleRate,
                                      const juce::AudioBuffer<float>& pass, int takeNumber)
{
    Phrase phrase;
    phrase.id = newPhraseId();
    phrase.name = baseName + " take " + juce::String (takeNumber);
    phrase.bpm = bpm;
    phrase.bars = bars;
    phrase.gain = 1;
    phrase.file = storePhraseAudio (pass, phrase.name, sampleRate);
    // A new phrase's only layer is also the file it plays. Other methods compare file with
    // layers.front() to tell this from a separate mix file. An empty file means the write failed,
    // which the caller checks.
    phrase.layers = { phrase.file };
    return phrase;
}

// Layers are the separate recordings, and file is what plays: their mix. The phrase changes only
// after every new file is written, so a false return leaves it as it was.
bool SamplerStudio::addLayer (Phrase& phrase, const std::vector<juce::AudioBuffer<float>>& passes)
{
    const auto* present = loadPhraseAudio (phrase.file);
    if (present == nullptr)
        return false;
    const double rate = present->sampleRate;
    // Mixed into a copy, so the loaded audio stays unchanged if a later write fails.
    juce::AudioBuffer<float> mix (present->buffer);

    std::vector<juce::String> written;
    for (size_t i = 0; i < passes.size(); ++i)
    {
        addInto (mix, passes[i]);
        // Numbered on from the layers already there: with one present, the first pass becomes
        // layer 2 and the next layer 3.
        const int k = (int) phrase.layers.size() + (int) i + 1;
        const auto file = storePhraseAudio (passes[i], phrase.name + " layer " + juce::String (k), rate);
        if (file.isEmpty())
            return false;
        written.push_back (file);
    }
    const auto mixFile = storePhraseAudio (mix, phrase.name, rate);
    if (mixFile.isEmpty())
        return false;

    // Only a separate mix is trashed. With a single layer, file is that recording itself and is
    // still needed.
    if (!phrase.layers.empty() && phrase.file != phrase.layers.front())
        trashPhraseFile (phrase.file);
    // A phrase without a layer list takes its present audio as the first layer, before the new
    // ones follow.
    if (phrase.layers.empty())
        phrase.layers.push_back (phrase.file);
    for (const auto& f : written)
        phrase.layers.push_back (f);
    phrase.file = mixFile;
    return true;
}

// Takes the last layer off the phrase under this bar by mixing the remaining layers again from
// their own files. Loading and writing come first, so a failure returns before the undo snapshot
// and leaves the groove unchanged.
void SamplerStudio::undoLayer (int track, int bar)
{
    if (track < 0 || track >= (int) groove.tracks.size())
        return;
    const auto* clip = groove.clipAt (track, bar);
    if (clip == nullptr)
        return;
    Phrase* phrase = nullptr;
    for (auto& p : groove.phrases)
        if (p.id == clip->phrase)
        {
            phrase = &p;
            break;
        }
    if (phrase == nullptr || phrase->layers.size() < 2)
        return;

    juce::AudioBuffer<float> mix;
    double rate = 44100;
    // Stops one short of the end, which leaves out the layer being removed. The first layer sets
    // the length and rate, and later ones are added only as far as they reach.
    for (size_t i = 0; i + 1 < phrase->layers.size(); ++i)
    {
        const auto* audio = loadPhraseAudio (phrase->layers[i]);
        if (audio == nullptr)
        {
            tell ("A layer's file is missing: " + phrase->layers[i]);
            return;
        }
        if (i == 0)
        {
            mix = audio->buffer;
            rate = audio->sampleRate;
        }
        else
        {
            addInto (mix, audio->buffer);
        }
    }

    // An index instead of the pointer, so the phrase is looked up afresh after pushGrooveUndo.
    const int index = (int) (phrase - groove.phrases.data());
    // With two layers, the one that remains is already a file and can play directly. Three or more
    // need a new mix written.
    juce::String newFile = phrase->layers.front();
    if (phrase->layers.size() > 2)
    {
        newFile = storePhraseAudio (mix, phrase->name, rate);
        if (newFile.isEmpty())
        {
            tell ("Couldn't save the phrase without its last layer: " +
                  studiofiles::writeFailureReason ((std::int64_t) mix.getNumSamples() * 6) + ".");
            return;
        }
    }
    pushGrooveUndo ({});
    auto& p = groove.phrases[(size_t) index];
    if (p.file != p.layers.front())
        trashPhraseFile (p.file);
    trashPhraseFile (p.layers.back());
    p.layers.pop_back();
    p.file = newFile;

    rebuildArrangement();
    finishGrooveEdit();
    if (Analytics::isEnabled())
        Analytics::send ("groove_undo_layer", {});
}

// Deletes nothing: it adds the name to the list in trash.txt and forgets the cached audio. The
// stream opens an existing file at its end, so earlier names are kept.
void SamplerStudio::trashPhraseFile (const juce::String& name)
{
    if (name.isEmpty())
        return;
    const auto folder = studiofiles::phrasesFolder();
    folder.createDirectory();
    juce::FileOutputStream out (folder.getChildFile ("trash.txt"), 16384);
    if (out.openedOk())
    {
        out.writeText (name, false, false, nullptr);
        out.writeText ("\r\n", false, false, nullptr);
    }
    phraseCache.erase (name);
}

// The caller sets phrase.file beforehand, since it names the target. The audio is cached only once
// it is written, so a failed import adds no cache entry.
bool SamplerStudio::importPhrase (Phrase& phrase, const juce::File& source)
{
    const auto target = studiofiles::fileIn (studiofiles::phrasesFolder(), phrase.file);
    if (target == juce::File())
        return false;
    auto audio = decodeAudio (source, 0.0, 1.0e9, 600.0);
    if (audio.buffer.getNumSamples() < 1)
        return false;
    if (!writeWav (target, audio.buffer, audio.sampleRate))
        return false;
    phraseCache[phrase.file] = std::move (audio);
    return true;
}

//==============================================================================
// The groove take (one of the timer's duties)

void SamplerStudio::watchGrooveTake()
{
    auto* take = grooveEngine.takeSlot.owned.get();
    if (take == nullptr)
        return;
    // Bar and pass lengths are worked out from one tempo, so a tempo change of more than 0.01 ends
    // the take just as stopping does.
    if (!grooveEngine.playing.load() || std::abs (groove.bpm - takeContext.bpm) > 0.01)
    {
        // Only ever lowered: the take ends now, never before it began.
        const auto stop = std::max (take->start, (std::int64_t) state.engine.sampleCounter.load());
        if (stop < take->stopAt.load())
            take->stopAt.exchange (stop);
    }
    if (take->isComplete())
        collectGrooveTake();
}

// Turns a finished take into phrase audio: counts the passes, cuts each into a buffer of whole
// bars, then either layers them onto an existing phrase or makes new ones, and finally places a
// clip at the take's bar.
void SamplerStudio::collectGrooveTake()
{
    auto take = grooveEngine.collectTake();
    if (take == nullptr)
        return; // a callback may still be writing it: next tick

    const auto end = take->end();
    const std::int64_t rec = take->passSamples;
    int full = 0;
    // A pass is full when its whole recorded span lies before the end. With start 0, passLength
    // 100, passSamples 80 and end 250, passes 0 and 1 are full and the third has a partial of 50.
    while (full < take->passes && take->start + (std::int64_t) full * take->passLength + rec <= end)
        ++full;
    std::int64_t partial = 0;
    if (full < take->passes)
        partial = std::max<std::int64_t> (0, end - (take->start + (std::int64_t) full * take->passLength));
    // The audio is moved out and the take released here, so everything needed from the take must
    // be read above.
    const auto buffer = std::move (take->buffer);
    take.reset();

    const auto& ctx = takeContext;
    // The lane may be gone by the time the take ends, and then there is nowhere to put it.
    if (ctx.track < 0 || ctx.track >= (int) groove.tracks.size())
        return;

    const double rate = grooveEngine.sampleRate.load();
    // Four beats of 60 / bpm seconds: at 120 bpm and 48000 Hz a bar is 96000 samples.
    const double barLength = 240.0 / ctx.bpm * rate;
    // An unfinished pass counts only above 50 ms, and in a loop only when no full pass exists.
    const bool keepPartial = partial > (std::int64_t) (0.05 * rate) && (full == 0 || !ctx.loop);
    const int count = full + (keepPartial ? 1 : 0);
    // Rounded up to whole bars, with the offset included: 192000 samples at 96000 a bar make 2
    // bars, and an offset of 480 makes them 3. The small subtraction stops a rounding error from
    // adding a bar.
    const int bars = std::max (1, (int) std::ceil (((double) (full > 0 ? rec : partial) + ctx.offset) / barLength - 0.000001));
    const auto length = (int) std::llround (bars * barLength);
    if (count == 0)
    {
        tell ("Nothing was recorded: the take was too short.");
        sendChangeMessage();
        return;
    }

    std::vector<juce::AudioBuffer<float>> passes;
    for (int i = 0; i < count; ++i)
    {
        juce::AudioBuffer<float> pass (2, length);
        pass.clear();
        const int n = (int) std::max<std::int64_t> (0, std::min<std::int64_t> (length - ctx.offset, i < full ? rec : partial));
        if (n > 0 && !buffer.hasBeenCleared())
        {
            // In the buffer the passes lie rec samples apart, not passLength. Each lands
            // ctx.offset samples into its own bars, and n is already cut to fit behind that
            // offset.
            for (int ch = 0; ch < 2; ++ch)
                pass.copyFrom (ch, ctx.offset, buffer, std::min (ch, buffer.getNumChannels() - 1), (int) (i * rec), n);
            // A fade of 3 ms at each end, 144 samples at 48000 Hz, avoids clicks. Half of n is the
            // limit, so the two fades can't overlap.
            const int f = std::min (n / 2, (int) (0.003 * rate));
            for (int j = 0; j < f; ++j)
            {
                const float g = (float) j / (float) f;
                for (int ch = 0; ch < 2; ++ch)
                {
                    pass.getWritePointer (ch)[ctx.offset + j] *= g;
                    pass.getWritePointer (ch)[ctx.offset + n - 1 - j] *= g;
                }
            }
        }
        passes.push_back (std::move (pass));
    }

    // The layering target: the phrase of a clip starting right at the take's bar.
    const auto& lane = groove.tracks[(size_t) ctx.track];
    // Layering needs a phrase at the take's tempo, at least as long as the take and with its audio
    // present. Otherwise target stays -1 and new phrases are made.
    int target = -1;
    if (ctx.overdub)
        if (const auto* clip = groove.clipAt (ctx.track, ctx.bar); clip != nullptr && clip->bar == ctx.bar)
            for (size_t i = 0; i < groove.phrases.size(); ++i)
            {
                const auto& p = groove.phrases[i];
                if (p.id == clip->phrase && std::abs (p.bpm - ctx.bpm) <= 0.01 && p.bars >= bars && missingPhrases.count (p.id) == 0)
                    target = (int) i;
            }
    // The target may be longer than the take, so each pass is extended with silence to the
    // phrase's full length.
    if (target >= 0)
        for (auto& pass : passes)
            pass.setSize (2, (int) std::llround (barLength * groove.phrases[(size_t) target].bars), true, true, false);

    // Counts the phrases already named as this lane's takes: two of them make the next one take 3.
    int first = 1;
    for (const auto& p : groove.phrases)
        if (p.name.startsWith (lane.name + " take"))
            ++first;

    // Every file is written before the groove changes, so a failed write leaves it as it was.
    std::vector<Phrase> made;
    const auto dropMade = [this, &made]
    {
        // A failed addLayer leaves the phrase's layers alone, so this list still names the file
        // made for it.
        for (const auto& p : made)
            for (const auto& f : p.layers)
                trashPhraseFile (f);
    };
    const auto bytes = (std::int64_t) length * 6;
    Phrase layered;
    bool isLayered = false;
    int clipBars = bars;
    if (target >= 0)
    {
        // Worked on as a copy, so the groove's own phrase is untouched until the undo snapshot
        // below.
        layered = groove.phrases[(size_t) target];
        if (!addLayer (layered, passes))
        {
            // addLayer returns the same false for unreadable audio and for a failed write, so
            // loading again tells which message fits.
            const bool audioThere = loadPhraseAudio (groove.phrases[(size_t) target].file) != nullptr;
            tell ("Couldn't save the new layer: " +
                  (audioThere ? studiofiles::writeFailureReason (bytes) : juce::String ("the phrase's audio is missing")) + ".");
            return;
        }
        isLayered = true;
        clipBars = layered.bars;
    }
    else
    {
        // Three passes become one phrase with three layers when looping with overdub, and
        // otherwise three separate takes.
        const int phrasesToMake = ctx.loop && ctx.overdub ? 1 : count;
        for (int i = 0; i < phrasesToMake; ++i)
        {
            auto phrase = makeTakePhrase (lane.name, ctx.bpm, bars, rate, passes[(size_t) i], first + i);
            if (phrase.file.isEmpty())
            {
                dropMade();
                tell ("Couldn't save the take: " + studiofiles::writeFailureReason (bytes) + ".");
                return;
            }
            made.push_back (std::move (phrase));
        }
        if (ctx.loop && ctx.overdub && count > 1)
        {
            const std::vector<juce::AudioBuffer<float>> rest (passes.begin() + 1, passes.end());
            if (!addLayer (made.front(), rest))
            {
                dropMade();
                tell ("Couldn't save the take: " + studiofiles::writeFailureReason (bytes) + ".");
                return;
            }
        }
    }

    pushGrooveUndo ({});
    juce::String clipPhrase;
    if (isLayered)
    {
        groove.phrases[(size_t) target] = layered;
        clipPhrase = layered.id;
    }
    else
    {
        for (auto& p : made)
            groove.phrases.push_back (std::move (p));
        // The clip plays the last phrase made, and earlier takes stay in the groove's phrase list.
        clipPhrase = groove.phrases.back().id;
    }

    Clip clip;
    clip.phrase = clipPhrase;
    clip.bar = ctx.bar;
    clip.bars = clipBars;
    groove.placeClip (ctx.track, clip);
    selectedPhrase = clipPhrase;
    rebuildArrangement();
    finishGrooveEdit();
    if (Analytics::isEnabled())
        Analytics::send ("groove_take_done", { { "passes", count }, { "layered", isLayered || (ctx.loop && ctx.overdub) ? 1 : 0 } });
}
