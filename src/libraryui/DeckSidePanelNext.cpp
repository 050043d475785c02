// What fits next: library tracks that mix well after the track the audience
// hears, by tempo, key, energy and vocals.

#include "libraryui/DeckSidePanel.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "engine/DeckEngine.h"
#include "library/Library.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Position of a key on the circle of fifths, minor keys at their relative major.
int fifthsPosition (const tunelark::MusicalKey& key)
{
    // Multiplying by 7 turns semitones into steps of a fifth, so keys a fifth apart get
    // neighbouring positions: pitch class 0 gives 7 and pitch class 7 gives 8, while minor 9
    // shares position 7 with major 0. The added 7 shifts all positions alike and drops out of the
    // differences taken in suggestNext().
    const int major = key.minor ? (key.pitchClass + 3) % 12 : key.pitchClass;
    return (7 * major % 12 + 7) % 12;
}
} // namespace

// Compares the decks by crossfader gain, volume and play state. A tie goes to deck 0, and -1 means
// that neither deck holds a track the library knows.
int DeckSidePanel::referenceDeck()
{
    // The fader, held to -1..1, becomes an angle from 0 to 90 degrees. Scaling by the root of 2
    // and capping at 1 keeps both decks at full gain in the centre, while each end takes the
    // opposite deck down to zero.
    const auto x = decks.crossfader;
    const double theta =
        x > 1 ? juce::MathConstants<double>::halfPi : (juce::jmax (x, -1.0) + 1) * 0.5 * juce::MathConstants<double>::halfPi;
    const std::array<float, 2> gains{ (float) juce::jmin (std::sqrt (2.0) * std::cos (theta), 1.0),
                                      (float) juce::jmin (std::sqrt (2.0) * std::sin (theta), 1.0) };

    std::array<std::optional<double>, 2> levels;
    for (int d = 0; d < 2; ++d)
    {
        const auto& state = decks.decks[(size_t) d];
        if (state.trackId.isEmpty() || decks.appState.library.findTrack (state.trackId) == nullptr)
            continue;
        const bool playing = decks.engine.decks[(size_t) d]->shownPlaying();
        // A paused deck counts for a hundredth: at full gain and volume 1 it scores 0.011, well
        // below a playing deck at volume 0.5 with 0.501.
        levels[(size_t) d] = gains[(size_t) d] * (playing ? 1.0 : 0.01) * state.volume + 0.001;
    }
    if (levels[1].has_value() && (!levels[0].has_value() || *levels[1] > *levels[0]))
        return 1;
    return levels[0].has_value() ? 0 : -1;
}

void DeckSidePanel::suggestNext()
{
    auto& library = decks.appState.library;
    const int deck = referenceDeck();
    const tunelark::Track* reference = deck >= 0 ? library.findTrack (decks.decks[(size_t) deck].trackId) : nullptr;
    const auto currentBpm = deck >= 0 ? decks.currentBpm (deck) : std::nullopt;
    const int vocals = vocalsChoice.selected;

    // A call that finds the same deck, track, tempo, vocals choice and track count returns before
    // the list is cleared, so repeated calls are cheap.
    const auto inputs = juce::String (deck) + "|" + (reference != nullptr ? reference->id : juce::String()) + "|" +
                        juce::String (currentBpm.value_or (0.0), 6) + "|" + juce::String (vocals) + "|" +
                        juce::String ((int) library.tracks.size());
    if (inputs == nextReference)
        return;
    nextReference = inputs;

    auto& list = *libraryList;
    list.ids.clear();
    list.showsSuggestions = true;
    if (libraryHeader != nullptr)
        libraryHeader->repaint();

    // Both ways out after the list is cleared go through here; otherwise browseList and the list's
    // height would still belong to the previous suggestions.
    const auto finish = [this, &list]
    {
        decks.browseList = list.ids;
        list.updateHeight();
        list.repaint();
        if (list.onRefreshed)
            list.onRefreshed();
        repaint();
    };

    if (reference == nullptr)
    {
        nextMessage = "Load a track on a deck to see what fits next";
        finish();
        return;
    }

    const auto referenceTempo = currentBpm.has_value() ? currentBpm : reference->bpm;
    const auto referenceKey = reference->camelotKey();
    const auto referenceEnergy = reference->energy;
    const auto& idA = decks.decks[0].trackId;
    const auto& idB = decks.decks[1].trackId;

    // Holds copies taken before measureVocals() is called, so the scoring below works on the
    // values read in this pass.
    struct Candidate
    {
        juce::String id;
        std::optional<double> bpm;
        std::optional<tunelark::MusicalKey> key;
        double energy = 0.5;
        std::optional<double> vocalPresence;
    };
    std::vector<Candidate> candidates;
    candidates.reserve (library.tracks.size());
    juce::StringArray unmeasured;
    for (const auto& t : library.tracks)
    {
        if (t.id == idA || t.id == idB)
            continue;
        candidates.push_back ({ t.id, t.bpm, t.camelotKey(), t.energy, t.vocalPresence });
        if (t.stemStatus == tunelark::StemStatus::ready && !t.vocalPresence.has_value())
            unmeasured.add (t.id);
    }
    if (vocals == 1 || vocals == 2)
        decks.appState.stems.measureVocals (unmeasured);

    std::vector<std::pair<juce::String, double>> scored;
    for (const auto& c : candidates)
    {
        if (c.id == reference->id)
            continue;

        double T;
        if (referenceTempo.has_value() && *referenceTempo > 0)
        {
            if (!c.bpm.has_value() || *c.bpm <= 0)
                continue;
            const auto ratio = *c.bpm / *referenceTempo;
            // The gap is a percentage, and half and double tempo count as matches. For 128 against
            // a candidate at 66 the ratio is 0.5156, doubled 1.031, so the gap is 3.125 and T
            // about 0.168.
            const auto gap =
                juce::jmin (juce::jmin (std::abs (ratio - 1) * 100, 1e9), std::abs (0.5 * ratio - 1) * 100, std::abs (2 * ratio - 1) * 100);
            // The slack lets exactly 6% through: 106 against 100 comes out a hair above 6 in
            // floating point.
            if (gap > 6.000000001)
                continue;
            T = 0.35 * (1 - gap / 6);
        }
        else
        {
            // Without a reference tempo nothing is ruled out; a candidate with a known tempo gets
            // half of the full 0.35, one without gets less.
            T = c.bpm.has_value() ? 0.175 : 0.105;
        }

        double K = 0.3;
        if (referenceKey.has_value())
        {
            if (!c.key.has_value())
                continue;
            const int a = fifthsPosition (*referenceKey), b = fifthsPosition (*c.key);
            // The circle wraps, so positions 0 and 11 are 1 apart, not 11.
            const int d = juce::jmin (std::abs (a - b), 12 - std::abs (a - b));
            const int m = referenceKey->minor != c.key->minor ? 1 : 0;
            if ((m == 0 && d > 1) || (m == 1 && d != 0))
                continue;
            // Past the test above, d + m is 0 or 1: the same key gives 1, a neighbouring fifth or
            // the relative key 0.75.
            K = juce::jmax (0.0, 1 - 0.25 * (d + m));
        }

        // An unmeasured track fails both vocal filters, and a presence from 0.1 up to 0.25 passes
        // neither.
        if (vocals == 2 && !(c.vocalPresence.has_value() && *c.vocalPresence < 0.1))
            continue;
        if (vocals == 1 && !(c.vocalPresence.has_value() && *c.vocalPresence >= 0.25))
            continue;

        // The weights add up to 1 (0.2 energy, 0.45 key, 0.35 tempo). The same key and tempo with
        // energy 0.3 apart scores 0.14 + 0.45 + 0.35 = 0.94.
        const auto E = 0.2 * (1 - juce::jmin (std::abs (c.energy - referenceEnergy), 1.0));
        scored.emplace_back (c.id, E + 0.45 * K + T);
    }

    std::stable_sort (scored.begin(), scored.end(),
                      [] (const auto& a, const auto& b)
                      {
                          if (a.second != b.second)
                              return a.second > b.second;
                          // Equal scores fall back to the id's bytes, so the order doesn't depend
                          // on how the library is sorted.
                          return std::strcmp (a.first.toRawUTF8(), b.first.toRawUTF8()) < 0;
                      });
    for (size_t i = 0; i < scored.size() && i < 60; ++i)
        list.ids.add (scored[i].first);

    if (list.ids.isEmpty())
    {
        nextMessage = vocals == 1 || vocals == 2 ? "Nothing fits yet (vocals are measured once a track's stems are split)"
                                                 : "Nothing in the library is within 6% and a compatible key";
    }
    else
    {
        nextMessage = juce::String ("Fits deck ") + (deck == 0 ? "A" : "B") + ": " + reference->title + " " +
                      juce::String::fromUTF8 ("\xc2\xb7") + " ";
        if (currentBpm.has_value())
            nextMessage << juce::String (*currentBpm, 1) << " BPM ";
        nextMessage << reference->key;
    }
    finish();
}
