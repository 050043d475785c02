#include "decks/PanelsHarness.h"

#include "broadcast/Controller.h"
#include "decks/MixerPanel.h"
#include "ui/UiTestSupport.h"

#include <cmath>

using namespace deckstest;

TEST (MixerRules, PeakHoldsSixtyTicksThenFalls)
{
    mixerpanel::PeakHold hold;
    hold.tick (0.8f); // tick 1
    std::vector<float> seen;
    for (int t = 2; t <= 64; ++t)
    {
        hold.tick (0.0f);
        seen.push_back (hold.peak);
    }
    // Ticks 2..60 keep 0.8; tick 61 is the first fall.
    for (int t = 2; t <= 60; ++t)
        EXPECT_FLOAT_EQ (seen[(size_t) t - 2], 0.8f) << "tick " << t;
    const float falls[] = { 0.78f, 0.76f, 0.74f, 0.72f };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (seen[(size_t) 59 + (size_t) i], falls[i], 1e-5) << "tick " << 61 + i;

    // The fall stops at the current level; a new high takes over at once and holds again.
    for (int i = 0; i < 100; ++i)
        hold.tick (0.3f);
    EXPECT_FLOAT_EQ (hold.peak, 0.3f);
    hold.tick (0.9f);
    EXPECT_FLOAT_EQ (hold.peak, 0.9f);
    EXPECT_FLOAT_EQ (hold.hold, 1.0f);
    hold.tick (std::nanf (""));
    EXPECT_FLOAT_EQ (hold.peak, 0.9f);
}

TEST (MixerRules, CaptionsOfTheFaderEffectAndTheRecordingTime)
{
    const std::pair<int, const char*> modes[] = { { 0, "XF: OFF" },       { 1, "XF: BASS SWAP" }, { 2, "XF: VOCAL CUT" },
                                                  { 3, "XF: DRUM SWAP" }, { 4, "XF: OFF" },       { -1, "XF: OFF" } };
    for (const auto& [mode, text] : modes)
        EXPECT_EQ (mixerpanel::faderFxCaption (mode), text);

    const std::tuple<juce::int64, double, const char*> times[] = {
        { 0, 48000, "0:00" }, { 75 * 48000, 48000, "1:15" }, { 3600 * 44100, 44100, "60:00" }, { 187 * 44100 + 100, 44100, "3:07" },
        { 500, 0, "8:20" }, // a rate of 0 counts as 1
    };
    for (const auto& [frames, rate, text] : times)
        EXPECT_EQ (mixerpanel::recordingTime (frames, rate), text);
}

TEST_F (PanelsTest, MixerLayoutAtTheDesignSize)
{
    MixerPanel mixer (*decks);
    mixer.setBounds (0, 0, 260, 420);

    EXPECT_EQ (mixer.strips[0].high.getBounds(), juce::Rectangle<int> (14, 26, 46, 54));
    EXPECT_EQ (mixer.strips[1].filter.getBounds(), juce::Rectangle<int> (200, 188, 46, 54));
    EXPECT_EQ (mixer.strips[0].high.maxDiameter, 32.0f);
    EXPECT_EQ (mixer.strips[1].fader.getBounds(), juce::Rectangle<int> (164, 26, 30, 206));
    EXPECT_EQ (mixer.meterArea, juce::Rectangle<int> (100, 28, 60, 202));
    EXPECT_EQ (mixer.keyLockButton.getBounds(), juce::Rectangle<int> (116, 239, 28, 28));
    EXPECT_EQ (mixer.faderFxButton.getBounds(), juce::Rectangle<int> (66, 298, 62, 22));
    EXPECT_EQ (mixer.blendButton.getBounds(), juce::Rectangle<int> (132, 298, 62, 22));
    EXPECT_EQ (mixer.crossfader.getBounds(), juce::Rectangle<int> (50, 328, 160, 30));
    EXPECT_EQ (mixer.looperArea, juce::Rectangle<int> (16, 392, 228, 26));
    ASSERT_NE (mixer.looperStrip, nullptr);
    EXPECT_EQ (mixer.looperStrip->getBounds(), mixer.looperArea);

    // One microphone: a 98 px level bar, TALK to the edge, no "2".
    EXPECT_EQ (mixer.micLevel.getBounds(), juce::Rectangle<int> (62, 364, 98, 22));
    EXPECT_EQ (mixer.talkButton.getBounds(), juce::Rectangle<int> (194, 364, 50, 22));
    EXPECT_FALSE (mixer.mic2Button.isVisible());

    // The second microphone appears within one tick of its setting.
    decks->showMic2 = true;
    mixer.refresh (1);
    EXPECT_TRUE (mixer.mic2Button.isVisible());
    EXPECT_EQ (mixer.micLevel.getWidth(), 74);
    EXPECT_EQ (mixer.talkButton.getBounds(), juce::Rectangle<int> (170, 364, 34, 22));
    EXPECT_EQ (mixer.mic2Button.getBounds(), juce::Rectangle<int> (208, 364, 36, 22));

    // The hub's looper replaces the placeholder; taking it back leaves the slot empty.
    auto looper = std::make_unique<juce::Component>();
    auto* raw = looper.get();
    mixer.setLooperStrip (std::move (looper));
    EXPECT_EQ (raw->getBounds(), mixer.looperArea);
    mixer.setLooperStrip (nullptr);
    EXPECT_EQ (mixer.looperStrip, nullptr);
}

TEST_F (PanelsTest, MixerGesturesAndWhatRefreshShows)
{
    MixerPanel mixer (*decks);
    mixer.setBounds (0, 0, 260, 420);

    // Key lock: both on -> both off; otherwise both on. Lit only with both.
    const std::tuple<bool, bool, bool> locks[] = { { true, true, false }, { true, false, true }, { false, false, true } };
    for (const auto& [a, b, after] : locks)
    {
        shown (0).keyLock = a;
        shown (1).keyLock = b;
        mixer.keyLockButton.onClick();
        EXPECT_EQ (shown (0).keyLock, after);
        EXPECT_EQ (shown (1).keyLock, after);
        EXPECT_EQ (engine().decks[1]->keyLock.load(), after);
        mixer.refresh (1);
        EXPECT_EQ (mixer.keyLockButton.lit, after);
    }

    // EQ and channel faders go to the deck and come back from it.
    mixer.strips[1].low.onChange (-1.0);
    EXPECT_EQ (shown (1).eqLow, -1.0);
    EXPECT_FLOAT_EQ (engine().decks[1]->eqLowDb.load(), -26.0f);
    shown (0).eqHigh = 0.5;
    shown (0).volume = 1.7; // shown clamped
    mixer.refresh (2);
    EXPECT_EQ (mixer.strips[0].high.value, 0.5);
    EXPECT_EQ (mixer.strips[0].fader.value, 1.0);

    // A channel fader too short to travel changes nothing, and a NaN never lands.
    mixer.strips[0].fader.setBounds (66, 26, 30, 20);
    mixer.strips[0].fader.mouseDown (uitest::mouseAt (mixer.strips[0].fader, { 15, 3 }));
    mixer.strips[0].fader.onChange (std::nan (""));
    EXPECT_EQ (shown (0).volume, 1.7);
    shown (1).volume = std::nan ("");
    mixer.refresh (3);
    EXPECT_TRUE (std::isfinite (mixer.strips[1].fader.value));

    // The channel fader has no double-click default.
    const auto before = mixer.strips[0].fader.value;
    mixer.strips[0].fader.mouseDoubleClick (uitest::mouseAt (mixer.strips[0].fader, { 15, 3 }));
    EXPECT_EQ (mixer.strips[0].fader.value, before);

    // The crossfader writes the controller; a double-click centres it.
    mixer.crossfader.onChange (-0.6);
    EXPECT_EQ (decks->crossfader, -0.6);
    mixer.crossfader.value = -0.6;
    mixer.crossfader.mouseDoubleClick (uitest::mouseAt (mixer.crossfader, { 80, 15 }));
    EXPECT_EQ (decks->crossfader, 0.0);

    // TALK: held lowers the music; the key is lit while held, or while a
    // microphone is on and talkover is lowering the music.
    mixer.talkStateChanged (true);
    EXPECT_TRUE (decks->talkHeld);
    EXPECT_TRUE (engine().talkoverHeld.load());
    EXPECT_TRUE (mixer.talkLit());
    mixer.talkStateChanged (false);
    EXPECT_FALSE (engine().talkoverHeld.load());
    // Talk held with the T key isn't ended by the pointer passing over TALK.
    decks->talkHeld = true;
    engine().talkoverHeld = true;
    mixer.talkStateChanged (false);
    EXPECT_TRUE (decks->talkHeld);
    decks->talkHeld = false;
    engine().talkoverHeld = false;
    engine().talkoverGain = 0.5f;
    EXPECT_FALSE (mixer.talkLit());
    decks->mics[1].on = true;
    EXPECT_TRUE (mixer.talkLit());
    engine().talkoverGain = 1.0f;
    EXPECT_FALSE (mixer.talkLit());

    // A right click on MIC opens the microphone settings and leaves the microphone alone.
    juce::String opened;
    mixer.showSettings = [&] (const juce::String& where) { opened = where; };
    mixer.micButton.onRightClick();
    EXPECT_EQ (opened, "General:find=Microphone");
    EXPECT_FALSE (decks->mics[0].on);

    // The microphone level follows the controller.
    decks->mics[0].level = 0.4;
    mixer.refresh (4);
    EXPECT_EQ (mixer.micLevel.value, 0.4);
}

TEST_F (PanelsTest, MixerTooltipsNameTheKeysThatWork)
{
    MixerPanel mixer (*decks);
    // The screen's key map: Q switches the microphone, T held talks; M arms deck B.
    EXPECT_TRUE (mixer.micButton.getTooltip().contains ("(Q)"));
    EXPECT_TRUE (mixer.talkButton.getTooltip().contains ("hold T"));
    EXPECT_FALSE (mixer.micButton.getTooltip().contains ("(M)"));
    EXPECT_FALSE (mixer.talkButton.getTooltip().contains ("Shift+M"));
}

TEST_F (PanelsTest, MixerRecordBlinkAndLiveCaption)
{
    MixerPanel mixer (*decks);
    EXPECT_FALSE (mixer.recording());
    mixer.recordButton.lit = true;
    mixer.refresh (1);
    EXPECT_FALSE (mixer.recordButton.lit); // not recording: dark

    // While live, the LIVE key shows the elapsed time on every 15th tick.
    auto& controller = decks->broadcastController();
    controller.session = std::make_unique<broadcast::BroadcastSession>();
    broadcast::BroadcastSession::Status status;
    status.state = 2;
    status.elapsed = 75.4;
    controller.session->publish (status);
    mixer.refresh (14);
    EXPECT_EQ (mixer.liveButton.label, "LIVE");
    mixer.refresh (15);
    EXPECT_EQ (mixer.liveButton.label, "1:15");
    status.state = 4;
    controller.session->publish (status);
    mixer.refresh (30);
    EXPECT_EQ (mixer.liveButton.label, "LIVE");
    EXPECT_FALSE (mixer.liveButton.isOn());
}
