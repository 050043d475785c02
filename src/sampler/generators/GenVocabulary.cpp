/*
 * Turns the numbers that steer the generators (mode, scale, style, degree) into names, interval
 * lists, semitones and chord progressions. Nothing here keeps changing state: the functions read
 * constant tables by index, and a number outside a name table gives an empty string. The scale
 * functions share one table behind one range check, so names and notes stay in step. A degree
 * becomes semitones in scaleNote, and foldPitch then brings them into a step lock's range.
 */
#include "sampler/generators/GenVocabulary.h"

namespace tunelark::sampler
{
juce::String generatorModeName (int mode)
{
    // The position is the GeneratorMode value, so a new order has to be made in the enum, here and
    // in the keys below.
    static const char* const names[] = { "Drums", "Pulses", "Melody", "Chords", "Variations", "Vocal chops", "Rebound", "Texture" };
    return mode >= 0 && mode < 8 ? juce::String (names[mode]) : juce::String();
}

juce::String generatorModeKey (int mode)
{
    static const char* const keys[] = { "drums", "pulses", "melody", "chords", "variations", "vox", "rebound", "texture" };
    return mode >= 0 && mode < 8 ? juce::String (keys[mode]) : juce::String();
}

namespace
{
    struct ScaleEntry
    {
        const char* pageName;
        const char* messageName;
        std::vector<int> intervals;
    };

    const std::vector<ScaleEntry>& scaleTable()
    {
        static const std::vector<ScaleEntry> table{
            { "Minor", "Minor", { 0, 2, 3, 5, 7, 8, 10 } },
            { "Major", "Major", { 0, 2, 4, 5, 7, 9, 11 } },
            { "Dorian", "Dorian", { 0, 2, 3, 5, 7, 9, 10 } },
            { "Phrygian", "Phrygian", { 0, 1, 3, 5, 7, 8, 10 } },
            { "Minor pent.", "Minor pentatonic", { 0, 3, 5, 7, 10 } },
            { "Major pent.", "Major pentatonic", { 0, 2, 4, 7, 9 } },
            { "Blues", "Blues", { 0, 3, 5, 6, 7, 10 } },
        };
        return table;
    }

    bool validScale (int scale)
    {
        // The bound has to match the rows of scaleTable, since the callers index it unchecked
        // after this.
        return scale >= 0 && scale < 7;
    }
} // namespace

std::vector<int> scaleIntervals (int scale)
{
    return validScale (scale) ? scaleTable()[(size_t) scale].intervals : std::vector<int>{ 0 };
}

juce::String scalePageName (int scale)
{
    return validScale (scale) ? juce::String (scaleTable()[(size_t) scale].pageName) : juce::String();
}

juce::String scaleMessageName (int scale)
{
    return validScale (scale) ? juce::String (scaleTable()[(size_t) scale].messageName) : juce::String();
}

int scaleNote (int scale, int degree)
{
    static const std::vector<int> root{ 0 };
    // Both branches are lasting vectors, so this binds a reference and copies nothing. An unknown
    // scale has one interval and so climbs an octave per degree.
    const auto& intervals = validScale (scale) ? scaleTable()[(size_t) scale].intervals : root;
    const auto n = (int) intervals.size();
    // Floor division, so that degree -1 is the top of the octave below.
    auto q = degree / n;
    // Integer division rounds towards zero, so a negative degree with a remainder needs one octave
    // less. In Minor, degree -1 gives q = -1 and index 6, so 10 - 12 = -2, while -7 divides evenly
    // and gives -12.
    if (degree % n != 0 && degree < 0)
        --q;
    return intervals[(size_t) (degree - q * n)] + 12 * q;
}

int foldPitch (int semitones)
{
    // Both ends are kept: 12 stays 12, 13 becomes 1 and -13 becomes -1.
    while (semitones > 12)
        semitones -= 12;
    while (semitones < -12)
        semitones += 12;
    return semitones;
}

const std::vector<Progression>& progressions (int scale)
{
    static const std::vector<Progression> minor{
        { "i VI III VII", { 0, 5, 2, 6 } },
        { "i iv v i", { 0, 3, 4, 0 } },
        { "i VI iv v", { 0, 5, 3, 4 } },
        { "i VII VI VII", { 0, 6, 5, 6 } },
    };
    static const std::vector<Progression> major{
        { "I V vi IV", { 0, 4, 5, 3 } },
        { "I vi IV V", { 0, 5, 3, 4 } },
        { "ii V I I", { 1, 4, 0, 0 } },
        { "I IV I V", { 0, 3, 0, 4 } },
    };
    return scale == 1 || scale == 5 ? major : minor;
}

juce::String drumStyleName (int style)
{
    static const char* const names[] = { "Boom bap", "House", "Trap", "Drill", "Drum and bass", "Lo-fi", "Reggaeton", "Afrobeats" };
    return style >= 0 && style < 8 ? juce::String (names[style]) : juce::String();
}

juce::String chordStylePageName (int style)
{
    static const char* const names[] = { "Stabs", "Offbeat", "Held", "Arp up", "Arp down", "Arp up/down" };
    return style >= 0 && style < 6 ? juce::String (names[style]) : juce::String();
}

juce::String chordStyleMessageName (int style)
{
    static const char* const names[] = { "Stabs", "Offbeat", "Held", "Arp up", "Arp down", "Arp up and down" };
    return style >= 0 && style < 6 ? juce::String (names[style]) : juce::String();
}
} // namespace tunelark::sampler
