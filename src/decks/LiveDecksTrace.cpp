// The per-deck text of the scripted runs' trace line.

#include "decks/LiveDecks.h"

#include "engine/DeckEngine.h"
#include "library/Track.h"

#include <algorithm>

// Builds one line such as "A Title play 1 t 63.5 rate 1.0200 lv -", with dashes standing for a
// missing track or missing stem gains.
juce::String LiveDecks::traceDecks (int deck)
{
    const Deck& d = *engine.decks[(size_t) deck];
    const auto* track = loadedTrack (deck);
    const auto& gains = decks[(size_t) deck].autoMixStemGains;

    juce::String levels = "-";
    if (gains.has_value())
    {
        // Five or more stem kinds show up to six gains. Anything less, even none, shows four.
        const size_t n = d.stemKinds.size() >= 5 ? std::min<size_t> (d.stemKinds.size(), 6) : 4;
        juce::StringArray parts;
        for (size_t i = 0; i < n; ++i)
            parts.add (juce::String ((*gains)[i], 2));
        levels = parts.joinIntoString (",");
    }

    return juce::String (deck == 0 ? "A " : "B ") + (track != nullptr ? track->title : juce::String ("-")) + " play " +
           (d.shownPlaying() ? "1" : "0") + " t " + juce::String (d.shownPosition(), 1) + " rate " + juce::String (d.uiTempoRatio, 4) +
           " lv " + levels;
}
