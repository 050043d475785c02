#pragma once

#include "decks/DeckControls.h"
#include "ui/DrawingHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class LiveDecks;

// The pure rules behind the deck panel's controls, kept apart so that they
// can be checked without a panel.
namespace deckpanel
{
// The deck panels' and the mixer's height in their design layout, and in the
// compact one they take when a small window would draw the design unreadably small.
constexpr int designHeight = 420, compactHeight = 250;

// The fader's 0 (bottom) .. 1 (top) as a pitch in percent: the top slows the
// deck by the whole range, the bottom speeds it up, and the middle 2 % of the
// range snaps to 0. Anything that isn't a finite number gives 0.
double pitchForFader (double value, double range);

// Where the fader shows a pitch: the inverse of pitchForFader, 0.5 when the
// range or the pitch is no usable number.
double faderForPitch (double percent, double range);

// 8 -> 16 -> 50 -> 8; anything else goes to 8.
double nextPitchRange (double range);

// 1 -> 4 -> 16 -> 32 -> 1; anything else goes to 1.
int nextBeatJump (int beats);

// The stem target after this one for a deck playing `stems` stems: all
// (mask 0) -> stem 0 -> stem 1 -> ... -> the last stem -> all.
int nextStemTarget (int mask, int stems);

// A stem kind's name and icon on the stem pads (the short names are the controller's).
juce::String stemLongName (int kind);
int stemIcon (int kind);

// The echo length key's text: the common fractions as vulgar-fraction
// characters, whole numbers as integers, anything else in two digits.
juce::String echoLengthLabel (double beats);

// The first track id of a "track:" drag description, or nothing when the
// description isn't a track drag.
std::optional<juce::String> draggedTrackId (const juce::String& description);

// True when a click at x on a Loop button of this width lands on its menu arrow.
bool onLoopArrow (int x, int width);

// "-mm:ss" of what is left of the track, seconds truncated.
juce::String remainingText (double duration, double position);

// "+0.0%", "-2.5%".
juce::String pitchText (double percent);
} // namespace deckpanel

// One deck's performance panel: header with the track and its overview, the
// transport row, and the loop, jog, pitch and hot-cue/stem/effect block,
// mirrored for deck B. Every control acts through the live decks controller;
// refresh copies the controller's state back onto the controls each tick.
class DeckPanel : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget, public juce::TooltipClient
{
public:
    DeckPanel (LiveDecks& decks, int deck);

    // The loaded track's whole title and artist while the title line has to shorten it.
    juce::String getTooltip() override;
    ~DeckPanel() override;

    // Hands the plug-in slot's component to the panel (empty: the slot goes).
    void setPluginStrip (std::unique_ptr<juce::Component> strip);

    // Copies the deck's state onto the controls; tick is the screen's tick counter.
    void refresh (int tick);

    // Fits the stem pads to the stems the engine deck has loaded.
    void updateStemPads();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // The Sync button's pressed state changed (shift: Shift was held).
    void syncStateChanged (bool down, bool shift);
    // The Loop button was clicked at x (relative to the button).
    void loopClicked (int x);
    // A loop length from the loop menu.
    void chooseLoopBeats (int beats);
    // An echo length from the echo menu.
    void chooseEchoBeats (double beats);
    void stemPadPressed (int pad);
    void stemPadReleased (int pad);
    void jogTouched (bool down);
    void jogTurned (double degrees, double arc);
    void pitchMoved (double value);
    void effectAmountTurned (double value);
    void cycleStemTarget();
    void cyclePitchRange();
    void cycleBeatJump();

    // The loop menu's and the echo menu's items as they would be shown.
    juce::PopupMenu loopMenu() const;
    juce::PopupMenu echoMenu() const;
    juce::PopupMenu hotCueMenu (int pad) const;

    // True when the engine's headphone pair is open on the device.
    bool headphonesAvailable() const;

    //==========================================================================
    LiveDecks& decks;
    const int deck;
    const bool mirrored;
    std::array<StemPad, 6> stemPads;
    std::vector<int> stemOrder{ 0, 1, 2, 3 };
    JogWheel jogWheel;
    ChannelFader pitchFader;
    KeyButton pitchRangeButton;
    std::array<std::unique_ptr<KeyButton>, 8> hotCueButtons;
    std::array<std::unique_ptr<KeyButton>, 3> effectButtons;
    KeyButton echoLengthButton;
    Knob effectAmountKnob;
    CueKey headphoneCueKey;
    int loopBeats = 4;
    KeyButton loopInButton, loopOutButton, reloopButton;
    KeyButton jumpBackButton, jumpForwardButton, jumpSizeButton;
    KeyButton slipButton, quantiseButton, brakeButton;
    KeyButton stemTargetButton;
    std::array<AmountBar, 3> effectAmountBars;
    std::unique_ptr<juce::Component> pluginStrip;
    bool syncDown = false;
    bool syncShiftHandled = false;
    TransportButton cueButton, syncButton, playButton, setCueButton, nextBeatButton, nextBarButton, loopButton;

    juce::Rectangle<int> headerArea, badgeArea, artworkArea, titleArea, timeArea, overviewArea, stemsCaptionArea, pitchCaptionArea,
        pitchValueArea, hotCueCaptionArea;
    int dividerY = 172;
    bool compact = false; // laid out in the compact form (lower than the design height)

    using CachedImage = tunelark::drawing::CachedImage;
    CachedImage backgroundCache, overviewCache;
    juce::String overviewKey;
    double lastJogAngle = -1;
    juce::String displayKey, timeKey, pitchKey, overviewMarksKey;
    float overviewPlayX = 0;
    bool dropHighlight = false;

    juce::Colour deckColour() const;

private:
    void layOutCompact();
    juce::Font titleFont() const;
    void showStatus (const juce::String& text);
    void showLoopMenu();
    void showEchoMenu();
    bool holdsLibraryTrack() const;
    void paintHeader (juce::Graphics& g);
    void drawOverview (juce::Graphics& g);
    // Repaints the overview's changed part: all of it for new marks, else
    // only where the play mark moved.
    void refreshOverview();
    void drawStemsCaption (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckPanel)
};
