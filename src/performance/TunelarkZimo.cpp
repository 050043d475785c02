// The hub's life: what it builds, wires and installs, its tick, and the
// order in which it lets go of everything again.

#include "performance/TunelarkZimo.h"

#include "app/AppState.h"
#include "decks/DeckPanel.h"
#include "decks/LiveDecksScreen.h"
#include "decks/MixerPanel.h"
#include "library/DataFolder.h"
#include "ui/ErrorBox.h"

#include <cstdio>

TunelarkZimo* TunelarkZimo::instance = nullptr;
juce::Component::SafePointer<ZimoUI::LooperStrip> TunelarkZimo::looperStripRef;
std::array<juce::Component::SafePointer<ZimoUI::PluginSlot>, 2> TunelarkZimo::pluginSlotRefs;

namespace
{
double openDeviceRate (AppState& app)
{
    auto* device = app.engine.deviceManager.getCurrentAudioDevice();
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    return rate > 0 ? rate : 44100.0;
}
} // namespace

TunelarkZimo::TunelarkZimo (AppState& state, LiveDecks& d, LiveDecksScreen& s)
    : app (state), decks (d), looper (
                                  openDeviceRate (state), [engine = &state.engine] { return engine->sampleCounter.load(); },
                                  [engine = &state.engine] { engine->waitForCallbacks(); }),
      host (state.engine, state.settings(), tunelark::appDataFolder()), screen (s), alive (std::make_shared<bool> (true)),
      showMessage ([] (const juce::String& m) { showError (m); }),
      seconds ([] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }),
      showPluginMessage ([] (const juce::String& m)
                         { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Plug-in", m); })
{
    instance = this;
    auto& engine = app.engine;

    engine.addSource (&looper);
    engine.setTap (0,
                   [this] (const juce::AudioBuffer<float>& block, juce::int64 position) { looper.processMasterBlock (block, position); });
    engine.setMicTap (0,
                      [this] (const juce::AudioBuffer<float>& block, juce::int64 position) { looper.processMicBlock (block, position); });

    looper.source = juce::jlimit (0, 2, app.settings().getIntValue ("zimo.looperSource", 0));

    auto strip = std::make_unique<ZimoUI::LooperStrip> (*this);
    strip->refresh();
    looperStripRef = strip.get();
    screen.mixerPanel().setLooperStrip (std::move (strip));

    for (int d = 0; d < 2; ++d)
    {
        auto slot = std::make_unique<ZimoUI::PluginSlot> (*this, d);
        slot->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        slot->refresh();
        pluginSlotRefs[(size_t) d] = slot.get();
        if (auto* panel = screen.deckPanel (d))
            panel->setPluginStrip (std::move (slot));
    }

    host.restoreInserts();
    host.startScan();

    startTimer (33);
}

TunelarkZimo::~TunelarkZimo()
{
    stopTimer();
    *alive = false;

    host.saveInsertState (0);
    host.saveInsertState (1);
    app.settings().saveIfNeeded();

    // The panels delete the strips.
    screen.setPadStrip (nullptr);
    for (int d = 0; d < 2; ++d)
        if (auto* panel = screen.deckPanel (d))
            panel->setPluginStrip (nullptr);
    screen.mixerPanel().setLooperStrip (nullptr);

    // Each waits until no callback can still be inside it.
    auto& engine = app.engine;
    engine.setTap (0, {});
    engine.setMicTap (0, {});
    engine.removeSource (&looper);

    if (instance == this)
        instance = nullptr;
    alive.reset();
}

void TunelarkZimo::post (std::function<void()> fn)
{
    juce::MessageManager::callAsync (
        [guard = std::weak_ptr<bool> (alive), fn = std::move (fn)]
        {
            if (const auto live = guard.lock(); live != nullptr && *live)
                fn();
        });
}

void TunelarkZimo::timerCallback()
{
    looper.adoptTake();
    looper.mergeLayer();
    if (auto* strip = looperStripRef.getComponent())
        strip->refresh();
    host.releaseStalled();
    if (host.lastError.isNotEmpty())
    {
        const auto message = host.lastError;
        host.lastError.clear();
        print ("plug-in error: " + message);
        if (showPluginMessage)
            showPluginMessage (message);
    }
    runDemoHooks();
}

double TunelarkZimo::deviceRate() const
{
    return openDeviceRate (app);
}

void TunelarkZimo::tell (const juce::String& message)
{
    print ("looper: " + message);
    if (showMessage)
        showMessage (message);
}

void TunelarkZimo::print (const juce::String& line) const
{
    std::printf ("[zimo] %s\n", line.toRawUTF8());
    std::fflush (stdout);
}
