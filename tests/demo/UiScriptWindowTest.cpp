// The scripted tours in this process on a real display: targets found by
// label and by menu row, the component listing, clicks that reach a popup
// menu and a dialog but never a tooltip, the scripted button seen by the
// framework's real-time query after a menu opened, "close", instant drags,
// and frames that show the menu, a drawn title bar, the marks and the
// pointer, with a stall filled by copies; windows shifted sideways to reach
// a point and back, and the injector's debug line.

#include "demo/FrameRecorder.h"
#include "demo/PointerGlide.h"
#include "demo/ScriptTargets.h"
#include "demo/UiOverlay.h"
#include "demo/UiScript.h"
#include "demo/WindowShift.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tunelark;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace
{
// A pad that notes every mouse event it gets, with what the framework's
// real-time modifier query says at that moment.
struct Pad : juce::Component
{
    struct Event
    {
        char kind;
        juce::Point<float> at;
        bool left, right, realtimeLeft;
    };
    std::vector<Event> events;

    void note (char kind, const juce::MouseEvent& e)
    {
        events.push_back ({ kind, e.position, e.mods.isLeftButtonDown(), e.mods.isRightButtonDown(),
                            juce::ModifierKeys::getCurrentModifiersRealtime().isLeftButtonDown() });
    }
    void mouseDown (const juce::MouseEvent& e) override { note ('d', e); }
    void mouseDrag (const juce::MouseEvent& e) override { note ('g', e); }
    void mouseUp (const juce::MouseEvent& e) override { note ('u', e); }
    void mouseMove (const juce::MouseEvent& e) override { note ('m', e); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff203040)); }
    int count (char kind) const
    {
        return (int) std::count_if (events.begin(), events.end(), [kind] (const Event& e) { return e.kind == kind; });
    }
};

// The main window of the tests: a pad, labelled controls, and a key log.
struct Top : juce::Component
{
    Pad pad;
    juce::TextButton playlist{ "Playlist" }, play{ "Play" }, openFile{ "Open file" }, mixLive{ "Mix, live" };
    juce::Component group;
    juce::TextButton inner{ "Inner" };
    juce::StringArray keys;

    Top()
    {
        setSize (800, 600);
        addAndMakeVisible (pad);
        pad.setBounds (0, 0, 400, 300);
        // The window itself takes the keys, so the key log sees every one.
        setWantsKeyboardFocus (true);
        for (auto* b : { &playlist, &play, &openFile, &mixLive, &inner })
            b->setWantsKeyboardFocus (false);
        for (auto* b : { &playlist, &play, &openFile, &mixLive })
            addAndMakeVisible (b);
        playlist.setTitle ("Playlist");
        play.setTitle ("Play");
        playlist.setBounds (420, 10, 120, 30);
        play.setBounds (420, 50, 120, 30);
        openFile.setBounds (420, 90, 120, 30); // found by its button text
        mixLive.setBounds (420, 130, 120, 30);
        addAndMakeVisible (group);
        group.setBounds (400, 300, 300, 200);
        group.addAndMakeVisible (inner);
        inner.setBounds (10, 20, 120, 30);
        inner.setTooltip (
            juce::String ("A tooltip of eighty characters, of which the listing shows only the first fifty").substring (0, 80));
    }
    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (juce::String (key.getKeyCode()) + "/" + juce::String ((int) key.getTextCharacter()));
        return true;
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff101010)); }
};

// A dialog with a native title bar and one button.
struct Dialog : juce::DocumentWindow
{
    juce::TextButton ok{ "Play" };
    int pressed = 0;
    bool closed = false;
    Dialog() : juce::DocumentWindow ("Settings dialog", juce::Colour (0xff3a6ea5), juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        auto* content = new juce::Component();
        content->setSize (300, 200);
        content->addAndMakeVisible (ok);
        ok.setBounds (20, 20, 120, 40);
        ok.onClick = [this] { ++pressed; };
        setContentOwned (content, true);
    }
    void closeButtonPressed() override
    {
        closed = true;
        setVisible (false);
    }
};

class UiScriptOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String noDisplay;
        if (testsupport::processDisplay (&noDisplay).isEmpty())
            GTEST_SKIP() << noDisplay;
        ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "the display shows no screen";
        testsupport::holdThePointer();
        top.addToDesktop (0);
        top.setTopLeftPosition (100, 100);
        top.setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return top.getPeer() != nullptr && top.isShowing(); }, 5000));
        top.toFront (true);
        // A popup menu closes itself at once while the process isn't the
        // focused one, and the window's focus comes back from the X server:
        // on a busy machine later than any fixed wait.
        ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));
        pumpFor (100);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor (50);
    }

    // Runs a script to its end (its last step types "~" into the window).
    void run (juce::StringArray steps, int timeoutMs = 15000)
    {
        steps.add ("key:~");
        const int before = top.keys.size();
        runUiScript (juce::Component::SafePointer<juce::Component> (&top), steps, 0);
        ASSERT_TRUE (pumpUntil ([&] { return top.keys.size() > before && top.keys[top.keys.size() - 1] == "126/126"; }, timeoutMs))
            << steps.joinIntoString (" ");
        pumpFor (200); // the step line and the done line
    }

    juce::StringArray resolved (const juce::String& argument)
    {
        juce::StringArray args;
        args.addTokens (argument, ",", {});
        resolveTarget (args, top);
        return args;
    }

    // The centre of a component in top's coordinates, as text.
    juce::StringArray centreOf (juce::Component& c, float dx = 0, float dy = 0)
    {
        const auto p = top.getLocalPoint (nullptr, c.localPointToGlobal (juce::Point<float> (c.getWidth() * 0.5f, c.getHeight() * 0.5f)));
        return { juce::String (p.x + dx), juce::String (p.y + dy) };
    }

    Top top;
};

juce::StringArray withExtra (juce::StringArray a)
{
    a.add ("extra");
    return a;
}

bool menuShowing()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); runtimeClassName (*c).contains ("MenuWindow") && c->isShowing())
            return true;
    return false;
}

// A desktop window holding rows, as a menu would.
struct RowWindow : juce::Component
{
    juce::OwnedArray<juce::Component> rows;
    RowWindow (int n, juce::Point<int> at)
    {
        setSize (200, 30 * n + 10);
        for (int i = 0; i < n; ++i)
        {
            auto* row = rows.add (new juce::Component ("row " + juce::String (i + 1)));
            addAndMakeVisible (row);
            row->setBounds (5, 5 + 30 * i, 190, 24);
        }
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setTopLeftPosition (at);
        setVisible (true);
    }
};
} // namespace

TEST_F (UiScriptOnScreen, TargetsByLabelByMenuRowAndTheListing)
{
    testing::internal::CaptureStdout();
    // Prefix and case: "play" finds Playlist, which comes first.
    EXPECT_EQ (resolved ("@play"), centreOf (top.playlist));
    EXPECT_EQ (resolved ("@Play"), centreOf (top.playlist));
    EXPECT_EQ (resolved ("@Open+file,10,-5,extra"), withExtra (centreOf (top.openFile, 10, -5)));
    EXPECT_EQ (resolved ("@Mix%2C+live"), centreOf (top.mixLive));
    EXPECT_EQ (resolved ("@A+TOOLTIP"), centreOf (top.inner)) << "a tooltip is a label";
    EXPECT_EQ (resolved ("@Nothing+like+this,5"), juce::StringArray ({ "@Nothing+like+this", "5" }));
    EXPECT_EQ (resolved ("640,360"), juce::StringArray ({ "640", "360" }));

    // A dialog's control comes before the main window's.
    {
        Dialog dialog;
        dialog.addToDesktop();
        dialog.setTopLeftPosition (200, 200);
        dialog.setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return dialog.isShowing(); }, 5000));
        EXPECT_EQ (resolved ("@Play"), centreOf (dialog.ok));
        dialog.setVisible (false);
        EXPECT_EQ (resolved ("@Play"), centreOf (top.playlist)) << "a hidden window is passed over";
    }

    // Menu rows: the last desktop window first, then the next.
    {
        RowWindow three (3, { 150, 500 });
        RowWindow two (2, { 450, 500 });
        ASSERT_TRUE (pumpUntil ([&] { return two.isShowing() && three.isShowing(); }, 5000));
        EXPECT_EQ (resolved ("@#1"), centreOf (*two.rows[0]));
        EXPECT_EQ (resolved ("@#-1"), centreOf (*two.rows[1]));
        EXPECT_EQ (resolved ("@#-2"), centreOf (*two.rows[0]));
        EXPECT_EQ (resolved ("@#3"), centreOf (*three.rows[2])) << "two rows in the first candidate: the next one decides";
        EXPECT_EQ (resolved ("@#-3,0,4"), centreOf (*three.rows[0], 0, 4));
        EXPECT_EQ (resolved ("@#0"), juce::StringArray ("@#0"));
        EXPECT_EQ (resolved ("@#4"), juce::StringArray ("@#4"));
    }
    const auto lookups = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_TRUE (lookups.contains ("[ui] not found: Nothing like this | other windows: ")) << lookups;
    EXPECT_TRUE (lookups.contains ("[ui] not found: #0 | other windows: ")) << lookups;

    // The listing: two spaces a level, centre and size in top's coordinates, titles, else 50 characters of tooltip.
    testing::internal::CaptureStdout();
    dumpComponents (top, 0);
    const auto dump = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_TRUE (dump.contains ("[dump] juce::TextButton 'Play' 480,65 120x30\n")) << dump;
    EXPECT_TRUE (dump.contains ("[dump] juce::Component '' 550,400 300x200\n")) << dump;
    EXPECT_TRUE (dump.contains ("[dump]   juce::TextButton 'A tooltip of eighty characters, of which the listi' 470,335 120x30\n")) << dump;
    EXPECT_FALSE (dump.contains ("UiOverlay")) << dump;
}

TEST_F (UiScriptOnScreen, ClicksReachMenuRowsAndDialogsNeverTooltipsAndDragsKeepTheButton)
{
    // A tooltip over the pad lets the click through to the pad.
    juce::TooltipWindow tips (nullptr, 0);
    tips.displayTip (top.localPointToGlobal (juce::Point<int> (200, 150)), "A tip over the pad");
    ASSERT_TRUE (pumpUntil ([&] { return tips.isShowing(); }, 3000));
    const auto tipCentre = top.getLocalPoint (nullptr, tips.getScreenBounds().getCentre().toFloat());
    ASSERT_TRUE (top.pad.getLocalBounds().toFloat().contains (tipCentre));
    MouseInjector injector (top);
    EXPECT_EQ (injector.peerAt (tips.getScreenBounds().getCentre().toFloat()), top.getPeer());

    // A popup menu of its own window.
    int chosen = 0;
    juce::PopupMenu menu;
    menu.addItem ("Load to deck A", [&] { chosen = 1; });
    menu.addSeparator();
    menu.addItem ("Load to deck B", [&] { chosen = 2; });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ top.getScreenX() + 450, top.getScreenY() + 200, 10, 10 }));
    juce::Component* menuWindow = nullptr;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i);
                    runtimeClassName (*c).contains ("MenuWindow") && c->isShowing())
                    menuWindow = c;
            return menuWindow != nullptr;
        },
        3000));
    pumpFor (300); // menus take no click in their first 250 ms

    // The second row (below the separator) is chosen through the menu's own window.
    run ({ "click:@#2", "wait:0.3", "drag:10,10,110,10" });
    EXPECT_EQ (chosen, 2);

    // The drag: the two opening events, 20 drags at x 15..110, the release at (110, 10).
    std::vector<float> dragX;
    bool realtimeHeld = true;
    for (const auto& e : top.pad.events)
        if (e.kind == 'g')
        {
            dragX.push_back (e.at.x);
            realtimeHeld = realtimeHeld && e.realtimeLeft && e.left;
        }
    ASSERT_EQ (dragX.size(), 20u);
    for (int k = 1; k <= 20; ++k)
        EXPECT_FLOAT_EQ (dragX[(size_t) k - 1], 10.0f + 5.0f * k);
    EXPECT_TRUE (realtimeHeld) << "after a menu opened, the framework's real-time query still sees the scripted button";
    EXPECT_EQ (top.pad.count ('d'), 1);
    EXPECT_EQ (top.pad.count ('u'), 1);
    EXPECT_EQ (top.pad.events.back().at, juce::Point<float> (110, 10));
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());

    // A click on the pad under the tooltip reaches the pad.
    tips.displayTip (top.localPointToGlobal (juce::Point<int> (200, 150)), "A tip over the pad");
    pumpUntil ([&] { return tips.isShowing(); }, 2000);
    const int downs = top.pad.count ('d');
    run ({ "click:" + juce::String (tipCentre.x) + "," + juce::String (tipCentre.y) });
    EXPECT_EQ (top.pad.count ('d'), downs + 1);

    // A dialog: its button takes the click, and "close" presses its close button.
    Dialog dialog;
    dialog.addToDesktop();
    dialog.setTopLeftPosition (top.getScreenX() + 420, top.getScreenY() + 300);
    dialog.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return dialog.isShowing(); }, 5000));
    run ({ "click:@Play", "rclick:5,5", "close" });
    EXPECT_EQ (dialog.pressed, 1);
    EXPECT_TRUE (dialog.closed);
    EXPECT_TRUE (std::any_of (top.pad.events.begin(), top.pad.events.end(), [] (const Pad::Event& e) { return e.kind == 'd' && e.right; }))
        << "the right click reached the pad";
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()) << "nothing held after rclick";
}

TEST_F (UiScriptOnScreen, KeysTypingAndTheTraceLines)
{
    testing::internal::CaptureStdout();
    run ({ "key:return", "key:Return", "key:escape", "key:up", "key:", "type:a%2Cb+c", "log:a+b", "", "wait:0.0005", "bogus:1" });
    const auto out = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_EQ (top.keys.joinIntoString (" "),
               "13/13 82/82 27/27 " + juce::String (juce::KeyPress::upKey) + "/0 0/0 97/97 44/44 98/98 32/32 99/99 126/126");
    EXPECT_TRUE (out.contains ("[ui] window ")) << out;
    EXPECT_TRUE (out.contains ("[ui] a+b\n")) << out;
    EXPECT_TRUE (out.contains ("[ui] step  @")) << "the empty step" << out;
    EXPECT_TRUE (out.contains ("[ui] done ")) << out;
    // Every step's line, in order.
    int from = 0;
    for (const auto* step : { "key:return", "key:Return", "type:a%2Cb+c", "log:a+b", "wait:0.0005", "bogus:1", "key:~" })
    {
        const int at = out.indexOf (from, juce::String ("[ui] step ") + step + " @");
        EXPECT_GE (at, 0) << step << "\n" << out;
        from = juce::jmax (from, at);
    }
    EXPECT_GT (out.indexOf ("[ui] done "), from);
}

TEST_F (UiScriptOnScreen, FramesShowMenuTitleBarMarksAndPointerAndAStallLeavesCopies)
{
    testsupport::TempFolder folder;
    // Photos that happen to be in the folder stay; old frames go.
    folder.file ("holiday.jpg").replaceWithText ("a photo");
    folder.file ("000123.jpg").replaceWithText ("an old frame");
    // A frame that can't be written: its name is taken by a folder with a file in it.
    folder.file ("000003.jpg").createDirectory();
    folder.file ("000003.jpg").getChildFile ("keep").replaceWithText ("x");

    // The dialog first: a window that appears can take the focus, and a menu closes without it.
    Dialog dialog;
    dialog.addToDesktop();
    dialog.setTopLeftPosition (top.getScreenX() + 420, top.getScreenY() + 300);
    dialog.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return dialog.isShowing(); }, 5000));
    top.toFront (true);
    pumpFor (200);

    const juce::Point<float> mark (200, 150);
    placePointer (top.localPointToGlobal (juce::Point<float> (300, 100)));
    juce::PopupMenu menu;
    menu.addItem ("Load to deck A", [] {});
    menu.addItem ("Load to deck B", [] {});
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ top.getScreenX() + 100, top.getScreenY() + 350, 10, 10 }));
    ASSERT_TRUE (pumpUntil (menuShowing, 5000));
    juce::Component* menuWindow = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); runtimeClassName (*c).contains ("MenuWindow"))
            menuWindow = c;
    ASSERT_NE (menuWindow, nullptr);
    // Where the menu stands and how it looks; it may close before the frames are read.
    const auto menuProbe = top.getLocalPoint (
        nullptr, (menuWindow->getScreenPosition() + juce::Point<int> (menuWindow->getWidth() - 6, menuWindow->getHeight() / 2)).toFloat());
    const auto menuColour = menuWindow->getLookAndFeel().findColour (juce::PopupMenu::backgroundColourId);
    // A mark that stays fresh however slowly a loaded machine gets to the first frame.
    UiOverlay::attachTo (top).addClickAt (mark, juce::Time::getMillisecondCounterHiRes() + 60000.0);

    testing::internal::CaptureStdout();
    FrameRecorder::start (top, folder.folder());
    auto& recorder = *FrameRecorder::current();
    EXPECT_FLOAT_EQ (recorder.getScale(), 2.4f);
    pumpFor (150);
    juce::Thread::sleep (200); // the message thread stalls
    pumpFor (150);
    recorder.stop();
    recorder.stop();
    const auto out = juce::String (testing::internal::GetCapturedStdout());
    const int frames = recorder.framesHandedOut();
    ASSERT_GE (frames, 12);

    EXPECT_TRUE (folder.file ("holiday.jpg").existsAsFile());
    EXPECT_FALSE (folder.file ("000123.jpg").existsAsFile());
    EXPECT_EQ (out.indexOf ("[frames] start "), out.lastIndexOf ("[frames] start "));
    EXPECT_TRUE (out.contains ("[frames] " + juce::String (frames) + " frames\n")) << out;
    EXPECT_EQ (out.indexOf (" frames\n"), out.lastIndexOf (" frames\n")) << "stopping twice reports once";
    EXPECT_TRUE (out.contains ("[frames] 1 of them could not be written\n")) << out;

    const auto lines = juce::StringArray::fromLines (folder.file ("frames.txt").loadFileAsString());
    EXPECT_TRUE (lines[0].startsWith ("start_ms "));
    EXPECT_EQ (lines[1], "fps 30");
    EXPECT_EQ (lines[2], "scale 2.4");
    EXPECT_EQ (lines[3], "frames " + juce::String (frames));
    EXPECT_TRUE (lines[4].startsWith ("end_ms "));
    EXPECT_TRUE (folder.file ("frames.txt").loadFileAsString().contains ("fps 30\r\n"));

    // Consecutive numbers on disk; the stall left byte-equal copies.
    int copies = 0;
    juce::MemoryBlock previous;
    for (int n = 0; n < frames; ++n)
    {
        const auto file = folder.file (juce::String (n).paddedLeft ('0', 6) + ".jpg");
        if (n == 3)
            continue;
        ASSERT_TRUE (file.existsAsFile()) << n;
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        copies += data == previous ? 1 : 0;
        previous = data;
    }
    EXPECT_GE (copies, 4) << "a 200 ms stall spans six frame numbers";

    // The first frame: menu, drawn title bar, mark and pointer where they were.
    const auto image = juce::ImageFileFormat::loadFrom (folder.file ("000000.jpg"));
    ASSERT_EQ (image.getWidth(), 1920);
    ASSERT_EQ (image.getHeight(), 1440);
    const auto at = [&] (juce::Point<float> p) { return image.getPixelAt (juce::roundToInt (p.x * 2.4f), juce::roundToInt (p.y * 2.4f)); };
    const auto near = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 40; };
    const auto inTop = [&] (juce::Component& c, juce::Point<int> p)
    { return top.getLocalPoint (nullptr, (c.getScreenPosition() + p).toFloat()); };

    EXPECT_TRUE (near (at (menuProbe), menuColour.withAlpha (1.0f))) << "the menu, " << at (menuProbe).toDisplayString (false);
    EXPECT_TRUE (near (at (inTop (dialog, { 200, -14 })), juce::Colour (0xff2b2b2d))) << "the drawn title bar";
    EXPECT_TRUE (near (at (inTop (dialog, { 16, -14 })), juce::Colour (0xff58585a))) << "its first circle";
    EXPECT_TRUE (near (at (inTop (dialog, { 200, 150 })), juce::Colour (0xff3a6ea5))) << "the dialog itself";
    EXPECT_GT (at (mark).getRed(), at (mark).getBlue() + 30) << "the mark's red dot over the pad";
    EXPECT_TRUE (near (at ({ 302, 108 }), juce::Colours::white)) << "the drawn pointer";
    EXPECT_TRUE (near (at ({ 296, 100 }), juce::Colour (0xff203040))) << "the pad beside the pointer";
    EXPECT_TRUE (UiOverlay::attachTo (top).isVisible());
}

TEST_F (UiScriptOnScreen, WindowsShiftToReachAPointAndComeBackAndTheDebugLine)
{
    juce::Component other;
    other.setSize (100, 80);
    other.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    other.setTopLeftPosition (300, 300);
    other.setVisible (true);
    juce::Component hidden;
    hidden.setSize (100, 80);
    hidden.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    hidden.setTopLeftPosition (500, 300);
    ASSERT_TRUE (pumpUntil ([&] { return other.isShowing(); }, 5000));
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    ASSERT_EQ (area.getX(), 0) << "one display at the origin";

    placePointer (top.localPointToGlobal (juce::Point<float> (50, 50)));
    testing::internal::CaptureStdout();
    // 10 px left of the usable area (4 px in from the screen's edge): the windows go 40 px right.
    shiftWindowsToReach (&top, { juce::Point<float> (-106.0f, 50.0f) });
    EXPECT_EQ (top.getScreenX(), 140);
    EXPECT_EQ (other.getScreenX(), 340) << "a showing window moves with the main one";
    EXPECT_EQ (hidden.getScreenX(), 500) << "a hidden one stays";
    EXPECT_NEAR (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().x, 190.0f, 1.0f) << "the pointer keeps its spot";
    // A point that fits at home: back.
    shiftWindowsToReach (&top, { juce::Point<float> (10.0f, 10.0f) });
    EXPECT_EQ (top.getScreenX(), 100);
    // Inside at home: nothing; wider than the screen: the warning, nothing moves.
    shiftWindowsToReach (&top, { juce::Point<float> (10.0f, 10.0f) });
    shiftWindowsToReach (&top, { juce::Point<float> (0.0f, 10.0f), juce::Point<float> ((float) area.getWidth() + 50.0f, 10.0f) });
    EXPECT_EQ (top.getScreenX(), 100);

    const testsupport::ScopedEnv debug ("TUNELARK_DEMO_UI_DEBUG", "1");
    MouseInjector (top).send ({ 10.4f, 20.0f }, juce::ModifierKeys::leftButtonModifier);
    MouseInjector (top).send ({ 10.4f, 20.0f }, 0);
    const auto out = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_EQ (out, "[ui] moved the windows 40 px (clear of another app's window)\n"
                    "[ui] moved the windows -40 px (back)\n"
                    "[ui] another app's window covers the point: the click may not arrive\n"
                    "[ui] mouse 10,20 mods " +
                        juce::String (juce::ModifierKeys::leftButtonModifier) + " -> main (" +
                        juce::String (juce::ComponentPeer::getNumPeers()) + " peers)\n[ui] mouse 10,20 mods 0 -> main (" +
                        juce::String (juce::ComponentPeer::getNumPeers()) + " peers)\n");
    EXPECT_EQ (top.pad.count ('d'), 1);
    EXPECT_EQ (top.pad.count ('u'), 1);
}
