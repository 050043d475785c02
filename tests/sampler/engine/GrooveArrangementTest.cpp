/*
 * Checks how buildArrangement turns a Groove of phrases, tracks and clips into lanes of placements
 * counted in samples. Library takes the place of loading from disk: it holds audio by file name
 * and counts how often each is asked for. Audio fitted to the tempo is kept in a PhraseCache,
 * which a test passes from one build to the next to see what is reused, loaded again or dropped.
 * Most expected positions are multiples or simple fractions of a bar.
 */
#include "sampler/engine/GrooveArranger.h"

#include <gtest/gtest.h>

#include <map>

using namespace tunelark::sampler;
using Arrangement = GrooveEngine::Arrangement;

namespace
{
constexpr double rate = 44100;
// A beat lasts half a second, 22050 samples, and a bar has four of them.
constexpr std::int64_t bar = 88200; // at 120 BPM

// Phrase audio by file name, with the loader's calls counted.
struct Library
{
    // The left channel climbs by 1e-7 a sample, which shows whether audio was turned round, and
    // the right one stays at -value, so it can be read at any position. Adding a file again
    // replaces its audio. The reference stays good while others are added, since a std::map
    // doesn't move its elements.
    Audio& add (const juce::String& file, int samples, float value)
    {
        auto& a = audio[file];
        a.sampleRate = rate;
        a.buffer.setSize (2, samples);
        for (int i = 0; i < samples; ++i)
            a.buffer.setSample (0, i, value + (float) i * 1e-7f), a.buffer.setSample (1, i, -value);
        return a;
    }

    // The function points back at this Library and hands out pointers into its map, so the Library
    // has to outlive its use. Calls are counted before the lookup, so a failed load counts as
    // well.
    PhraseLoader loader()
    {
        return [this] (const Phrase& p) -> const Audio*
        {
            ++calls[p.file];
            const auto found = audio.find (p.file);
            return found == audio.end() ? nullptr : &found->second;
        };
    }

    std::map<juce::String, Audio> audio;
    std::map<juce::String, int> calls;
};

Phrase phrase (const juce::String& id, const juce::String& file, int bars)
{
    Phrase p;
    p.id = id;
    p.file = file;
    p.bars = bars;
    return p;
}

Clip clip (const juce::String& id, int at, int bars)
{
    Clip c;
    c.phrase = id;
    c.bar = at;
    c.bars = bars;
    return c;
}

// The cache is the caller's, so that several builds can share it, while each build gives an
// arrangement of its own. A track of -1 in the options means all tracks.
std::unique_ptr<Arrangement> build (PhraseCache& cache, const Groove& groove, Library& library,
                                    GrooveArranger::Options options = { -1, false, true })
{
    std::unique_ptr<Arrangement> result;
    buildArrangement (cache, result, groove, rate, library.loader(), options);
    EXPECT_NE (result, nullptr);
    return result;
}
} // namespace

TEST (GrooveArrangement, LaneGainsFollowVolumePanMuteSoloAndOptions)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<double, double>> volumePan;
        std::vector<int> soloed, muted;
        GrooveArranger::Options options;
        std::vector<std::pair<float, float>> gains;
    };
    // Pan lowers only the side it moves away from: 0.8 at pan 0.5 gives 0.8 * (1 - 0.5) = 0.4 on
    // the left and the full 0.8 on the right. One soloed track silences the others and sounds even
    // if it is muted itself. The unity option passes over volume, pan, solo and mute alike.
    const std::vector<Case> cases{
        { "pan",
          { { 0.8, -1 }, { 0.8, 0 }, { 0.8, 0.5 }, { 0.6, 1 } },
          {},
          {},
          { -1, false, false },
          { { 0.8f, 0 }, { 0.8f, 0.8f }, { 0.4f, 0.8f }, { 0, 0.6f } } },
        { "mute",
          { { 0.8, 0 }, { 0.8, 0 }, { 0.8, 0 }, { 0.8, 0 } },
          {},
          { 1 },
          { -1, false, false },
          { { 0.8f, 0.8f }, { 0, 0 }, { 0.8f, 0.8f }, { 0.8f, 0.8f } } },
        { "solo beats mute",
          { { 0.8, 0 }, { 0.5, 0 }, { 0.8, 0 }, { 0.8, 0 } },
          { 1 },
          { 1, 2 },
          { -1, false, false },
          { { 0, 0 }, { 0.5f, 0.5f }, { 0, 0 }, { 0, 0 } } },
        { "one track",
          { { 0.8, 0 }, { 0.8, 0 }, { 0.8, -1 }, { 0.8, 0 } },
          {},
          {},
          { 2, false, false },
          { { 0, 0 }, { 0, 0 }, { 0.8f, 0 }, { 0, 0 } } },
        { "unity",
          { { 0.3, -1 }, { 0.8, 0 }, { 0.8, 0 }, { 0.8, 0 } },
          { 3 },
          { 0 },
          { -1, true, false },
          { { 1, 1 }, { 1, 1 }, { 1, 1 }, { 1, 1 } } },
    };
    Library library;
    library.add ("a.wav", (int) bar, 0.5f);
    for (const auto& c : cases)
    {
        Groove groove;
        groove.phrases.push_back (phrase ("a", "a.wav", 1));
        for (size_t i = 0; i < 4; ++i)
        {
            auto& t = groove.tracks[i];
            t.volume = c.volumePan[i].first;
            t.pan = c.volumePan[i].second;
            t.solo = std::find (c.soloed.begin(), c.soloed.end(), (int) i) != c.soloed.end();
            t.mute = std::find (c.muted.begin(), c.muted.end(), (int) i) != c.muted.end();
            t.clips.push_back (clip ("a", 0, 1));
        }
        PhraseCache cache;
        const auto arr = build (cache, groove, library, c.options);
        ASSERT_EQ (arr->lanes.size(), 4u) << c.what;
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ (arr->lanes[i].gainLeft, c.gains[i].first) << c.what << " lane " << i;
            EXPECT_FLOAT_EQ (arr->lanes[i].gainRight, c.gains[i].second) << c.what << " lane " << i;
            // A track left out by the options still has its lane, silent and without placements,
            // so that a lane's index is always its track's index. A muted track, in contrast,
            // keeps its placements.
            const bool built = c.options.track < 0 || (int) i == c.options.track;
            EXPECT_EQ (arr->lanes[i].placements.size(), built ? 1u : 0u) << c.what << " lane " << i;
        }
    }
}

TEST (GrooveArrangement, PlacementsInSamples)
{
    // 2 ms at 44100 Hz is 88.2 samples, cut to a whole number.
    const std::int64_t minFade = 88; // 2 ms
    struct Case
    {
        const char* what;
        Clip clip;
        // Only start counts from the beginning of the groove; soundStart and soundEnd count from
        // the start of the clip. A soundEnd of -1 is expected where the clip runs on past its
        // phrase.
        std::int64_t start, length, sourceOffset, soundStart, soundEnd;
        int fadeIn, fadeOut;
        float gain;
    };
    auto edited = [] (int at, int bars, auto change)
    {
        auto c = clip ("p", at, bars);
        change (c);
        return c;
    };
    // Trims, offsets and fades are given in beats, each a quarter of a bar. With trimStart 1 and
    // trimEnd 2, four bars sound from sample 22050 to 352800 - 44100 = 308700. Edges that cut into
    // the audio get the shortest fade, and so do both ends of a reversed clip, while a plain clip
    // of full length gets none. A gain of -6 dB is 10^(-6/20), about 0.5011872.
    const std::vector<Case> cases{
        { "plain, longer than its phrase", clip ("p", 2, 8), 2 * bar, 8 * bar, 0, 0, -1, 0, 0, 1 },
        { "plain, shorter than its phrase", clip ("p", 0, 2), 0, 2 * bar, 0, 0, 2 * bar, 0, (int) minFade, 1 },
        { "trimmed", edited (1, 4, [] (Clip& c) { c.trimStart = 1, c.trimEnd = 2; }), bar, 4 * bar, 0, bar / 4, 4 * bar - bar / 2,
          (int) minFade, (int) minFade, 1 },
        { "offset and fades", edited (0, 4, [] (Clip& c) { c.offset = 2, c.fadeIn = 1, c.fadeOut = 0.5; }), 0, 4 * bar, bar / 2, 0, 4 * bar,
          (int) (bar / 4), (int) (bar / 8), 1 },
        { "reversed", edited (0, 4, [] (Clip& c) { c.reverse = true; }), 0, 4 * bar, 0, 0, 4 * bar, (int) minFade, (int) minFade, 1 },
        { "gain", edited (0, 4, [] (Clip& c) { c.gainDb = -6; }), 0, 4 * bar, 0, 0, 4 * bar, 0, 0, 0.5011872f },
        { "silenced", edited (0, 4, [] (Clip& c) { c.gainDb = -120; }), 0, 4 * bar, 0, 0, 4 * bar, 0, 0, 0 },
    };
    Library library;
    library.add ("p.wav", (int) (4 * bar), 0.25f);
    for (const auto& c : cases)
    {
        Groove groove;
        groove.phrases.push_back (phrase ("p", "p.wav", 4));
        groove.tracks[0].clips.push_back (c.clip);
        PhraseCache cache;
        const auto arr = build (cache, groove, library);
        // The length comes from the groove's own count of bars and not from where the last clip
        // ends.
        EXPECT_EQ (arr->length, 16 * bar);
        ASSERT_EQ (arr->lanes[0].placements.size(), 1u) << c.what;
        const auto& p = arr->lanes[0].placements[0];
        EXPECT_EQ (p.start, c.start) << c.what;
        EXPECT_EQ (p.length, c.length) << c.what;
        EXPECT_EQ (p.sourceOffset, c.sourceOffset) << c.what;
        EXPECT_EQ (p.soundStart, c.soundStart) << c.what;
        EXPECT_EQ (p.soundEnd, c.soundEnd) << c.what;
        EXPECT_EQ (p.fadeIn, c.fadeIn) << c.what;
        EXPECT_EQ (p.fadeOut, c.fadeOut) << c.what;
        EXPECT_NEAR (p.gain, c.gain, 1e-6) << c.what;
        ASSERT_NE (p.audio, nullptr);
        EXPECT_EQ (p.audio->getNumSamples(), 4 * bar);
        const float first = p.audio->getSample (0, 0);
        // Reversing is done in the fitted buffer itself: its first sample is the last one of the
        // source.
        EXPECT_EQ (first, c.clip.reverse ? library.audio["p.wav"].buffer.getSample (0, (int) (4 * bar - 1)) : 0.25f) << c.what;
    }
}

TEST (GrooveArrangement, VersionsAreSharedCachedAndPruned)
{
    Library library;
    library.add ("p.wav", (int) bar, 0.25f);
    Groove groove;
    groove.phrases.push_back (phrase ("p", "p.wav", 1));
    groove.phrases.push_back (phrase ("gone", "gone.wav", 1));
    groove.tracks[0].clips = { clip ("p", 0, 1), clip ("p", 2, 1), clip ("nobody", 4, 1), clip ("gone", 6, 1) };
    auto cent = clip ("p", 0, 1);
    // One cent is enough to need a version of its own, as the pitch is part of the key.
    cent.cents = 1;
    groove.tracks[1].clips = { cent, clip ("gone", 3, 1) };

    PhraseCache cache;
    auto arr = build (cache, groove, library);
    EXPECT_EQ (arr->lanes[0].placements.size(), 2u) << "a clip of no phrase and one of missing audio are left out";
    EXPECT_EQ (arr->lanes[0].placements[0].audio, arr->lanes[0].placements[1].audio) << "one buffer for one version";
    // Holds the phrase's id, not its file, and only once though two clips ask for it. The id
    // "nobody" isn't listed, because there is no phrase by that name.
    EXPECT_EQ (cache.missing, (std::set<juce::String>{ "gone" }));
    EXPECT_EQ (library.calls["p.wav"], 2) << "once per version: as it is and a cent higher";
    ASSERT_EQ (cache.versions.size(), 2u);
    EXPECT_EQ (arr->buffers.size(), 2u);
    // The map is sorted by key and the two keys differ only in the pitch at the end, given in
    // semitones, so the untuned version comes first.
    EXPECT_TRUE (cache.versions.begin()->first.endsWith ("@0.00"));
    EXPECT_TRUE (std::next (cache.versions.begin())->first.endsWith ("@0.01"));
    // The key is made of the id, file, bars, tempo, sample rate and semitones, so a change in one
    // of these asks for a new version.
    EXPECT_EQ (GrooveArranger::versionKey (groove.phrases[0], 120, 48000, 0), "p@p.wav@1@120.000@48000@0.00");

    // The file goes away, but the fitted audio stays cached: it keeps playing.
    library.audio.erase ("p.wav");
    // Moving a clip changes nothing in the key, so the loader isn't asked again.
    groove.tracks[0].clips[1].bar = 5;
    arr = build (cache, groove, library);
    EXPECT_EQ (library.calls["p.wav"], 2);
    EXPECT_EQ (cache.missing, (std::set<juce::String>{ "gone" }));
    EXPECT_EQ (arr->lanes[0].placements[1].start, 5 * bar);

    // A build at another tempo prunes every version it doesn't use.
    library.add ("p.wav", (int) bar, 0.25f);
    groove.bpm = 60;
    groove.tracks[1].clips.clear();
    arr = build (cache, groove, library);
    EXPECT_EQ (cache.versions.size(), 1u);
    // At 60 BPM a bar lasts twice as long, so the phrase of one bar is stretched from 88200 to
    // 176400 samples.
    EXPECT_EQ (arr->lanes[0].placements[0].audio->getNumSamples(), 2 * bar);

    // A groove without bars still gives an arrangement, one of length 0, and not a null pointer.
    groove.bars = 0;
    EXPECT_EQ (build (cache, groove, library)->length, 0);
}

TEST (GrooveArrangement, NewAudioUnderTheSameIdIsFittedAfresh)
{
    // A layer added to a take gives the phrase a new file under the same id.
    Library library;
    library.add ("take.wav", (int) bar, 0.25f);
    library.add ("take-mix.wav", (int) bar, 0.75f);
    Groove groove;
    groove.phrases.push_back (phrase ("t", "take.wav", 1));
    groove.tracks[0].clips = { clip ("t", 0, 1) };
    PhraseCache cache;
    // The right channel is read because it is level; on the left the ramp would add to the value.
    // The arrangement lives until the end of this statement, long enough for its buffer to be
    // read.
    EXPECT_EQ (build (cache, groove, library)->lanes[0].placements[0].audio->getSample (1, 10), -0.25f);

    groove.phrases[0].file = "take-mix.wav";
    const auto arr = build (cache, groove, library);
    EXPECT_EQ (arr->lanes[0].placements[0].audio->getSample (1, 10), -0.75f);
    EXPECT_EQ (library.calls["take-mix.wav"], 1);
    // The version made from the first file is no longer used by a clip, so this build dropped it.
    EXPECT_EQ (cache.versions.size(), 1u);
}
