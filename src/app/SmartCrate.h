#pragma once

#include "library/Track.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// One saved set of rules over the library's tracks. A rule left at its empty
// value (0, or empty text) is off.
struct SmartCrate
{
    // The longest name kept from the setting.
    static constexpr int maxNameLength = 200;

    juce::String id, name;
    double bpmMin = 0, bpmMax = 0;
    juce::String key; // Camelot code, upper case
    juce::String genre, text;
    int addedDays = 0;
    int stems = 0;  // 1 split, 2 not split yet
    int vocals = 0; // 1 with vocals, 2 instrumental

    // True when the track satisfies every rule that is on: a tempo (or half
    // or double it) within the range give or take 0.05 BPM, a key that mixes
    // with the crate's, the genre and the words contained (ignoring case),
    // added within the days, the stems split or not, and a measured vocal
    // presence of at least 0.25 (with vocals) or below 0.1 (instrumental).
    bool matches (const tunelark::Track& track) const;

    // matches() in two halves: every rule but the days since the track was
    // added, which alone changes with the time, and that one rule.
    bool matchesApartFromAge (const tunelark::Track& track) const;
    bool addedWithin (const tunelark::Track& track, juce::int64 nowMilliseconds) const;

    // What every rule but the days reads of a track, copied out of it: a copy
    // can be matched on another thread while the track itself changes.
    struct Fields
    {
        juce::String title, artist, album, label, comment, genre, key;
        std::optional<double> bpm, vocalPresence;
        tunelark::StemStatus stemStatus = tunelark::StemStatus::notSplit;
    };
    bool matchesApartFromAge (const Fields& fields) const;

    // The crates stored in the setting "library.smartCrates" (a JSON array);
    // anything but an array gives none.
    static std::vector<SmartCrate> listFromSetting (const juce::String& json);

    // The stored form of a list: one single-line JSON array.
    static juce::String listToSetting (const std::vector<SmartCrate>& crates);

private:
    template <typename TrackFields>
    bool rulesApartFromAgeMatch (const TrackFields& track) const;
};
