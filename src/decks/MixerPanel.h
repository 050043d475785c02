#pragma once

#include "decks/DeckControls.h"
#include "ui/DrawingHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class LiveDecks;

namespace mixerpanel
{
// The crossfader stem effect's key: "XF: OFF", "XF: BASS SWAP", ...
juce::String faderFxCaption (int mode);

// The set recording's time as minutes and two-digit seconds ("75:00").
juce::String recordingTime (juce::int64 frames, double sampleRate);

// One meter's held peak: a new high takes over and holds for 60 ticks,
// after which the peak falls by 0.02 a tick until it meets the level.
struct PeakHold
{
    float peak = 0;
    float hold = 0; // 1 = the whole hold left

    void tick (float level);
};
} // namespace mixerpanel

// Holds the mixer's looper slot until the add-ons hub puts its looper there.
class LooperPlaceholder : public juce::Component, public juce::SettableTooltipClient
{
public:
    LooperPlaceholder();
    void paint (juce::Graphics&) override;
};

// The mixer between the deck panels: per deck EQ, filter, channel fader and
// headphone cue; meters, key lock, set recording, go live, the crossfader
// with its stem effect and tempo blend, the headphone knobs and the
// microphones. It keeps no mixer state: gestures go to the controller and
// refresh copies the controller back each tick.
class MixerPanel : public juce::Component
{
public:
    explicit MixerPanel (LiveDecks& decks);
    ~MixerPanel() override;

    void refresh (int tick);
    void setLooperStrip (std::unique_ptr<juce::Component> strip);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The TALK key's pressed state changed.
    void talkStateChanged (bool held);
    // Right click on a microphone key.
    void openMicSettings();
    bool headphonesAvailable() const;
    bool recording() const;
    bool talkLit() const;

    struct ChannelStrip
    {
        ChannelStrip();

        Knob high, mid, low, filter;
        ChannelFader fader;
        CueKey cueKey;
    };

    LiveDecks& decks;
    std::array<ChannelStrip, 2> strips;
    RoundButton keyLockButton, recordButton;
    KeyButton faderFxButton, blendButton, liveButton;
    Knob cueMixKnob, phonesKnob;
    Crossfader crossfader;
    KeyButton micButton, mic2Button, talkButton;
    AmountBar micLevel;
    std::unique_ptr<juce::Component> looperStrip;

    using CachedImage = tunelark::drawing::CachedImage;
    CachedImage backgroundCache;
    juce::Rectangle<int> recTimeArea, meterArea, micMeterArea, looperArea;
    int dividerY = 388;   // negative: none
    bool compact = false; // laid out in the compact form (lower than the design height)
    std::array<mixerpanel::PeakHold, 2> peaks;
    // What the meters and the recording time showed when last asked to repaint.
    std::pair<juce::uint32, juce::uint32> shownMeters{ ~0u, ~0u };
    float shownMicMeter = -1e9f;
    juce::String shownRecText;
    // The microphone meter's bar width; negative when it shows red, 0 for none.
    float micMeterWidth() const;
    bool talkKeyDown = false; // the TALK key's last seen pressed state

    // Opens the settings window at a deep link; the screen may replace it.
    std::function<void (const juce::String&)> showSettings;

private:
    void layOutCompact();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
