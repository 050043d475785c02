/*
 * Decides whether a track belongs to a crate, and turns lists of crates into JSON text and back.
 * The rules are tried in turn and the first that fails ends the check; a rule that is off is
 * passed over. Age is kept apart because its answer changes with the clock, while the others hold
 * until the track or the crate changes. The two JSON functions must agree on property names, or a
 * value comes back as its default.
 */
#include "app/SmartCrate.h"

#include "library/MusicalKey.h"

#include <limits>
#include <optional>

namespace
{
// A Camelot code exactly: 1 to 12, then A (minor) or B (major); with
// `anyCase`, a or b too. Read without making any text, since crates are
// counted over every track of the library.
std::optional<tunelark::MusicalKey> camelot (const juce::String& code, bool anyCase = false)
{
    auto p = code.getCharPointer();
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    const auto first = p.getAndAdvance();
    if (!isDigit (first) || first == '0')
        return std::nullopt;
    char text[4] = { (char) first, 0, 0, 0 };
    auto next = p.getAndAdvance();
    auto length = 1;
    if (isDigit (next))
    {
        text[length++] = (char) next;
        next = p.getAndAdvance();
    }
    if (anyCase && (next == 'a' || next == 'b'))
        next -= 'a' - 'A';
    // For "8" the second read has already stepped past the terminator, so the letter test must
    // come first: it fails, and p.isEmpty() doesn't look beyond the text.
    if ((next != 'A' && next != 'B') || !p.isEmpty())
        return std::nullopt;
    text[length++] = (char) next;
    // Only the form is checked here: "13A" gets through to keyFromCamelot(), whose answer is
    // returned as it is.
    return tunelark::keyFromCamelot (std::string (text, (size_t) length));
}

// juce::String::containsIgnoreCase, with a quicker way for the usual case
// of plain ASCII on both sides, where upper case is only A to Z.
bool containsIgnoringCase (const juce::String& text, const juce::String& part)
{
    const auto* haystack = text.toRawUTF8();
    const auto* needle = part.toRawUTF8();
    const auto upper = [] (unsigned char c) { return c >= 'a' && c <= 'z' ? (unsigned char) (c - ('a' - 'A')) : c; };
    size_t haystackLength = 0, needleLength = 0;
    auto ascii = true;
    for (; haystack[haystackLength] != 0; ++haystackLength)
        ascii = ascii && (unsigned char) haystack[haystackLength] < 0x80;
    for (; needle[needleLength] != 0; ++needleLength)
        ascii = ascii && (unsigned char) needle[needleLength] < 0x80;
    // Bytes can be compared one by one only while each is a whole character, so a single byte of
    // 0x80 or above on either side hands the search to JUCE.
    if (!ascii)
        return text.containsIgnoreCase (part);
    if (needleLength > haystackLength)
        return false;
    // For "house" in "Deep House" the last start tried is 10 - 5 = 5, where it matches. An empty
    // part matches at once.
    for (size_t at = 0; at + needleLength <= haystackLength; ++at)
    {
        size_t i = 0;
        while (i < needleLength && upper ((unsigned char) haystack[at + i]) == upper ((unsigned char) needle[i]))
            ++i;
        if (i == needleLength)
            return true;
    }
    return false;
}
} // namespace

bool SmartCrate::matches (const tunelark::Track& track) const
{
    return matchesApartFromAge (track) && addedWithin (track, juce::Time::currentTimeMillis());
}

bool SmartCrate::addedWithin (const tunelark::Track& track, juce::int64 nowMilliseconds) const
{
    if (addedDays <= 0)
        return true;
    // Parts of a day count: 36 hours make 1.5, which passes a limit of 2 and fails 1. A date ahead
    // of the clock gives a negative age and passes.
    const auto ageDays = (double) (nowMilliseconds - track.addedAt.toMilliseconds()) * 0.001 / 86400.0;
    return ageDays <= addedDays;
}

bool SmartCrate::matchesApartFromAge (const tunelark::Track& track) const
{
    return rulesApartFromAgeMatch (track);
}

bool SmartCrate::matchesApartFromAge (const Fields& fields) const
{
    return rulesApartFromAgeMatch (fields);
}

// One body serves both the library's tracks and the copied Fields, so a verdict prepared on
// another thread follows the same rules as one made from the track.
template <typename TrackFields>
bool SmartCrate::rulesApartFromAgeMatch (const TrackFields& track) const
{
    if (bpmMin > 0 || bpmMax > 0)
    {
        if (!track.bpm.has_value())
            return false;
        // With 120 to 126 set, 62 BPM passes as 124. A bound left at 0 is open on its side.
        const auto lo = bpmMin > 0 ? bpmMin - 0.05 : -std::numeric_limits<double>::infinity();
        const auto hi = bpmMax > 0 ? bpmMax + 0.05 : std::numeric_limits<double>::infinity();
        const auto within = [lo, hi] (double bpm) { return bpm >= lo && bpm <= hi; };
        const auto bpm = *track.bpm;
        if (!within (bpm) && !within (bpm * 0.5) && !within (bpm * 2))
            return false;
    }

    if (key.isNotEmpty())
    {
        // A code that can't be read on either side fails the track. Lower case is accepted only
        // from the crate.
        const auto wanted = camelot (key, true);
        const auto own = camelot (track.key);
        if (!wanted.has_value() || !own.has_value() ||
            !tunelark::keysCompatible (wanted->pitchClass, wanted->minor, own->pitchClass, own->minor))
            return false;
    }

    if (genre.isNotEmpty() && !containsIgnoringCase (track.genre, genre))
        return false;

    if (text.isNotEmpty())
    {
        // The text is looked for whole within one field: "night drive" isn't found in a title
        // "Night" by an artist "Drive".
        const auto found = containsIgnoringCase (track.title, text) || containsIgnoringCase (track.artist, text) ||
                           containsIgnoringCase (track.album, text) || containsIgnoringCase (track.label, text) ||
                           containsIgnoringCase (track.comment, text);
        if (!found)
            return false;
    }

    const auto ready = track.stemStatus == tunelark::StemStatus::ready;
    if ((stems == 1 && !ready) || (stems == 2 && ready))
        return false;

    // A track without a measurement fails both settings, and so does one between the limits, such
    // as 0.15.
    if (vocals == 1 && !(track.vocalPresence.has_value() && *track.vocalPresence >= 0.25))
        return false;
    if (vocals == 2 && !(track.vocalPresence.has_value() && *track.vocalPresence < 0.1))
        return false;
    return true;
}

std::vector<SmartCrate> SmartCrate::listFromSetting (const juce::String& json)
{
    std::vector<SmartCrate> crates;
    const auto parsed = juce::JSON::parse (json);
    if (const auto* array = parsed.getArray())
        for (const auto& element : *array)
        {
            // A missing property takes the value that turns its rule off.
            SmartCrate c;
            c.id = element.getProperty ("id", {}).toString();
            c.name = element.getProperty ("name", {}).toString().substring (0, maxNameLength);
            c.bpmMin = element.getProperty ("bpmMin", 0.0);
            c.bpmMax = element.getProperty ("bpmMax", 0.0);
            c.key = element.getProperty ("key", {}).toString();
            c.genre = element.getProperty ("genre", {}).toString();
            c.text = element.getProperty ("text", {}).toString();
            c.addedDays = element.getProperty ("addedDays", 0);
            c.stems = element.getProperty ("stems", 0);
            c.vocals = element.getProperty ("vocals", 0);
            crates.push_back (c);
        }
    return crates;
}

juce::String SmartCrate::listToSetting (const std::vector<SmartCrate>& crates)
{
    juce::Array<juce::var> array;
    for (const auto& c : crates)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", c.id);
        object->setProperty ("name", c.name);
        object->setProperty ("bpmMin", c.bpmMin);
        object->setProperty ("bpmMax", c.bpmMax);
        object->setProperty ("key", c.key);
        object->setProperty ("genre", c.genre);
        object->setProperty ("text", c.text);
        object->setProperty ("addedDays", c.addedDays);
        object->setProperty ("stems", c.stems);
        object->setProperty ("vocals", c.vocals);
        // The var shares ownership of the raw object by reference count, so nothing here deletes
        // it.
        array.add (juce::var (object));
    }
    return juce::JSON::toString (juce::var (array), true, 15);
}
