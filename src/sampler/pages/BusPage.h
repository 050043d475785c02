#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SamplerStudio;

namespace samplerui
{
// The duck box of one bus (0..3), sized 420 x 200, for a call-out box to own.
std::unique_ptr<juce::Component> makeDuckBox (SamplerStudio& studio, int bus);

// What the bus page and its tests reach inside a duck box made above.
namespace duckbox
{
    juce::PopupMenu menuOf (juce::Component& box);
    void choose (juce::Component& box, int result); // a source menu's result (0 = dismissed)
    juce::String sourceText (juce::Component& box);
    void sampleGraph (juce::Component& box); // one graph tick
    juce::Component& graphOf (juce::Component& box);
    juce::String readout (juce::Component& box); // the graph's "REDUCTION ..." text
} // namespace duckbox
} // namespace samplerui

#include "sampler/documents/Kit.h"
#include "sampler/documents/StoredChains.h"
#include "sampler/pages/SamplerControls.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"

#include <array>
#include <vector>

namespace samplerui
{
// A bus's level meter: a green bar (red past 0.89) of the square root of the peak.
class Meter : public juce::Component
{
public:
    Meter() = default;
    ~Meter() override = default;

    juce::Colour colour{ 0xff40d77a };
    float level = 0.0f; // linear peak, written by the screen's timer

    // Takes a new level and repaints only when the bar would look different:
    // a meter falling towards silence settles instead of repainting for ever.
    void show (float newLevel);
    void paint (juce::Graphics&) override;

private:
    int shownHeight = -1; // the bar's height in 1/256 pixels, and whether it was red, as last drawn
    bool shownRed = false;
};

// The kit's four buses and its master, one at a time: tabs on the left, the
// selected bus's cuts, EQ, level, pan, effect chain and ducking on the right.
class BusPage : public juce::Component
{
public:
    explicit BusPage (SamplerStudio& studio);
    ~BusPage() override;

    // One of the selected bus's three effect slots.
    struct EffectSlot
    {
        ChromeButton kindButton{ "Empty", std::nullopt, juce::Colour (0xffebebeb) };
        Toggle onSwitch{ "On", juce::Colour (0xfffaa63d) };
        Knob amountKnob{ "Amount", { 0.0, 1.0 } }, toneKnob{ "Tone", { 0.0, 1.0 } }, mixKnob{ "Mix", { 0.0, 1.0 } };
    };

    void refresh();
    void resized() override;

    // The effect-kind menu of slot j and what a result does with it.
    juce::PopupMenu kindMenu (int slot) const;
    void applyKind (int slot, int result);
    void showKindMenu (int slot);

    // The chain menu as it is now, and what a result does, given the presets
    // and saved chains as they were when it opened.
    struct ChainMenu
    {
        juce::PopupMenu menu;
        std::vector<tunelark::sampler::StoredChain> presets, saved;
    };
    ChainMenu chainMenu() const;
    void applyChain (int result, const std::vector<tunelark::sampler::StoredChain>& presets,
                     const std::vector<tunelark::sampler::StoredChain>& saved);
    void showChainMenu();
    // The menu ids of saved chain i: load and delete. Never meet each other or the fixed items.
    static int loadChainId (int i) { return 1000 + 2 * i; }
    static int deleteChainId (int i) { return 1001 + 2 * i; }

    // The naming dialog's answer: saves bus B's chain under the typed name
    // when the page still exists and the answer is Save.
    static void answerSaveChain (juce::Component::SafePointer<BusPage> page, int bus, int result, const juce::String& typed);

    static std::vector<tunelark::sampler::StoredChain> chainPresets();
    // "1.0 kHz", "120 Hz", "20 kHz"; "+2.5 dB", "-6.0 dB".
    static juce::String frequencyText (double hz);
    static juce::String dbText (double db);

    SamplerStudio& studio;
    int selectedBus = 0; // 0..3 a bus, 4 the master

    juce::OwnedArray<Toggle> tabs;        // four bus tabs, then the Master tab
    juce::OwnedArray<Toggle> muteToggles; // one per bus
    juce::OwnedArray<Meter> meters;       // one per bus
    juce::Label nameLabel, infoLabel;
    Knob lowCutKnob{ "Low cut", { 0.0, 1.0 } }, lowKnob{ "Low", { -15.0, 15.0 } }, midKnob{ "Mid", { -15.0, 15.0 } },
        midHzKnob{ "Mid Hz", { 0.0, 1.0 } }, highKnob{ "High", { -15.0, 15.0 } }, highCutKnob{ "High cut", { 0.0, 1.0 } },
        levelKnob{ "Level", { 0.0, 1.0 } }, panKnob{ "Pan", { -1.0, 1.0 } };
    std::array<EffectSlot, 3> slots;
    ChromeButton chainButton{ "Chain", 37, juce::Colour (0xffebebeb) };
    ChromeButton duckButton{ "Duck", std::nullopt, juce::Colour (0xffebebeb) };
    Toggle glueToggle{ "Glue", juce::Colour (0xfffaa63d) }, limiterToggle{ "Limiter", juce::Colour (0xfffaa63d) };
    Knob glueKnob{ "Glue", { 0.0, 1.0 } }, volumeKnob{ "Volume", { 0.0, 1.0 } };

private:
    void select (int bus);
    void editSelected (std::function<void (tunelark::sampler::Bus&)> edit);
    void rename();
    void openDuck();
    std::array<Knob*, 8> busKnobs()
    {
        return { &lowCutKnob, &lowKnob, &midKnob, &midHzKnob, &highKnob, &highCutKnob, &levelKnob, &panKnob };
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusPage)
};
} // namespace samplerui
