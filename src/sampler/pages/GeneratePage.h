#pragma once

#include "sampler/generators/Rebound.h"
#include "sampler/pages/SamplerControls.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class SamplerStudio;

namespace samplerui
{
// The pads screen's generator page: the mode keys and the options each mode
// uses, Generate, Again, the generator's undo, the pads it leaves alone, and
// the render column that turns the bank's pattern into new pads. Every option
// lives in the studio's generateOptions; the page keeps only pads.genMode.
class GeneratePage : public juce::Component, public juce::ChangeListener
{
public:
    explicit GeneratePage (SamplerStudio& studio);
    ~GeneratePage() override;

    void setMode (int mode);
    // Re-reads the studio's options into the captions and keys.
    void refresh();

    void showKeyMenu();
    void showProgressionMenu();
    void showLockMenu();

    void generate();
    void again();
    void undoGeneration();

    void renderPattern();
    void renderVariations();
    void renderChords();
    void makeTexture();
    void openRebound();

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Where new seeds come from (the shared system random generator's next
    // int) and where pop-up menus deliver their answers; tests put their own in.
    static std::function<std::uint32_t()> nextRandom;
    static std::function<void (juce::PopupMenu&, juce::Component& anchor, std::function<void (int)> answer)> showMenu;

    // A seed drawn the page's way: 1..2^30.
    static std::uint32_t drawSeed();
    // The BPM a drum style suits (120 outside the styles).
    static int styleTempo (int style);

    class ReboundView;

    SamplerStudio& studio;

    Choice modesA{ { "Drums", "Pulses", "Melody", "Chords" }, juce::Colour (0xFFE53935) };
    Choice modesB{ { "Variations", "Vocal chops", "Rebound", "Texture" }, juce::Colour (0xFFE53935) };
    ChromeButton generateButton{ "Generate", 37, juce::Colour (0xFFE53935) };
    ChromeButton againButton{ "Again", std::nullopt, juce::Colour (0xFFEBEBEB) };
    ChromeButton undoButton{ "Undo", std::nullopt, juce::Colour (0xFFEBEBEB) };
    ChromeButton lockButton{ "Lock pads", std::nullopt, juce::Colour (0xFFEBEBEB) };
    juce::Label statusLabel;
    juce::Label titleLabel;
    juce::Label renderLabel;
    Choice stylesA{ { "Boom bap", "House", "Trap", "Drill" }, juce::Colour (0xFFFF713B) };
    Choice stylesB{ { "Drum and bass", "Lo-fi", "Reggaeton", "Afrobeats" }, juce::Colour (0xFFFF713B) };
    ChromeButton tempoButton{ "Set tempo", std::nullopt, juce::Colour (0xFFEBEBEB) };
    ValueBox densityBox{ "Density", 0, 100, 1, 0 };
    ValueBox complexityBox{ "Complexity", 0, 100, 1, 0 };
    ValueBox pulsePadsBox{ "Pads", 2, 6, 1, 0 };
    ValueBox chopPadsBox{ "Pads", 2, 16, 1, 0 };
    ChromeButton keyButton{ "Key 8A", std::nullopt, juce::Colour (0xFFEBEBEB) };
    ChromeButton progressionButton{ "Any progression", std::nullopt, juce::Colour (0xFFEBEBEB) };
    Choice scalesA{ { "Minor", "Major", "Dorian", "Phrygian" }, juce::Colour (0xFF40D77A) };
    Choice scalesB{ { "Minor pent.", "Major pent.", "Blues" }, juce::Colour (0xFF40D77A) };
    Choice octavesChoice{ { "1 octave", "2 octaves" }, juce::Colour (0xFFA0A3AA) };
    Toggle basslineToggle{ "Bassline", juce::Colour (0xFF40D77A) };
    Choice chordStylesA{ { "Stabs", "Offbeat", "Held" }, juce::Colour (0xFF40D77A) };
    Choice chordStylesB{ { "Arp up", "Arp down", "Arp up/down" }, juce::Colour (0xFF40D77A) };
    ValueBox voicesBox{ "Voices", 2, 4, 1, 0 };
    ValueBox variationsBox{ "Variations", 1, 3, 1, 0 };
    ValueBox amountBox{ "Amount", 0, 100, 1, 0 };
    ChromeButton reboundButton{ "Open Rebound", 20, juce::Colour (0xFFE53935) };
    ValueBox grainBox{ "Grain ms", 10, 500, 1, 0 };
    ValueBox grainRateBox{ "Grains/s", 1, 100, 1, 0 };
    ValueBox positionBox{ "Position", 0, 100, 1, 0 };
    ValueBox sprayBox{ "Spray", 0, 100, 1, 0 };
    ValueBox pitchBox{ "Pitch +-", 0, 12, 0.5, 1 };
    ValueBox lengthBox{ "Length s", 1, 16, 0.5, 1 };
    ChromeButton textureButton{ "Make texture", 37, juce::Colour (0xFFE53935) };
    Choice barsChoice{ { "1 bar", "2", "4", "8" }, juce::Colour (0xFFA0A3AA) };
    ChromeButton renderPatternButton{ "Render pattern", std::nullopt, juce::Colour (0xFFEBEBEB) };
    ChromeButton renderVariationsButton{ "Render variations", std::nullopt, juce::Colour (0xFFEBEBEB) };
    ChromeButton renderChordsButton{ "Render chords", std::nullopt, juce::Colour (0xFFEBEBEB) };
    std::unique_ptr<juce::DocumentWindow> reboundWindow;
    std::vector<int> dividers;
    bool keyChosen = false;

    // The controls only some modes show, in member order.
    std::vector<juce::Component*> switchable() const;
    // The switchable controls a mode shows.
    std::vector<juce::Component*> shownIn (int mode) const;

private:
    int currentMode() const;
    // The "Pattern B 4 bars" name of a loop of a bank.
    juce::String loopName (int bank, int bars) const;
    int renderBars() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeneratePage)
};

// The Rebound window's content: the bouncing balls in their box, the zones
// that play pads, throwing by dragging, and capturing bars into the pattern.
class GeneratePage::ReboundView : public juce::Component, public juce::Timer
{
public:
    explicit ReboundView (SamplerStudio& studio);
    ~ReboundView() override;

    void restart();
    void capture();

    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Zone to pad (and semitones) by the rule both playing and capturing use;
    // false when there is no candidate.
    struct Target
    {
        int pad = -1;
        double pitch = 0;
    };
    static Target zoneTarget (const std::vector<int>& candidates, bool notes, int scale, int zone);
    std::vector<int> candidates (bool forCapture, bool notes) const;
    // The weakest velocity a capture keeps when thinning out by a fraction
    // (0 keeps everything), and the step byte a kept hit writes.
    static double thinThreshold (std::vector<double> velocities, double fraction);
    static std::uint8_t stepByte (double velocity);

    SamplerStudio& studio;
    int seed = 1;
    ValueBox ballsBox{ "Balls", 1, 8, 1, 0 };
    ValueBox zonesBox{ "Zones", 4, 16, 1, 0 };
    ValueBox gravityBox{ "Gravity", 0, 100, 1, 0 };
    ValueBox speedBox{ "Speed", 0, 100, 1, 0 };
    ValueBox thinOutBox{ "Thin out", 0, 90, 1, 0 };
    Toggle notesToggle{ "Notes", juce::Colour (0xFF40D77A) };
    Toggle hearToggle{ "Hear", juce::Colour (0xFFFF713B) };
    Choice captureLength{ { "1 bar", "2 bars", "4 bars" }, juce::Colour (0xFFA0A3AA) };
    ChromeButton captureButton{ "Capture", 25, juce::Colour (0xFFE53935) };
    ChromeButton newThrowButton{ "New throw", std::nullopt, juce::Colour (0xFFEBEBEB) };
    juce::Label hint;
    tunelark::sampler::Rebound rebound{ tunelark::sampler::Rebound::Settings{} };
    juce::Rectangle<float> boxArea;
    juce::Point<float> dragStart;
    std::map<int, float> flashes;
    std::map<int, int> heldSlots;

private:
    void releaseHeld();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReboundView)
};
} // namespace samplerui
