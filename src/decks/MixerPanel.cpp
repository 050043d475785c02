/*
 * Builds the mixer, wires its controls to the LiveDecks controller and draws its meters. A gesture
 * runs a control's callback, which writes or passes the new value to the controller. In the other
 * direction refresh() reads the controller and the engine, copies changed values into the controls
 * and asks for repaints only where something visible differs. resized() chooses between the full
 * and the compact layout and stores the rectangles that refresh() and paint() use for the parts
 * that are not child components. The shown* fields remember what was last put on screen, and the
 * peaks are the one thing here that advances with every refresh() call.
 */
#include "decks/MixerPanel.h"

#include "app/AppState.h"
#include "broadcast/Controller.h"
#include "decks/DeckPanel.h"
#include "decks/LiveDecks.h"
#include "engine/DeckEngine.h"
#include "settings/SettingsWindow.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
const juce::Colour amber{ 0xfffaa63d };

// Index 0 is deck A; any other index gets deck B's colour.
juce::Colour deckColour (int d)
{
    return d == 0 ? Theme::deckA : Theme::deckB;
}

// A finite value clamped into a range; anything else gives the fallback.
double clampFinite (double v, double lo, double hi, double fallback)
{
    // The finite test has to come first: a NaN fails both comparisons inside jlimit and would come
    // out unchanged.
    return std::isfinite (v) ? juce::jlimit (lo, hi, v) : fallback;
}

// Writes the value straight into the knob without calling onChange, so copying the controller's
// state back does not send it to the controller again.
void setKnob (Knob& knob, double v)
{
    // The knob's own value is the fallback, so a NaN or infinite state leaves the knob where it
    // stands and causes no repaint.
    const auto clamped = clampFinite (v, knob.minimum, knob.maximum, knob.value);
    // An exact comparison is enough, because the clamped number is stored as it is and an
    // unchanged state gives the same number on the next tick.
    if (clamped != knob.value)
    {
        knob.value = clamped;
        knob.repaint();
    }
}
} // namespace

//==============================================================================
namespace mixerpanel
{
// Modes outside 1 to 3 read as off, which also keeps the index inside the table. Mode 2 gives "XF:
// VOCAL CUT". refresh() compares this text with the key's label to see whether the mode has
// changed.
juce::String faderFxCaption (int mode)
{
    static const char* const names[] = { "Off", "Bass swap", "Vocal cut", "Drum swap" };
    return "XF: " + juce::String (mode >= 1 && mode <= 3 ? names[mode] : names[0]).toUpperCase();
}

// Whole seconds are cut off, not rounded, and minutes are not folded into hours. 3,000,000 frames
// at 48,000 Hz are 62.5 seconds and give "1:02".
juce::String recordingTime (juce::int64 frames, double sampleRate)
{
    // A negative frame count becomes 0, and a rate below 1 becomes 1, so a zero rate cannot divide
    // by zero.
    const auto seconds = (double) juce::jmax ((juce::int64) 0, frames) / juce::jmax (sampleRate, 1.0);
    // A NaN rate gets through jmax, so the quotient is tested before the cast; converting a NaN to
    // an integer is undefined.
    const auto t = std::isfinite (seconds) ? (juce::int64) seconds : (juce::int64) 0;
    return juce::String (t / 60) + ":" + juce::String (t % 60).paddedLeft ('0', 2);
}

// Must be called once per tick, since both the hold and the fall are counted in calls and not in
// time. With the peak at 0.8 and the level dropping to 0.5, the peak stays for the hold and then
// sinks 0.78, 0.76 and so on, reaching 0.5 after about fifteen more ticks.
void PeakHold::tick (float level)
{
    // An infinite level would become a peak that subtraction can never bring down, and a NaN would
    // spread through the comparisons, so both count as silence.
    if (!std::isfinite (level))
        level = 0;
    // Equality counts as a new high, so a steady level keeps renewing its hold and the peak stays
    // on top of it.
    if (level >= peak)
    {
        peak = level;
        hold = 1;
        return;
    }
    // The hold goes on below zero while the peak falls; only a level that reaches the peak sets it
    // back to 1.
    hold -= 1.0f / 60.0f;
    // A hair of slack so that sixty steps of 1/60 in floats end the hold on
    // the sixtieth tick, not a tick later.
    if (hold <= 1.0e-4f)
        peak = juce::jmax (peak - 0.02f, level);
}
} // namespace mixerpanel

//==============================================================================
LooperPlaceholder::LooperPlaceholder()
{
    setTooltip ("Looper: record bars in time with the decks");
}

void LooperPlaceholder::paint (juce::Graphics& g)
{
    // The caption takes the bottom 16 pixels at most: in a row 26 high it starts at y = 10, and a
    // lower row gives it the whole height.
    const float ch = (float) juce::jmin (getHeight(), 16);
    // No looper is there yet to say how many bars it takes.
    Theme::drawCaption (g, "Looper", { 0.0f, (float) getHeight() - ch, (float) getWidth(), ch }, juce::Justification::centredLeft,
                        Theme::textSoft, 9.0f);
}

//==============================================================================
MixerPanel::ChannelStrip::ChannelStrip()
    : high ("Hi", { -1.0, 1.0 }), mid ("Mid", { -1.0, 1.0 }), low ("Low", { -1.0, 1.0 }), filter ("Filter", { -1.0, 1.0 })
{
}

// The callbacks capture this and read the controller when they run, so the controls hold no copy
// of its state. The LiveDecks reference must outlive the panel. The order at the end matters: the
// looper slot is filled, the layout is made, and then the first refresh fills in values and
// captions.
MixerPanel::MixerPanel (LiveDecks& d)
    : decks (d), faderFxButton ("XF: OFF", amber), blendButton ("BLEND", amber), liveButton ("LIVE", juce::Colour (0xffff291f)),
      cueMixKnob ("Cue mix", { 0.0, 1.0 }), phonesKnob ("Phones", { 0.0, 1.0 }), micButton ("MIC", Theme::red),
      mic2Button ("2", Theme::red), talkButton ("TALK", amber)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& strip = strips[(size_t) ch];
        const auto colour = deckColour (ch);
        Knob* knobs[] = { &strip.high, &strip.mid, &strip.low, &strip.filter };
        for (auto* knob : knobs)
        {
            knob->arcColour = colour;
            knob->maxDiameter = 30.0f;
            addAndMakeVisible (*knob);
        }
        strip.filter.setTooltip ("Filter: left = low-pass, right = high-pass; double-click to reset");
        // Makes the callback for one field of this channel's state. For channel 1 and eqLow, it
        // yields a function that writes decks.decks[1].eqLow and then calls pushChannel (1).
        const auto channel = [this, ch] (double LiveDecks::DeckState::*field)
        {
            // The channel and the field are captured by value, because the callback lives on long
            // after this loop pass has ended.
            return [this, ch, field] (double v)
            {
                if (!std::isfinite (v))
                    return;
                // The field is written before the push, since pushChannel() is given only the
                // channel number and not the new value.
                decks.decks[(size_t) ch].*field = v;
                decks.pushChannel (ch);
            };
        };
        strip.high.onChange = channel (&LiveDecks::DeckState::eqHigh);
        strip.mid.onChange = channel (&LiveDecks::DeckState::eqMid);
        strip.low.onChange = channel (&LiveDecks::DeckState::eqLow);
        strip.filter.onChange = channel (&LiveDecks::DeckState::filter);

        strip.fader.capColour = colour;
        strip.fader.showScale = true;
        strip.fader.hasDefault = false;
        strip.fader.setTooltip ("Channel fader");
        strip.fader.onChange = channel (&LiveDecks::DeckState::volume);
        addAndMakeVisible (strip.fader);

        strip.cueKey.isOn = [this, ch] { return decks.headphoneCue[(size_t) ch]; };
        strip.cueKey.isAvailable = [this] { return headphonesAvailable(); };
        strip.cueKey.onClick = [this, ch] { decks.toggleHeadphoneCue (ch); };
        strip.cueKey.setTooltip ("Listen to this channel in your headphones");
        addAndMakeVisible (strip.cueKey);
    }

    keyLockButton.iconKind = 24;
    keyLockButton.colour = amber;
    keyLockButton.setTooltip ("Key lock: change tempo without changing pitch");
    keyLockButton.onClick = [this]
    {
        // Read once before the loop, which changes the very flags it is made from. With only deck
        // A locked this is false, so both decks become locked; the next click finds both locked
        // and unlocks them.
        const bool both = decks.decks[0].keyLock && decks.decks[1].keyLock;
        for (int ch = 0; ch < 2; ++ch)
        {
            decks.decks[(size_t) ch].keyLock = !both;
            decks.pushChannel (ch);
            decks.saveSettings();
        }
    };
    addAndMakeVisible (keyLockButton);

    recordButton.iconKind = 25;
    recordButton.colour = Theme::red;
    {
        // Named where the file really goes (a data folder of its own keeps its recordings too).
        const auto folder = LiveDecks::recordingsFolder();
        const auto usual = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tunelark Recordings");
        recordButton.setTooltip ("Record the set: saves the master as a WAV in "
                                 + (folder == usual ? juce::String ("Music / Tunelark Recordings") : folder.getFullPathName())
                                 + ", with a tracklist, and can open what you played as a mix in the mix editor");
    }
    recordButton.onClick = [this] { decks.toggleRecording(); };
    addAndMakeVisible (recordButton);

    faderFxButton.textHeight = 9;
    faderFxButton.isOn = [this] { return decks.faderFxMode != 0; };
    faderFxButton.setTooltip ("Crossfader stem effect: as the crossfader crosses the middle the decks swap their bass, or their drums, "
                              "or the outgoing vocal leaves before the new one comes in (needs stems). Click to change.");
    faderFxButton.onClick = [this]
    {
        decks.cycleFaderFX();
        // Updates the caption at once instead of on the next tick. Tick 0 passes all the "tick %"
        // tests in refresh(), so the slower steps run as well.
        refresh (0);
    };
    addAndMakeVisible (faderFxButton);

    blendButton.textHeight = 9;
    blendButton.isOn = [this] { return decks.tempoBlend; };
    blendButton.setTooltip ("Tempo blend: the tempo glides from deck A's to deck B's as you move the crossfader, so the mix ends at the "
                            "new track's own tempo (both decks playing)");
    blendButton.onClick = [this] { decks.setTempoBlend (!decks.tempoBlend); };
    addAndMakeVisible (blendButton);

    liveButton.textHeight = 10;
    liveButton.isOn = [this]
    {
        // There may be no broadcast controller yet, so the pointer is tested before its session is
        // read.
        if (decks.broadcast == nullptr || !broadcast::isLive (decks.broadcast->session.get()))
            return false;
        // Blinks while on air by the clock, lit for one half second and dark for the next: 1200 ms
        // gives 2, which is even and lit, and 1700 ms gives 3, which is dark.
        return (juce::Time::getMillisecondCounter() / 500) % 2 == 0;
    };
    liveButton.setTooltip ("Go live: stream the master (and your camera) to Twitch, YouTube, Kick, Mixcloud, Icecast or any RTMP server. "
                           "Set it up on the Live tab below the decks.");
    liveButton.onClick = [this] { decks.broadcastController().toggle(); };
    addAndMakeVisible (liveButton);

    cueMixKnob.maxDiameter = phonesKnob.maxDiameter = 28.0f;
    cueMixKnob.setTooltip ("Headphones: cued channels " + juce::String::charToString (0x2194) + " master");
    cueMixKnob.onChange = [this] (double v)
    {
        if (std::isfinite (v))
            decks.setCueMix (v);
    };
    phonesKnob.setTooltip ("Headphone volume");
    phonesKnob.onChange = [this] (double v)
    {
        if (std::isfinite (v))
            decks.setCueVolume (v);
    };
    addAndMakeVisible (cueMixKnob);
    addAndMakeVisible (phonesKnob);

    crossfader.colour = Theme::red;
    crossfader.onChange = [this] (double x)
    {
        if (!std::isfinite (x))
            return;
        // Stored first, because applyCrossfader() takes no argument and has to find the position
        // in the controller.
        decks.crossfader = x;
        decks.applyCrossfader();
    };
    addAndMakeVisible (crossfader);

    // The keys named are the ones the live decks screen's key map really uses.
    micButton.textHeight = 10;
    micButton.isOn = [this] { return decks.mics[0].on; };
    micButton.setTooltip ("Microphone on / off (Q). Talkover lowers the music while you speak, and the mic goes into recordings and "
                          "broadcasts. Right-click for the microphone settings");
    micButton.onClick = [this] { decks.setMicOn (0, !decks.mics[0].on); };
    micButton.onRightClick = [this] { openMicSettings(); };
    addAndMakeVisible (micButton);

    mic2Button.textHeight = 10;
    mic2Button.isOn = [this] { return decks.mics[1].on; };
    mic2Button.setTooltip ("Second microphone on / off");
    mic2Button.onClick = [this] { decks.setMicOn (1, !decks.mics[1].on); };
    mic2Button.onRightClick = [this] { openMicSettings(); };
    // Added without being shown, unlike the other keys, because its visibility follows the
    // showMic2 setting.
    addChildComponent (mic2Button);
    mic2Button.setVisible (decks.showMic2);

    talkButton.textHeight = 10;
    talkButton.isOn = [this] { return talkLit(); };
    talkButton.setTooltip (
        "Hold to lower the music while you talk (hold T). With a mic on, talkover also does it by itself while you speak");
    // Reacts to state changes and not to clicks, because the music must go down on the press and
    // come back on the release. Hovering fires this too, which talkStateChanged() filters out.
    talkButton.onStateChange = [this] { talkStateChanged (talkButton.isDown()); };
    addAndMakeVisible (talkButton);

    micLevel.colour = Theme::red;
    micLevel.defaultValue = 0.8;
    micLevel.value = 0.8;
    micLevel.setTooltip ("Microphone level (double-click: back to unity)");
    micLevel.onChange = [this] (double v)
    {
        if (std::isfinite (v))
            decks.setMicLevel (0, juce::jlimit (0.0, 1.0, v));
    };
    addAndMakeVisible (micLevel);

    // The top-level component is looked up on each call, because the panel has no parent yet while
    // it is being constructed.
    showSettings = [this] (const juce::String& where)
    {
        if (auto* top = getTopLevelComponent())
            SettingsWindow::show (*top, decks.appState, where);
    };

    // The slot gets its placeholder through the same call that later replaces it, so adding and
    // layout follow one path.
    setLooperStrip (std::make_unique<LooperPlaceholder>());
    resized();
    // Has to come after the layout, because the microphone bar's width is worked out from
    // micMeterArea. Tick 0 makes the steps that run only on some ticks run too.
    refresh (0);
}

MixerPanel::~MixerPanel() = default;

bool MixerPanel::headphonesAvailable() const
{
    return decks.headphonePairUsable();
}

bool MixerPanel::recording() const
{
    return decks.engine.recorder != nullptr;
}

bool MixerPanel::talkLit() const
{
    if (decks.talkHeld)
        return true;
    if (decks.mics[0].on || decks.mics[1].on)
        return decks.engine.talkoverGain.load() < 0.9f;
    return false;
}

void MixerPanel::talkStateChanged (bool held)
{
    // Only the key's own presses count: the pointer passing over it while the
    // T key talks changes the button's state too, and must not end that talk.
    if (held == talkKeyDown)
        return;
    // Remembered even when the talk is already in this state, so that the matching release is
    // still seen as a change of this key.
    talkKeyDown = held;
    if (held == decks.talkHeld)
        return;
    // The controller's flag lights the key through talkLit() and the engine has a flag of its own,
    // so the two are set together.
    decks.talkHeld = held;
    decks.engine.talkoverHeld = held;
}

void MixerPanel::openMicSettings()
{
    // The screen may replace this function, and calling an empty std::function throws.
    if (showSettings)
        showSettings ("General:find=Microphone");
}

// Takes ownership of the new strip and destroys the old one. A null pointer is allowed and leaves
// the slot empty, which is why the layout code tests looperStrip before using it.
void MixerPanel::setLooperStrip (std::unique_ptr<juce::Component> strip)
{
    if (looperStrip != nullptr)
        removeChildComponent (looperStrip.get());
    // After the swap the argument holds the old strip and reset() destroys it, so the member
    // already points at the new one while the old destructor runs.
    std::swap (looperStrip, strip);
    strip.reset();
    if (looperStrip != nullptr)
        addAndMakeVisible (*looperStrip);
    // The new strip has no bounds until the layout gives it looperArea.
    resized();
}

//==============================================================================
void MixerPanel::resized()
{
    // The cached background holds the divider and the A and B letters, whose places depend on the
    // layout, so it is dropped before anything moves.
    backgroundCache = {};
    const int w = getWidth(), h = getHeight();
    // The height alone decides the form. Each form sets again the label sizes, diameters, captions
    // and divider that the other one changes, so the panel can switch back and forth; a property
    // changed in one form must be set in the other too.
    compact = h < deckpanel::designHeight;
    if (compact)
    {
        layOutCompact();
        return;
    }
    for (auto* knob : { &cueMixKnob, &phonesKnob, &strips[0].high, &strips[0].mid, &strips[0].low, &strips[0].filter, &strips[1].high,
                        &strips[1].mid, &strips[1].low, &strips[1].filter })
        knob->labelSize = 9.0f;
    faderFxButton.textHeight = blendButton.textHeight = 9;

    // The rows start at 26, 80, 134 and 188, and the last ends at 242, just above the headphone
    // knobs at 248. Deck B's column mirrors deck A's from the right edge.
    for (int i = 0; i < 4; ++i)
    {
        Knob* a[] = { &strips[0].high, &strips[0].mid, &strips[0].low, &strips[0].filter };
        Knob* b[] = { &strips[1].high, &strips[1].mid, &strips[1].low, &strips[1].filter };
        a[i]->maxDiameter = b[i]->maxDiameter = 32.0f;
        a[i]->setBounds (14, 26 + 54 * i, 46, 54);
        b[i]->setBounds (w - 60, 26 + 54 * i, 46, 54);
    }
    cueMixKnob.maxDiameter = phonesKnob.maxDiameter = 28.0f;
    cueMixKnob.label = "Cue mix";
    phonesKnob.label = "Phones";
    cueMixKnob.setBounds (14, 248, 46, 54);
    phonesKnob.setBounds (w - 60, 248, 46, 54);
    strips[0].fader.setBounds (66, 26, 30, 206);
    strips[1].fader.setBounds (w - 96, 26, 30, 206);
    // Leaves 4 pixels to the fader on each side: deck A's ends at 96 and deck B's begins at w -
    // 96.
    meterArea = { 100, 28, w - 200, 202 };
    strips[0].cueKey.setBounds (66, 240, 34, 26);
    strips[1].cueKey.setBounds (w - 100, 240, 34, 26);
    keyLockButton.setBounds (w / 2 - 14, 239, 28, 28);
    recordButton.setBounds (72, 270, 24, 24);
    recTimeArea = { 96, 270, 30, 24 };
    liveButton.setBounds (w - 118, 270, 52, 24);
    // Half of the space between x = 66 and w - 66. At a width of 280, k is 74, so the keys span 66
    // to 138 and 142 to 214, with a gap of 4 between them.
    const int k = (w - 132) / 2;
    faderFxButton.setBounds (66, 298, k - 2, 22);
    blendButton.setBounds (k + 68, 298, k - 2, 22);
    crossfader.setBounds (w / 2 - 80, 328, 160, 30);
    micButton.setBounds (16, 364, 42, 22);
    const bool two = decks.showMic2;
    // The level bar's width, from which the rest of the row is placed. With one microphone it is
    // 98 and TALK runs from 194 to w - 16. With two it is 74, TALK shrinks to 170 to 204, and the
    // second key takes 208 to w - 16.
    const int b = two ? 74 : 98;
    micLevel.setBounds (62, 364, b, 22);
    micMeterArea = { b + 66, 372, 26, 6 };
    talkButton.setBounds (b + 96, 364, two ? 34 : w - 112 - b, 22);
    mic2Button.setVisible (two);
    if (two)
        mic2Button.setBounds (b + 134, 364, w - 16 - b - 134, 22);
    // The looper's row is as high as its level knob needs to be turned.
    looperArea = { 16, 392, w - 32, juce::jmax (0, juce::jmin (26, h - 394)) };
    if (looperStrip != nullptr)
        looperStrip->setBounds (looperArea);
    dividerY = 388;
}

// The compact form, as low as the compact decks: the EQ and filter knobs stand
// in one column each side of shorter faders, the microphones sit under the
// meters, and the recording, crossfader and looper rows follow, the headphone
// knobs at the crossfader's ends without their captions (their tooltips say
// what they do), so that the looper keeps the panel's width. Knob faces stay
// at 20 or more, texts at 9.5 or more and keys at 20 or more, readable and
// easy to hit at the scale the screen draws the row.
void MixerPanel::layOutCompact()
{
    const int w = getWidth(), h = getHeight();
    Knob* left[] = { &strips[0].high, &strips[0].mid, &strips[0].low, &strips[0].filter };
    Knob* right[] = { &strips[1].high, &strips[1].mid, &strips[1].low, &strips[1].filter };
    for (int i = 0; i < 4; ++i)
    {
        left[i]->maxDiameter = right[i]->maxDiameter = 20.0f;
        left[i]->labelSize = right[i]->labelSize = 9.5f;
        left[i]->setBounds (4, 10 + 40 * i, 50, 40);
        right[i]->setBounds (w - 54, 10 + 40 * i, 50, 40);
    }
    strips[0].fader.setBounds (56, 18, 26, 124);
    strips[1].fader.setBounds (w - 82, 18, 26, 124);

    // The columns from 86 to w - 86; at a width of 260 that is 88 pixels.
    const int mid = w - 172; // between the faders
    meterArea = { 86, 20, mid, 70 };
    // The row is split with a gap of 4, and TALK takes the odd pixel: with mid at 89 this key is
    // 42 wide and TALK 43, ending exactly at the meters' right edge.
    micButton.setBounds (86, 94, mid / 2 - 2, 20);
    talkButton.setBounds (86 + mid / 2 + 2, 94, mid - mid / 2 - 2, 20);
    const bool two = decks.showMic2;
    mic2Button.setVisible (two);
    if (two)
    {
        micLevel.setBounds (86, 118, mid / 2 - 2, 20);
        mic2Button.setBounds (86 + mid / 2 + 2, 118, mid - mid / 2 - 2, 20);
    }
    else
        micLevel.setBounds (86, 118, mid, 20);
    micMeterArea = { 86, 140, mid, 4 };

    strips[0].cueKey.setBounds (56, 147, 30, 22);
    strips[1].cueKey.setBounds (w - 86, 147, 30, 22);
    keyLockButton.setBounds (w / 2 - 12, 146, 24, 24);

    recordButton.setBounds (4, 172, 22, 20);
    recTimeArea = { 26, 172, 30, 20 };
    faderFxButton.setBounds (60, 172, 62, 20);
    blendButton.setBounds (126, 172, 62, 20);
    liveButton.setBounds (194, 172, w - 198, 20);
    faderFxButton.textHeight = blendButton.textHeight = 9.5f;

    for (auto* knob : { &cueMixKnob, &phonesKnob })
    {
        knob->maxDiameter = 20.0f;
        knob->label = {};
    }
    cueMixKnob.setBounds (4, 195, 26, 26);
    phonesKnob.setBounds (w - 30, 195, 26, 26);
    crossfader.setBounds (w / 2 - 60, 197, 120, 22);
    // The looper's row is as high as its level knob needs to be turned.
    looperArea = { 16, 223, w - 32, juce::jlimit (0, 26, h - 224) };
    // A negative value tells paint() to leave the divider out.
    dividerY = -1;
    if (looperStrip != nullptr)
        looperStrip->setBounds (looperArea);
}

//==============================================================================
void MixerPanel::refresh (int tick)
{
    // 1. Channel strips.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& strip = strips[(size_t) ch];
        const auto& s = decks.decks[(size_t) ch];
        setKnob (strip.high, s.eqHigh);
        setKnob (strip.mid, s.eqMid);
        setKnob (strip.low, s.eqLow);
        setKnob (strip.filter, s.filter);
        // The same rule as setKnob(), written out for the fader: a value that is not finite keeps
        // the shown position.
        const auto v = clampFinite (s.volume, 0.0, 1.0, strip.fader.value);
        if (v != strip.fader.value)
        {
            strip.fader.value = v;
            strip.fader.repaint();
        }
    }

    // 2. Cue keys ask again at paint.
    if (tick % 6 == 0)
        for (auto& strip : strips)
            strip.cueKey.refreshShown();

    // 3. Headphones and crossfader.
    setKnob (cueMixKnob, decks.cueMix);
    setKnob (phonesKnob, decks.cueVolume);
    if (const auto x = clampFinite (decks.crossfader, -1.0, 1.0, crossfader.value); x != crossfader.value)
    {
        crossfader.value = x;
        crossfader.repaint();
    }

    // 4. Key lock.
    if (const bool lit = decks.decks[0].keyLock && decks.decks[1].keyLock; lit != keyLockButton.lit)
    {
        keyLockButton.lit = lit;
        keyLockButton.repaint();
    }

    // 5. Peak hold.
    for (int ch = 0; ch < 2; ++ch)
        peaks[(size_t) ch].tick (decks.decks[(size_t) ch].level);

    // 6. Meters, when a segment lit or went out.
    const auto meters = std::make_pair (Theme::meterLitSegments (decks.decks[0].level, 28, peaks[0].peak),
                                        Theme::meterLitSegments (decks.decks[1].level, 28, peaks[1].peak));
    // Compares which segments are lit and not the raw levels, so small movements cost no repaint.
    // The peaks were advanced just before, so this sees the same peaks that paint() will draw. The
    // starting value of all ones makes the first comparison differ in practice.
    if (meters != shownMeters)
    {
        shownMeters = meters;
        // In a panel too small to show the area the intersection is empty and no repaint is asked
        // for.
        if (const auto r = meterArea.getIntersection (getLocalBounds()); !r.isEmpty())
            repaint (r);
    }

    // 7. The record key blinks while the engine records.
    if (recording())
    {
        // Flips every 20 ticks, and the key is lit while this is false: lit for ticks 0 to 19,
        // dark for 20 to 39. Repainting happens only at the flips.
        const bool b = ((tick / 20) % 2) != 0;
        if (recordButton.lit == b)
        {
            recordButton.lit = !b;
            recordButton.repaint();
        }
    }
    else if (recordButton.lit)
    {
        recordButton.lit = false;
        recordButton.repaint();
    }

    // 8. Recording time and the LIVE caption.
    if (tick % 15 == 0)
    {
        const bool rec = recording();
        const auto recText = rec ? mixerpanel::recordingTime (decks.engine.recordedSamples.load(), decks.engine.recordSampleRate) : "REC";
        // The text changes about once a second while recording, so most of these checks end here
        // without a repaint.
        if (recText != shownRecText)
        {
            shownRecText = recText;
            if (const auto r = recTimeArea.getIntersection (getLocalBounds()); !r.isEmpty())
                repaint (r);
        }
        juce::String caption = "LIVE";
        // While on air the key shows the elapsed time in place of its name. The session is tested
        // again before its status is read, with 0 as the fallback.
        if (decks.broadcast != nullptr && broadcast::isLive (decks.broadcast->session.get()))
            caption = broadcast::formatClock (decks.broadcast->session != nullptr ? decks.broadcast->session->status().elapsed : 0.0);
        liveButton.label = caption;
        liveButton.refreshShown();
    }

    // 9. Crossfader stem effect.
    if (const auto caption = mixerpanel::faderFxCaption (decks.faderFxMode); caption != faderFxButton.label)
    {
        faderFxButton.label = caption;
        faderFxButton.repaint();
    }

    // 10. State-dependent keys.
    if (tick % 6 == 0)
        for (auto* key : { &blendButton, &micButton, &mic2Button, &talkButton })
            key->refreshShown();

    // 11. Microphone level.
    micLevel.active = decks.mics[0].on;
    // The small tolerance ignores rounding differences, and a level that is not finite leaves the
    // bar as it is.
    if (std::isfinite (decks.mics[0].level) && std::abs (decks.mics[0].level - micLevel.value) > 1e-6)
    {
        micLevel.value = decks.mics[0].level;
        micLevel.repaint();
    }

    // 12. The second microphone comes and goes with its setting.
    if (decks.showMic2 != mic2Button.isVisible())
    {
        mic2Button.setVisible (decks.showMic2);
        // The microphone row is divided differently with two microphones. This must come before
        // the meter step below, because the new layout can change the width from which the bar is
        // computed.
        resized();
    }

    // 13. Microphone meter, when its bar changed.
    if (const auto bar = micMeterWidth(); bar != shownMicMeter)
    {
        // The sign is part of the comparison, so a change of colour is noticed as well as a change
        // of width.
        shownMicMeter = bar;
        if (const auto r = micMeterArea.getIntersection (getLocalBounds()); !r.isEmpty())
            repaint (r);
    }
}

float MixerPanel::micMeterWidth() const
{
    // Both microphones share one bar, which shows the louder of the two.
    const float L = juce::jlimit (0.0f, 1.0f, juce::jmax (decks.engine.mics[0].meter.load(), decks.engine.mics[1].meter.load()));
    // Written as a negation so that a NaN also ends here and shows no bar.
    if (!(L > 0.001f))
        return 0.0f;
    // The square root makes quiet input easier to see: in an area 26 wide, a level of 0.25 fills
    // 13 pixels. A level of 0.01 would give 2.6 and is raised to the minimum of 3.
    const auto w = juce::jmax (std::sqrt (L) * (float) micMeterArea.getWidth(), 3.0f);
    // The sign carries the colour, so one number describes the whole bar: a level of 0.95 in the
    // same area gives about -25.3, drawn 25.3 wide in red.
    return L > 0.9f ? -w : w;
}

void MixerPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // 1. The static background.
    backgroundCache.paint (
        g, getLocalBounds(),
        [&] (juce::Graphics& ig)
        {
            // Only what follows from the layout belongs in this cached part, since resized() is
            // what clears it. Whatever moves with the state is drawn afterwards, on top.
            Theme::setPanelRadius (*this, 16.0f);
            Theme::drawPanel (ig, getLocalBounds().toFloat(), 16.0f);
            Theme::drawCaption (ig, "Mixer", { 0.0f, 8.0f, (float) w, 12.0f }, juce::Justification::centred, Theme::textSoft, 10.0f);
            // The letters are placed from the crossfader's real bounds, so they stay at its ends
            // in both forms.
            const auto xf = crossfader.getBounds();
            ig.setFont (Theme::font (compact ? 16.0f : 20.0f, 5));
            ig.setColour (Theme::deckA);
            ig.drawText ("A", juce::Rectangle<int> (xf.getX() - 26, xf.getY(), 22, xf.getHeight()), juce::Justification::centred, false);
            ig.setColour (Theme::deckB);
            ig.drawText ("B", juce::Rectangle<int> (xf.getRight() + 4, xf.getY(), 22, xf.getHeight()), juce::Justification::centred, false);
            if (dividerY >= 0)
            {
                ig.setColour (Theme::hairline);
                ig.fillRect (juce::Rectangle<float> (16.0f, (float) dividerY, (float) (w - 32), 1.0f));
            }
        });

    // 2. Recording time (each part is drawn only where the repaint reaches).
    const bool rec = recording();
    const auto recText = rec ? mixerpanel::recordingTime (decks.engine.recordedSamples.load(), decks.engine.recordSampleRate) : "REC";
    if (g.clipRegionIntersects (recTimeArea))
        Theme::drawCaption (g, recText,
                            { (float) recTimeArea.getX() + 4.0f, (float) recTimeArea.getY(),
                              (float) juce::jmax (0, recTimeArea.getWidth() - 4), (float) recTimeArea.getHeight() },
                            juce::Justification::centredLeft, rec ? Theme::red : Theme::textFaint, compact ? 9.5f : 9.0f);

    // 3. Deck meters.
    const int half = meterArea.getWidth() / 2;
    // Each bar is at most 16 wide and shrinks with the area: 60 pixels give a half of 30 and full
    // bars, 12 give a half of 6 and bars of 2. At 8 or less nothing is left and the meters are
    // skipped.
    const int mw = juce::jmin (half - 4, 16);
    const int cx = meterArea.getX() + half;
    if (mw > 0 && g.clipRegionIntersects (meterArea))
    {
        Theme::drawSegmentMeter (g, juce::Rectangle<int> (cx - mw - 3, meterArea.getY(), mw, meterArea.getHeight()).toFloat(),
                                 decks.decks[0].level, 28, peaks[0].peak);
        Theme::drawSegmentMeter (g, juce::Rectangle<int> (cx + 3, meterArea.getY(), mw, meterArea.getHeight()).toFloat(),
                                 decks.decks[1].level, 28, peaks[1].peak);
    }

    // 4. Microphone input meter.
    const auto mm = micMeterArea.toFloat();
    // This return works because the microphone meter is the last thing drawn; anything added below
    // it would be skipped along with it.
    if (!g.clipRegionIntersects (micMeterArea))
        return;
    g.setColour (Theme::hairline);
    g.fillRoundedRectangle (mm, 3.0f);
    if (const auto bar = micMeterWidth(); bar != 0.0f)
    {
        // A negative width means red, so the sign is read for the colour and removed again for the
        // drawing.
        g.setColour (bar < 0.0f ? Theme::red : Theme::success);
        g.fillRoundedRectangle (mm.withWidth (std::abs (bar)), 3.0f);
    }
    juce::ignoreUnused (h);
}
