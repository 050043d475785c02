// The hub's life: what it builds, wires and installs, its tick, and the
// order in which it lets go of everything again.

#include "performance/TunelarkZimo.h"

#include "app/AppState.h"
#include "decks/DeckPanel.h"
#include "decks/LiveDecks.h"
#include "decks/LiveDecksScreen.h"
#include "decks/MixerPanel.h"
#include "library/DataFolder.h"
#include "ui/ErrorBox.h"

#include <cstdio>

TunelarkZimo* TunelarkZimo::instance = nullptr;
juce::Component::SafePointer<ZimoUI::LooperStrip> TunelarkZimo::looperStripRef;
juce::Component::SafePointer<ZimoUI::SoundPadStrip> TunelarkZimo::padStripRef;
std::array<juce::Component::SafePointer<ZimoUI::PluginSlot>, 2> TunelarkZimo::pluginSlotRefs;

namespace
{
// Gives the pads and the looper a positive rate even with no device open or one that reports 0.
double openDeviceRate (AppState& app)
{
    auto* device = app.engine.deviceManager.getCurrentAudioDevice();
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    return rate > 0 ? rate : 44100.0;
}

juce::MessageBoxOptions warning (const juce::String& title, const juce::String& message)
{
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle (title)
        .withMessage (message)
        .withButton ("OK");
}
} // namespace

// Members are initialised in the order the class declares them, so pads exists before bank takes a
// reference to it. The looper's lambdas capture the engine pointer rather than this, so they don't
// depend on the half-built hub.
TunelarkZimo::TunelarkZimo (AppState& state, LiveDecks& d, LiveDecksScreen& s)
    : app (state), decks (d), pads (openDeviceRate (state)), bank (pads, state.settings()),
      looper (
          openDeviceRate (state), [engine = &state.engine] { return engine->sampleCounter.load(); },
          [engine = &state.engine] { engine->waitForCallbacks(); }),
      host (state.engine, state.settings(), tunelark::appDataFolder()), screen (s), alive (std::make_shared<bool> (true)),
      showMessage ([] (const juce::String& m) { showError (m); }),
      seconds ([] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }),
      showPluginMessage ([] (const juce::String& m) { tunelark::showBox (warning ("Plug-in", m)); }),
      showScanReport ([] (const juce::String& m)
                      { tunelark::showBox (warning ("Plug-ins", m).withIconType (juce::MessageBoxIconType::InfoIcon)); })
{
    instance = this;
    auto& engine = app.engine;

    // Both pad callbacks are set before the pads join the engine below, so nothing the engine
    // triggers from then on finds them empty.
    pads.waitForAudio = [engine = &state.engine] { engine->waitForCallbacks(); };
    pads.onRateChange = [this, guard = std::weak_ptr<bool> (alive)] (double rate)
    {
        juce::MessageManager::callAsync (
            [this, guard, rate]
            {
                // The queued call may run after the hub has gone. Locking the token catches a
                // destroyed hub, and reading its value catches one whose destructor has begun;
                // this may be used only after both checks.
                if (const auto live = guard.lock(); live != nullptr && *live)
                    onPadsRateChange (rate);
            });
    };

    engine.addSource (&pads);
    engine.addSource (&looper);
    engine.setTap (0,
                   [this] (const juce::AudioBuffer<float>& block, juce::int64 position) { looper.processMasterBlock (block, position); });
    engine.setMicTap (0,
                      [this] (const juce::AudioBuffer<float>& block, juce::int64 position) { looper.processMicBlock (block, position); });

    // A stored value outside the three sources is pulled to the nearest one: 7 becomes 2 and -1
    // becomes 0.
    looper.source = juce::jlimit (0, 2, app.settings().getIntValue ("zimo.looperSource", 0));

    auto padStrip = std::make_unique<ZimoUI::SoundPadStrip> (*this);
    bank.addChangeListener (padStrip.get());
    // Taken before the move below hands the strip over. A SafePointer turns null when its
    // component is deleted, so the tick can test it instead of tracking who owns the strip.
    padStripRef = padStrip.get();
    screen.setPadStrip (std::move (padStrip));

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

    installHooks (true);

    host.restoreInserts();
    host.startScan();

    startTimer (33);
}

TunelarkZimo::~TunelarkZimo()
{
    // The tick stops and the token turns false before the pool is emptied, so results that a job
    // has already queued for the message thread are dropped when they arrive.
    stopTimer();
    *alive = false;
    downloadPool.removeAllJobs (true, 4000);

    // The insert states come before saveIfNeeded, so whatever they put into the settings is part
    // of this write.
    host.saveInsertState (0);
    host.saveInsertState (1);
    app.settings().saveIfNeeded();
    bank.releaseAll();
    installHooks (false);

    // The panels delete the strips.
    screen.setPadStrip (nullptr);
    for (int d = 0; d < 2; ++d)
        if (auto* panel = screen.deckPanel (d))
            panel->setPluginStrip (nullptr);
    screen.mixerPanel().setLooperStrip (nullptr);

    // Each waits until no callback can still be inside it.
    auto& engine = app.engine;
    // The taps and sources go while looper and pads still exist; as members they are destroyed
    // only after this body ends, when the engine no longer refers to them.
    engine.setTap (0, {});
    engine.setMicTap (0, {});
    engine.removeSource (&looper);
    engine.removeSource (&pads);

    if (instance == this)
        instance = nullptr;
    // From here on lock() returns null for calls still queued, which is how they learn that the
    // hub has gone without touching it.
    alive.reset();
}

// fn is moved into the queued call and runs at a later turn of the message loop, never inside post
// itself. Callers can therefore use it from code that must finish first.
void TunelarkZimo::post (std::function<void()> fn)
{
    juce::MessageManager::callAsync (
        [guard = std::weak_ptr<bool> (alive), fn = std::move (fn)]
        {
            if (const auto live = guard.lock(); live != nullptr && *live)
                fn();
        });
}

// A rate of 0 or less keeps the previous rate, yet the sounds are still remade. Held pads are
// released before their sounds are replaced, and the change message goes out once at the end,
// after all the pads are done, rather than once per pad.
void TunelarkZimo::onPadsRateChange (double rate)
{
    if (rate > 0)
        pads.sampleRate = rate;
    bank.releaseAll();
    for (int pad = 0; pad < zimo::SoundPads::padCount; ++pad)
        bank.apply (pad);
    bank.sendChangeMessage();
}

void TunelarkZimo::installHooks (bool install)
{
    using A = tunelark::midi::Action;
    // The decks outlive the hub, so the four slots must be emptied before it goes; their lambdas
    // hold this.
    if (!install)
    {
        decks.soundPadTrigger = nullptr;
        decks.soundPadLight = nullptr;
        decks.looperAction = nullptr;
        decks.looperLight = nullptr;
        return;
    }
    decks.soundPadTrigger = [this] (int pad, bool down)
    {
        if (pad < 0 || pad >= zimo::SoundPads::padCount)
            return;
        if (down)
            bank.press (pad);
        else
            bank.release (pad);
    };
    // The whole expression is a bool, so a pad outside 0 to 5 reports an unlit light (false) and
    // not an empty optional. The range test must stay first, as it guards the index into held.
    decks.soundPadLight = [this] (int pad) -> std::optional<bool>
    { return pad >= 0 && pad < zimo::SoundPads::padCount && pads.held[(size_t) pad]; };
    decks.looperAction = [this] (int kind)
    {
        // One record button walks through the looper's life: it records when empty, cancels a take
        // that is armed or running, adds a layer to a playing loop and restarts a stopped one.
        switch (kind)
        {
            case A::looperRecord:
                switch (looper.state)
                {
                    case zimo::Looper::playing: overdubLoop(); break;
                    case zimo::Looper::armed:
                    case zimo::Looper::recording: looper.clear(); break;
                    case zimo::Looper::stopped: looper.togglePlay(); break;
                    case zimo::Looper::empty: recordLoop(); break;
                }
                break;
            case A::looperSource: cycleLooperSource(); break;
            case A::looperUndo: looper.undoLayer(); break;
            default: break;
        }
    };
    decks.looperLight = [this] (int kind) -> std::optional<bool>
    {
        switch (kind)
        {
            case A::looperRecord: return looper.state == zimo::Looper::recording || looper.overdubPending;
            case A::looperSource: return looper.source != 0;
            case A::looperUndo: return looper.layerCount > 0;
            // An empty optional tells the caller that this kind isn't a looper light, as opposed
            // to one that is off.
            default: return std::nullopt;
        }
    };
}

// Finished takes are adopted and layers merged before the strip refreshes, so the strip shows the
// outcome in the same tick.
void TunelarkZimo::timerCallback()
{
    looper.adoptTake();
    looper.mergeLayer();
    if (auto* padStrip = padStripRef.getComponent())
    {
        // Compared with the flags last drawn, so the strip repaints only when a pad goes down or
        // up and not on every tick.
        if (padStrip->heldCopy != pads.held)
        {
            padStrip->heldCopy = pads.held;
            padStrip->repaint();
        }
    }
    if (auto* strip = looperStripRef.getComponent())
        strip->refresh();
    if (bank.lastError.isNotEmpty())
    {
        tunelark::showBox (warning ("Sound pad", bank.lastError));
        bank.lastError.clear();
    }
    host.releaseStalled();
    if (host.lastError.isNotEmpty())
    {
        const auto message = host.lastError;
        // Cleared before the message is shown, so an error the host reports while the callback
        // runs isn't wiped afterwards, and this one isn't shown twice.
        host.lastError.clear();
        print ("plug-in error: " + message);
        if (showPluginMessage)
            showPluginMessage (message);
    }
    if (host.scanReport.isNotEmpty())
    {
        const auto report = host.scanReport;
        host.scanReport.clear();
        if (showScanReport)
            showScanReport (report);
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
    // Flushed per line, so the output appears at once even when stdout is redirected and would
    // otherwise be held in a buffer.
    std::fflush (stdout);
}
