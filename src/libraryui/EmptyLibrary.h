#pragma once

#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// What the library panel shows while the library has no track: an invitation
// to drop music, and an "Import" button that opens the import chooser.
class EmptyLibrary : public juce::Component
{
public:
    explicit EmptyLibrary (AppState& state);

    AppState& state;
    ChromeButton importButton{ "Import", 0, juce::Colour (0xffebebeb) };

    void paint (juce::Graphics&) override;
    void resized() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyLibrary)
};
