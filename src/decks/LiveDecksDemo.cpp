// The live decks screen's scripted run: the stage machine and its set-up
// stage (decks, tab, broadcast, auto-mix, master tap, trace window, quit).
// Nothing here runs unless one of the trigger variables is set.

#include "decks/LiveDecksDemo.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "broadcast/BroadcastSession.h"
#include "broadcast/Controller.h"
#include "decks/LiveDecksScreen.h"
#include "engine/DeckEngine.h"
#include "library/Library.h"
#include "library/Track.h"
#include "mix/TransitionSpec.h"
#include "mixeditor/MixLanes.h"
#include "ui/DelayedCalls.h"

#include <cstdio>

namespace tunelark::decksdemo
{
void schedule (LiveDecks& decks, int milliseconds, std::function<void()> fn)
{
    if (decks.clock.schedule)
        decks.clock.schedule (milliseconds, std::move (fn));
    else
        tunelark::callAfterDelay (milliseconds, std::move (fn));
}

void later (LiveDecksScreen& screen, int milliseconds, std::function<void (LiveDecksScreen&)> fn)
{
    schedule (screen.decks, milliseconds,
              [safe = juce::Component::SafePointer<LiveDecksScreen> (&screen), fn = std::move (fn)]
              {
                  if (safe != nullptr)
                      fn (*safe);
              });
}

namespace
{
struct DemoTrack
{
    juce::String id, title;
};

// The analysed tracks with a tempo, in library order.
std::vector<DemoTrack> demoTracks (const Library& library)
{
    std::vector<DemoTrack> list;
    for (const auto& t : library.tracks)
        if (t.analysis == AnalysisState::done && t.bpm.has_value())
            list.push_back ({ t.id, t.title });
    return list;
}

void printBroadcastStatus (const broadcast::BroadcastSession* session)
{
    broadcast::BroadcastSession::Status s;
    if (session != nullptr)
        s = session->status();
    std::printf ("[broadcast] state %d  %.1f s  %.0f kbps  reconnects %d  video %s  audio in %lld level %.2f  dropped video %lld audio %lld  %s\n",
                 s.state, s.elapsed, s.kbps, s.reconnects, s.videoEncoder.toRawUTF8(), (long long) s.audioFramesCaptured, (double) s.peak,
                 (long long) s.videoFramesSkipped, (long long) s.audioFramesDropped, s.message.toRawUTF8());
    std::fflush (stdout);
}

// One status line a second while the broadcast is on; the first one comes
// a second after going live whatever happened.
void broadcastStatusTick (std::function<void (int, std::function<void()>)> after)
{
    auto* controller = broadcast::Controller::instance;
    if (controller == nullptr)
        return;
    printBroadcastStatus (controller->session.get());
    if (broadcast::isLive (controller->session.get()))
        after (1000, [after] { broadcastStatusTick (after); });
}

void goLive (LiveDecksScreen& screen, const juce::String& server)
{
    auto& controller = screen.decks.broadcastController();
    // "icecast://user:password@host:port/mount" is an Icecast mount, which
    // has its own destination; any other address is a custom server.
    const bool icecast = server.startsWithIgnoreCase ("icecast://");
    auto settings = controller.settings();
    settings.dest = icecast ? 5 : 4;
    controller.saveSettings (settings);

    settings = controller.settings();
    if (icecast)
    {
        const auto rest = server.fromFirstOccurrenceOf ("://", false, false);
        const auto login = rest.upToLastOccurrenceOf ("@", false, false);
        const auto place = rest.fromLastOccurrenceOf ("@", false, false);
        const auto hostPort = place.upToFirstOccurrenceOf ("/", false, false);
        settings.user = juce::URL::removeEscapeChars (login.upToFirstOccurrenceOf (":", false, false));
        settings.password = juce::URL::removeEscapeChars (login.fromFirstOccurrenceOf (":", false, false));
        settings.host = hostPort.upToLastOccurrenceOf (":", false, false);
        settings.port = hostPort.fromLastOccurrenceOf (":", false, false).getIntValue();
        settings.mount = "/" + place.fromFirstOccurrenceOf ("/", false, false);
    }
    else
        settings.server = server;
    settings.key = {};
    const auto scene = getEnv ("TUNELARK_DEMO_BROADCAST_SCENE");
    settings.scene = sceneIndex (scene.isNotEmpty() ? scene : juce::String ("card"));
    controller.saveSettings (settings);
    controller.goLive();

    auto& decks = screen.decks;
    const auto clockSchedule = decks.clock.schedule;
    std::function<void (int, std::function<void()>)> after = [clockSchedule] (int ms, std::function<void()> fn)
    {
        if (clockSchedule)
            clockSchedule (ms, std::move (fn));
        else
            tunelark::callAfterDelay (ms, std::move (fn));
    };
    after (1000, [after] { broadcastStatusTick (after); });

    if (const auto stop = getEnv ("TUNELARK_DEMO_BROADCAST_STOP"); stop.isNotEmpty())
        after (delayMs (stop),
               []
               {
                   auto* c = broadcast::Controller::instance;
                   if (c == nullptr || c->session == nullptr)
                       return;
                   c->session->stop();
                   // The end (tracklist, summary) is handled now, not on the controller's next tick.
                   c->timerCallback();
               });
}

void openTab (LiveDecksScreen& screen, const juce::String& tab)
{
    if (tab == "live")
    {
        auto& controller = screen.decks.broadcastController();
        if (const auto scene = getEnv ("TUNELARK_DEMO_BROADCAST_SCENE"); scene.isNotEmpty())
        {
            auto settings = controller.settings();
            settings.scene = sceneIndex (scene);
            controller.saveSettings (settings);
        }
        broadcast::showDialog (controller, *screen.getTopLevelComponent());
    }
    else if (tab.isNotEmpty())
        screen.sidePanel.setTab (tabIndex (tab));
}

void silenceFirstVocals (LiveDecksScreen& screen, const juce::String& mixId)
{
    auto& library = screen.appState.library;
    auto* mix = library.findMix (mixId);
    if (mix == nullptr || mix->entries.empty())
        return;
    auto& entry = mix->entries.front();
    auto curves = entry.stemAutomation;
    curves[StemKind::vocals] = GainCurve::sanitised ({ { 0.0, 0.0 } });
    copyNonEmptyLanes (entry, curves);
    library.saveAndNotify();
    std::printf ("[decks] edited the first track's vocal dots to 0\n");
    std::fflush (stdout);
}

void startAutoMix (LiveDecksScreen& screen, const std::vector<DemoTrack>& list, int wanted)
{
    auto& library = screen.appState.library;
    juce::String mixId;
    for (const auto& m : library.mixes)
        if (m.entries.size() >= 2)
        {
            mixId = m.id;
            break;
        }
    if (mixId.isEmpty())
    {
        if (list.size() < 2)
            return;
        juce::StringArray ids;
        for (size_t i = 0; i < std::min (list.size(), (size_t) wanted); ++i)
            ids.add (list[i].id);
        mixId = library.createMix ("Netlabel Night", library.orderTracksForMix (ids)).id;
    }
    auto* mix = library.findMix (mixId);
    if (mix == nullptr)
        return;

    if (const auto preset = parseTransitionPreset (getEnv ("TUNELARK_DEMO_PRESET")))
        for (auto& entry : mix->entries)
            entry.transition = TransitionSpec (*preset, std::nullopt, entry.transition.tempoMode);
    if (const int bars = readInt (getEnv ("TUNELARK_DEMO_BARS")); bars > 0)
        for (auto& entry : mix->entries)
            entry.transition.bars = bars;
    if (getEnv ("TUNELARK_DEMO_FOLLOW") == "1")
        mix->followTempo = true;
    library.saveAndNotify();
    // What the mix editor opens on; no screen change.
    screen.appState.openMixId = mixId;

    screen.decks.startAutoMix (mixId, 0);
    mix = library.findMix (mixId);
    if (mix == nullptr)
        return;
    std::printf ("[decks] auto-mix \"%s\" %d tracks at %.1f BPM\n", mix->name.toRawUTF8(), (int) mix->entries.size(), mix->masterBPM);

    if (const double edit = readDecimal (getEnv ("TUNELARK_DEMO_EDIT_DOTS")); edit > 0)
        later (screen, (int) (edit * 1000.0), [mixId] (LiveDecksScreen& s) { silenceFirstVocals (s, mixId); });

    if (getEnv ("TUNELARK_DEMO_MANUAL_LOAD") == "1")
    {
        juce::StringArray inMix;
        for (const auto& entry : mix->entries)
            inMix.add (entry.track);
        for (const auto& t : list)
            if (!inMix.contains (t.id))
            {
                screen.decks.load (t.id, 1);
                std::printf ("[decks] manual load \"%s\" onto B\n", t.title.toRawUTF8());
                break;
            }
    }
}

void reportTap (LiveDecksScreen& screen)
{
    auto& engine = screen.appState.engine;
    std::printf ("[tap] %lld samples from engine time %lld, peak %.3f, engine time now %lld\n", (long long) tapSampleCount.load(),
                 (long long) tapFirstSample.load(), (double) tapPeak.load(), (long long) engine.sampleCounter.load());
    std::fflush (stdout);
    engine.setTap (0, {});
}

void runSetUp (LiveDecksScreen& screen, double now)
{
    const auto list = demoTracks (screen.appState.library);
    auto& decks = screen.decks;

    if (getEnv ("TUNELARK_DEMO_DECKS") == "1" && list.size() >= 2)
    {
        decks.loadNow (list[0].id, 0, true);
        decks.loadNow (list[1].id, 1, true);
    }

    const bool showDecks = getEnv ("TUNELARK_SCREEN").isEmpty();
    const char* const loads[]{ "TUNELARK_DEMO_LOAD_A", "TUNELARK_DEMO_LOAD_B" };
    for (int deck = 0; deck < 2; ++deck)
        if (const auto part = getEnv (loads[deck]); part.isNotEmpty())
            for (const auto& t : list)
                if (t.title.containsIgnoreCase (part))
                {
                    decks.loadNow (t.id, deck, showDecks);
                    break;
                }

    openTab (screen, getEnv ("TUNELARK_DEMO_TAB"));

    if (const auto server = getEnv ("TUNELARK_DEMO_BROADCAST"); server.isNotEmpty())
        goLive (screen, server);

    if (const int n = readInt (getEnv ("TUNELARK_DEMO_AUTOMIX")); n > 0)
        startAutoMix (screen, list, n);

    screen.runDemoMidiSetup();

    if (getEnv ("TUNELARK_DEMO_TAP") == "1")
    {
        screen.appState.engine.setTap (0, tapBlock);
        later (screen, 4000, reportTap);
    }

    screen.demoStartTime = now;
    const auto log = getEnv ("TUNELARK_DEMO_LOG");
    screen.demoTraceEnd = now + (log.isNotEmpty() ? readDecimal (log) : 12.0);
    std::fflush (stdout);
}
} // namespace
} // namespace tunelark::decksdemo

void LiveDecksScreen::runDemoHooks()
{
    using namespace tunelark::decksdemo;
    const double now = decks.clock.hiResMilliseconds() / 1000.0;

    if (demoStage < 0)
        return;
    if (demoStage == 0)
    {
        if (!anyTriggerSet())
        {
            demoStage = -1;
            return;
        }
        if (const auto quit = tunelark::getEnv ("TUNELARK_DEMO_QUIT"); quit.isNotEmpty())
            schedule (decks, delayMs (quit),
                      []
                      {
                          if (auto* app = juce::JUCEApplicationBase::getInstance())
                              app->systemRequestedQuit();
                      });
        demoStage = 1;
    }
    if (demoStage == 1)
    {
        if (appState.library.analysesRunning > 0 || appState.library.importing())
            return;
        runSetUp (*this, now);
        demoStage = 2;
    }
    if (demoStage == 2)
    {
        if (now - demoStartTime <= 1.0)
            return;
        demoStage = 3;
        startPerformance (*this);
    }
    runPerformance (*this, now);
}
