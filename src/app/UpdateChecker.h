#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// Asks the maker's update manifest, once per start, which version is the
// latest. The manifest is a JSON object with "version", "url" (the download,
// https only) and optional "notes". Its address comes from TUNELARK_UPDATE_URL
// or from the installation; without either nothing is asked.
class UpdateChecker
{
public:
    struct Latest
    {
        juce::String version, url, notes;
    };

    using Callback = std::function<void (std::optional<Latest>)>;

    // Runs the check on a short-lived thread of its own and calls back once on
    // the message thread, with a result only when a newer version is offered.
    // A result that arrives while the message loop shuts down is dropped.
    static void checkAsync (Callback callback);

    // On quitting: stops checks in flight and starts no new ones, waiting up
    // to timeoutMs for their threads to finish.
    static void cancelPending (int timeoutMs);

    // Lets checks start again after cancelPending, for a process that goes on
    // after its window has gone (the tests close many).
    static void resumeChecks();

    // Whether a check runs in this environment: always with TUNELARK_UPDATE_URL;
    // otherwise only on the "direct" and "itch" channels, without a data folder
    // of its own, and with a manifest address from the installation.
    static bool shouldCheck();
    static bool shouldCheck (const juce::String& updateUrlVariable, const juce::String& channel, const juce::String& dataVariable,
                             const juce::String& installedManifest);

    // The manifest's address: TUNELARK_UPDATE_URL, else the installation's.
    static juce::String manifestUrl();

    // Where a newer version is downloaded when the manifest names no address.
    static juce::String downloadPage();

    // Fetches the manifest (blocking) and returns the offer when it is valid
    // and newer than the running version; page is the download offered when
    // the manifest names none.
    static std::optional<Latest> fetch (const juce::String& address, const juce::String& page);

    // The offer in a manifest's text when it is valid and newer than running.
    static std::optional<Latest> readManifest (const juce::String& text, const juce::String& running, const juce::String& page);

    // Whether offered is newer than running: parts between dots compare as
    // numbers (their leading digits; none counts as 0), leading v's ignored.
    static bool isNewer (const juce::String& offered, const juce::String& running);
};
