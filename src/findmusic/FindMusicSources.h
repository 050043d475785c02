#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The find-music screen's seven sources, in the order of its tabs. The order
// differs from the catalogue numbering; `catalogue` maps between them.
namespace findmusic
{
struct SourceInfo
{
    const char* tab;
    int catalogue; // a tunelark::OnlineMusic::Source, -1 for the Free Music Archive
    const char* storedName;
    const char* hint;
    const char* button;
    const char* emptyTitle; // empty for the Free Music Archive
    int icon;               // a Theme::drawIcon kind, 0 for none
};

constexpr int sourceCount = 7;
constexpr int storeIndex = 0, archiveIndex = 1, jamendoIndex = 2, appleIndex = 3, deezerIndex = 4, bbcIndex = 5, fmaIndex = 6;

// Index clamped to 0..6.
const SourceInfo& sourceInfo (int index);
// The help paragraph of the empty state; empty for the Free Music Archive.
juce::String helpText (int index);

// The tab a stored `findMusicSource` names: the store for an unset, an
// older "Tunelark Store" or an unknown name.
int sourceIndexForStoredName (const juce::String& name);

// TUNELARK_DEMO_FIND: "source word[:query]"; nothing for an empty value.
struct DemoRequest
{
    int source = archiveIndex;
    juce::String query;
};
std::optional<DemoRequest> parseDemoFind (const juce::String& value);

inline const juce::String deezerDomain{ "deezer.com" };
inline const juce::String archiveDomain{ "archive.org" };
inline const juce::String fmaSite{ "https://freemusicarchive.org" };
} // namespace findmusic
