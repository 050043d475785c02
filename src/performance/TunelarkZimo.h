#pragma once

#include "engine/NamedThreadPool.h"
#include "online/OnlineMusic.h"
#include "performance/Looper.h"
#include "performance/LooperStrip.h"
#include "performance/SoundPadBank.h"
#include "performance/SoundPadStrip.h"
#include "performance/SoundPads.h"
#include "performance/PluginHost.h"
#include "performance/PluginSlot.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class AppState;
class LiveDecks;
class LiveDecksScreen;

// The add-ons hub of the live decks: it owns the looper, wires it into the
// deck engine as an extra source with a master tap and a microphone tap,
// hands its strip to the mixer, and runs a 33 ms tick that finishes takes,
// merges layers, refreshes the strip and drives the demonstration. One hub
// per process, reachable through `instance` while it exists.
//
// Built last by the live decks screen and destroyed first, while the screen's
// panels and its LiveDecks still exist.
class TunelarkZimo : public juce::Timer
{
public:
    TunelarkZimo (AppState& state, LiveDecks& decks, LiveDecksScreen& screen);
    ~TunelarkZimo() override;

    void timerCallback() override;

    //==========================================================================
    // The looper's actions (message thread).

    // Records `looperBars` bars from the next beat of the playing deck.
    void recordLoop();
    // Records a layer on top of the playing loop, from its next start.
    void overdubLoop();
    // Master, then the microphones, then both; stored as zimo.looperSource.
    void cycleLooperSource();
    // The strip's main button: cancel a take, stop or play the loop, or record.
    void looperButton();

    //==========================================================================
    // Catalogue sounds onto pads (message thread; the download runs on
    // downloadPool). `started` is called before sendToPad returns, `finished`
    // later with "" on success or the sentence to show.
    void showPadMenu (const tunelark::OnlineTrack& track, std::function<void()> started,
                      std::function<void (juce::String)> finished);
    // The menu showPadMenu shows: "Pad n: replace <name>" for the six pads.
    juce::PopupMenu padMenu (const tunelark::OnlineTrack& track, std::function<void()> started,
                             std::function<void (juce::String)> finished);
    void sendToPad (const tunelark::OnlineTrack& track, int pad, std::function<void()> started,
                    std::function<void (juce::String)> finished);
    // Where downloaded pad sounds go: "Sound pads" beside the downloads folder.
    static juce::File soundPadsFolder();

    // Runs fn on the message thread later, unless the hub is gone by then.
    void post (std::function<void()> fn);

    // "master", "mic" or "both" for sources 0 to 2, else "?".
    static juce::String sourceName (int source);

    //==========================================================================
    static TunelarkZimo* instance; // the hub while one exists
    // The strip as the tick reaches it: empty once its panel has deleted it.
    static juce::Component::SafePointer<ZimoUI::LooperStrip> looperStripRef;
    static juce::Component::SafePointer<ZimoUI::SoundPadStrip> padStripRef;
    static std::array<juce::Component::SafePointer<ZimoUI::PluginSlot>, 2> pluginSlotRefs;

    AppState& app;
    LiveDecks& decks;
    zimo::SoundPads pads;
    SoundPadBank bank;
    zimo::Looper looper;
    // Known plug-ins, their scan, one insert and editor window per deck.
    PluginHost host;
    int looperBars = 4; // 1, 2, 4 or 8 from the strip; the demonstration may set any positive number
    LiveDecksScreen& screen;
    tunelark::NamedThreadPool downloadPool{ "Tunelark sound pad download", 1 };
    std::shared_ptr<bool> alive;

    // The demonstration's state.
    int demoStep = 0; // 0 not started, 1 running, 2 tracing, -1 off
    double demoStart = 0, demoNext = 0, demoTraceEnd = 0;
    int demoPadHold = 0; // 0 while the pad-hold step is pending, -1 once done

    // "held 0,1,... peak 0.123 names a/b/...": the peak since the last call.
    juce::String padsStatus();
    // The demonstration's search results: the first BBC sound of 30 s or less goes on the pad.
    void sendFirstShortSound (const std::vector<tunelark::OnlineTrack>& results, const juce::String& error, const juce::String& query,
                              int pad);

    // Where the looper's sentences for the user go (the shared error box).
    std::function<void (const juce::String&)> showMessage;
    // The demonstration's clock, in seconds.
    std::function<double()> seconds;

    // Where the plug-in host's failures go (a "Plug-in" warning box).
    std::function<void (const juce::String&)> showPluginMessage;
    // Where a rescan's result goes (a "Plug-ins" box).
    std::function<void (const juce::String&)> showScanReport;

private:
    void runDemoHooks();
    // The pads were prepared at another device rate: remake every sound.
    void onPadsRateChange (double rate);
    void finishSendToPad (const tunelark::OnlineTrack& track, int pad, const juce::String& path, const juce::String& error,
                          const std::function<void (juce::String)>& finished);
    // Fills (or, with false, empties) the four controller hook slots of LiveDecks.
    void installHooks (bool install);
    // Loads the first effect whose name holds TUNELARK_DEMO_PLUGIN onto deck A.
    void runDemoPluginStep (const juce::String& wanted);
    // " A 'name'" with " bypassed" and " editor" when so.
    juce::String pluginStatus (int deck) const;
    // Says why, and false, when the source needs a microphone and none is on.
    bool microphoneReady();
    // The microphone capture's delay behind the master: the loop offset
    // setting plus the device's output and input latencies, in samples.
    juce::int64 microphoneOffset() const;
    double deviceRate() const;
    void tell (const juce::String& message);
    void print (const juce::String& line) const;

    JUCE_DECLARE_NON_COPYABLE (TunelarkZimo)
};
