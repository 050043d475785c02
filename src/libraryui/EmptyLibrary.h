#pragma once

#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;
class DeckEngine;

// What the library panel shows while the library has no track: an invitation
// to drop music, and an "Import" button that opens the import chooser.
// Without sound it says so under the button, with what to do here.
class EmptyLibrary : public juce::Component, private juce::Timer
{
public:
    explicit EmptyLibrary (AppState& state);

    AppState& state;
    ChromeButton importButton{ "Import", 0, juce::Colour (0xffebebeb) };

    // What the first screen says about sound: nothing while a device plays;
    // else the engine's sentence, and where no device exists at all, how to
    // get one on this system.
    static juce::String noSoundText (DeckEngine& engine);
    static juce::String noSoundText (const juce::String& engineProblem, int devicesFound);
    juce::String shownNoSound; // as last painted

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

private:
    void timerCallback() override;
    juce::Rectangle<int> noSoundArea() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyLibrary)
};
