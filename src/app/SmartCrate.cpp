#include "app/SmartCrate.h"

#include "library/MusicalKey.h"

#include <limits>
#include <optional>

namespace
{
// A Camelot code exactly: 1 to 12, then A (minor) or B (major).
std::optional<tunelark::MusicalKey> camelot (const juce::String& code)
{
    const auto digits = code.initialSectionContainingOnly ("0123456789");
    const auto letter = code.substring (digits.length());
    if (digits.isEmpty() || digits.length() > 2 || digits[0] == '0' || (letter != "A" && letter != "B"))
        return std::nullopt;
    return tunelark::keyFromCamelot (code.toStdString());
}
} // namespace

bool SmartCrate::matches (const tunelark::Track& track) const
{
    if (bpmMin > 0 || bpmMax > 0)
    {
        if (!track.bpm.has_value())
            return false;
        const auto lo = bpmMin > 0 ? bpmMin - 0.05 : -std::numeric_limits<double>::infinity();
        const auto hi = bpmMax > 0 ? bpmMax + 0.05 : std::numeric_limits<double>::infinity();
        const auto within = [lo, hi] (double bpm) { return bpm >= lo && bpm <= hi; };
        const auto bpm = *track.bpm;
        if (!within (bpm) && !within (bpm * 0.5) && !within (bpm * 2))
            return false;
    }

    if (key.isNotEmpty())
    {
        const auto wanted = camelot (key.toUpperCase());
        const auto own = camelot (track.key);
        if (!wanted.has_value() || !own.has_value() ||
            !tunelark::keysCompatible (wanted->pitchClass, wanted->minor, own->pitchClass, own->minor))
            return false;
    }

    if (genre.isNotEmpty() && !track.genre.containsIgnoreCase (genre))
        return false;

    if (text.isNotEmpty())
    {
        const auto found = track.title.containsIgnoreCase (text) || track.artist.containsIgnoreCase (text) ||
                           track.album.containsIgnoreCase (text) || track.label.containsIgnoreCase (text) ||
                           track.comment.containsIgnoreCase (text);
        if (!found)
            return false;
    }

    if (addedDays > 0)
    {
        const auto ageDays = (double) (juce::Time::currentTimeMillis() - track.addedAt.toMilliseconds()) * 0.001 / 86400.0;
        if (ageDays > addedDays)
            return false;
    }

    const auto ready = track.stemStatus == tunelark::StemStatus::ready;
    if ((stems == 1 && !ready) || (stems == 2 && ready))
        return false;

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
        array.add (juce::var (object));
    }
    return juce::JSON::toString (juce::var (array), true, 15);
}
