// The live decks screen in a window on a private display, playing through a
// JACK dummy device: real mouse events on the side panel's rows load the
// decks, by the "A" button and by dragging a row onto deck B's panel.

#include "decks/DecksHarness.h"
#include "decks/LiveDecksScreen.h"
#include "engine/DeckEngine.h"
#include "library/Library.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// Presses, moves and releases the left button through the window's peer, as
// the windowing system would.
struct PeerMouse
{
    juce::ComponentPeer& peer;
    juce::Component& root;
    juce::int64 time = juce::Time::currentTimeMillis();

    void send (juce::Point<float> at, bool down)
    {
        time += 20;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                               down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        pumpFor (10);
    }

    juce::Point<float> inRoot (juce::Component& c, juce::Point<float> p) const { return root.getLocalPoint (&c, p); }
};
} // namespace

TEST (SidePanelOnJack, RowButtonAndDragLoadTheDecks)
{
    if (!haveProgram ("jackd"))
        GTEST_SKIP() << "needs jackd (tools/setup installs it)";
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    const ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    const ScopedDataFolder data;
    TempFolder music;
    {
        tunelark::Library library;
        for (const auto* id : { "a", "b" })
        {
            tunelark::Track t;
            t.id = id;
            t.title = juce::String ("Track ") + id;
            t.path = deckstest::writeTrack (
                         music.file (juce::String (id) + ".wav"), 8.0, [] (int i) { return 0.2f * std::sin (i * 0.05f); },
                         [] (int) { return 0.0f; })
                         .getFullPathName();
            t.duration = 8.0;
            t.bpm = 124.0;
            t.key = "8A";
            t.analysis = tunelark::AnalysisState::done;
            t.stemStatus = tunelark::StemStatus::failed;
            library.tracks.push_back (t);
        }
        ASSERT_TRUE (library.save()) << library.saveError();
    }
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioDeviceRate", 44100);
    device.setAttribute ("audioDeviceBufferSize", 512);
    device.setAttribute ("audioDeviceOutChans", "11");
    ASSERT_TRUE (device.writeTo (data.folder().getChildFile ("audio-device.xml")));

    AppState state;
    auto* audio = state.engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (audio, nullptr);
    EXPECT_EQ (audio->getTypeName(), "JACK");
    state.settings().setValue ("decks.panelTab", "library");

    // The drag follows the display's real pointer too: no other test may move it over this window meanwhile.
    testsupport::holdThePointer();
    auto screen = std::make_unique<LiveDecksScreen> (state);
    juce::Component root;
    root.setSize (1440, 900);
    root.addAndMakeVisible (*screen);
    screen->setBounds (root.getLocalBounds());
    root.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    root.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return root.getPeer() != nullptr && screen->isShowing(); }, 5000));
    screen->timerCallback();

    auto& panel = screen->sidePanel;
    auto& list = *panel.libraryList;
    ASSERT_EQ (list.ids.joinIntoString (" "), "a b");
    ASSERT_GE (list.getWidth(), 600);
    PeerMouse mouse{ *root.getPeer(), root };

    // The "A" button of row a.
    const auto load = DeckSidePanel::LibraryList::rowColumns (list.itemBounds (0).toFloat())[DeckSidePanel::LibraryList::loadColumn];
    const auto buttonA = mouse.inRoot (list, { load.getX() + 15.0f, load.getCentreY() });
    mouse.send (buttonA, false);
    mouse.send (buttonA, true);
    mouse.send (buttonA, false);
    auto& live = screen->decks;
    EXPECT_EQ (live.decks[0].trackId, "a");
    EXPECT_TRUE (live.decks[1].trackId.isEmpty());
    EXPECT_EQ (live.browsedTrackId, "a");

    // Row b dragged onto deck B's panel: nothing at 5 px, a drag from 6 px.
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&list);
    ASSERT_EQ (container, screen.get());
    const auto rowB = list.itemBounds (1).toFloat();
    const auto press = mouse.inRoot (list, { 300.0f, rowB.getCentreY() });
    mouse.send (press, false);
    mouse.send (press, true);
    mouse.send (press.translated (0.0f, -3.0f), true);
    mouse.send (press.translated (-4.0f, -3.0f), true); // 5 px from the press
    EXPECT_FALSE (container->isDragAndDropActive());
    mouse.send (press.translated (-6.0f, 0.0f), true);
    ASSERT_TRUE (container->isDragAndDropActive());
    EXPECT_EQ (container->getCurrentDragDescription().toString(), "track:b");

    auto* deckB = screen->deckPanel (1);
    const auto target = root.getLocalArea (deckB, deckB->getLocalBounds()).toFloat().getCentre();
    for (int step = 1; step <= 8; ++step)
        mouse.send (press + (target - press) * ((float) step / 8.0f), true);
    mouse.send (target, false);
    EXPECT_EQ (live.decks[1].trackId, "b");
    EXPECT_EQ (live.decks[0].trackId, "a") << "the release that ends a drag loads nothing else";
    EXPECT_FALSE (state.preview.isPlaying());
    EXPECT_EQ (live.browsedTrackId, "a");

    // Both decks decode and play on the JACK device.
    auto& engine = state.engine;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto& a = engine.decks[0]->media;
            const auto& b = engine.decks[1]->media;
            return a != nullptr && a->ready && b != nullptr && b->ready;
        },
        20000));
    live.togglePlay (1);
    ASSERT_TRUE (pumpUntil ([&] { return engine.decks[1]->publishedPosition.load() > 0.2; }, 10000));

    pumpFor (300); // lets the drag image finish leaving
    root.removeChildComponent (screen.get());
    root.removeFromDesktop();
    screen.reset();
}
