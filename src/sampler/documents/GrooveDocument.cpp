/*
 * Places clips on the groove's tracks and converts the whole groove to and from a juce::var tree.
 * Reading clamps each number into its range and sends the clips through placeClip, the same call
 * that edits use, so a loaded track gets the same ordering and overlap rules. clampClipEdits fits
 * a clip's trims, fades and offset to its length whenever that length is set or cut. Writing
 * leaves out values that equal the reader's defaults for clip edits, layers and the recording
 * mark.
 */
#include "sampler/documents/GrooveDocument.h"
#include "sampler/documents/SamplerDocument.h"

#include <algorithm>
#include <map>

namespace tunelark::sampler
{
// Each limit builds on values already clamped, so the order matters and earlier fields win. With
// one bar (4 beats), trimStart 3 stays, trimEnd 2 becomes 0.75, 0.25 beats are left sounding,
// fadeIn 1 becomes 0.25 and fadeOut becomes 0. At least a quarter beat thus remains. The clip must
// have 1 bar or more, or the upper limits turn negative.
void clampClipEdits (Clip& c, double offsetLimit)
{
    const auto length = 4.0 * c.bars;
    c.trimStart = c.trimStart < 0 ? 0 : std::min (c.trimStart, length - 0.25);
    c.trimEnd = c.trimEnd < 0 ? 0 : std::min (c.trimEnd, length - 0.25 - c.trimStart);
    c.offset = c.offset < 0 ? 0 : std::min (c.offset, offsetLimit);
    const auto sounding = length - c.trimStart - c.trimEnd;
    c.gainDb = c.gainDb < -24 ? -24 : std::min (c.gainDb, 12.0);
    c.fadeIn = c.fadeIn < 0 ? 0 : std::min (c.fadeIn, sounding);
    c.fadeOut = c.fadeOut < 0 ? 0 : std::min (c.fadeOut, sounding - c.fadeIn);
    c.semitones = juce::jlimit (-24, 24, c.semitones);
    c.cents = juce::jlimit (-50, 50, c.cents);
}

void Groove::placeClip (int track, Clip clip)
{
    if (track < 0 || track >= (int) tracks.size())
        return;
    const auto total = std::max (1, bars);
    // The start is settled first because the length depends on it: in 16 bars, a 4-bar clip at bar
    // 20 moves to bar 15 and shrinks to 1 bar.
    clip.bar = clip.bar < 0 ? 0 : std::min (clip.bar, total - 1);
    clip.bars = clip.bars <= 0 ? 1 : std::min (clip.bars, total - clip.bar);
    clampClipEdits (clip, clipOffsetLimit);

    std::vector<Clip> kept;
    // The range includes start and excludes end, so clips may touch: one at bar 2 for 2 bars does
    // not overlap one that starts at bar 4.
    const auto start = clip.bar, end = clip.bar + clip.bars;
    // Works on copies; the track keeps its old list until the final move.
    for (auto other : tracks[(size_t) track].clips)
    {
        if (other.bar + other.bars <= start || other.bar >= end)
            kept.push_back (other);
        else if (other.bar < start)
        {
            // Cut to end where the new clip starts: bar 2 for 6 bars, with a new clip at bar 4,
            // becomes 2 bars. What stood beyond the new clip is not kept as a second piece. Clips
            // that start inside the new range match neither branch and drop out.
            other.bars = start - other.bar;
            // The trims and fades were set for the longer clip and have to fit the new length.
            clampClipEdits (other, clipOffsetLimit);
            kept.push_back (other);
        }
    }
    kept.push_back (clip);
    // The new clip was appended at the end, so bar order has to be restored.
    std::stable_sort (kept.begin(), kept.end(), [] (const Clip& a, const Clip& b) { return a.bar < b.bar; });
    tracks[(size_t) track].clips = std::move (kept);
}

// The pointer leads into the track's own list, which placeClip replaces, so it must not be kept
// across an edit.
const Clip* Groove::clipAt (int track, int bar) const
{
    if (track < 0 || track >= (int) tracks.size())
        return nullptr;
    for (const auto& clip : tracks[(size_t) track].clips)
        if (clip.bar <= bar && bar < clip.bar + clip.bars)
            return &clip;
    return nullptr;
}

namespace
{
    struct Object
    {
        juce::DynamicObject::Ptr object{ new juce::DynamicObject() };
        Object& set (const char* key, const juce::var& value)
        {
            object->setProperty (key, value);
            return *this;
        }
        // The returned var holds its own reference, so the object survives a temporary builder, as
        // in the return of writeGroove.
        juce::var var() const { return juce::var (object.get()); }
    };

    // Null stands both for a value that is no object and for a missing key, so callers need one
    // test. The pointer leads into the object's properties and lasts while they are unchanged.
    const juce::var* keyed (const juce::var& object, const char* key)
    {
        auto* o = object.getDynamicObject();
        return o != nullptr ? o->getProperties().getVarPointer (key) : nullptr;
    }

    juce::String text (const juce::var& object, const char* key)
    {
        const auto* v = keyed (object, key);
        return v != nullptr ? readText (*v) : juce::String();
    }

    double number (const juce::var& object, const char* key, double fallback, double low, double high)
    {
        // A number out of range moves to the nearest limit instead of the fallback: a tempo of 300
        // within 40..250 becomes 250.
        return juce::jlimit (low, high, readNumber (object, key, fallback));
    }

    int integer (const juce::var& object, const char* key, int fallback, int low, int high)
    {
        return juce::jlimit (low, high, readInteger (object, key, fallback));
    }

    // Phrases as long as the longest groove: a bounce of a 256-bar groove
    // keeps its length.
    constexpr int maxPhraseBars = 256;
} // namespace

juce::var writeGroove (const Groove& g)
{
    juce::Array<juce::var> phrases, tracks;
    for (const auto& p : g.phrases)
    {
        Object o;
        o.set ("id", p.id).set ("name", p.name).set ("file", p.file).set ("bpm", p.bpm).set ("bars", p.bars).set ("gain", p.gain);
        if (!p.layers.empty())
        {
            juce::Array<juce::var> layers;
            for (const auto& layer : p.layers)
                layers.add (layer);
            o.set ("layers", layers);
        }
        phrases.add (o.var());
    }
    for (const auto& t : g.tracks)
    {
        Object o;
        o.set ("name", t.name).set ("volume", t.volume).set ("pan", t.pan).set ("mute", t.mute).set ("solo", t.solo);
        if (t.recording)
            o.set ("recording", true);
        // On reading, a word other than "input" counts as the microphones.
        o.set ("input", t.input == 1 ? "input" : "mics").set ("stereo", t.stereo).set ("monitor", t.monitor);
        juce::Array<juce::var> clips;
        for (const auto& c : t.clips)
        {
            Object clip;
            clip.set ("phrase", c.phrase).set ("bar", c.bar).set ("bars", c.bars);
            // An edit of 0 is not written, and the reader falls back to 0 for it, so an unedited
            // clip stores just its phrase, bar and bars.
            const std::pair<const char*, double> edits[] = { { "trimStart", c.trimStart }, { "trimEnd", c.trimEnd }, { "offset", c.offset },
                                                             { "gainDb", c.gainDb },       { "fadeIn", c.fadeIn },   { "fadeOut", c.fadeOut } };
            for (const auto& [key, value] : edits)
                if (value != 0)
                    clip.set (key, value);
            if (c.reverse)
                clip.set ("reverse", true);
            if (c.semitones != 0)
                clip.set ("semitones", c.semitones);
            if (c.cents != 0)
                clip.set ("cents", c.cents);
            clips.add (clip.var());
        }
        o.set ("clips", clips);
        tracks.add (o.var());
    }
    return Object()
        .set ("bpm", g.bpm)
        .set ("bars", g.bars)
        .set ("masterVolume", g.masterVolume)
        .set ("limiter", g.limiter)
        .set ("phrases", phrases)
        .set ("tracks", tracks)
        .var();
}

Groove readGroove (const juce::var& doc)
{
    // A new Groove already has four named tracks, so a document that is no object yields a usable
    // default.
    Groove g;
    if (doc.getDynamicObject() == nullptr)
        return g;
    g.bpm = number (doc, "bpm", 120, 40, 250);
    // Has to be known before the tracks are read, since placeClip clamps clips against it.
    g.bars = integer (doc, "bars", 16, 1, 256);
    g.masterVolume = number (doc, "masterVolume", 0.85, 0, 1);
    g.limiter = readFlag (doc, "limiter", true);

    if (const auto* list = keyed (doc, "phrases"); list != nullptr && list->isArray())
        for (const auto& element : *list->getArray())
        {
            Phrase p;
            p.id = text (element, "id");
            p.name = text (element, "name").substring (0, maxNameLength);
            // Names that become paths in the phrases folder: only plain file names.
            p.file = readFileName (keyed (element, "file") != nullptr ? *keyed (element, "file") : juce::var());
            p.bpm = number (element, "bpm", 120, 40, 250);
            p.bars = integer (element, "bars", 1, 1, maxPhraseBars);
            p.gain = number (element, "gain", 1.0, 0, 2);
            // A layer for which readFileName gives an empty name is skipped, and the others keep
            // their order.
            if (const auto* layers = keyed (element, "layers"); layers != nullptr && layers->isArray())
                for (const auto& layer : *layers->getArray())
                    if (const auto name = readFileName (layer); name.isNotEmpty())
                        p.layers.push_back (name);
            g.phrases.push_back (p);
        }

    const auto* list = keyed (doc, "tracks");
    // The default tracks stay, together with the settings and phrases read so far.
    if (list == nullptr || !list->isArray() || list->getArray()->isEmpty())
        return g;

    // Plain tracks stand before recording ones, each kind in file order.
    std::vector<const juce::var*> plain, recording;
    for (const auto& element : *list->getArray())
    {
        auto& kind = readFlag (element, "recording", false) ? recording : plain;
        // Takes at most 8 plain and 4 recording tracks; further ones are dropped. The lists hold
        // pointers into the document, which stays untouched during the read.
        if (kind.size() < (&kind == &plain ? 8u : 4u))
            kind.push_back (&element);
    }
    std::vector<const juce::var*> order (plain);
    order.insert (order.end(), recording.begin(), recording.end());

    // Clips find their phrase by id, the first phrase with it; a lookup keeps
    // a file of many phrases and clips from taking their product in time.
    std::map<juce::String, size_t> phraseIndex;
    for (size_t i = 0; i < g.phrases.size(); ++i)
        phraseIndex.emplace (g.phrases[i].id, i);

    // Removes the default tracks, which would otherwise stand before the loaded ones.
    g.tracks.clear();
    for (const auto* element : order)
    {
        GrooveTrack t;
        t.name = text (*element, "name").substring (0, maxNameLength);
        t.volume = number (*element, "volume", 0.8, 0, 1);
        t.pan = number (*element, "pan", 0, -1, 1);
        t.mute = readFlag (*element, "mute", false);
        t.solo = readFlag (*element, "solo", false);
        t.recording = readFlag (*element, "recording", false);
        t.input = text (*element, "input") == "input" ? 1 : 0;
        t.stereo = readFlag (*element, "stereo", false);
        t.monitor = readFlag (*element, "monitor", false);
        // Stored before its clips are read, because placeClip finds the track by index.
        g.tracks.push_back (t);
        const auto index = (int) g.tracks.size() - 1;

        const auto* clips = keyed (*element, "clips");
        if (clips == nullptr || !clips->isArray())
            continue;
        for (const auto& c : *clips->getArray())
        {
            const auto id = text (c, "phrase");
            const auto found = phraseIndex.find (id);
            // A clip without a known phrase is dropped.
            if (found == phraseIndex.end())
                continue;
            const auto* phrase = &g.phrases[found->second];
            Clip clip;
            clip.phrase = id;
            // Bar and length are taken as they stand, because placeClip clamps them. Clips are
            // placed in file order, so a later one cuts or removes an earlier one it overlaps.
            clip.bar = readInteger (c, "bar", 0);
            clip.bars = readInteger (c, "bars", 1);
            clip.trimStart = readNumber (c, "trimStart", 0);
            clip.trimEnd = readNumber (c, "trimEnd", 0);
            clip.offset = readNumber (c, "offset", 0);
            clip.gainDb = readNumber (c, "gainDb", 0);
            clip.fadeIn = readNumber (c, "fadeIn", 0);
            clip.fadeOut = readNumber (c, "fadeOut", 0);
            clip.reverse = readFlag (c, "reverse", false);
            clip.semitones = readInteger (c, "semitones", 0);
            clip.cents = readInteger (c, "cents", 0);
            // Keeps the start at least a quarter beat before the phrase's end: 2 bars allow an
            // offset up to 7.75 beats.
            const auto limit = std::max (0.0, 4.0 * phrase->bars - 0.25);
            g.placeClip (index, clip);
            // The clip just placed, found again by its bar, narrowed to its phrase.
            auto& placed = g.tracks[(size_t) index].clips;
            for (auto& p : placed)
                if (p.bar == juce::jlimit (0, g.bars - 1, clip.bar))
                    clampClipEdits (p, limit);
        }
    }
    return g;
}
} // namespace tunelark::sampler
