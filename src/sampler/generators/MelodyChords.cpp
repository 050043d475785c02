/*
 * Writes the pitched patterns: a one-bar melody or bassline repeated over the bank, and a chord
 * progression played as block chords or as an arpeggio. Both first check the chosen pad and refuse
 * before touching the bank, then clear the rows they will write. Pitches go into the step locks as
 * semitones, velocities into the step bytes. Random draws come from the run's one stream, so
 * adding, dropping or moving a draw changes what the same seed gives from there on.
 */
#include "sampler/generators/GeneratorModes.h"

namespace tunelark::sampler::gen
{
void melody (Run& run)
{
    const auto& o = run.options;
    auto& random = run.random;
    const auto p = o.pad;
    if (!run.usable (p))
    {
        run.result.message = "Pick a pad with a sound (not locked) for the melody";
        run.refused = true;
        return;
    }

    auto& bank = run.bank();
    clearRow (bank, p);
    const auto n = (int) scaleIntervals (o.scale).size();
    const bool bass = o.bassline;
    // The range is in scale degrees, n to the octave. A melody spans 0..n, or -n..n with two
    // octaves; a bassline spans -n..0, or -n..n.
    const int low = bass ? -n : (o.octaves < 2 ? 0 : -n);
    const int high = bass ? (o.octaves < 2 ? 0 : n) : n;
    // A melody sets out from degree 0, 2 or 4, but step 0 already moves on from it, so the first
    // note can be a neighbour. A bassline takes no draw here.
    int degree = bass ? 0 : 2 * (int) random.below (3);

    struct Event
    {
        int step, degree, velocity;
    };
    std::vector<Event> events;
    // At density 0.5 the factor is 1 and the weights below are the chances themselves; at density
    // 1 it is 1.55, which makes a bass note on each beat certain.
    const double spread = o.density * 1.1 + 0.45;
    for (int i = 0; i < 16; ++i)
    {
        const double weight = i % 4 == 0 ? (bass ? 0.85 : 0.6) : (i % 2 == 0 ? (bass ? 0.35 : 0.4) : (bass ? 0.15 : 0.2));
        const double chance = i == 0 ? 1.0 : weight * spread;
        // Step 0 takes its draw too, and always passes because uniform() stays below 1. So there
        // is at least one event.
        if (!(random.uniform() < chance))
            continue;

        if (bass && i % 4 == 0)
        {
            if (i == 0 || random.uniform() < 0.6)
                degree = 0;
            else
            {
                // Both draws are taken before either is used. In a seven-note scale with one
                // octave, degree 4 lies above high = 0 and drops to -3.
                const auto c4 = random.uniform();
                const auto c6 = random.uniform();
                degree = (c4 < 0.6 ? 4 : 2) - (c6 < 0.4 ? n : 0);
                // The fifth or third above the root would leave a one-octave
                // line's range: take the one an octave down (same draws).
                while (degree > high)
                    degree -= n;
            }
        }
        else
        {
            const auto c1 = random.uniform();
            const auto c4 = random.uniform();
            // Seven moves in ten go to the next degree, the others skip one; up and down are
            // equally likely.
            const int move = (c1 < 0.7 ? 1 : 2) * (c4 < 0.5 ? 1 : -1);
            degree = std::clamp (degree + move, low, high);
        }
        const int velocity = 88 + (int) random.below (9) + (i % 4 == 0 ? 16 : 0);
        events.push_back ({ i, degree, velocity });
    }

    const auto length = run.length();
    const auto count = (int) events.size();
    for (int b = 0; 16 * b < length; ++b)
        for (int e = 0; e < count; ++e)
        {
            const auto s = 16 * b + events[(size_t) e].step;
            // The events are in step order, so once one falls past the end the others of this bar
            // do too.
            if (s >= length)
                break;
            auto d = events[(size_t) e].degree;
            // Every second bar answers with a cadence home.
            if (b % 2 == 1)
            {
                // The last event lands on the root and the one before it on degree 1, or for a
                // bassline on 4 - n, which is -3 in a seven-note scale. A bar with a single event
                // just goes home.
                if (e == count - 1)
                    d = 0;
                else if (e == count - 2)
                    d = bass ? 4 - n : 1;
            }
            bank.steps[(size_t) p][(size_t) s] = velocityByte (events[(size_t) e].velocity);
            bank.locks[(size_t) p][(size_t) s].pitch = foldPitch (scaleNote (o.scale, d));
        }

    run.result.message = juce::String (bass ? "Bassline" : "Melody") + " in " + o.key + " " + scaleMessageName (o.scale).toLowerCase();
}

namespace
{
    // Chords stack thirds in a seven-note scale, whatever the melody's scale.
    const std::vector<int>& heptatonic (int scale)
    {
        // The chord code takes degrees modulo 7, so it needs seven intervals. Pentatonic and blues
        // scales therefore borrow the full minor or major scale.
        static const std::vector<int> minor = scaleIntervals (0), major = scaleIntervals (1), dorian = scaleIntervals (2),
                                      phrygian = scaleIntervals (3);
        switch (scale)
        {
            case 1:
            case 5: return major;
            case 2: return dorian;
            case 3: return phrygian;
            default: return minor;
        }
    }
} // namespace

void chords (Run& run)
{
    const auto& o = run.options;
    auto& random = run.random;
    const auto p = o.pad;
    if (!run.usable (p))
    {
        run.result.message = "Pick a pad with a sound (not locked) for the chords";
        run.refused = true;
        return;
    }

    auto& bank = run.bank();
    const auto& table = progressions (o.scale);
    // An index outside the table costs one draw, a valid one none, so choosing the same
    // progression by hand gives other velocities for the same seed.
    const auto& progression = o.progression >= 0 && (size_t) o.progression < table.size() ? table[(size_t) o.progression]
                                                                                          : table[(size_t) random.below (table.size())];
    const int V = std::clamp (o.voices, 2, 4);
    const bool arp = o.chordStyle >= 3 && o.chordStyle <= 5;

    std::vector<int> voicePads{ p };
    // An arpeggio plays its notes one after another on the chosen pad. Block chords sound together
    // and need a pad per voice.
    if (!arp)
    {
        const auto& source = bank.pads[(size_t) p];
        const auto prefix = source.name + " v";
        // Voice pads an earlier run made from this pad come back first.
        for (int q = 0; q < 16 && (int) voicePads.size() < V; ++q)
        {
            const auto& pad = bank.pads[(size_t) q];
            if (q != p && run.usable (q) && pad.sample == source.sample && pad.name.startsWith (prefix))
                voicePads.push_back (q);
        }
        // Empty, unlocked pads become copies of the source pad, the first one named with " v2"
        // when none was found above. That name is what the search above recognises on a later run.
        for (int q = 0; q < 16 && (int) voicePads.size() < V; ++q)
            if (q != p && !padHasSound (bank.pads[(size_t) q]) && !run.locked (q))
            {
                bank.pads[(size_t) q] = bank.pads[(size_t) p];
                bank.pads[(size_t) q].name = bank.pads[(size_t) p].name + " v" + juce::String ((int) voicePads.size() + 1);
                run.result.changedPads.push_back (q);
                voicePads.push_back (q);
            }
    }
    for (auto q : voicePads)
        clearRow (bank, q);

    const auto& intervals = heptatonic (o.scale);
    const auto length = run.length();
    const int K = arp ? V : (int) voicePads.size();
    for (int b = 0; 16 * b < length; ++b)
    {
        const int d = progression.degrees[b % 4];
        const int s0 = 16 * b;
        std::vector<int> chord;
        for (int k = 0; k < K; ++k)
        {
            // Every other degree gives stacked thirds. Degree 5 in Minor takes 5, 7 and 9, which
            // is 8, 12 and 15 semitones, and folding turns the 15 into 3.
            const int degree = d + 2 * k;
            chord.push_back (foldPitch (intervals[(size_t) (degree % 7)] + 12 * (degree / 7)));
        }

        if (!arp)
        {
            for (int k = 0; k < K; ++k)
            {
                const auto q = voicePads[(size_t) k];
                const auto hit = [&] (int s, int base)
                {
                    // Leaving before the draw means that steps past the end take nothing from the
                    // stream.
                    if (s >= length)
                        return;
                    bank.steps[(size_t) q][(size_t) s] = velocityByte (base + (int) random.below (7));
                    bank.locks[(size_t) q][(size_t) s].pitch = chord[(size_t) k];
                };
                if (o.chordStyle == 1)
                    for (int t : { 2, 6, 10, 14 })
                        hit (s0 + t, 93);
                else if (o.chordStyle == 2)
                    hit (s0, 97);
                else
                {
                    hit (s0, 105);
                    hit (s0 + 6, 91);
                    hit (s0 + 10, 91);
                }
            }
        }
        else
        {
            auto sequence = chord;
            // Folding can put the notes out of order: 8, 12, 3 has to become 3, 8, 12 before it
            // can run up or down.
            std::sort (sequence.begin(), sequence.end());
            // Up and down leaves out both ends on the way back, so the loop doesn't repeat them:
            // 3, 8, 12 becomes 3, 8, 12, 8.
            if (o.chordStyle == 4)
                std::reverse (sequence.begin(), sequence.end());
            else if (o.chordStyle == 5)
                for (int i = (int) chord.size() - 2; i >= 1; --i)
                    sequence.push_back (sequence[(size_t) i]);

            // Dense patterns play on all 16 steps, others on every second one. The sequence starts
            // afresh in each bar, as j does.
            const int stride = o.density > 0.6 ? 1 : 2;
            int j = 0;
            for (int t = 0; t < 16; t += stride, ++j)
            {
                if (s0 + t >= length)
                    continue;
                bank.steps[(size_t) p][(size_t) (s0 + t)] = velocityByte (85 + (int) random.below (7) + (t % 4 == 0 ? 16 : 0));
                bank.locks[(size_t) p][(size_t) (s0 + t)].pitch = sequence[(size_t) j % sequence.size()];
            }
        }
    }

    auto message = "Chords " + juce::String (progression.name) + ", " + chordStyleMessageName (o.chordStyle).toLowerCase();
    if (!arp && (int) voicePads.size() < V)
        message << " (only " << (int) voicePads.size() << " voices: no spare pads; try Render chords)";
    run.result.message = message;
}
} // namespace tunelark::sampler::gen
