/*
 * Turns effect numbers and beat lengths into the words shown for them. The effect kinds share one
 * table of names and knob captions behind a common range check, the rack effects use two parallel
 * arrays, and beat lengths are worked out by arithmetic. Nothing here changes after start-up, so
 * the calls need no order.
 */
#include "sampler/EffectVocabulary.h"

#include <cmath>
#include <cstdio>

namespace tunelark::sampler
{
namespace
{
    struct KindWords
    {
        const char* name;
        const char* first;
        const char* second;
    };

    // The row position is the kind number: row 9 is Echo with Repeats and Time. Moving a row
    // renames every kind it passes.
    const KindWords kindWords[] = {
        { "Empty", "Amount", "Tone" },        { "Filter", "Cutoff", "Reso" },   { "Drive", "Drive", "Tone" },
        { "Compressor", "Squash", "Release" }, { "Chorus", "Depth", "Rate" },   { "Phaser", "Depth", "Rate" },
        { "Crush", "Bits", "Rate" },           { "Tape wobble", "Depth", "Speed" }, { "Gate / stutter", "Depth", "Length" },
        { "Echo", "Repeats", "Time" },         { "Reverb", "Size", "Damping" },
    };

    const char* const rackKeys[] = { "filter", "echo", "reverb", "crush" };
    const char* const rackNames[] = { "Filter", "Echo", "Reverb", "Crush" };

    // The upper bound follows the table, so an added row is accepted without a change here.
    bool isKind (int kind) { return kind >= 0 && kind < (int) std::size (kindWords); }

    // The note value 1/n when 4 / beats lies within a millionth of a whole n.
    // A length so long that n would be 0 is no note value.
    bool noteValue (double quotient, double& n)
    {
        n = std::round (quotient);
        return n >= 1 && std::abs (quotient - n) < 1e-6;
    }

    juce::String wholeNumber (double n)
    {
        // "%.0f" writes out each digit, and the largest double has 309 of them.
        char text[400];
        std::snprintf (text, sizeof (text), "%.0f", n);
        return text;
    }
} // namespace

juce::String effectKindName (int kind) { return isKind (kind) ? kindWords[kind].name : ""; }

std::pair<juce::String, juce::String> effectKnobNames (int kind)
{
    if (!isKind (kind))
        return {};
    return { kindWords[kind].first, kindWords[kind].second };
}

juce::String beatLengthText (double beats)
{
    // Not a length at all (NaN, infinity) has no text either.
    if (!(beats > 0) || !std::isfinite (beats))
        return {};
    // Tested first, because noteValue would accept 4 beats as well and give "1/1".
    if (std::abs (beats - 4) < 1e-6)
        return "1 bar";
    double n = 0;
    // 0.25 beats gives 4 / 0.25 = 16, so "1/16".
    if (noteValue (4 / beats, n))
        return "1/" + wholeNumber (n);
    // A dotted note lasts 1.5 times the plain one, so that factor is taken out first: 1.5 beats
    // becomes 1, then 4, so "1/4.". 2.5 beats gives 1.6 plain and 2.4 dotted, neither whole, and
    // falls through to "2.50 beats".
    if (noteValue (4 / (beats / 1.5), n))
        return "1/" + wholeNumber (n) + ".";
    char text[400];
    std::snprintf (text, sizeof (text), "%.2f beats", beats);
    return text;
}

juce::String rackEffectName (int effect) { return effect >= 0 && effect < 4 ? rackKeys[effect] : ""; }

juce::String rackEffectDisplayName (int effect) { return effect >= 0 && effect < 4 ? rackNames[effect] : ""; }
} // namespace tunelark::sampler
