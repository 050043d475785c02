/*
 * Holds the fixed table of music sources behind the find-music tabs and looks it up by tab index,
 * by stored name and by demo word. The index is the common key: the two lookups by text return
 * one, and sourceInfo and helpText take one and clamp it first. Nothing here changes after
 * start-up.
 */
#include "findmusic/FindMusicSources.h"

namespace findmusic
{
namespace
{
// Rows must stand in the order of storeIndex to fmaIndex, because sourceInfo picks them by
// position alone. The third column is what gets written to the settings, so changing such a name
// makes saved choices fall back to the store tab. It may differ from the tab's label, as for the
// BBC.
const SourceInfo sources[sourceCount] = {
    { "Brindlemix Store", 5, "Brindlemix Store", "Search the Brindlemix Store (track, artist)", "Search",
      "Tracks from artists on the Brindlemix Store", 11 },
    { "Internet Archive", 0, "Internet Archive", "Search the Internet Archive (e.g. deep house, techno, netlabel)", "Search",
      "Find Creative Commons and public-domain music", 11 },
    { "Jamendo", 1, "Jamendo", "Search Jamendo (artist, track, genre)", "Search", "Find Creative Commons and public-domain music", 11 },
    { "Apple Music", 2, "Apple Music", "Search Apple Music (song, artist, album)", "Search", "Find songs in the Apple Music catalogue", 12 },
    { "Deezer", 4, "Deezer", "Search Deezer (song, artist, album)", "Search", "Find songs in the Deezer catalogue", 12 },
    { "BBC", 3, "BBC Sound Effects", "Search BBC Sound Effects (e.g. air horn, crowd cheering, thunder)", "Search",
      "Search more than 30,000 BBC sound effects", 27 },
    { "FMA", -1, "Free Music Archive", "Search Free Music Archive (opens in your browser)", "Open FMA", "", 0 },
};
} // namespace

// Clamping keeps the array access in range: -1 gives the store, 9 gives the Free Music Archive.
const SourceInfo& sourceInfo (int index) { return sources[juce::jlimit (0, sourceCount - 1, index)]; }

juce::String helpText (int index)
{
    switch (juce::jlimit (0, sourceCount - 1, index))
    {
        case storeIndex:
            return "Free tracks download in full; paid tracks play a 15-second preview until you buy them. Everything you get or buy "
                   "follows your account, so you can download it again on another computer.";
        case appleIndex:
            return "Play a 30-second preview, or click Preview to add it to your library to try out in a mix. Click Buy to get the full "
                   "song in the iTunes Store: purchased songs are DRM-free files you can import. Songs streamed with an Apple Music "
                   "subscription are protected and can't be used in Brindlemix.";
        case deezerIndex:
            return "Play a 30-second preview, or click Preview to add it to your library to try out in a mix. Click Deezer to open the "
                   "song on "
                 + deezerDomain
                 + ". Songs streamed from Deezer are protected and can't be used in Brindlemix: to mix the full song, buy it as a "
                   "DRM-free download and import it.";
        case bbcIndex:
            return "Preview any sound or import it to your library as a WAV. BBC sound effects are for personal, educational or research "
                   "use only under the RemArc licence.";
        case archiveIndex:
        case jamendoIndex:
            return "Every result shows its licence. NC means non-commercial: fine for personal mixes, not for selling or monetising. ND "
                   "means no derivatives, so check before publishing a mix that uses it.";
        // After the clamp only fmaIndex gets here.
        default:
            return {};
    }
}

int sourceIndexForStoredName (const juce::String& name)
{
    const auto value = name == "Tunelark Store" ? juce::String ("Brindlemix Store") : name;
    for (int i = 0; i < sourceCount; ++i)
        if (value == sources[i].storedName)
            return i;
    return storeIndex;
}

// Splits at the first colon only, so "jamendo: a:b" gives Jamendo with the query "a:b". Without a
// colon the whole value is the source word and the query stays empty.
std::optional<DemoRequest> parseDemoFind (const juce::String& value)
{
    if (value.isEmpty())
        return std::nullopt;
    const bool hasColon = value.containsChar (':');
    const auto word = (hasColon ? value.upToFirstOccurrenceOf (":", false, false) : value).trim().toLowerCase();
    DemoRequest r;
    r.query = hasColon ? value.fromFirstOccurrenceOf (":", false, false).trim() : juce::String();
    // The word was trimmed and lowercased, so " Store " matches too. The Internet Archive has no
    // branch of its own: "archive" and an unknown word both end in the last else.
    if (word == "store")
        r.source = storeIndex;
    else if (word == "jamendo")
        r.source = jamendoIndex;
    else if (word == "apple")
        r.source = appleIndex;
    else if (word == "deezer")
        r.source = deezerIndex;
    else if (word == "bbc")
        r.source = bbcIndex;
    else if (word == "fma")
        r.source = fmaIndex;
    else
        r.source = archiveIndex;
    return r;
}
} // namespace findmusic
