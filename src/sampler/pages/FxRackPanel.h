#pragma once

#include "decks/DeckControls.h"
#include "sampler/documents/Kit.h"
#include "sampler/pages/SamplerControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace samplerui
{
// One four-slot effects rack (Filter, Echo, Reverb, Crush): a switch, an
// amount and, when the owner can reorder, arrows per slot. It edits nothing:
// every gesture goes to a callback and the owner refreshes it with the rack.
class FxRackPanel : public juce::Component
{
public:
    explicit FxRackPanel (const juce::String& title);

    std::function<void (int slot, bool on)> onToggle;
    std::function<void (int slot, double amount)> onAmount;
    // -1 earlier, +1 later; when set, the arrows and position numbers show.
    std::function<void (int slot, int direction)> onMove;
    juce::String warning;
    juce::String note;
    std::array<int, 4> shownOrder{ { 1, 2, 3, 0 } };
    juce::String title;

    struct Row
    {
        explicit Row (int slot);

        Toggle toggle;
        AmountBar amount;
        juce::Label caption;
        juce::Label value;
        juce::ArrowButton earlier{ "Earlier", 0.75f, juce::Colour (0xFFA0A3AA) };
        juce::ArrowButton later{ "Later", 0.25f, juce::Colour (0xFFA0A3AA) };
    };
    std::array<std::unique_ptr<Row>, 4> rows;

    void refresh (const tunelark::sampler::FxRack& rack, bool enabled);
    static juce::String amountText (int slot, double amount);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Whether the last layout was the four-column one (a rack under 120 px).
    bool compact = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxRackPanel)
};
} // namespace samplerui
