#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>

// The one central state object of the process, owned by the root component.
// Everything in it belongs to the message thread.
class AppState : public juce::ChangeBroadcaster
{
public:
    AppState();
    ~AppState() override;

    // The settings store ("settings.xml" in the data folder), made on first use.
    juce::PropertiesFile& settings();

    int screen = 0; // 0 Library, 1 Mix Editor, 2 Live Decks, 3 Pads, 4 Groove

private:
    std::unique_ptr<juce::PropertiesFile> settingsFile;

    JUCE_DECLARE_NON_COPYABLE (AppState)
};
