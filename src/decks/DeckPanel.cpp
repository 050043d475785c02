/*
 * Builds one deck's panel: it wires the controls, lays them out in a full or a compact form and
 * passes gestures on to LiveDecks and the engine's deck. What the keys show lives mostly in
 * LiveDecks' record for the deck, which the callbacks look up each time they run; the panel itself
 * holds the layout, the chosen loop length and short-lived gesture flags. The functions in
 * deckpanel do the conversions and cycles without touching any state. Handlers write the record
 * first and push it to the engine afterwards. Menus answer asynchronously, so their results come
 * back through a SafePointer to the panel.
 */
#include "decks/DeckPanel.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "engine/Deck.h"
#include "engine/DeckEngine.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
const juce::Colour lightBlue{ 0xff8cc9f2 };
const juce::Colour amber{ 0xfffaa63d };
const juce::Colour green{ 0xff4cf259 };
const juce::Colour dimGrey{ 0xff8a8e96 };

// Returns a reference, so callers can read or change the deck's own record. 0 is echo and 1
// reverb; every other index lands on crush, so callers keep to 0..2.
bool& effectSwitch (LiveDecks::DeckState& s, int k)
{
    return k == 0 ? s.echoOn : (k == 1 ? s.reverbOn : s.crushOn);
}

// Uses the same order as effectSwitch and the effect names in the constructor; the three have to
// stay in step.
double& effectAmount (LiveDecks::DeckState& s, int k)
{
    return k == 0 ? s.echoAmount : (k == 1 ? s.reverbAmount : s.crushAmount);
}

juce::String beatsText (int n)
{
    return juce::String (n) + (n == 1 ? " beat" : " beats");
}
} // namespace

//==============================================================================
namespace deckpanel
{
// Value 0 is the fastest end and 1 the slowest: at a range of 8, a value of 0.25 gives +4 %. Bad
// input or a range of zero or less gives no pitch change.
double pitchForFader (double value, double range)
{
    if (!std::isfinite (value) || !std::isfinite (range) || range <= 0)
        return 0.0;
    const double percent = (0.5 - juce::jlimit (0.0, 1.0, value)) * 2.0 * range;
    // A dead zone around the middle makes 0 % easy to hit. At a range of 8 it is 0.16 % wide on
    // each side, so 0.505, which works out at -0.08, becomes 0.
    return std::abs (percent) < range * 0.02 ? 0.0 : percent;
}

// The inverse of pitchForFader outside its dead zone: +4 % at a range of 8 gives 0.25. A pitch
// beyond the range rests at the end of the fader, so +12 % there gives 0.
double faderForPitch (double percent, double range)
{
    if (!std::isfinite (percent) || !std::isfinite (range) || range <= 0)
        return 0.5;
    return juce::jlimit (0.0, 1.0, 0.5 - percent / range * 0.5);
}

// Cycles 8, 16, 50 and back to 8. A range that is none of these also leads to 8, so the cycle
// recovers from an odd value.
double nextPitchRange (double range)
{
    if (range == 8.0)
        return 16.0;
    if (range == 16.0)
        return 50.0;
    return 8.0;
}

// Cycles 1, 4, 16, 32 and back to 1; any other size restarts at 1.
int nextBeatJump (int beats)
{
    switch (beats)
    {
        case 1: return 4;
        case 4: return 16;
        case 16: return 32;
        default: return 1;
    }
}

// Mask 0 means all stems. With four stems the cycle is 0, 1, 2, 4, 8 and back to 0. When several
// bits are set the lowest one decides: 6 leads to 4. Without stems the mask is returned unchanged.
int nextStemTarget (int mask, int stems)
{
    if (stems <= 0)
        return mask;
    if (mask == 0)
        return 1;
    for (int k = 0; k < stems; ++k)
        if ((mask & (1 << k)) != 0)
            return k + 1 < stems ? 1 << (k + 1) : 0;
    return 0; // no bit below the stem count
}

juce::String stemLongName (int kind)
{
    return kind == 0 ? juce::String ("Vocals") : LiveDecks::stemShortName (kind);
}

// Indexed by stem kind, so the order of the table matters. An unknown kind gets the same icon as
// kind 3.
int stemIcon (int kind)
{
    static const int icons[] = { 42, 43, 44, 47, 45, 46 };
    return kind >= 0 && kind < 6 ? icons[kind] : 47;
}

// The quarters are exact in binary, so comparing with == is enough. Whole numbers print without
// decimals, and the limit of 1e9 keeps the cast in range; anything else is cut to two significant
// digits, so 1.5 stays "1.5".
juce::String echoLengthLabel (double beats)
{
    if (beats == 0.25)
        return juce::String::charToString (0x00bc);
    if (beats == 0.5)
        return juce::String::charToString (0x00bd);
    if (beats == 0.75)
        return juce::String::charToString (0x00be);
    if (std::isfinite (beats) && beats == std::floor (beats) && std::abs (beats) < 1.0e9)
        return juce::String ((juce::int64) beats);
    return juce::String::formatted ("%.2g", beats);
}

// The id ends at the first comma: "track:abc,def" gives "abc". A bare "track:" gives an empty id,
// which still counts as a track drag; nullopt means some other kind of drag.
std::optional<juce::String> draggedTrackId (const juce::String& description)
{
    if (!description.startsWith ("track:"))
        return std::nullopt;
    return description.fromFirstOccurrenceOf ("track:", false, false).upToFirstOccurrenceOf (",", false, false);
}

bool onLoopArrow (int x, int width)
{
    // The arrow's zone is 30 % of the key but at most 36 px. On a key 100 wide it starts at x =
    // 71, on one 130 wide at x = 95.
    const int zone = juce::jmin ((int) (0.3 * width), 36);
    return x > width - zone;
}

juce::String remainingText (double duration, double position)
{
    // Past the end the time stays at zero. Seconds are cut, not rounded, and minutes run on past
    // the hour: 125.9 s left gives "-02:05" and 3725 s gives "-62:05". A non-finite or huge length
    // shows as zero.
    const auto left = juce::jmax (duration - position, 0.0);
    const auto r = std::isfinite (left) && left < 1.0e9 ? (juce::int64) left : (juce::int64) 0;
    return "-" + juce::String (r / 60).paddedLeft ('0', 2) + ":" + juce::String (r % 60).paddedLeft ('0', 2);
}

juce::String pitchText (double percent)
{
    if (!std::isfinite (percent))
        percent = 0;
    // Only the plus has to be added, as the number brings its own minus: 4 gives "+4.0%" and -2.5
    // gives "-2.5%".
    return (percent >= 0 ? "+" : "") + juce::String (percent, 1) + "%";
}
} // namespace deckpanel

//==============================================================================
DeckPanel::DeckPanel (LiveDecks& d, int index)
    : decks (d), deck (index), mirrored (index == 1), pitchRangeButton (juce::String::charToString (0x00b1) + "8", dimGrey),
      echoLengthButton (juce::String::charToString (0x00be), green), effectAmountKnob ({}, { 0.0, 1.0 }), loopInButton ("IN", green),
      loopOutButton ("OUT", green), reloopButton ("RELOOP", green), jumpBackButton ({}, green), jumpForwardButton ({}, green),
      jumpSizeButton ("4", green), slipButton ("SLIP", amber), quantiseButton ("Q", amber), brakeButton ("BRAKE", amber),
      stemTargetButton ("ALL", amber), cueButton ("Cue", 8, lightBlue), syncButton ("Sync", 26, lightBlue),
      playButton ("Play", 5, lightBlue), setCueButton ("Set cue", 25, amber), nextBeatButton ("Next beat", 28, lightBlue),
      nextBarButton ("Next bar", 3, lightBlue), loopButton ("Loop 4", 20, green)
{
    const auto colour = deckColour();
    // Used only to seed the effect bars below; the callbacks look the record up again when they
    // run.
    auto& state = decks.decks[(size_t) deck];

    static const char* const padCaptions[] = { "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    // All six pads are made up front, whatever the track has; the layouts place as many as
    // stemOrder lists.
    for (int i = 0; i < 6; ++i)
    {
        auto& pad = stemPads[(size_t) i];
        pad.caption = padCaptions[i];
        pad.colour = colour;
        pad.onPress = [this, i] { stemPadPressed (i); };
        pad.onRelease = [this, i] { stemPadReleased (i); };
        pad.setTooltip ("Tap to mute this stem, hold to hear it alone");
        addAndMakeVisible (pad);
    }
    updateStemPads();

    jogWheel.accent = colour;
    jogWheel.onTouch = [this] (bool down) { jogTouched (down); };
    jogWheel.onTurn = [this] (double degrees, double arc) { jogTurned (degrees, arc); };
    addAndMakeVisible (jogWheel);

    pitchFader.defaultValue = 0.5;
    pitchFader.hasDefault = true;
    pitchFader.value = 0.5;
    pitchFader.capColour = colour;
    pitchFader.setTooltip ("Pitch: drag to change the tempo, double-click for 0 %");
    pitchFader.onChange = [this] (double v) { pitchMoved (v); };
    addAndMakeVisible (pitchFader);

    pitchRangeButton.textHeight = 12;
    pitchRangeButton.onClick = [this] { cyclePitchRange(); };
    pitchRangeButton.setTooltip ("Pitch range: 8, 16 or 50 %");
    addAndMakeVisible (pitchRangeButton);

    // A stored 40 loads as 16 and a 0 as 1. The setting carries no deck number, so each panel
    // starts from the length last chosen on any of them.
    loopBeats = juce::jlimit (1, 16, decks.appState.settings().getIntValue ("decks.loopBeats", 4));
    loopButton.label = "Loop " + juce::String (loopBeats);
    loopButton.showIcon = false;
    loopButton.hasMenu = true;
    loopButton.textHeight = 14;
    loopButton.setTooltip ("Loop: click to loop this many beats (click again to leave it); the arrow picks 1, 2, 4, 8 or 16 beats");

    for (int p = 0; p < 8; ++p)
    {
        auto button = std::make_unique<KeyButton> (juce::String (p + 1), amber);
        button->textHeight = 12;
        button->isOn = [this, p] { return decks.decks[(size_t) deck].hotCues[(size_t) p].has_value(); };
        button->onClick = [this, p] { decks.hotCue (deck, p); };
        button->onRightClick = [this, p]
        {
            // The answer arrives after this handler has returned, possibly after the panel has
            // gone. Item 1 is "Clear cue" in hotCueMenu; a dismissed menu answers 0 and changes
            // nothing.
            juce::Component::SafePointer<DeckPanel> safe (this);
            hotCueMenu (p).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (hotCueButtons[(size_t) p].get()),
                                          [safe, p] (int chosen)
                                          {
                                              if (safe != nullptr && chosen == 1)
                                                  safe->decks.clearHotCue (safe->deck, p);
                                          });
        };
        button->setTooltip ("Hot cue " + juce::String (p + 1) + ": click to set or jump, right-click to clear");
        addAndMakeVisible (*button);
        hotCueButtons[(size_t) p] = std::move (button);
    }

    static const char* const effectNames[] = { "ECHO", "REVERB", "CRUSH" };
    static const char* const effectTips[] = { "Echo: beat-synced repeats (on or off; use with Reverb and Crush)",
                                              "Reverb: hall reverb (on or off)", "Crush: lo-fi bit crusher (on or off)" };
    static const char* const amountTips[] = { "Echo amount: level and feedback of the repeats", "Reverb amount", "Crush amount" };
    for (int k = 0; k < 3; ++k)
    {
        auto button = std::make_unique<KeyButton> (effectNames[k], amber);
        button->textHeight = 11;
        button->letterSpacing = 0.5f;
        button->isOn = [this, k] { return effectSwitch (decks.decks[(size_t) deck], k); };
        // toggleEffect counts from 1 while the arrays here count from 0, so Reverb, k = 1, is
        // passed as 2.
        button->onClick = [this, k] { decks.toggleEffect (deck, k + 1); };
        button->setTooltip (effectTips[k]);
        addAndMakeVisible (*button);
        effectButtons[(size_t) k] = std::move (button);

        auto& bar = effectAmountBars[(size_t) k];
        bar.colour = amber;
        // defaultValue stays at 0.5 for the double click, whereas value goes on to take the deck's
        // own amount if that differs.
        bar.value = bar.defaultValue = 0.5;
        if (std::abs (bar.value - effectAmount (state, k)) > 0.000001)
        {
            bar.value = effectAmount (state, k);
            bar.repaint();
        }
        bar.setTooltip (juce::String (amountTips[k]) + " " + juce::String::charToString (0x00b7) + " double-click for 50%");
        bar.onChange = [this, k] (double v)
        {
            effectAmount (decks.decks[(size_t) deck], k) = juce::jlimit (0.0, 1.0, std::isfinite (v) ? v : 0.5);
            // Takes only the deck, not the amount, so the record has to be written before this
            // call.
            decks.pushEffects (deck);
        };
        addAndMakeVisible (bar);
    }

    echoLengthButton.textHeight = 12;
    echoLengthButton.hasMenu = true;
    echoLengthButton.onClick = [this] { showEchoMenu(); };
    echoLengthButton.setTooltip ("Echo length in beats, following the deck's tempo");
    addAndMakeVisible (echoLengthButton);

    effectAmountKnob.maxDiameter = 26.0f;
    effectAmountKnob.arcColour = colour;
    effectAmountKnob.setTooltip ("Effect amount: sets the effects that are on (all three when none are)");
    effectAmountKnob.onChange = [this] (double v) { effectAmountTurned (v); };
    addAndMakeVisible (effectAmountKnob);

    headphoneCueKey.isOn = [this] { return decks.headphoneCue[(size_t) deck]; };
    headphoneCueKey.isAvailable = [this] { return headphonesAvailable(); };
    headphoneCueKey.onClick = [this] { decks.toggleHeadphoneCue (deck); };
    headphoneCueKey.setTooltip ("Listen to this deck in your headphones (the mixer's CUE)");
    addAndMakeVisible (headphoneCueKey);

    stemTargetButton.hasMenu = true;
    stemTargetButton.isOn = [this] { return decks.decks[(size_t) deck].stemFocus != 0; };
    stemTargetButton.onClick = [this] { cycleStemTarget(); };
    stemTargetButton.setTooltip (
        "Which stems the filter and effects act on: All, or one stem (echo on the vocals only, crush on the drums...)");
    addAndMakeVisible (stemTargetButton);

    loopInButton.onClick = [this] { decks.loopIn (deck); };
    loopInButton.isOn = [this] { return decks.decks[(size_t) deck].loopIn.has_value(); };
    loopInButton.setTooltip ("Loop in: marks where a loop starts (then press OUT)");
    loopOutButton.onClick = [this] { decks.loopOut (deck); };
    loopOutButton.isOn = [this]
    {
        // Lit only for a loop whose end was set. A beat loop is active without loopEndSet, so it
        // lights RELOOP but not OUT.
        const auto& s = decks.decks[(size_t) deck];
        return s.loopActive && s.loopEndSet;
    };
    loopOutButton.setTooltip ("Loop out: closes the loop here (press again to leave it)");
    reloopButton.onClick = [this] { decks.reloop (deck); };
    reloopButton.isOn = [this] { return decks.decks[(size_t) deck].loopActive; };
    reloopButton.setTooltip ("Reloop / exit: leaves the loop, or turns the last one back on");
    jumpBackButton.label = "<";
    // The size is read at the moment of the click, so a change made with the size key applies to
    // the next jump; the sign gives the direction.
    jumpBackButton.onClick = [this] { decks.beatJump (deck, -decks.decks[(size_t) deck].beatJumpBeats); };
    jumpBackButton.setTooltip ("Beat jump back (keeps the beat)");
    jumpForwardButton.label = ">";
    jumpForwardButton.onClick = [this] { decks.beatJump (deck, decks.decks[(size_t) deck].beatJumpBeats); };
    jumpForwardButton.setTooltip ("Beat jump forward (keeps the beat)");
    jumpSizeButton.onClick = [this] { cycleBeatJump(); };
    jumpSizeButton.setTooltip ("Beat jump size: 1, 4, 16 or 32 beats");
    slipButton.onClick = [this] { decks.toggleSlip (deck); };
    slipButton.isOn = [this] { return decks.decks[(size_t) deck].slip; };
    slipButton.setTooltip ("Slip: the track keeps playing underneath loops; leaving the loop drops you back where it would be");
    quantiseButton.onClick = [this]
    {
        // A single flag for all of LiveDecks, not one per deck, so switching it here switches it
        // for the other panel as well.
        decks.quantize = !decks.quantize;
        decks.saveSettings();
    };
    quantiseButton.isOn = [this] { return decks.quantize; };
    quantiseButton.setTooltip ("Quantise (both decks): hot cues, loops and Loop in / out snap to the beat");
    brakeButton.onClick = [this] { decks.brake (deck); };
    brakeButton.setTooltip ("Brake: a vinyl stop (the track slows to a halt)");
    for (auto* key : { &loopInButton, &loopOutButton, &reloopButton, &jumpBackButton, &jumpForwardButton, &jumpSizeButton, &slipButton,
                       &quantiseButton, &brakeButton, &stemTargetButton })
    {
        key->textHeight = 9;
        addAndMakeVisible (*key);
    }

    // The hot cue and effect keys exist by now, so this call gets past the early return in
    // resized.
    resized();

    cueButton.onClick = [this] { decks.cue (deck); };
    cueButton.setTooltip ("Cue: back to the cue point (the first beat until you set one); while playing it jumps there and keeps playing");
    // Fires on hover changes as well as presses, which syncStateChanged filters out. The callback
    // brings no mouse event, so Shift is read from the keyboard's current state.
    syncButton.onStateChange = [this] { syncStateChanged (syncButton.isDown(), juce::ModifierKeys::getCurrentModifiers().isShiftDown()); };
    syncButton.setTooltip ("Sync: tap to match the other deck's tempo and beat. Hold it (or Shift-click) to keep it on: it follows the "
                           "other deck's tempo until you move the pitch or tap Sync again.");
    // onClick carries no position, so the pointer's x is fetched here to tell the arrow from the
    // rest of the key.
    loopButton.onClick = [this] { loopClicked (loopButton.getMouseXYRelative().x); };
    playButton.onClick = [this] { decks.togglePlay (deck); };
    playButton.setTooltip ("Play / pause");
    playButton.primary = true;
    playButton.primaryColour = colour;
    setCueButton.onClick = [this] { decks.setCue (deck); };
    setCueButton.setTooltip ("Set cue: drag the waveform to the spot you want, then click here. Cue returns to it from now on (it's "
                             "saved with the track)");
    nextBeatButton.onClick = [this] { decks.startOnNextBeat (deck, false); };
    nextBeatButton.setTooltip ("Play on next beat: starts this deck exactly on the other deck's next beat (press again to cancel)");
    nextBarButton.onClick = [this] { decks.startOnNextBeat (deck, true); };
    nextBarButton.setTooltip ("Play on next downbeat: starts this deck on the other deck's next bar, from its own nearest downbeat, so "
                              "the bars line up (press again to cancel)");
    for (auto* b : { &cueButton, &syncButton, &playButton })
    {
        b->textHeight = 14;
        b->showIcon = b == &playButton;
    }
    for (auto* b : { &setCueButton, &nextBeatButton, &nextBarButton })
        b->textHeight = 9.5f;

    // Skips the call when the panel already has this glow. A property not yet set reads as 0,
    // which no opaque colour equals, so the glow is then applied.
    if ((int) getProperties()[Theme::panelGlowProperty] != (int) colour.getARGB())
        Theme::setPanelGlow (*this, colour);

    for (auto* b : { &syncButton, &setCueButton, &cueButton, &nextBeatButton, &nextBarButton, &playButton, &loopButton })
        addAndMakeVisible (*b);
}

DeckPanel::~DeckPanel() = default;

juce::Colour DeckPanel::deckColour() const
{
    return deck == 0 ? Theme::deckA : Theme::deckB;
}

void DeckPanel::showStatus (const juce::String& text)
{
    auto& s = decks.decks[(size_t) deck];
    s.status = text;
    // Text and time are written together, and the time comes from the decks' own clock; a message
    // with an old time would count as old.
    s.statusMs = decks.clock.milliseconds();
}

bool DeckPanel::holdsLibraryTrack() const
{
    return decks.loadedTrack (deck) != nullptr;
}

bool DeckPanel::headphonesAvailable() const
{
    return decks.headphonePairUsable();
}

void DeckPanel::setPluginStrip (std::unique_ptr<juce::Component> strip)
{
    // The old strip leaves the component tree first. The swap then puts the new one in place
    // before reset destroys the old, so pluginStrip never points at a strip being destroyed.
    // Passing null just removes the strip; resized places whatever is there now.
    if (pluginStrip != nullptr)
        removeChildComponent (pluginStrip.get());
    std::swap (pluginStrip, strip);
    strip.reset();
    if (pluginStrip != nullptr)
        addAndMakeVisible (*pluginStrip);
    resized();
}

//==============================================================================
void DeckPanel::resized()
{
    // Dropped ahead of both early returns, so no path through here keeps a cache from the previous
    // layout.
    backgroundCache = {};
    overviewCache = {};
    // The stem pads are fitted while the panel is still being built; the
    // constructor lays everything out once all children exist.
    if (hotCueButtons.back() == nullptr || effectButtons.back() == nullptr)
        return;

    compact = getHeight() < deckpanel::designHeight;
    if (compact)
    {
        layOutCompact();
        return;
    }
    const int W = getWidth();
    // Four transport keys with gaps of 18. At W = 650, q is 522 / 4 = 130, the keys start at 58,
    // 206, 354 and 502, and Play takes the rounding remainder with a width of 132, ending 16 px
    // from the edge.
    const int q = (W - 128) / 4;
    // The controls under the divider are laid out for a width of 650 and centred in a wider panel:
    // at W = 750 they shift by 50.
    const int off = (W - 650) / 2;

    headerArea = { 14, 12, W - 28, 98 };
    badgeArea = { 16, 16, 30, 30 };
    artworkArea = { 58, 14, 80, 80 };
    titleArea = { 154, 14, W - 310, 66 };
    timeArea = { W - 150, 16, 104, 26 };
    headphoneCueKey.setBounds (W - 44, 14, 30, 30);
    overviewArea = { 154, 82, W - 172, 26 };
    cueButton.setBounds (58, 118, q, 42);
    syncButton.setBounds (q + 76, 118, q, 42);
    loopButton.setBounds (2 * q + 94, 118, q, 42);
    playButton.setBounds (3 * q + 112, 118, W - 3 * q - 128, 42);
    // The compact form sets these to 12, so the full form has to set them back.
    for (auto* b : { &cueButton, &syncButton, &playButton, &loopButton })
        b->textHeight = 14;
    dividerY = 172;
    cueButton.showIcon = syncButton.showIcon = loopButton.showIcon = false;

    // Deck B mirrors each group as a whole; inside a group the order stays.
    const auto group = [&] (int x, int width) { return mirrored ? W - off - x - width : off + x; };
    const auto key = [] (KeyButton& b, int x, int y, int w, int h, float text)
    {
        b.setBounds (x, y, w, h);
        b.textHeight = text;
    };

    // At W = 650 this column stands at x = 16 on deck A and at 650 - 16 - 56 = 578 on deck B; the
    // offsets inside the column are the same for both.
    const int loopX = group (16, 56);
    key (loopInButton, loopX, 184, 56, 26, 11);
    key (loopOutButton, loopX, 217, 56, 26, 11);
    key (reloopButton, loopX, 250, 56, 26, 11);
    key (jumpBackButton, loopX, 283, 26, 26, 13);
    key (jumpForwardButton, loopX + 30, 283, 26, 26, 13);
    key (jumpSizeButton, loopX, 316, 26, 26, 11);
    key (quantiseButton, loopX + 30, 316, 26, 26, 11);
    key (slipButton, loopX, 349, 56, 26, 11);
    key (brakeButton, loopX, 382, 56, 26, 11);

    jogWheel.setBounds (group (79, 226), 183, 226, 226);

    const int pitchX = group (316, 60);
    pitchCaptionArea = { pitchX, 182, 60, 14 };
    pitchFader.setBounds (pitchX + 12, 202, 36, 148);
    pitchValueArea = { pitchX, 354, 60, 14 };
    key (pitchRangeButton, pitchX + 5, 374, 50, 28, 12);

    const int rightX = group (392, 242);
    hotCueCaptionArea = { rightX, 182, 242, 14 };
    for (int p = 0; p < 8; ++p)
        key (*hotCueButtons[(size_t) p], rightX + 30 * p, 200, 25, 32, 12);

    const int n = (int) stemOrder.size();
    if (n > 0)
    {
        // The pads share 242 px with the gaps between them: four pads get (242 - 18) / 4 = 56
        // each, six get (242 - 20) / 6 = 37.
        const int gap = n < 5 ? 6 : 4;
        const int w = (242 - (n - 1) * gap) / juce::jmax (n, 1);
        // Only six pads exist, so a longer stemOrder must not index past them.
        for (int i = 0; i < juce::jmin (n, 6); ++i)
        {
            auto& pad = stemPads[(size_t) i];
            pad.setBounds (rightX + i * (w + gap), 241, w, 30);
            pad.textHeight = n < 5 ? 11.0f : 10.0f;
            pad.inset = 1.5f;
        }
    }
    stemsCaptionArea = { rightX, 271, 242, 11 };
    for (int k = 0; k < 3; ++k)
    {
        key (*effectButtons[(size_t) k], rightX + 83 * k, 288, 76, 30, 11);
        effectAmountBars[(size_t) k].setBounds (rightX + 83 * k + 4, 319, 68, 9);
    }
    key (echoLengthButton, rightX, 334, 54, 28, 12);
    effectAmountKnob.setBounds (rightX + 58, 330, 36, 36);
    // The row adds up to the column's 242 px: the knob ends at 94, the strip takes 98 to 198 and
    // the stem key 202 to 242. Without a strip its place stays empty.
    if (pluginStrip != nullptr)
        pluginStrip->setBounds (rightX + 98, 334, 100, 28);
    key (stemTargetButton, rightX + 202, 334, 40, 28, 9);
    setCueButton.setBounds (rightX, 374, 76, 26);
    nextBeatButton.setBounds (rightX + 82, 374, 76, 26);
    nextBarButton.setBounds (rightX + 164, 374, 78, 26);
    // The compact form hides these icons, so they have to be switched on again when the panel
    // grows back.
    for (auto* b : { &setCueButton, &nextBeatButton, &nextBarButton })
    {
        b->textHeight = 9.5f;
        b->showIcon = true;
    }
}

// The compact form: the same controls in a lower panel. The header keeps its
// three lines beside smaller art, the overview runs under them, and below the
// transport row five rows of keys sit beside a smaller jog wheel and pitch
// fader. The captions go (every key says what it does in its tooltip); no
// text is smaller than the panel can be drawn legibly at the scale the screen
// takes it down to, and no key lower than 20.
void DeckPanel::layOutCompact()
{
    const int W = getWidth();
    headerArea = { 10, 6, W - 20, 74 };
    badgeArea = { 12, 10, 24, 24 };
    artworkArea = { 42, 10, 48, 48 };
    titleArea = { 98, 8, W - 98 - 112, 52 };
    timeArea = { W - 108, 10, 68, 22 };
    headphoneCueKey.setBounds (W - 34, 10, 24, 24);
    overviewArea = { 98, 62, W - 110, 16 };
    dividerY = 113;

    // Margins of 12 and gaps of 6. At W = 500, q is 458 / 4 = 114, and Play takes the remainder
    // with 116, ending at 488.
    const int q = (W - 24 - 18) / 4;
    cueButton.setBounds (12, 81, q, 28);
    syncButton.setBounds (18 + q, 81, q, 28);
    loopButton.setBounds (24 + 2 * q, 81, q, 28);
    playButton.setBounds (30 + 3 * q, 81, W - 42 - 3 * q, 28);
    for (auto* b : { &cueButton, &syncButton, &playButton, &loopButton })
        b->textHeight = 12;
    cueButton.showIcon = syncButton.showIcon = loopButton.showIcon = false;

    // Deck B mirrors each group as a whole.
    const auto group = [&] (int x, int width) { return mirrored ? W - x - width : x; };
    const auto key = [] (KeyButton& b, int x, int y, int w, int h, float text)
    {
        b.setBounds (x, y, w, h);
        b.textHeight = text;
    };
    // The step after the third row is 29 instead of 25: the effect keys there are 20 high, and
    // their amount bars run from 189 to 195, just above the row at 197.
    const int rows[]{ 118, 143, 168, 197, 222 }, rowH = 22;

    const int loopX = group (12, 68);
    key (loopInButton, loopX, rows[0], 32, rowH, 10);
    key (loopOutButton, loopX + 36, rows[0], 32, rowH, 10);
    key (reloopButton, loopX, rows[1], 68, rowH, 10);
    key (jumpBackButton, loopX, rows[2], 32, rowH, 12);
    key (jumpForwardButton, loopX + 36, rows[2], 32, rowH, 12);
    key (jumpSizeButton, loopX, rows[3], 32, rowH, 10);
    key (quantiseButton, loopX + 36, rows[3], 32, rowH, 10);
    key (slipButton, loopX, rows[4], 32, rowH, 9.5f);
    key (brakeButton, loopX + 36, rows[4], 32, rowH, 9.5f);

    // The jog wheel gives way first, so that the keys on the right keep their width.
    const int jog = juce::jlimit (72, 124, W - 88 - 48 - 12 - 196);
    // Centred over the 126 px from the top of the first row to the bottom of the last: a wheel of
    // 96 sits 15 px below the first row's top.
    jogWheel.setBounds (group (88, jog), rows[0] + (rows[4] + rowH - rows[0] - jog) / 2, jog, jog);

    const int pitchX = group (96 + jog, 40);
    pitchFader.setBounds (pitchX + 7, rows[0], 26, 76);
    // Fills what is left between the fader, which ends at 194, and the range key at 222: 28 px.
    pitchValueArea = { pitchX - 4, rows[0] + 76, 48, rows[4] - rows[0] - 76 };
    key (pitchRangeButton, pitchX, rows[4], 40, rowH, 10);

    const int rightW = W - 12 - (144 + jog);
    const int rightX = group (144 + jog, rightW);
    // Seven gaps of 3 make the 21. A column of 188 gives keys 20 wide, with 7 px left over at its
    // end.
    const int cue = (rightW - 21) / 8;
    for (int p = 0; p < 8; ++p)
        key (*hotCueButtons[(size_t) p], rightX + (cue + 3) * p, rows[0], cue, rowH, 11);

    const int n = (int) stemOrder.size();
    if (n > 0)
    {
        const int gap = n < 5 ? 5 : 3;
        const int w = (rightW - (n - 1) * gap) / juce::jmax (n, 1);
        for (int i = 0; i < juce::jmin (n, 6); ++i)
        {
            auto& pad = stemPads[(size_t) i];
            pad.setBounds (rightX + i * (w + gap), rows[1], w, rowH);
            pad.textHeight = 10.0f;
            pad.inset = 1.5f;
        }
    }
    // Emptied explicitly, as the areas from an earlier full layout would otherwise remain.
    stemsCaptionArea = pitchCaptionArea = hotCueCaptionArea = {};

    const int fx = (rightW - 8) / 3;
    for (int k = 0; k < 3; ++k)
    {
        key (*effectButtons[(size_t) k], rightX + (fx + 4) * k, rows[2], fx, 20, 10);
        effectAmountBars[(size_t) k].setBounds (rightX + (fx + 4) * k + 3, rows[2] + 21, fx - 6, 6);
    }
    key (echoLengthButton, rightX, rows[3], 34, rowH, 11);
    // A little taller than the row, so its face is as large as a key is high.
    effectAmountKnob.setBounds (rightX + 36, rows[3] - 1, 26, rowH + 4);
    key (stemTargetButton, rightX + rightW - 40, rows[3], 40, rowH, 9.5f);
    // Takes whatever lies between the knob and the stem key, with 4 px kept free before the
    // latter: 80 px in a column of 188.
    if (pluginStrip != nullptr)
        pluginStrip->setBounds (rightX + 64, rows[3], rightW - 64 - 44, rowH);
    const int third = (rightW - 8) / 3;
    setCueButton.setBounds (rightX, rows[4], third, rowH);
    nextBeatButton.setBounds (rightX + third + 4, rows[4], third, rowH);
    // Takes the rounding remainder, so the row ends flush with the column: at 190 the keys are 60,
    // 60 and 62 wide.
    nextBarButton.setBounds (rightX + 2 * third + 8, rows[4], rightW - 2 * third - 8, rowH);
    // Their words, without the icons, fit the narrower keys.
    for (auto* b : { &setCueButton, &nextBeatButton, &nextBarButton })
    {
        b->textHeight = 9.5f;
        b->showIcon = false;
    }
}

//==============================================================================
void DeckPanel::stemPadPressed (int pad)
{
    // Opens the gesture that stemPadReleased closes. LiveDecks hears both ends and tells a tap
    // from a hold; the panel keeps no timing of its own.
    decks.stemPadDown (deck, pad);
}

void DeckPanel::stemPadReleased (int pad)
{
    // Ends a hold's solo, else the tap mutes or unmutes (or asks for a split).
    decks.stemPadUp (deck, pad);
}

void DeckPanel::jogTouched (bool down)
{
    if (!holdsLibraryTrack())
        return;
    auto& engineDeck = *decks.engine.decks[(size_t) deck];
    // Remembers that the hand on the platter paused the deck. A deck that was already paused
    // leaves it unset, so letting go doesn't start it.
    auto& held = decks.pausedWhileHeld[(size_t) deck];
    if (down)
    {
        if (engineDeck.shownPlaying())
        {
            held = true;
            engineDeck.stop();
        }
        return;
    }
    if (held)
    {
        held = false;
        // The media may have gone while the platter was held; the flag is cleared in either case.
        if (engineDeck.media != nullptr)
            engineDeck.play();
    }
}

void DeckPanel::jogTurned (double degrees, double arc)
{
    if (!holdsLibraryTrack() || !std::isfinite (degrees) || !std::isfinite (arc))
        return;
    // The angle only moves the platter, and arc moves the track. An arc of 100 passes 50 to jog on
    // a playing deck, or 0.4 to jumpBy on a stopped one.
    decks.decks[(size_t) deck].platterAngle += degrees;
    auto& engineDeck = *decks.engine.decks[(size_t) deck];
    if (engineDeck.shownPlaying())
        decks.jog (deck, arc * 0.5);
    else
        engineDeck.jumpBy (arc * 0.004);
}

void DeckPanel::pitchMoved (double value)
{
    const auto& s = decks.decks[(size_t) deck];
    if (!std::isfinite (value))
        return;
    // The same fader position means a different pitch in each range: 0.25 is +4 % at a range of 8
    // and +8 % at 16.
    decks.setPitch (deck, deckpanel::pitchForFader (value, s.pitchRange));
}

void DeckPanel::cyclePitchRange()
{
    auto& s = decks.decks[(size_t) deck];
    // Nothing here sets the pitch, only the scale it is measured on: +4 % belongs at 0.25 on the
    // fader with a range of 8 and at 0.375 with 16.
    s.pitchRange = deckpanel::nextPitchRange (s.pitchRange);
    decks.saveSettings();
}

void DeckPanel::cycleBeatJump()
{
    auto& s = decks.decks[(size_t) deck];
    s.beatJumpBeats = deckpanel::nextBeatJump (s.beatJumpBeats);
    showStatus ("Beat jump: " + beatsText (s.beatJumpBeats));
}

void DeckPanel::effectAmountTurned (double value)
{
    if (!std::isfinite (value))
        return;
    auto& s = decks.decks[(size_t) deck];
    const double v = juce::jlimit (0.0, 1.0, value);
    bool any = false;
    // With echo and crush on, turning the knob to 0.7 sets those two and leaves the reverb's
    // amount alone.
    for (int k = 0; k < 3; ++k)
        if (effectSwitch (s, k))
        {
            any = true;
            effectAmount (s, k) = v;
            decks.pushEffects (deck);
        }
    // With no effect on, all three amounts are set, so whichever is switched on next starts at the
    // knob's level.
    if (!any)
    {
        for (int k = 0; k < 3; ++k)
            effectAmount (s, k) = v;
        decks.pushEffects (deck);
    }
}

void DeckPanel::cycleStemTarget()
{
    auto& s = decks.decks[(size_t) deck];
    auto& engineDeck = *decks.engine.decks[(size_t) deck];
    // The bits of the mask count positions in this list, not stem kinds: bit 2 is the third stem
    // the track has, whatever its kind.
    const int n = (int) engineDeck.stemKinds.size();
    if (n == 0)
    {
        showStatus ("Effects on one stem need the track's stems");
    }
    else
    {
        const int mask = deckpanel::nextStemTarget (s.stemFocus, n);
        // The choice is kept in two places that have to agree: stemFocus for the panel's keys and
        // the atomic fxStemMask for the engine.
        s.stemFocus = mask;
        engineDeck.fxStemMask.store (mask);
        juce::String name = "All";
        // nextStemTarget sets at most one bit here, so the first match names the target; a mask of
        // 0 finds none and keeps "All".
        for (int k = 0; k < n; ++k)
            if ((mask & (1 << k)) != 0)
            {
                name = LiveDecks::stemShortName ((int) engineDeck.stemKinds[(size_t) k]);
                break;
            }
        showStatus ("Filter and effects on: " + name);
    }
    stemTargetButton.label = decks.stemFocusLabel (deck).toUpperCase();
    stemTargetButton.repaint();
}

void DeckPanel::syncStateChanged (bool down, bool shift)
{
    // Hovering changes the button's state without pressing it; only a real change between down and
    // up goes further.
    if (down == syncDown)
        return;
    syncDown = down;
    if (down)
    {
        if (shift)
        {
            // A Shift press toggles the lock at once and marks the coming release as used. Without
            // that mark, syncReleased would be called with no syncPressed before it.
            decks.setSyncLock (deck, !decks.decks[(size_t) deck].syncLock);
            syncShiftHandled = true;
        }
        else
        {
            decks.syncPressed (deck);
        }
        return;
    }
    // The mark from the press decides, not the Shift key now, so letting go of Shift before the
    // mouse button makes no difference.
    if (syncShiftHandled)
    {
        syncShiftHandled = false;
        return;
    }
    decks.syncReleased (deck);
}

void DeckPanel::loopClicked (int x)
{
    if (deckpanel::onLoopArrow (x, loopButton.getWidth()))
        showLoopMenu();
    else
        decks.toggleLoop (deck, loopBeats);
}

juce::PopupMenu DeckPanel::loopMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Loop length");
    // The item numbers are the beat counts themselves, so showLoopMenu can pass the answer
    // straight on; 0 stays free for a dismissed menu.
    for (int n : { 1, 2, 4, 8, 16 })
        menu.addItem (n, beatsText (n), true, n == loopBeats);
    return menu;
}

void DeckPanel::showLoopMenu()
{
    juce::Component::SafePointer<DeckPanel> safe (this);
    loopMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loopButton),
                              [safe] (int chosen)
                              {
                                  if (safe != nullptr && chosen > 0)
                                      safe->chooseLoopBeats (chosen);
                              });
}

void DeckPanel::chooseLoopBeats (int beats)
{
    loopBeats = juce::jlimit (1, 16, beats);
    decks.appState.settings().setValue ("decks.loopBeats", loopBeats);
    const auto& s = decks.decks[(size_t) deck];
    // A beat loop is active, has a length and had no end set by OUT. A loop closed by hand is left
    // as it is, and the new length waits for the next click.
    const bool beatLoop = s.loopActive && !s.loopEndSet && s.loopBeats.has_value();
    // Toggling with the length already running would leave the loop, so the same choice does
    // nothing: with 4 beats running, picking 8 calls toggleLoop and picking 4 doesn't.
    if (beatLoop && *s.loopBeats != loopBeats)
        decks.toggleLoop (deck, loopBeats);
    refresh (0);
}

// Shares its order with the names in echoMenu. Item numbers start at 1 because 0 means dismissed,
// so item 3, "1 beat", is index 2 here.
static const double echoLengths[] = { 0.5, 0.75, 1.0, 2.0 };

juce::PopupMenu DeckPanel::echoMenu() const
{
    const double current = decks.decks[(size_t) deck].echoBeats;
    juce::PopupMenu menu;
    menu.addSectionHeader ("Echo length");
    const juce::String names[] = { juce::String::charToString (0x00bd) + " beat", juce::String::charToString (0x00be) + " beat", "1 beat",
                                   "2 beats" };
    // Compared with a small tolerance; a current length that isn't in the table ticks no item.
    for (int i = 0; i < 4; ++i)
        menu.addItem (i + 1, names[i], true, std::abs (echoLengths[i] - current) <= 0.000001);
    return menu;
}

void DeckPanel::showEchoMenu()
{
    juce::Component::SafePointer<DeckPanel> safe (this);
    echoMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&echoLengthButton),
                              [safe] (int chosen)
                              {
                                  // The upper limit also guards the table index, so it has to grow
                                  // along with the table.
                                  if (safe != nullptr && chosen >= 1 && chosen <= 4)
                                      safe->chooseEchoBeats (echoLengths[chosen - 1]);
                              });
}

void DeckPanel::chooseEchoBeats (double beats)
{
    decks.decks[(size_t) deck].echoBeats = beats;
    // Passes only the deck on, so the new length has to be in the record by now.
    decks.pushEffects (deck);
    refresh (0);
}

juce::PopupMenu DeckPanel::hotCueMenu (int pad) const
{
    juce::PopupMenu menu;
    // Greyed out on an empty pad. The number 1 is what the right-click handler in the constructor
    // waits for.
    menu.addItem (1, "Clear cue", decks.decks[(size_t) deck].hotCues[(size_t) pad].has_value());
    return menu;
}

//==============================================================================
bool DeckPanel::isInterestedInDragSource (const SourceDetails& details)
{
    // Uses the same parser as itemDropped, so a drag that is accepted here also yields an id when
    // it is dropped.
    return deckpanel::draggedTrackId (details.description.toString()).has_value();
}

void DeckPanel::itemDragEnter (const SourceDetails&)
{
    dropHighlight = true;
    repaint();
}

void DeckPanel::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void DeckPanel::itemDropped (const SourceDetails& details)
{
    // A drop may come without a drag exit, so the highlight has to be cleared here as well.
    dropHighlight = false;
    if (const auto id = deckpanel::draggedTrackId (details.description.toString()))
        decks.load (*id, deck);
    repaint();
}

void DeckPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHighlight = true;
    repaint();
}

void DeckPanel::fileDragExit (const juce::StringArray&)
{
    dropHighlight = false;
    repaint();
}

void DeckPanel::filesDropped (const juce::StringArray& files, int, int)
{
    dropHighlight = false;
    // Only the first of several files is loaded, since the panel stands for a single deck. An
    // empty list just clears the highlight.
    if (!files.isEmpty())
        decks.loadFile (files[0], deck);
    repaint();
}
