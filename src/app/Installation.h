#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// What whoever packages this copy of the program configures for it: where
// usage reports go and where new versions are announced. It lives in
// "installation.json" beside the program (or in the "Resources" folder beside
// the program's folder), or in the file that TUNELARK_INSTALLATION names.
// None of it is built into the program: without the file, usage reports stay
// off and no update check runs.
//
//     { "measurementId": "...", "apiSecret": "...",
//       "collectorUrl": "https://www.google-analytics.com/",
//       "updateHost": "https://downloads.example", "downloadPage": "https://..." }
struct Installation
{
    juce::String collectorUrl;  // base address of the usage-report collector, ending in "/"
    juce::String measurementId; // the reporting property at the collector
    juce::String apiSecret;     // the property's secret, sent with every report
    juce::String updateHost;    // the download host; the update manifest lies below it
    juce::String downloadPage;  // offered when the manifest names no download

    // The update manifest's address on the download host; empty without a host.
    juce::String manifestUrl() const;

    // The installation file in force now; a missing, unreadable or damaged
    // file gives an empty installation.
    static Installation read();
    static Installation fromFile (const juce::File& file);
};

// The collector used when an installation names credentials but no collector.
inline constexpr const char* defaultCollectorUrl = "https://www.google-analytics.com/";

// The places a file that ships with the program is looked for, in order: beside
// the executable, then in a "Resources" folder beside the executable's folder.
juce::Array<juce::File> programFiles (const juce::String& fileName);
} // namespace tunelark
