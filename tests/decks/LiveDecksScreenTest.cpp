// The live decks screen over the program's real state: its key map through
// synthetic key presses, its layout at several window sizes, the ways tracks
// reach its decks, and a picture of the whole screen with two tracks.

#include "decks/PanelsHarness.h"
#include "platform/Launcher.h"

#include "decks/LiveDecksScreen.h"
#include "demo/FrameClock.h"
#include "engine/DeckEngine.h"
#include "library/Library.h"
#include "platform/Launcher.h"
#include "settings/SettingsWindow.h"
#include "ui/LayoutCheck.h"
#include "ui/UiTestSupport.h"
#include "ui/Theme.h"

#include <cstring>
#include <set>

using namespace deckstest;

namespace
{
using KP = juce::KeyPress;
const juce::ModifierKeys none, shift (juce::ModifierKeys::shiftModifier), ctrl (juce::ModifierKeys::ctrlModifier),
    alt (juce::ModifierKeys::altModifier);

KP key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
{
    return KP (code, mods, text != 0 ? text : (juce::juce_wchar) code);
}
} // namespace

class LiveScreen : public PanelsTest
{
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        decks.reset(); // the screen builds its own controller
    }

    void TearDown() override
    {
        screen.reset();
        PanelsTest::TearDown();
    }

    void build()
    {
        screen = std::make_unique<LiveDecksScreen> (*state);
        screen->stopTimer();
        live().stopTimer();
        live().clock.milliseconds = [this] { return ms; };
        live().clock.hiResMilliseconds = [this] { return hiRes; };
        screen->keyIsDown = [this] (int code) { return held.count (code) > 0; };
        screen->windowHasFocus = [this] { return focused; };
    }

    LiveDecks& live() { return screen->decks; }
    LiveDecks::DeckState& on (int d) { return live().decks[(size_t) d]; }

    void loadOnScreen (const juce::String& id, int d)
    {
        live().load (id, d);
        ASSERT_TRUE (waitDecoded (d));
        run();
        live().timerCallback();
    }

    // A key goes down (and stays down until released) and is pressed.
    bool press (const KP& k)
    {
        held.insert (k.getKeyCode());
        return screen->keyPressed (k);
    }

    bool release (const KP& k)
    {
        held.erase (k.getKeyCode());
        const bool used = screen->keyStateChanged (false);
        screen->timerCallback(); // the next tick
        return used;
    }

    bool tap (const KP& k)
    {
        const bool used = press (k);
        release (k);
        return used;
    }

    // Two analysed tracks on the decks, each with six stems to mute.
    void loadBoth()
    {
        addAnalysedTrack ("a", 60.0, 124.0, "8A").title = "Night Drive";
        addAnalysedTrack ("b", 60.0, 122.0, "9B").title = "Morning Light";
        loadOnScreen ("a", 0);
        loadOnScreen ("b", 1);
        for (int d = 0; d < 2; ++d)
        {
            auto& e = *engine().decks[(size_t) d];
            e.hasStems = true;
            e.stemKinds = { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                            tunelark::StemKind::guitar, tunelark::StemKind::piano, tunelark::StemKind::other };
        }
    }

    std::unique_ptr<LiveDecksScreen> screen;
    std::set<int> held;
    bool focused = true;
};

//==============================================================================
// Every key of the map: whether it is used and whether it changes what it should.
TEST_F (LiveScreen, KeyMapActsOnTheRightDeck)
{
    build();
    loadBoth();
    auto& L = live();
    const auto flag = [] (bool b) { return juce::String (b ? "1" : "0"); };
    struct Row
    {
        const char* name;
        KP k;
        bool used;
        std::function<juce::String()> watch;
        bool changes;
    };
    const auto play = [&] (int d) { return [&, d] { return flag (on (d).playing); }; };
    const auto loop = [&] (int d) { return [&, d] { return flag (on (d).loopActive); }; };
    const auto lock = [&] (int d) { return [&, d] { return flag (on (d).syncLock); }; };
    const auto stem = [&] (int d, int i) { return [&, d, i] { return flag (on (d).stemMuted[(size_t) i]); }; };
    const auto cue = [&] (int d, int i) { return [&, d, i] { return flag (on (d).hotCues[(size_t) i].has_value()); }; };
    const auto everything = [&]
    {
        juce::String s;
        for (int d = 0; d < 2; ++d)
        {
            s << flag (on (d).playing) << flag (on (d).loopActive) << flag (on (d).syncLock) << on (d).status;
            for (auto m : on (d).stemMuted)
                s << flag (m);
            for (auto& c : on (d).hotCues)
                s << flag (c.has_value());
        }
        return s << L.crossfader << flag (screen->showShortcuts) << flag (L.talkHeld);
    };

    const Row rows[]{
        { "F", key ('f'), true, play (0), true },
        { "J", key ('j'), true, play (1), true },
        { "Space", key (KP::spaceKey, none, ' '), true, play (0), true },
        { "Shift+Space", key (KP::spaceKey, shift, ' '), false, everything, false },
        { "Ctrl+F", key ('f', ctrl), false, everything, false },
        { "Alt+J", key ('j', alt), false, everything, false },
        { "G", key ('g'), true, loop (0), true },
        { "H", key ('h'), true, loop (1), true },
        { "Shift+S", key ('S', shift), true, lock (0), true },
        { "Shift+L", key ('L', shift), true, lock (1), true },
        { "1", key ('1'), true, cue (0, 0), true },
        { "4", key ('4'), true, cue (0, 3), true },
        { "7", key ('7'), true, cue (1, 0), true },
        { "0", key ('0'), true, cue (1, 3), true },
        { "5", key ('5'), false, everything, false },
        { "-", key ('-'), false, everything, false },
        { "=", key ('='), false, everything, false },
        { "Shift+1 as 1", key ('1', shift, '!'), true, stem (0, 0), true },
        { "Shift+1 as !", key ('!', shift), true, stem (0, 0), true },
        { "Shift+6 as ^", key ('^', shift), true, stem (0, 5), true },
        { "Shift+- as -", key ('-', shift, '_'), true, stem (1, 4), true },
        { "Shift+- as _", key ('_', shift), true, stem (1, 4), true },
        { "Shift+7 as &", key ('&', shift), true, stem (1, 0), true },
        { "Up", key (KP::upKey), false, everything, false },
        { "Y", key ('y'), false, everything, false },
        { "Shift+D", key ('D', shift), true, [&] { return on (0).status; }, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto before = row.watch();
        EXPECT_EQ (tap (row.k), row.used);
        EXPECT_EQ (row.watch() != before, row.changes) << before << " -> " << row.watch();
    }
    EXPECT_TRUE (on (0).status.startsWith ("Cue set at"));
}

// The shortcut sheet opens with "?" and closes with "?" or Escape; Escape
// without the sheet is left to others.
TEST_F (LiveScreen, ShortcutSheetOpensAndClosesByKey)
{
    build();
    const auto question = key ('/', shift, '?');
    EXPECT_FALSE (tap (key (KP::escapeKey)));
    EXPECT_TRUE (tap (question));
    EXPECT_TRUE (screen->showShortcuts);
    EXPECT_TRUE (tap (key (KP::escapeKey)));
    EXPECT_FALSE (screen->showShortcuts);
    EXPECT_FALSE (tap (key (KP::escapeKey)));
    EXPECT_TRUE (tap (question));
    EXPECT_TRUE (tap (question));
    EXPECT_FALSE (screen->showShortcuts);
}

// The arrows move the crossfader a tenth at a time, held keys repeating, within -1..1.
TEST_F (LiveScreen, ArrowsMoveTheCrossfader)
{
    build();
    const auto right = key (KP::rightKey), left = key (KP::leftKey), down = key (KP::downKey);
    press (right); // held: the repeats keep moving it
    press (right);
    press (right);
    release (right);
    EXPECT_NEAR (live().crossfader, 0.3, 1e-9);
    live().crossfader = -1.0;
    EXPECT_TRUE (tap (left));
    EXPECT_DOUBLE_EQ (live().crossfader, -1.0);
    EXPECT_TRUE (tap (down));
    EXPECT_DOUBLE_EQ (live().crossfader, 0.0);
}

// A toggle key held down acts once however often the keyboard repeats it,
// and again on the next real press.
TEST_F (LiveScreen, HeldToggleKeysActOnTheFirstPressOnly)
{
    build();
    loadBoth();
    struct Row
    {
        const char* name;
        KP k;
        std::function<bool()> state;
    };
    const Row rows[]{
        { "F", key ('f'), [&] { return on (0).playing; } },
        { "J", key ('j'), [&] { return on (1).playing; } },
        { "Space", key (KP::spaceKey, none, ' '), [&] { return on (0).playing; } },
        { "G", key ('g'), [&] { return on (0).loopActive; } },
        { "H", key ('h'), [&] { return on (1).loopActive; } },
        { "Shift+S", key ('S', shift), [&] { return on (0).syncLock; } },
        { "Shift+2", key ('2', shift, '@'), [&] { return on (0).stemMuted[1]; } },
        { "?", key ('/', shift, '?'), [&] { return screen->showShortcuts; } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const bool before = row.state();
        EXPECT_TRUE (press (row.k));
        for (int repeat = 0; repeat < 5; ++repeat)
            EXPECT_TRUE (press (row.k)) << "a repeat is still the screen's key";
        EXPECT_NE (row.state(), before);
        release (row.k);
        EXPECT_TRUE (press (row.k));
        EXPECT_EQ (row.state(), before);
        release (row.k);
    }

    // The release of an auto-repeat that reaches the screen just before the
    // repeated press: no tick came between, so the key still counts as held.
    const bool looping = on (0).loopActive;
    press (key ('g'));
    held.erase ('g');
    screen->keyStateChanged (false);
    press (key ('g'));
    EXPECT_NE (on (0).loopActive, looping);
    release (key ('g'));

    // A release the screen never heard (the key came up over another window)
    // doesn't swallow the next press: the tick sees the key is up.
    press (key ('f'));
    held.erase ('f');
    screen->timerCallback();
    const bool playing = on (0).playing;
    press (key ('f'));
    EXPECT_NE (on (0).playing, playing);
}

// Q switches MIC 1; held, it doesn't switch it straight back on.
TEST_F (LiveScreen, HeldMicKeySwitchesOnce)
{
    build();
    live().micDevice = "No such input";
    live().mics[0].on = true;
    const auto q = key ('q');
    EXPECT_TRUE (press (q));
    EXPECT_FALSE (live().mics[0].on);
    press (q);
    press (q);
    testsupport::pumpFor (300);
    EXPECT_FALSE (live().mics[0].on);
    EXPECT_TRUE (on (0).status.isEmpty()) << "no input was asked for: " << on (0).status;
}

// Talk lasts while T is held: other keys coming up don't end it, T coming up
// or the window losing the keyboard does. Talk from the TALK key is not the
// T key's to end.
TEST_F (LiveScreen, TalkFollowsTheTKey)
{
    build();
    auto& talk = engine().talkoverHeld;
    const auto t = key ('t'), f = key ('f');
    EXPECT_TRUE (press (t));
    EXPECT_TRUE (live().talkHeld && talk.load());
    press (f);
    EXPECT_FALSE (release (f));
    EXPECT_TRUE (live().talkHeld && talk.load());
    EXPECT_TRUE (release (t));
    EXPECT_FALSE (live().talkHeld || talk.load());

    press (t);
    focused = false;
    screen->timerCallback();
    EXPECT_FALSE (live().talkHeld || talk.load()) << "the music isn't left ducked";
    EXPECT_FALSE (release (t));
    focused = true;

    live().talkHeld = true; // the mixer's TALK key
    talk = true;
    EXPECT_TRUE (press (t));
    EXPECT_FALSE (release (t));
    EXPECT_TRUE (live().talkHeld && talk.load());
}

//==============================================================================
// Where everything goes at several window sizes and panel places.
TEST_F (LiveScreen, LayoutAtSeveralSizes)
{
    build();
    auto& settings = state->settings();
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* place;
        int w, h;
        R panel, waves;
        bool narrow, grip;
        bool compact; // drawn at the design size, the decks would be too small to read
        double scale;
    };
    const Case cases[]{
        // The design, scaled to the width.
        { "bottom", 1440, 900, { 0, 657, 1440, 243 }, { 0, 0, 1440, 132 }, false, true, false, 1440.0 / 1584.0 },
        // Compact at its largest, 1.15: the width and the height would allow more.
        { "right", 1626, 900, { 1356, 0, 270, 900 }, { 0, 0, 1346, 132 }, false, false, true, 1.15 },
        { "right", 1625, 900, { 0, 0, 0, 0 }, { 0, 0, 1579, 132 }, true, false, false, 1579.0 / 1584.0 },
        { "left", 1800, 1000, { 0, 0, 270, 1000 }, { 280, 0, 1520, 132 }, false, false, false, 1520.0 / 1584.0 },
        // Compact, the width sets the scale.
        { "left", 1200, 700, { 0, 0, 0, 0 }, { 46, 0, 1154, 132 }, true, false, true, 1154.0 / 1100.0 },
        // Wide and low: compact, the waveforms give up height and the decks widen.
        { "bottom", 2600, 700, { 0, 511, 2600, 189 }, { 0, 0, 2600, 501 - 288 - 82 }, false, true, true, 1.15 },
        // Wide and tall enough: the design, enlarged to its largest.
        { "bottom", 2600, 1000, { 0, 730, 2600, 270 }, { 0, 0, 2600, 92 }, false, true, false, 1.3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.place) + " " + juce::String (c.w) + "x" + juce::String (c.h));
        settings.setValue ("decks.panelPlace", c.place);
        screen->setSize (c.w, c.h);
        screen->resized();
        EXPECT_EQ (screen->narrowLayout, c.narrow);
        EXPECT_EQ (screen->panelToggle.isVisible(), c.narrow);
        EXPECT_EQ (screen->grip.isVisible(), c.grip);
        EXPECT_EQ (screen->sidePanel.isVisible(), !c.narrow);
        if (!c.narrow)
        {
            EXPECT_EQ (screen->sidePanel.getBounds(), c.panel);
        }
        EXPECT_EQ (screen->waveforms.getBounds(), c.waves);
        EXPECT_EQ (screen->compactDecks, c.compact);
        const auto m = screen->decksRow.getTransform();
        EXPECT_NEAR (m.mat00, c.scale, 1e-4);
        // The decks row is centred in what is left below the pad row.
        const int rowW = screen->decksRow.getWidth(), rowH = c.compact ? 250 : 420;
        EXPECT_EQ (rowW, juce::jmax (c.compact ? 1100 : 1584, (int) std::floor (c.waves.getWidth() / c.scale)));
        EXPECT_NEAR (m.mat02, c.waves.getX() + (c.waves.getWidth() - rowW * c.scale) / 2.0, 0.01);
        const int dw = (rowW - 284) / 2;
        EXPECT_EQ (screen->deckPanel (0)->getBounds(), R (0, 0, dw, rowH));
        EXPECT_EQ (screen->mixerPanel().getBounds(), R (dw + 12, 0, 260, rowH));
        EXPECT_EQ (screen->deckPanel (1)->getBounds(), R (rowW - dw, 0, dw, rowH));
    }

    // 1440 x 900 below: the grip fills the gap, the pad row sits under the waveforms.
    settings.setValue ("decks.panelPlace", "bottom");
    screen->setSize (1440, 900);
    EXPECT_EQ (screen->grip.getBounds(), R (640, 647, 160, 10));
    EXPECT_EQ (screen->padsToggle.getBounds(), R (1396, 142, 44, 62));
    EXPECT_EQ (screen->padStrip->getBounds(), R (0, 142, 1388, 62));
    EXPECT_NEAR (screen->decksRow.getTransform().mat12, 214 + (433 - 420 * 1440.0 / 1584.0) / 2.0, 0.01);

    // The narrow overlay on the right: panel, gap, toggle; a placement change closes it.
    settings.setValue ("decks.panelPlace", "right");
    screen->setSize (1400, 900);
    screen->panelToggle.onClick();
    EXPECT_TRUE (screen->sidePanel.isVisible());
    EXPECT_EQ (screen->sidePanel.getBounds(), R (1130, 0, 270, 900));
    EXPECT_EQ (screen->panelToggle.getBounds(), R (1090, 0, 34, 110));
    screen->sidePanel.setPlacement (1);
    EXPECT_FALSE (screen->narrowPanelOpen);
    EXPECT_FALSE (screen->sidePanel.isVisible());
}

// What the layout check finds in the decks row: the deck panels, the mixer and what they hold.
juce::StringArray deckFaults (LiveDecksScreen& screen)
{
    juce::StringArray found;
    for (const auto& fault : uitest::checkLayout (screen).faults)
        if (fault.contains ("DeckPanel") || fault.contains ("MixerPanel") || fault.contains ("LiveDecksScreen > juce::Component >"))
            found.add (fault);
    return found;
}

// The decks area a window leaves the screen (the window less the top bar and
// margins) at a laptop's size and the smallest, with the library below, beside
// or folded away, and the pad strip open or minimised: the compact decks read.
// A maximised 1440 x 900 window (its title bar taken off) gets the design,
// scaled to fit, and that reads too.
TEST_F (LiveScreen, CompactDecksReadAtSmallSizes)
{
    build();
    loadBoth();
    live().toggleLoop (0, 4);
    auto& settings = state->settings();
    struct Case
    {
        const char* place;
        int w, h;
        bool padsCollapsed;
        bool compact = true;
    };
    const Case cases[]{
        { "bottom", 1244, 620, false }, // a 1280 x 720 window
        { "bottom", 944, 500, false },  // 980 x 600, the smallest
        { "bottom", 944, 500, true },   // pads minimised
        { "right", 944, 500, false },   // the library folded away on the right
        { "left", 1244, 620, false },   // on the left
        { "right", 1244, 620, true },   // on the right, pads minimised
        { "bottom", 1064, 566, false }, // 1100 x 650, between the two
        { "bottom", 1404, 816, false, false }, // 1440 x 900, full screen
        { "bottom", 1404, 790, false, false }, // 1440 x 900, maximised under a title bar
        { "right", 1404, 790, false, false },  // the library folded away on the right
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.place) + " " + juce::String (c.w) + "x" + juce::String (c.h) +
                      (c.padsCollapsed ? ", pads minimised" : ""));
        settings.setValue ("decks.panelPlace", c.place);
        if (screen->padsToggle.collapsed != c.padsCollapsed)
            screen->padsToggle.onClick();
        screen->setSize (c.w, c.h);
        screen->resized();
        for (int i = 0; i < 3; ++i)
        {
            for (int d = 0; d < 2; ++d)
                screen->deckPanel (d)->refresh (i);
            screen->mixerPanel().refresh (i);
        }
        EXPECT_EQ (screen->compactDecks, c.compact);
        EXPECT_EQ (screen->deckPanel (0)->getHeight(), c.compact ? 250 : 420);
        const auto faults = deckFaults (*screen);
        EXPECT_TRUE (faults.isEmpty()) << faults.joinIntoString ("\n");
        uitest::savePicture (screen->createComponentSnapshot (screen->getLocalBounds(), true, 1.0f),
                             juce::String ("live-decks-") + c.place + "-" + juce::String (c.w) + "x" + juce::String (c.h) +
                                 (c.padsCollapsed ? "-pads-minimised" : ""));
    }
    if (screen->padsToggle.collapsed)
        screen->padsToggle.onClick();
}

// Compact and back: the decks grown again paint exactly as they did before.
TEST_F (LiveScreen, CompactDecksGoBackToTheDesignLayout)
{
    build();
    loadBoth();
    state->settings().setValue ("decks.panelPlace", "left");
    const auto picture = [this]
    {
        for (int d = 0; d < 2; ++d)
            screen->deckPanel (d)->refresh (0);
        screen->mixerPanel().refresh (0);
        std::vector<juce::Image> images;
        for (juce::Component* c : { (juce::Component*) screen->deckPanel (0), (juce::Component*) &screen->mixerPanel(),
                                    (juce::Component*) screen->deckPanel (1) })
            images.push_back (c->createComponentSnapshot (c->getLocalBounds(), true, 1.0f));
        return images;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                return false;
        return true;
    };

    screen->setSize (1800, 1000);
    ASSERT_FALSE (screen->compactDecks);
    const auto before = picture();
    for (const auto& size : { std::make_pair (944, 500), std::make_pair (1244, 620) })
    {
        screen->setSize (size.first, size.second);
        EXPECT_TRUE (screen->compactDecks);
        EXPECT_TRUE (screen->deckPanel (1)->compact && screen->mixerPanel().compact);
    }
    screen->setSize (1800, 1000);
    EXPECT_FALSE (screen->compactDecks);
    EXPECT_FALSE (screen->deckPanel (0)->compact || screen->mixerPanel().compact);
    const auto after = picture();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE (same (before[i], after[i])) << "panel " << i << " paints differently after the compact layout";
}

// A window of nothing, or a sliver, keeps the decks' scale in range (an
// unbounded one made the row's width overflow).
TEST_F (LiveScreen, TinyWindowsKeepTheDecksScaleInRange)
{
    build();
    for (const auto& size : { std::make_pair (0, 0), std::make_pair (1, 1), std::make_pair (3, 4000), std::make_pair (4000, 3),
                              std::make_pair (60000, 60000) })
    {
        SCOPED_TRACE (juce::String (size.first) + "x" + juce::String (size.second));
        screen->setSize (size.first, size.second);
        const auto m = screen->decksRow.getTransform();
        EXPECT_GE (m.mat00, 0.1f);
        EXPECT_LE (m.mat00, 1.3f);
        EXPECT_TRUE (std::isfinite (m.mat02) && std::isfinite (m.mat12));
        EXPECT_GE (screen->decksRow.getWidth(), 1100);
        EXPECT_LE (screen->decksRow.getWidth(), juce::jmax (1584, size.first * 10 + 1));
    }
}

// The grip's height rules, stored and read back; the pads toggle's row.
TEST_F (LiveScreen, PanelHeightAndPadsToggleAreKept)
{
    auto& settings = state->settings();
    settings.setValue ("decks.panelHeight", 50);
    build();
    screen->setSize (1440, 900);
    EXPECT_EQ (screen->sidePanel.getHeight(), 160);

    screen->grip.onHeightChange (5000);
    screen->grip.onCommit();
    EXPECT_EQ (settings.getIntValue ("decks.panelHeight"), 900 - 320 - 72);
    EXPECT_EQ (screen->sidePanel.getHeight(), 508);
    screen->grip.onReset();
    EXPECT_EQ (settings.getIntValue ("decks.panelHeight", -1), 0);
    EXPECT_EQ (screen->sidePanel.getHeight(), 243);

    screen->padsToggle.onClick();
    EXPECT_TRUE (settings.getBoolValue ("decks.padsCollapsed"));
    EXPECT_FALSE (screen->padStrip->isVisible());
    EXPECT_EQ (screen->padsToggle.getBounds(), juce::Rectangle<int> (0, 142, 1440, 28));
    EXPECT_EQ (screen->padsToggle.getTooltip(), "Show the sound pads");

    // Kept across a restart; a strip put in while collapsed stays hidden.
    screen.reset();
    build();
    screen->setSize (1440, 900);
    EXPECT_TRUE (screen->padsToggle.collapsed);
    screen->setPadStrip (std::make_unique<juce::Component>());
    EXPECT_FALSE (screen->padStrip->isVisible());
    screen->setPadStrip (nullptr);
    EXPECT_FALSE (screen->padsToggle.isVisible());
    EXPECT_EQ (screen->waveforms.getHeight(), 132);
}

//==============================================================================
// The library's slot and a drop load onto the screen's decks; the settings sections are
// registered once however often the screen is built; the frame clock goes
// with the screen.
TEST_F (LiveScreen, LibrarySlotSectionsAndFrameClock)
{
    addTrack ("a", 2.0, 120.0);
    build();
    ASSERT_TRUE ((bool) state->loadToDeck);
    state->loadToDeck ("a", 1);
    EXPECT_EQ (on (1).trackId, "a");
    EXPECT_TRUE (on (0).trackId.isEmpty());

    // The screen carries track drags between its panels; one dropped on deck A loads there.
    auto* deckA = screen->deckPanel (0);
    EXPECT_EQ (juce::DragAndDropContainer::findParentDragContainerFor (deckA), screen.get());
    deckA->itemDropped ({ "track:a", &screen->sidePanel, {} });
    EXPECT_EQ (on (0).trackId, "a");

    ASSERT_TRUE ((bool) tunelark::frameClock);
    EXPECT_EQ (tunelark::frameClock().second, 44100.0);

    const auto count = SettingsWindow::sections().size();
    screen.reset();
    EXPECT_FALSE ((bool) tunelark::frameClock);
    EXPECT_FALSE ((bool) state->loadToDeck);
    build();
    EXPECT_EQ (SettingsWindow::sections().size(), count);
    const auto find = [] (const char* tab, const char* group) -> const SettingsWindow::Section*
    {
        for (const auto& s : SettingsWindow::sections())
            if (s.tab == tab && s.group == group)
                return &s;
        return nullptr;
    };
    ASSERT_NE (find ("General", "Audio"), nullptr);
    ASSERT_NE (find ("General", "Microphone"), nullptr);
    EXPECT_EQ (find ("General", "Audio")->order, 0);
    EXPECT_EQ (find ("General", "Microphone")->order, 1);
    for (const char* group : { "Controllers", "Deck A", "Deck B", "Mixer and library", "Mapping" })
        EXPECT_NE (find ("MIDI", group), nullptr) << group;
}

// The side panel's library list is made while the screen is hidden only when
// the decks browse it, yet it always shows, and browses, the library as it is.
TEST_F (LiveScreen, SidePanelListsTheLibraryAsItIsWhenShownOrBrowsed)
{
    state->settings().setValue ("decks.panelTab", "library");
    addTrack ("c", 2.0, 120.0).title = "Charlie";
    addTrack ("a", 2.0, 120.0).title = "alpha";
    addTrack ("b", 2.0, 120.0).title = "Bravo";
    build();
    screen->setBounds (0, 0, 1440, 900);
    ASSERT_FALSE (screen->isVisible());
    const auto listed = [this] { return screen->sidePanel.libraryList->ids.joinIntoString (" "); };

    // Changes while hidden: a track added, one retitled.
    addTrack ("d", 2.0, 120.0).title = "Able";
    state->library.sendSynchronousChangeMessage();
    state->library.findTrack ("c")->title = "Aaron";
    state->library.sendSynchronousChangeMessage();
    screen->setVisible (true);
    EXPECT_EQ (listed(), "c d a b");

    // Hidden again: the decks' browse knob steps through the order of the moment.
    screen->setVisible (false);
    state->library.findTrack ("b")->title = "Abba";
    state->library.sendSynchronousChangeMessage();
    live().browse (1);
    EXPECT_EQ (live().browsedTrackId, "c");
    live().browse (1);
    EXPECT_EQ (live().browsedTrackId, "b");
    EXPECT_EQ (live().browseList.joinIntoString (" "), "c b d a");
}

// The artists column counts the library as it is once the screen shows, or
// when the decks browse it while hidden, however it changed meanwhile.
TEST_F (LiveScreen, SidePanelSourcesFollowTheLibraryWhenShownOrBrowsed)
{
    state->settings().setValue ("decks.panelTab", "artists");
    addTrack ("a", 2.0, 120.0).artist = "Alpha";
    build();
    screen->setBounds (0, 0, 1440, 900);
    ASSERT_FALSE (screen->isVisible());
    const auto sources = [this]
    {
        juce::StringArray names;
        for (const auto& e : screen->sidePanel.sourceList->entries)
            names.add (e.label + (e.count >= 0 ? "=" + juce::String (e.count) : juce::String()));
        return names.joinIntoString (" ");
    };

    addTrack ("b", 2.0, 120.0).artist = "Bravo";
    state->library.sendSynchronousChangeMessage();
    addTrack ("c", 2.0, 120.0).artist = "Alpha";
    state->library.sendSynchronousChangeMessage();
    screen->setVisible (true);
    EXPECT_EQ (sources(), "All artists=3 Alpha=2 Bravo=1");

    screen->setVisible (false);
    state->library.findTrack ("b")->artist = "Alpha";
    state->library.sendSynchronousChangeMessage();
    live().browse (1);
    EXPECT_EQ (sources(), "All artists=3 Alpha=3");
}

// The mix chooser and the chosen mix's list wait for the screen too (a long
// mix's list copies each of its transitions at every change of a large
// import's analysis), and show the mixes as they are once it shows.
TEST_F (LiveScreen, SidePanelMixesFollowTheLibraryWhenShown)
{
    addTrack ("a", 2.0, 120.0);
    addTrack ("b", 2.0, 120.0);
    const auto addMix = [this] (const juce::String& name, const juce::StringArray& ids)
    {
        tunelark::Mix mix;
        mix.id = tunelark::newRecordId();
        mix.name = name;
        for (const auto& id : ids)
            state->library.appendEntry (mix, id);
        return state->library.addMix (mix).id;
    };
    const auto first = addMix ("First", { "a", "b" });
    build();
    screen->setBounds (0, 0, 1440, 900);
    ASSERT_FALSE (screen->isVisible());
    auto& panel = screen->sidePanel;
    ASSERT_EQ (panel.mixChooser.getNumItems(), 1);
    ASSERT_EQ (panel.mixList->rows.size(), 2u);

    addMix ("Second", { "b" });
    state->library.findMix (first)->entries.pop_back();
    state->library.sendSynchronousChangeMessage();
    EXPECT_EQ (panel.mixChooser.getNumItems(), 1) << "listed again for nobody";
    EXPECT_EQ (panel.mixList->rows.size(), 2u);

    screen->setVisible (true);
    EXPECT_EQ (panel.mixChooser.getNumItems(), 2);
    EXPECT_EQ (panel.mixChooser.getItemText (1), "Second");
    EXPECT_EQ (panel.mixList->rows.size(), 1u) << "the chosen mix as it is now";
}

// TUNELARK_LOAD_A and TUNELARK_LOAD_B load files onto the decks as the screen
// is built, in a window on a private display; an empty one loads nothing and
// a file that isn't there is reported on its deck.
TEST_F (LiveScreen, StartupSwitchesLoadTheDecks)
{
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    const auto& a = addAnalysedTrack ("a", 20.0, 124.0, "8A");
    {
        const testsupport::ScopedEnv loadA ("TUNELARK_LOAD_A", a.path);
        const testsupport::ScopedEnv loadB ("TUNELARK_LOAD_B", "");
        build();
    }
    EXPECT_EQ (on (0).trackId, "a");
    EXPECT_TRUE (on (1).trackId.isEmpty());

    // Shown in a window, the screen's tick drives the panels and takes the
    // keyboard from the window's content above it.
    juce::Component root;
    root.setWantsKeyboardFocus (true);
    root.setSize (1440, 900);
    root.addAndMakeVisible (*screen);
    screen->setBounds (root.getLocalBounds());
    root.addToDesktop (0);
    root.setVisible (true);
    root.toFront (true);
    root.grabKeyboardFocus();
    testsupport::pumpUntil ([&] { return root.hasKeyboardFocus (false); }, 5000);
    ASSERT_TRUE (waitDecoded (0));
    run();
    screen->timerCallback();
    EXPECT_TRUE (screen->isShowing());
    EXPECT_EQ (screen->tick, 1);
    EXPECT_TRUE (screen->hasKeyboardFocus (false));
    screen->grip.grabKeyboardFocus();
    screen->timerCallback();
    EXPECT_FALSE (screen->hasKeyboardFocus (false)) << "a control that has the keyboard keeps it";
    root.removeChildComponent (screen.get());
    root.removeFromDesktop();

    screen.reset();
    {
        const testsupport::ScopedEnv loadA ("TUNELARK_LOAD_A", "");
        const testsupport::ScopedEnv loadB ("TUNELARK_LOAD_B", temp.file ("not-here.wav").getFullPathName());
        build();
    }
    EXPECT_TRUE (on (0).trackId.isEmpty());
    EXPECT_TRUE (on (1).trackId.isEmpty());
    EXPECT_EQ (on (1).status, "Couldn't open not-here.wav");
}

// "Open as a mix" turns a recording's tracklist into a mix at the first
// track's tempo to the nearest half BPM, and opens it.
TEST_F (LiveScreen, RecordingOpensAsAMix)
{
    addTrack ("a", 2.0, 123.26);
    addTrack ("b", 2.0, 128.0);
    build();
    live().recordingFile = temp.file ("Set 2026-12-21.wav");
    live().recordingTracklist = { { "a", 0.0 }, { "b", 90.0 } };
    const auto mixes = state->library.mixes.size();
    screen->openRecordingAsMix (0, live().recordingFile);
    EXPECT_EQ (state->library.mixes.size(), mixes);
    screen->openRecordingAsMix (1, live().recordingFile);
    ASSERT_EQ (state->library.mixes.size(), mixes + 1);
    const auto& mix = state->library.mixes.back();
    EXPECT_EQ (mix.name, "Set 2026-12-21");
    ASSERT_EQ (mix.entries.size(), 2u);
    EXPECT_EQ (mix.entries[0].track, "a");
    EXPECT_EQ (mix.entries[1].track, "b");
    EXPECT_DOUBLE_EQ (mix.masterBPM, 123.5);
    EXPECT_EQ (state->openMixId, mix.id);
    EXPECT_EQ (state->screen, 1);
    EXPECT_TRUE (state->library.flushSaves());
}

// "Show file" hands the recording to the file manager as one argument: a
// folder whose name holds shell syntax runs nothing.
TEST_F (LiveScreen, ShowFileRunsNoShellOverTheRecordingsPath)
{
    build();
    const auto bin = temp.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto log = temp.file ("calls.log");
    for (const auto* name : { "dbus-send", "gdbus", "xdg-open" })
    {
        const auto script = bin.getChildFile (name);
        ASSERT_TRUE (script.replaceWithText (
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log.getFullPathName() + "'\n", false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));
    }
    const testsupport::ScopedEnv path ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    const auto folder = temp.file ("sets$(touch PWNED)");
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = folder.getChildFile ("Tunelark set.wav");
    ASSERT_TRUE (wav.replaceWithText ("RIFF"));
    const juce::File pwned[]{ juce::File::getCurrentWorkingDirectory().getChildFile ("PWNED"), temp.file ("PWNED"),
                              folder.getChildFile ("PWNED") };

    const auto before = juce::File::getCurrentWorkingDirectory();
    temp.folder().setAsCurrentWorkingDirectory();
    screen->openRecordingAsMix (2, wav);
    const bool called = testsupport::pumpUntil ([&] { return log.loadFileAsString().isNotEmpty(); }, 5000);
    testsupport::pumpFor (300);
    before.setAsCurrentWorkingDirectory();
    EXPECT_TRUE (called) << "the file manager wasn't asked";
    EXPECT_TRUE (log.loadFileAsString().contains (tunelark::Launcher::fileUri (wav.getFullPathName())) ||
                 log.loadFileAsString().contains (wav.getFullPathName()))
        << log.loadFileAsString();
    for (const auto& file : pwned)
        EXPECT_FALSE (file.exists()) << "a shell ran the folder's name";
}

// The "Recording saved" box counts the tracks played and offers a mix only when there are some.
TEST_F (LiveScreen, RecordingSavedBoxSaysWhatWasRecorded)
{
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    build();
    live().recordingFile = temp.file ("Set.wav");
    const auto box = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return alert;
        return nullptr;
    };
    struct Case
    {
        int tracks;
        const char* ending;
        int buttons;
    };
    // The box names the folder the file is really in (here not the usual one).
    const auto where = "Set.wav is in " + temp.folder().getFullPathName();
    for (const auto& c : { Case{ 0, ".", 2 }, Case{ 1, ", with a tracklist of the 1 track you played.", 3 },
                           Case{ 3, ", with a tracklist of the 3 tracks you played.", 3 } })
    {
        live().recordingTracklist.assign ((size_t) c.tracks, { "a", 0.0 });
        live().onRecordingSaved();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return box() != nullptr; }, 5000));
        EXPECT_EQ (box()->getName(), "Recording saved");
        EXPECT_TRUE (box()->getDescription().endsWith (". " + where + c.ending)) << box()->getDescription();
        EXPECT_EQ (box()->getNumButtons(), c.buttons);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "it only informs: the decks stay in reach";
        // Closed as a user closes it: with its last button.
        juce::Button* close = nullptr;
        for (auto* child : box()->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == "Close")
                close = b;
        ASSERT_NE (close, nullptr);
        close->triggerClick();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return box() == nullptr; }, 5000));
    }
}

//==============================================================================
// The stream's picture of the decks is painted again only where the screen
// was asked to repaint: with nothing asked, the same image comes back; a
// change inside the decks is in the next picture with the rest kept; one
// elsewhere on the screen changes nothing.
TEST_F (LiveScreen, DeckSnapshotsRepaintOnlyWhatChanged)
{
    build();
    screen->setSize (1440, 900);
    screen->setVisible (true);
    struct Swatch : juce::Component
    {
        juce::Colour colour = juce::Colours::red;
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
    };
    auto& row = screen->decksRow;
    auto area = (row.getTransform().isIdentity() ? row.getBoundsInParent() : row.getLocalBounds().transformedBy (row.getTransform()))
                    .getUnion (screen->waveforms.getBounds());
    if (screen->padStrip != nullptr && screen->padStrip->isVisible())
        area = area.getUnion (screen->padStrip->getBounds());
    ASSERT_FALSE (area.isEmpty());
    ASSERT_FALSE (screen->sidePanel.getBounds().intersects (area));
    Swatch inside, outside;
    screen->addAndMakeVisible (inside);
    screen->addAndMakeVisible (outside);
    inside.setBounds (area.getX() + 40, area.getY() + 10, 20, 20);
    outside.setBounds (screen->sidePanel.getBounds().withSize (20, 20));
    const auto at = [&area] (const juce::Image& image, juce::Point<int> p)
    { return image.getPixelAt (p.x - area.getX(), p.y - area.getY()); };
    const auto swatch = inside.getBounds().getCentre();
    const auto elsewhere = area.getCentre();

    const auto first = screen->snapshotDecks (area.getWidth());
    ASSERT_EQ (first.getWidth(), area.getWidth());
    EXPECT_EQ (at (first, swatch), juce::Colours::red);
    EXPECT_TRUE (screen->snapshotDecks (area.getWidth()) == first) << "nothing repainted: the same image";

    inside.colour = juce::Colours::blue;
    EXPECT_TRUE (screen->snapshotDecks (area.getWidth()) == first) << "not asked to repaint, so not painted";
    inside.repaint();
    const auto second = screen->snapshotDecks (area.getWidth());
    EXPECT_FALSE (second == first);
    EXPECT_EQ (at (second, swatch), juce::Colours::blue);
    EXPECT_EQ (at (second, elsewhere), at (first, elsewhere));
    EXPECT_EQ (at (first, swatch), juce::Colours::red) << "a picture handed out is never drawn into again";

    outside.colour = juce::Colours::green;
    outside.repaint();
    EXPECT_TRUE (screen->snapshotDecks (area.getWidth()) == second);

    // At another width, or after the whole screen repainted: a new picture.
    EXPECT_EQ (screen->snapshotDecks (720).getWidth(), 720);
    screen->repaint();
    const auto third = screen->snapshotDecks (area.getWidth());
    EXPECT_FALSE (third == second);
    EXPECT_EQ (at (third, swatch), juce::Colours::blue);
    screen->removeChildComponent (&inside);
    screen->removeChildComponent (&outside);
}

//==============================================================================
// The whole screen at 1440 x 900 with two analysed tracks playing, painted
// without a display; the picture is written out for a person to look at.
TEST_F (LiveScreen, WholeScreenPaintsTwoLoadedTracks)
{
    build();
    loadBoth();
    live().toggleLoop (0, 4);
    live().togglePlay (0);
    live().togglePlay (1);
    screen->setSize (1440, 900);
    for (int i = 0; i < 40; ++i)
    {
        run();
        live().timerCallback();
        for (int d = 0; d < 2; ++d)
            screen->deckPanel (d)->refresh (i);
        screen->mixerPanel().refresh (i);
    }
    EXPECT_TRUE (on (0).playing && on (1).playing);
    EXPECT_GT (on (1).position, 0.3);
    EXPECT_EQ (screen->snapshotDecks (720).getWidth(), 720);

    juce::Image image (juce::Image::ARGB, 1440, 900, true);
    {
        juce::Graphics g (image);
        g.fillAll (Theme::bg);
        screen->paintEntireComponent (g, true);
    }
    EXPECT_TRUE (writePng (image, "live-decks.png"));

    // Each deck's badge shows in its colour where the scaled layout puts it.
    for (int d = 0; d < 2; ++d)
    {
        auto* panel = screen->deckPanel (d);
        const auto badge = screen->getLocalArea (panel, panel->badgeArea.reduced (4));
        int near = 0;
        const auto colour = d == 0 ? Theme::deckA : Theme::deckB;
        for (int y = badge.getY(); y < badge.getBottom(); ++y)
            for (int x = badge.getX(); x < badge.getRight(); ++x)
                near += std::abs (image.getPixelAt (x, y).getRed() - colour.getRed()) < 50 &&
                        std::abs (image.getPixelAt (x, y).getGreen() - colour.getGreen()) < 50;
        EXPECT_GT (near, badge.getWidth() * badge.getHeight() / 2) << "deck " << d;
    }

    // With the sheet shown the screen is dimmed around it.
    screen->showShortcuts = true;
    juce::Image sheet (juce::Image::ARGB, 1440, 900, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (Theme::bg);
        screen->paintEntireComponent (g, true);
    }
    EXPECT_TRUE (writePng (sheet, "live-decks-shortcuts.png"));
    EXPECT_LT (sheet.getPixelAt (20, 880).getBrightness(), image.getPixelAt (20, 880).getBrightness() + 0.001f);
}

// The record key names the folder the set really goes to: the data folder's
// own when the program keeps one of its own.
TEST_F (LiveScreen, TheRecordKeyNamesWhereTheSetGoes)
{
    build();
    const auto tip = screen->mixerPanel().recordButton.getTooltip();
    const auto folder = LiveDecks::recordingsFolder();
    const auto usual = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tunelark Recordings");
    ASSERT_NE (folder, usual) << "the tests keep a data folder of their own";
    EXPECT_TRUE (tip.contains (folder.getFullPathName())) << tip;
    EXPECT_FALSE (tip.contains ("Music / Tunelark Recordings")) << tip;
}
