// The broadcast setup panel over the real controller: where everything goes
// in one or two columns, what shows for each destination, what each control
// stores, the status and licence texts, the camera list, the live pill's
// drawing and the end-of-broadcast box's text.

#include "broadcast/BroadcastHarness.h"

#include "broadcast/BroadcastPanel.h"
#include "broadcast/LivePill.h"
#include "ui/TunelarkLookAndFeel.h"

// Drives the broadcast setup panel, its dialog, the live pill and the closing summary box, and
// compares what they show and store with tables of expected values. The panel tests share one
// fixture, which builds the panel on a real controller and stops its timer, so a test sees the
// panel catch up only when it calls timerCallback itself. Edits go in through the panel's own
// controls and come back out through the controller's settings, its revision counter and the kept
// secrets. A second fixture puts the panel on the desktop for what depends on being shown or
// focused, and is skipped without a display. The plain tests call the text, size and camera
// functions directly, with no panel.
extern "C"
{
#include <libavdevice/avdevice.h>
}

using namespace broadcasttest;

namespace
{
// Goes through fromUTF8 because juce::String's constructor from a plain char pointer takes ASCII
// only. The connecting and reconnecting titles below are compared with it.
const juce::String dots = juce::String::fromUTF8 ("\xe2\x80\xa6");

// Owns at most one panel at a time, built on the controller that ControllerTest provides. A test
// sets up the stored settings first and then calls make(), because the panel loads its fields from
// the controller as it is built.
class BroadcastPanelTest : public ControllerTest
{
protected:
    void TearDown() override
    {
        // The panel works on the controller, so it goes before the base class takes its part down.
        panel.reset();
        ControllerTest::TearDown();
    }

    // Builds a panel and hands out a reference that lasts until the next make() or a reset of the
    // pointer. The width of 576 is what a 600 pixel dialog leaves between its 12 pixel margins,
    // and is below the 760 from which the layout has two columns.
    broadcast::BroadcastPanel& make()
    {
        panel = std::make_unique<broadcast::BroadcastPanel> (controller());
        panel->stopTimer(); // the test ticks it
        panel->setSize (576, 800);
        return *panel;
    }

    // Picks a destination in the box, as the user does.
    void choose (int dest) { panel->destinationBox.setSelectedId (dest + 1, juce::sendNotificationSync); }

    // Types into a field: its change is stored once the message loop runs.
    void type (juce::TextEditor& field, const juce::String& text)
    {
        // The revision is read before the edit, so the wait ends on the change this edit causes.
        // Typing the text a field already holds causes none, and the wait then runs to its limit;
        // its result isn't checked here, so a missing store shows up in the caller's expectations.
        const auto before = controller().settingsRevision;
        field.setText (text, true);
        testsupport::pumpUntil ([&] { return controller().settingsRevision != before; }, 2000);
    }

    // Sets the segment and then calls the handler directly, so the choice is stored by the time
    // this returns. The order matters to a handler that reads selected instead of its argument.
    void pick (Segmented& choice, int segment)
    {
        choice.selected = segment;
        choice.onChange (segment);
    }

    // Reads the plain settings. Stream keys and the Icecast password aren't there: the tests read
    // those with kept().
    juce::String stored (const char* key) { return state->settings().getValue (key); }

    // Finds a caption by its exact text and returns where it was placed, or null when the current
    // layout has no such caption. The pointer leads into the panel's own list, so use it before
    // anything lays the panel out again.
    const juce::Rectangle<int>* captionArea (const juce::String& text) const
    {
        for (const auto& [area, t] : panel->captions)
            if (t == text)
                return &area;
        return nullptr;
    }

    std::unique_ptr<broadcast::BroadcastPanel> panel;
};

// A panel on a window of its own, so that it shows and can take the focus.
class ShownPanelTest : public BroadcastPanelTest
{
protected:
    void SetUp() override
    {
        // processDisplay fills this with the reason when there is no display, and the skip message
        // passes it on.
        juce::String noDisplay;
        if (testsupport::processDisplay (&noDisplay).isEmpty())
            GTEST_SKIP() << noDisplay;
        // JUCE takes a process with a createInstance function for a standalone application. This
        // one satisfies that check while making no application object.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        BroadcastPanelTest::SetUp();
        // Set last, so it is true only when the base fixture was really set up. GoogleTest runs
        // TearDown after a skipped SetUp as well, and this flag is what tells the two cases apart
        // there.
        setUp = true;
    }

    void TearDown() override
    {
        // A skipped test made nothing to take down.
        if (!setUp)
            return;
        // Takes the window off the desktop while the controller still exists.
        panel.reset();
        BroadcastPanelTest::TearDown();
    }

    bool setUp = false;

    // Makes a new panel and puts it on the desktop, replacing any earlier one. The timer stays
    // stopped as make() left it, so the panel takes no notice of being shown until the test calls
    // timerCallback.
    broadcast::BroadcastPanel& show()
    {
        make();
        panel->setOpaque (true);
        panel->addToDesktop (0);
        panel->setVisible (true);
        // Passing true asks for the keyboard focus as well, and the pumping that follows gives the
        // window system time to answer.
        panel->toFront (true);
        testsupport::pumpFor (100);
        return *panel;
    }
};

// A status with nothing but its state set; times, counts and health keep their defaults.
// Publishing it on a session stands in for a real connection: 2 is live and 4 is ended.
broadcast::BroadcastSession::Status withState (int state)
{
    broadcast::BroadcastSession::Status s;
    s.state = state;
    return s;
}
} // namespace

// Checks the panel's geometry at the widths where it changes shape. Two columns need 760 pixels:
// the gap is 24, so each column is (760 - 24) / 2 = 368 wide and the second starts at 368 + 24 =
// 392. At 759 there is one column and the second part starts at x = 0.
TEST_F (BroadcastPanelTest, LaysOutInOneOrTwoColumnsAndMeasuresWhatItPlaces)
{
    auto& p = make();
    const struct
    {
        int dest, width;
        int column, second; // column width, x of the second part
        // The preview is 16:9 and at most 420 wide: 420 gives a height of 236, and a 368 pixel
        // column gives 207. The BROADCAST caption comes 8 pixels below it, as in 292 + 236 + 8 =
        // 536. Kick's server row moves both down by 38 in one column, but not in two, where they
        // top the second column.
        juce::Rectangle<int> preview;
        int broadcastY; // -1: not checked
    } cases[]{
        { 0, 759, 759, 0, { 0, 292, 420, 236 }, 536 },    // Twitch: key only
        { 0, 760, 368, 392, { 392, 22, 368, 207 }, 237 }, // two columns, the preview at the top of the second
        { 2, 600, 600, 0, { 0, 330, 420, 236 }, 574 },    // Kick: the server row as well
        { 2, 1224, 600, 624, { 624, 22, 420, 236 }, 266 },
        { 5, 759, 759, 0, {}, 390 }, // Icecast: no preview; the broadcast part follows the DJ name
        { 5, 760, 368, 392, {}, 4 }, // ... or tops the second column
    };
    for (const auto& c : cases)
    {
        choose (c.dest);
        // Without uncleared tracks the heights depend on the destination and the width alone.
        p.uncleared.clear();
        const auto measured = p.layout (c.width, false);
        // The call with true places the controls, and the bounds checked below come from it. Both
        // calls must return the same height, because the dialog is sized from the one with false;
        // a difference would cut off the panel's end or leave a gap.
        EXPECT_EQ (p.layout (c.width, true), measured) << c.width;
        EXPECT_EQ (p.destinationBox.getBounds(), juce::Rectangle<int> (0, 24, c.column, 28)) << c.dest << " at " << c.width;
        EXPECT_EQ (p.previewArea, c.preview) << c.dest << " at " << c.width;
        EXPECT_EQ (p.goLiveButton.getX(), c.second) << c.dest << " at " << c.width;
        EXPECT_EQ (p.statusArea.getWidth(), c.column);
        // An assertion, since the next line dereferences the pointer.
        ASSERT_NE (captionArea ("BROADCAST"), nullptr);
        EXPECT_EQ (captionArea ("BROADCAST")->getPosition(), juce::Point<int> (c.second, c.broadcastY)) << c.dest << " at " << c.width;
        EXPECT_EQ (captionArea ("PREVIEW") != nullptr, c.dest != 5);
        if (c.dest != 5 && c.width >= 760)
        {
            EXPECT_EQ (captionArea ("PREVIEW")->getY(), 4);
        }
    }

    // The licence area holds the heading and up to eight rows.
    choose (0);
    const struct
    {
        // The height is 20 for the heading plus 16 a row: two entries give 20 + 32 = 52 and eight
        // give 20 + 128 = 148. No entries still keep the room of one row, 36, so the first
        // uncleared track doesn't change the panel's height; nine stay at 148.
        int entries, height;
    } licences[]{ { 0, 36 }, { 1, 36 }, { 2, 52 }, { 8, 148 }, { 9, 148 } };
    for (const auto& l : licences)
    {
        p.uncleared.clear();
        for (int i = 0; i < l.entries; ++i)
            p.uncleared.add ("Artist - Track " + juce::String (i));
        const auto measured = p.layout (576, true);
        EXPECT_EQ (p.licenceArea.getHeight(), l.height) << l.entries;
        // The licence area is the last thing in the single column, so the measured height is its
        // bottom edge plus a margin of 16.
        EXPECT_EQ (measured, p.licenceArea.getBottom() + 16) << l.entries;
    }
}

// On a laptop's screen the dialog, title bar and all, stays on the screen
// and its content scrolls; on a tall one it keeps the size it asks for.
TEST (BroadcastDialog, FitsTheScreensWorkAreaWithItsFrame)
{
    using R = juce::Rectangle<int>;
    const struct
    {
        const char* what;
        R work;
        // In JUCE's order: top, left, bottom, right. The expected bounds are those of the content
        // without this frame, so a title bar of 30 puts the top at 30 or lower on a screen that
        // starts at 0.
        juce::BorderSize<int> frame;
        juce::Point<int> centre;
        R bounds;
    } cases[]{
        { "tall screen: as asked", R (0, 0, 1920, 1080), { 30, 0, 0, 0 }, { 960, 540 }, R (660, 164, 600, 752) },
        { "laptop", R (0, 0, 1280, 720), { 30, 0, 0, 0 }, { 640, 360 }, R (340, 30, 600, 690) },
        { "smallest", R (0, 0, 980, 600), { 20, 1, 1, 1 }, { 490, 300 }, R (190, 20, 600, 579) },
        { "work area below a panel", R (0, 40, 1280, 680), { 30, 0, 0, 0 }, { 640, 360 }, R (340, 70, 600, 650) },
        { "centred off the screen's edge", R (0, 0, 1440, 900), { 30, 0, 0, 0 }, { 1400, 450 }, R (840, 74, 600, 752) },
    };
    // The content is centred first and then kept inside the work area less the frame. On the tall
    // screen y = 540 - 752 / 2 = 164. On the laptop only 720 - 30 = 690 pixels are left, so the
    // height shrinks to that. In the last case x would be 1400 - 300 = 1100, and moves back to
    // 1440 - 600 = 840.
    for (const auto& c : cases)
        EXPECT_EQ (broadcast::dialogBoundsFor ({ 600, 752 }, c.work, c.frame, c.centre), c.bounds) << c.what;
}

// Covers the way from the panel's measured height to the dialog's, and what the content does when
// the panel is taller than the dialog may be.
TEST_F (BroadcastPanelTest, TheDialogFitsThePanelAndMakesRoomForAScrollBar)
{
    const struct
    {
        // The dialog is 28 higher than the panel, held between 420 and 760: 391 gives 419 and so
        // 420, 500 gives 528, and 732 is the last height that fits whole, at 760.
        int panel, dialog;
    } heights[]{ { 300, 420 }, { 391, 420 }, { 392, 420 }, { 500, 528 }, { 732, 760 }, { 900, 760 } };
    for (const auto& h : heights)
        EXPECT_EQ (broadcast::dialogHeightFor (h.panel), h.dialog) << h.panel;

    // A real content at the dialog's width: Icecast fits, a camera scene with
    // uncleared tracks scrolls, and the panel is then 12 pixels narrower.
    destination (5, {}, {});
    broadcast::DialogContent content (controller());
    content.setSize (600, broadcast::dialogHeightFor (content.panel.layout (576, false)));
    EXPECT_LT (content.getHeight(), 760);
    // A margin of 12 on each side: 600 - 24 = 576 wide, and 24 less than the content's height.
    EXPECT_EQ (content.viewport.getBounds(), juce::Rectangle<int> (12, 12, 576, content.getHeight() - 24));
    EXPECT_EQ (content.panel.getWidth(), 576);

    content.panel.destinationBox.setSelectedId (3, juce::sendNotificationSync); // Kick
    content.panel.sceneChoice.selected = 0;
    // Called by hand, since setting selected doesn't by itself run the code that stores the scene.
    // Scene 0 shows a camera, so it adds the camera row and with it some height.
    content.panel.sceneChoice.onChange (0);
    for (int i = 0; i < 9; ++i)
        content.panel.uncleared.add ("Artist - Track " + juce::String (i));
    // Setting the size lays the content out again with the tracks added above. At 760 high the
    // viewport has 760 - 24 = 736 for the panel.
    content.setSize (600, 760);
    EXPECT_GT (content.panel.layout (576, false), 736);
    EXPECT_EQ (content.panel.getWidth(), 564);
    // The height has to be measured again at the narrower width, as the preview and other parts
    // depend on the width. The height measured at 576 needn't fit a panel of 564.
    EXPECT_EQ (content.panel.getHeight(), content.panel.layout (564, false));
    EXPECT_TRUE (content.viewport.getVerticalScrollBar().isVisible());

    // Wide enough for two columns, nothing scrolls.
    content.setSize (1000, 760);
    EXPECT_EQ (content.panel.getWidth(), 976);
    EXPECT_EQ (content.panel.goLiveButton.getX(), (976 - 24) / 2 + 24);
}

TEST_F (BroadcastPanelTest, EachDestinationShowsItsOwnFields)
{
    auto& p = make();
    // Writes one digit for each control, 1 for visible, in the order the comment above the table
    // gives. A failure then shows in one string which control differs. The flag is each control's
    // own, so the panel needn't be on a window.
    const auto shown = [&p]
    {
        juce::String row;
        for (juce::Component* c :
             { (juce::Component*) &p.serverField, (juce::Component*) &p.keyField, (juce::Component*) &p.hostField,
               (juce::Component*) &p.portField, (juce::Component*) &p.mountField, (juce::Component*) &p.userField,
               (juce::Component*) &p.passwordField, (juce::Component*) &p.stationField, (juce::Component*) &p.genreField,
               (juce::Component*) &p.tlsToggle, (juce::Component*) &p.showSecretsToggle, (juce::Component*) &p.djNameField,
               (juce::Component*) &p.sceneChoice, (juce::Component*) &p.qualityChoice, (juce::Component*) &p.cameraBox,
               (juce::Component*) &p.findCamerasButton })
            row << (c->isVisible() ? "1" : "0");
        return row;
    };
    // server key host port mount user password station genre https show dj scene quality camera find
    const struct
    {
        // Neighbouring rows name different destinations. A ComboBox sends no change for the id it
        // already holds, so a repeated one would leave the change count as it was and fail the
        // check on it.
        int dest;
        const char* row;
        const char* caption;
    } cases[]{
        { 1, "0100000000111100", "STREAM KEY" },
        { 2, "1100000000111100", "SERVER AND STREAM KEY" },
        { 3, "1100000000111100", "SERVER AND STREAM KEY" },
        { 4, "1100000000111100", "SERVER AND STREAM KEY" },
        { 5, "0011111111110000", "ICECAST SERVER" },
        { 0, "0100000000111100", "STREAM KEY" },
    };
    int changes = 0;
    // The dialog depends on this call to follow the panel's height, as the set of rows differs
    // between destinations.
    p.onLayoutChanged = [&] { ++changes; };
    for (const auto& c : cases)
    {
        const int before = changes;
        choose (c.dest);
        EXPECT_EQ (controller().current.dest, c.dest);
        // The settings hold the destination's text id, not its number.
        EXPECT_EQ (stored ("broadcast.dest"), broadcast::destinationInfo (c.dest).id);
        EXPECT_EQ (shown(), c.row) << c.dest;
        EXPECT_GT (changes, before) << c.dest;
        EXPECT_NE (captionArea (c.caption), nullptr) << c.dest;
        EXPECT_EQ (p.serverField.getTextToShowWhenEmpty(), broadcast::destinationInfo (c.dest).serverHint);
    }

    // The box lists Icecast before Custom RTMP, each by its label.
    juce::StringArray items;
    for (int i = 0; i < p.destinationBox.getNumItems(); ++i)
        items.add (p.destinationBox.getItemText (i) + "=" + juce::String (p.destinationBox.getItemId (i)));
    // An item's id is the destination's number plus 1, because 0 means no selection in a ComboBox.
    // The list order is separate from the numbers: Icecast is destination 5 and has id 6, yet
    // comes before Custom RTMP, destination 4 with id 5.
    EXPECT_EQ (items.joinIntoString (","), "Twitch=1,YouTube=2,Kick=3,Mixcloud Live=4,Icecast radio=6,Custom RTMP=5");

    // The camera row goes with the scenes that show no camera.
    choose (0);
    const struct
    {
        // Segment and scene number differ for the last two: segment 4 is scene 5, "deck", and
        // segment 5 is scene 4, "card". Using one for the other would pass for the first four and
        // swap these two.
        int segment, scene;
        const char* name;
        bool cameraRow;
    } scenes[]{ { 0, 0, "camera", true },      { 1, 1, "camera_wave", true }, { 2, 2, "camera_deck", true },
                { 3, 3, "deck_camera", true }, { 4, 5, "deck", false },       { 5, 4, "card", false } };
    for (const auto& s : scenes)
    {
        pick (p.sceneChoice, s.segment);
        EXPECT_EQ (controller().current.scene, s.scene) << s.segment;
        EXPECT_EQ (stored ("broadcast.scene"), s.name);
        EXPECT_EQ (p.cameraBox.isVisible(), s.cameraRow) << s.segment;
        // Loading shows the same segment again.
        p.loadFields();
        // Covers the way back from scene to segment, which has to undo the same swap.
        EXPECT_EQ (p.sceneChoice.selected, s.segment);
    }
    pick (p.qualityChoice, 1);
    EXPECT_EQ (stored ("broadcast.quality"), "480p");
    pick (p.qualityChoice, 0);
    EXPECT_EQ (stored ("broadcast.quality"), "720p");
}

TEST_F (BroadcastPanelTest, EachDestinationBringsBackItsOwnServerAndKeyAndFieldsStoreAsTyped)
{
    // Stored before make(), so the panel finds the key when it first loads its fields.
    destination (0, {}, "twitch-key-1");
    auto& p = make();
    EXPECT_EQ (p.keyField.getText(), "twitch-key-1");

    choose (2);
    // Kick has no key yet, so the field must come up empty and not keep Twitch's. If it did, the
    // next store would file one service's key under another.
    EXPECT_EQ (p.keyField.getText(), "");
    type (p.serverField, "rtmps://kick.example/app/");
    type (p.keyField, "kick-key-2");
    EXPECT_EQ (kept ("broadcast.key.kick"), "kick-key-2");
    EXPECT_EQ (stored ("broadcast.server.kick"), "rtmps://kick.example/app/");

    choose (0);
    EXPECT_EQ (p.keyField.getText(), "twitch-key-1");
    // Twitch has no server row, but the address typed for Kick stays stored and comes back on the
    // next switch.
    EXPECT_FALSE (p.serverField.isVisible());
    choose (2);
    EXPECT_EQ (p.serverField.getText(), "rtmps://kick.example/app/");
    EXPECT_EQ (p.keyField.getText(), "kick-key-2");

    // Texts are stored as typed, spaces and all.
    type (p.djNameField, " DJ Lark ");
    EXPECT_EQ (stored ("broadcast.djName"), " DJ Lark ");

    // The port takes digits only, five at most; validation refuses what's too big.
    choose (5);
    p.portField.setText ({}, false);
    // insertTextAtCaret passes through the field's input filter, which setText doesn't. "8a0x"
    // loses its letters and leaves "80"; further down, the sixth digit is refused after "65536".
    p.portField.insertTextAtCaret ("8a0x");
    EXPECT_EQ (p.portField.getText(), "80");
    p.portField.setText ({}, false);
    p.portField.insertTextAtCaret ("65536");
    p.portField.insertTextAtCaret ("7");
    EXPECT_EQ (p.portField.getText(), "65536");
    // Waits for the value itself, not for the next revision, since several edits to this field are
    // pending and an earlier one could end the wait too soon.
    testsupport::pumpUntil ([&] { return controller().current.port == 65536; }, 2000);
    EXPECT_EQ (controller().current.port, 65536);
    type (p.hostField, "radio.example.com");
    type (p.passwordField, "hunter2");
    // 65536 is stored as typed although it is one above the highest port. With a host and password
    // filled in, the port is what the check reports.
    EXPECT_EQ (broadcast::destinationError (controller().current), "Enter a port between 1 and 65535.");
    type (p.portField, "");
    // An empty port field is stored as 0, which is outside the valid range too.
    EXPECT_EQ (controller().current.port, 0);
    EXPECT_EQ (kept ("broadcast.icecast.password"), "hunter2");
    // Searches every value in the settings, not just the expected names, so a secret stored there
    // under some other name is caught as well.
    EXPECT_FALSE (state->settings().getAllProperties().getAllValues().joinIntoString ("|").contains ("hunter2"));
    EXPECT_FALSE (state->settings().getAllProperties().getAllValues().joinIntoString ("|").contains ("kick-key-2"));

    p.tlsToggle.setToggleState (true, juce::dontSendNotification);
    // The toggle is set without a notification and its handler then called once by hand, so the
    // effect is there on the next line.
    p.tlsToggle.onClick();
    EXPECT_TRUE (state->settings().getBoolValue ("broadcast.icecast.tls"));
}

TEST_F (BroadcastPanelTest, SecretsShowAsDotsUntilShowIsOn)
{
    auto& p = make();
    // JUCE draws this character in place of each one typed; 0 means the text shows as it is.
    const juce::juce_wchar dot = 0x2022;
    EXPECT_EQ (p.keyField.getPasswordCharacter(), dot);
    EXPECT_EQ (p.passwordField.getPasswordCharacter(), dot);
    // The server field is still empty here, and an address is hidden only when it holds a key.
    EXPECT_EQ (p.serverField.getPasswordCharacter(), 0);
    p.showSecretsToggle.setToggleState (true, juce::dontSendNotification);
    p.showSecretsToggle.onClick();
    EXPECT_EQ (p.keyField.getPasswordCharacter(), 0);
    EXPECT_EQ (p.passwordField.getPasswordCharacter(), 0);
    p.showSecretsToggle.setToggleState (false, juce::dontSendNotification);
    p.showSecretsToggle.onClick();
    EXPECT_EQ (p.keyField.getPasswordCharacter(), dot);
    EXPECT_EQ (p.passwordField.getPasswordCharacter(), dot);

    // A server address holding a key shows as dots too, and only then.
    type (p.serverField, "rtmp://ingest.example/live");
    // A single path part, "live", counts as the application's name and leaves the address
    // readable. The second part in "live/sk_1" below is taken for a key.
    EXPECT_EQ (p.serverField.getPasswordCharacter(), 0);
    type (p.serverField, "rtmp://ingest.example/live/sk_1");
    EXPECT_EQ (p.serverField.getPasswordCharacter(), dot);
    p.showSecretsToggle.setToggleState (true, juce::dontSendNotification);
    p.showSecretsToggle.onClick();
    EXPECT_EQ (p.serverField.getPasswordCharacter(), 0);
}

// Gives each status to the three functions behind the status area: title, detail and colour.
// Green, amber and red stand for health 0, 1 and 2 while live; connecting and reconnecting are
// amber, an ended broadcast is green and a failed one red.
TEST (BroadcastPanelTexts, StatusLinesForEachState)
{
    using Status = broadcast::BroadcastSession::Status;
    const auto make = [] (int state, std::function<void (Status&)> more = {})
    {
        Status s;
        s.state = state;
        if (more)
            more (s);
        return s;
    };
    const juce::String sep = juce::String::fromUTF8 (" \xc2\xb7 ");
    const struct
    {
        Status status;
        juce::String title, detail;
        juce::uint32 colour;
    } cases[]{
        { make (0), "", "", 0xff4cf259 },
        { make (1), "Connecting" + dots, "", 0xfffaa63d },
        { make (2,
                [] (Status& s)
                {
                    // Times and rates are cut, not rounded: 65.4 seconds show as 1:05 and 2512.9
                    // as 2512 kbps.
                    s.elapsed = 65.4;
                    s.kbps = 2512.9;
                }),
          "LIVE 1:05", "2512 kbps sent", 0xff4cf259 },
        { make (2,
                [] (Status& s)
                {
                    s.kbps = 128;
                    s.health = 1;
                    s.reconnects = 1;
                }),
          "LIVE 0:00", "128 kbps sent" + sep + "1 reconnect", 0xfffaa63d },
        { make (2,
                [] (Status& s)
                {
                    s.health = 2;
                    // From an hour on, the time has three parts: 3725 = 3600 + 2 * 60 + 5, shown
                    // as 1:02:05.
                    s.elapsed = 3725;
                }),
          "LIVE 1:02:05", "0 kbps sent", 0xffff291f },
        { make (3,
                [] (Status& s)
                {
                    s.waiting = true;
                    // The countdown rounds up, so 3.2 shows as 4 s. It shows only while waiting is
                    // set: the next case has the same 3.2 without it, and its title has no
                    // countdown.
                    s.nextTryIn = 3.2;
                    s.reconnects = 2;
                    s.bitrateStep = 1;
                }),
          "Reconnecting" + dots + " (next try in 4 s)", "2 reconnects" + sep + "lower video bitrate from the next reconnect", 0xfffaa63d },
        { make (3, [] (Status& s) { s.nextTryIn = 3.2; }), "Reconnecting" + dots, "", 0xfffaa63d },
        // Why it is reconnecting, whatever took the connection or refuses it again.
        { make (3,
                [] (Status& s)
                {
                    s.lost = 1;
                    s.waiting = true;
                    s.nextTryIn = 8;
                }),
          "Reconnecting: the server refused the connection (next try in 8 s)", "", 0xfffaa63d },
        { make (3, [] (Status& s) { s.lost = 2; }), "Reconnecting: the server stopped taking the stream", "", 0xfffaa63d },
        { make (3, [] (Status& s) { s.lost = 3; }), "Reconnecting: the network is dropping what is sent", "", 0xfffaa63d },
        { make (1, [] (Status& s) { s.bitrateStep = 2; }), "Connecting" + dots, sep + "lower video bitrate from the next reconnect",
          0xfffaa63d },
        { make (4,
                [] (Status& s)
                {
                    s.elapsed = 125;
                    s.reconnects = 3;
                }),
          "Ended after 2:05", "3 reconnects", 0xff4cf259 },
        { make (5,
                [] (Status& s)
                {
                    // A failed broadcast's title is the session's own message, with no detail
                    // under it.
                    s.message = "Couldn't connect to the server.";
                    s.health = 2;
                }),
          "Couldn't connect to the server.", "", 0xffff291f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (broadcast::statusTitle (c.status), c.title) << c.status.state;
        EXPECT_EQ (broadcast::statusDetail (c.status), c.detail) << c.status.state;
        EXPECT_EQ (broadcast::statusColour (c.status).getARGB(), c.colour) << c.status.state;
    }
}

// One track needs its own wording, "1 track has", beside the plural.
TEST (BroadcastPanelTexts, LicenceCheckForNoneOneAndNineTracks)
{
    EXPECT_EQ (broadcast::licenceHeading (0), "Every track in the mix and on the decks has a stream-safe licence.");
    EXPECT_EQ (broadcast::licenceHeading (1), "1 track has no stream-safe licence (Tunelark DJ or Creative Commons):");
    EXPECT_EQ (broadcast::licenceHeading (9), "9 tracks have no stream-safe licence (Tunelark DJ or Creative Commons):");

    const juce::String bullet = juce::String::fromUTF8 ("\xe2\x80\xa2 ");
    juce::StringArray nine;
    // Nine entries become seven rows and "and 2 more", eight in all, which is what the licence
    // area has room for. The last row counts the entries left out: 9 - 7 = 2.
    for (int i = 1; i <= 9; ++i)
        nine.add ("Artist - Track " + juce::String (i));
    const struct
    {
        juce::StringArray entries;
        juce::StringArray rows;
    } cases[]{
        { {}, {} },
        { { "Lumen - Night Drive (All rights reserved)" }, { bullet + "Lumen - Night Drive (All rights reserved)" } },
        { nine,
          { bullet + "Artist - Track 1", bullet + "Artist - Track 2", bullet + "Artist - Track 3", bullet + "Artist - Track 4",
            bullet + "Artist - Track 5", bullet + "Artist - Track 6", bullet + "Artist - Track 7", "and 2 more" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (broadcast::licenceRows (c.entries), c.rows) << c.entries.size();
}

TEST_F (BroadcastPanelTest, CamerasAreVideoDevicesAndTheStoredOneIsFoundByNameThenPath)
{
    // What FFmpeg reports: a camera, a microphone, a device that lists no
    // media types and one without a description.
    AVMediaType video[]{ AVMEDIA_TYPE_VIDEO }, audio[]{ AVMEDIA_TYPE_AUDIO }, both[]{ AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_VIDEO };
    // Writable arrays, because AVDeviceInfo holds plain char pointers that don't accept string
    // literals.
    char n0[] = "/dev/video0", d0[] = "HD Webcam", n1[] = "/dev/snd0", d1[] = "Mic", n2[] = "/dev/video2", d2[] = "Capture card",
         n3[] = "/dev/video4", n4[] = "/dev/video6", d4[] = "Dock";
    AVDeviceInfo devices[]{
        { n0, d0, video, 1 }, { n1, d1, audio, 1 }, { n2, d2, nullptr, 0 }, { n3, nullptr, video, 1 }, { n4, d4, both, 2 }
    };
    AVDeviceInfo* pointers[]{ &devices[0], &devices[1], &devices[2], &devices[3], &devices[4] };
    AVDeviceInfoList list{ pointers, 5, 0 };
    const auto found = broadcast::camerasFrom (&list);
    juce::StringArray seen;
    for (const auto& c : found)
        seen.add (c.value + "=" + c.label);
    // Only the microphone is left out. A device counts as a camera when video is among its media
    // types or when it lists none at all, and one without a description is labelled with its path.
    EXPECT_EQ (seen.joinIntoString (","), "/dev/video0=HD Webcam,/dev/video2=Capture card,/dev/video4=/dev/video4,/dev/video6=Dock");
    EXPECT_TRUE (broadcast::camerasFrom (nullptr).empty());

    const std::vector<broadcast::CameraEntry> two{ { "/dev/video0", "Cam" }, { "/dev/video1", "Cam" }, { "/dev/video2", "Other" } };
    const struct
    {
        const char *camera, *name;
        // The index of the entry to select. The name goes before the path because a device can
        // come back under another path: "/dev/video9" with the name "Other" is found at 2. The
        // first case picks 1 although entry 0 has the very path asked for.
        int chosen;
    } choices[]{
        { "/dev/video0", "Cam", 1 },     // the last of the same name
        { "/dev/video2", "Renamed", 2 }, // by the path when no name matches
        { "/dev/video9", "Gone", 0 },    // the first when nothing matches
        { "/dev/video9", "Other", 2 },   // a new path under the old name
        { "", "", 0 },
    };
    for (const auto& c : choices)
        EXPECT_EQ (broadcast::chooseCamera (two, c.camera, c.name), c.chosen) << c.camera << " " << c.name;
    // With no cameras there is no index to give, so callers get -1.
    EXPECT_EQ (broadcast::chooseCamera ({}, "/dev/video0", "Cam"), -1);

    // The panel: nothing found keeps the setting; a stored camera that is
    // gone gives way to the first; a moved one is stored under its new path.
    auto s = controller().settings();
    s.scene = 0;
    s.camera = "/dev/video5";
    s.cameraName = "Old cam";
    controller().saveSettings (s);
    auto& p = make();
    const auto revision = controller().settingsRevision;
    p.setCameras ({});
    EXPECT_EQ (p.cameraBox.getTextWhenNothingSelected(), "No camera found");
    EXPECT_EQ (p.cameraBox.getSelectedId(), 0);
    // An unchanged revision shows that nothing was written. A camera unplugged for a moment would
    // otherwise lose its place in the settings.
    EXPECT_EQ (controller().settingsRevision, revision);
    EXPECT_EQ (stored ("broadcast.camera"), "/dev/video5");

    p.setCameras ({ { "/dev/video0", "HD Webcam" }, { "/dev/video1", "Old cam" } });
    EXPECT_EQ (p.cameraBox.getText(), "Old cam");
    EXPECT_EQ (stored ("broadcast.camera"), "/dev/video1");

    p.setCameras ({ { "/dev/video3", "HD Webcam" }, { "/dev/video8", "Dock" } });
    EXPECT_EQ (p.cameraBox.getText(), "HD Webcam");
    EXPECT_EQ (stored ("broadcast.camera"), "/dev/video3");
    // The name is stored along with the path, as the next search goes by the name first.
    EXPECT_EQ (stored ("broadcast.cameraName"), "HD Webcam");

    // A camera without any name has no item; the choice still stores the one picked.
    p.setCameras ({ { "", "" }, { "/dev/video8", "Dock" } });
    EXPECT_EQ (p.cameraBox.getNumItems(), 1);
    // Ids are the position in the camera list plus 1, counted with the nameless entry. "Dock" is
    // second and keeps id 2 though it is the only item in the box, so an id still leads to the
    // right camera.
    p.cameraBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (stored ("broadcast.camera"), "/dev/video8");

    // This machine has no camera at all.
    p.listCameras();
    // Holds on a machine with a camera too: the list may have entries as long as the first video
    // device exists.
    EXPECT_TRUE (p.cameras.empty() || juce::File ("/dev/video0").exists());
    if (p.cameras.empty())
    {
        EXPECT_EQ (p.cameraBox.getTextWhenNothingSelected(), "No camera found");
    }
}

// Follows one panel through idle, live and ended by publishing states on a session that never
// connects, with a timer tick after each so the panel reads the new state.
TEST_F (ShownPanelTest, WhileLiveTheConnectionIsFixedAndTheButtonEnds)
{
    addTrack ("a", 5.0).artist = "Lumen";
    auto& p = show();
    p.timerCallback();
    ASSERT_TRUE (p.wasShowing);
    EXPECT_EQ (p.goLiveButton.label, "Go live");
    EXPECT_EQ (p.goLiveButton.accent.getARGB(), 0xffe53935);

    controller().session = std::make_unique<broadcast::BroadcastSession>();
    controller().session->publish (withState (2));
    // This track is in the list for both checks of the copy button, so what separates hidden from
    // shown is the session's state, not a missing tracklist.
    controller().played.push_back ({ "a", 0.0 });
    p.timerCallback();
    EXPECT_EQ (p.goLiveButton.label, "End broadcast");
    EXPECT_EQ (p.goLiveButton.accent.getARGB(), 0xffebebeb);
    EXPECT_FALSE (p.copyTracklistButton.isVisible());
    for (juce::Component* c : { (juce::Component*) &p.destinationBox, (juce::Component*) &p.serverField, (juce::Component*) &p.keyField,
                                (juce::Component*) &p.hostField, (juce::Component*) &p.portField, (juce::Component*) &p.mountField,
                                (juce::Component*) &p.userField, (juce::Component*) &p.passwordField, (juce::Component*) &p.tlsToggle,
                                (juce::Component*) &p.qualityChoice })
        EXPECT_FALSE (c->isEnabled()) << c->getName();
    // These may change during a broadcast: names, scene and camera aren't part of the connection,
    // unlike the controls in the list above.
    for (juce::Component* c : { (juce::Component*) &p.djNameField, (juce::Component*) &p.stationField, (juce::Component*) &p.genreField,
                                (juce::Component*) &p.sceneChoice, (juce::Component*) &p.cameraBox })
        EXPECT_TRUE (c->isEnabled());

    // "End broadcast" asks instead of starting another.
    p.goLiveButton.onClick();
    EXPECT_EQ (boxTitles(), juce::StringArray ({ "End the broadcast?" }));

    controller().session->publish (withState (4));
    p.timerCallback();
    EXPECT_EQ (p.goLiveButton.label, "Go live");
    EXPECT_TRUE (p.destinationBox.isEnabled());
    EXPECT_TRUE (p.copyTracklistButton.isVisible());
    EXPECT_EQ (p.copyTracklistButton.getX(), p.goLiveButton.getRight() + 8);
}

TEST_F (ShownPanelTest, TextTypedInAFocusedFieldSurvivesAChangeMadeElsewhere)
{
    auto& p = show();
    p.timerCallback();
    p.djNameField.grabKeyboardFocus();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return p.djNameField.hasKeyboardFocus (true); }, 3000));
    // type() returns once the text is stored. Without that wait, the pending store could arrive
    // after the change below and overwrite "Set elsewhere".
    type (p.djNameField, "Lark typ");

    auto s = controller().settings();
    s.djName = "Set elsewhere";
    s.genre = "House";
    controller().saveSettings (s);
    p.timerCallback();
    // The tick reloads the fields after a change made elsewhere, but must leave the one being
    // typed in alone.
    EXPECT_EQ (p.djNameField.getText(), "Lark typ");

    p.djNameField.giveAwayKeyboardFocus();
    // Waits until nothing in the panel has the focus, since the check covers its child components
    // too.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return !p.hasKeyboardFocus (true); }, 3000));
    p.timerCallback();
    // Leaving the field brings in the newer value on the next tick, although the settings didn't
    // change again in between.
    EXPECT_EQ (p.djNameField.getText(), "Set elsewhere");
    EXPECT_EQ (p.genreField.getText(), "House");
}

TEST_F (ShownPanelTest, ClosingThePanelStopsTheCameraPreviewUnlessABroadcastUsesIt)
{
    auto s = controller().settings();
    s.scene = 0;
    // FFmpeg's lavfi input generates these pictures itself, so the preview runs without a real
    // camera.
    s.camera = "lavfi:testsrc2=size=320x180:rate=15";
    controller().saveSettings (s);
    // The source belongs to the controller, not the panel, so the reference stays good after each
    // reset below.
    auto& camera = *controller().cameraSource;

    show().timerCallback();
    ASSERT_TRUE (controller().previewWanted);
    // Waits for a decoded frame, which proves that the preview really ran before its stopping is
    // checked.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return camera.read().frame.isValid(); }, 10000));
    panel.reset();
    EXPECT_FALSE (controller().previewWanted);
    EXPECT_FALSE (camera.isThreadRunning());

    // During a broadcast the camera is the stream's and keeps running.
    show().timerCallback();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return camera.isThreadRunning(); }, 5000));
    controller().session = std::make_unique<broadcast::BroadcastSession>();
    // The session goes live only once the preview is running, so closing the panel finds the same
    // camera thread in use by the broadcast.
    controller().session->publish (withState (2));
    panel.reset();
    EXPECT_TRUE (camera.isThreadRunning());
    // The closed panel left the thread running on purpose, so the test stops it before the fixture
    // is taken down.
    camera.stop();
}

// Paints the pill into an image and reads single pixels, so it needs no window.
TEST (LivePillPicture, EachStatePaintsItsBackgroundDotAndText)
{
    const auto pixel = [] (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); };
    // The dot is drawn a fifth of the way from its state's colour towards white.
    const auto dotColour = [] (juce::uint32 argb) { return juce::Colour (argb).interpolatedWith (juce::Colours::white, 0.2f); };
    // Allows 3 steps in each channel. JUCE keeps ARGB images premultiplied, so a colour read back
    // at an alpha of 179 can be off by a little.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3 &&
               std::abs (a.getBlue() - b.getBlue()) <= 3 && std::abs (a.getAlpha() - b.getAlpha()) <= 3;
    };
    const struct
    {
        int state, health;
        // 179 is about 70 % of 255: the background is see-through while connecting or reconnecting
        // and solid while live.
        juce::uint8 backgroundAlpha;
        juce::uint32 dot;
    } cases[]{
        { 1, 0, 179, 0xfffaa63d }, { 2, 0, 255, 0xff4cf259 }, { 2, 1, 255, 0xfffaa63d },
        { 2, 2, 255, 0xffff291f }, { 3, 0, 179, 0xfffaa63d },
    };
    for (const auto& c : cases)
    {
        broadcast::LivePill pill;
        pill.setSize (190, 26);
        pill.status.state = c.state;
        pill.status.health = c.health;
        pill.status.elapsed = 3725;
        // Cleared to transparent, which the check for an alpha of 0 above the body depends on.
        juce::Image image (juce::Image::ARGB, 190, 26, true);
        {
            // The Graphics object ends with this block, so the drawing is finished before any
            // pixel is read.
            juce::Graphics g (image);
            pill.paintEntireComponent (g, false);
        }
        const auto back = pixel (image, 180, 13);
        EXPECT_TRUE (near (back, juce::Colour (0xffff291f).withAlpha (c.backgroundAlpha)))
            << c.state << ": " << back.toDisplayString (true);
        EXPECT_EQ (pixel (image, 100, 1).getAlpha(), 0) << "the body leaves 4 pixels above it";
        const auto dot = pixel (image, 16, 13);
        // The dot sits over the background: compare it at full opacity.
        EXPECT_TRUE (near (dot.withAlpha ((juce::uint8) 255), dotColour (c.dot)))
            << c.state << "/" << c.health << ": " << dot.toDisplayString (true);
        // Some of the text is drawn in white (or its blinking 60 %) right of the dot.
        int light = 0;
        // Starts at x = 30 to leave out the dot, whose amber has a green value of 166 and would
        // count as text. The background's green is only 41, while white at 60 % over it gives
        // about 0.6 * 255 + 0.4 * 41 = 169, well above 120.
        for (int x = 30; x < 120; ++x)
            for (int y = 6; y < 20; ++y)
                if (pixel (image, x, y).getGreen() > 120)
                    ++light;
        EXPECT_GT (light, 20) << c.state;
    }

    // A narrow pill has no room for text; the dot stays at x = 11.
    broadcast::LivePill narrow;
    narrow.setSize (20, 26);
    narrow.status.state = 2;
    juce::Image image (juce::Image::ARGB, 20, 26, true);
    {
        juce::Graphics g (image);
        narrow.paintEntireComponent (g, false);
    }
    EXPECT_TRUE (near (pixel (image, 11, 13), dotColour (0xff4cf259)));
}

// Checks the end-of-broadcast text and its buttons without opening a box.
TEST (BroadcastSummary, TextAndButtons)
{
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder home;
    // On Linux, JUCE works out the user's Music folder from the environment, so both variables
    // lead into the temporary home. That folder is declared first and so outlives them.
    const testsupport::ScopedEnv homeEnv ("HOME", home.folder().getFullPathName());
    const testsupport::ScopedEnv xdg ("XDG_CONFIG_HOME", home.file (".config").getFullPathName());

    const auto saved = LiveDecks::recordingsFolder().getChildFile ("Tunelark broadcast 2026-12-27 06.00.00.txt");
    saved.getParentDirectory().createDirectory();
    saved.replaceWithText ("00:00 Lumen - Night Drive\r\n");
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tunelark Recordings");
    // Stops here if Music isn't inside the temporary home, before the lines below would create
    // files in the user's own folder.
    ASSERT_TRUE (music.isAChildOf (home.folder())) << music.getFullPathName();
    const auto inMusic = music.getChildFile ("Tunelark broadcast 2026-12-27 07.00.00.txt");
    music.createDirectory();
    inMusic.replaceWithText ("x");

    const auto summary = [] (double seconds, int reconnects, int endReason, const juce::String& message, const juce::String& tracklist,
                             const juce::File& file, const juce::String& recording)
    {
        broadcast::Summary s;
        s.liveSeconds = seconds;
        s.reconnects = reconnects;
        s.endReason = endReason;
        s.message = message;
        s.tracklist = tracklist;
        s.tracklistFile = file;
        s.recordingFile = recording;
        return s;
    };
    const juce::String lost = "Lost the connection for 5 minutes, so the broadcast ended.";
    const struct
    {
        broadcast::Summary summary;
        juce::String text;
        const char* buttons;
    } cases[]{
        { summary (65, 1, 1, {}, {}, {}, {}), "You were live for 1:05 with 1 reconnect.", "Done=0" },
        { summary (65, 0, 1, "ignored", {}, {}, {}), "You were live for 1:05.", "Done=0" },
        { summary (3725, 4, 3, lost, {}, {}, {}), "You were live for 1:02:05 with 4 reconnects.\n\n" + lost, "Done=0" },
        { summary (30, 0, 1, {}, "00:00 Lumen - Night Drive\n", saved, "/music/Tunelark set.wav"),
          "You were live for 0:30.\n\nTracklist saved as " + saved.getFileName() + " in " + saved.getParentDirectory().getFullPathName() +
              ".",
          "Copy tracklist=1,Open recording=2,Done=0" },
        { summary (30, 0, 1, {}, "x", inMusic, {}),
          "You were live for 0:30.\n\nTracklist saved as " + inMusic.getFileName() + " in Music / Tunelark Recordings.",
          "Copy tracklist=1,Done=0" },
        // A path that names a folder, or nothing, gives no sentence.
        { summary (30, 0, 1, {}, "x", music, {}), "You were live for 0:30.", "Copy tracklist=1,Done=0" },
        { summary (30, 0, 1, {}, {}, music.getChildFile ("gone.txt"), "/music/set.wav"), "You were live for 0:30.",
          "Open recording=2,Done=0" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (broadcast::summaryMessage (c.summary), c.text);
        juce::StringArray buttons;
        // The number is the result the box returns for that button. Copying depends on the
        // tracklist text, not on its file, and the recording's button on its path being set.
        // "Done" is 0 and comes last.
        for (const auto& [text, result] : broadcast::summaryButtons (c.summary))
            buttons.add (text + "=" + juce::String (result));
        EXPECT_EQ (buttons.joinIntoString (","), c.buttons) << c.text;
    }
}

TEST_F (ShownPanelTest, TheSummaryBoxCopiesTheTracklistAndShowsTheRecording)
{
    // The file manager is a stand-in that notes how it was asked.
    const auto bin = temp.file ("bin");
    bin.createDirectory();
    const auto calls = temp.file ("calls.txt");
    for (const auto* name : { "xdg-open", "dbus-send", "gdbus" })
    {
        bin.getChildFile (name).replaceWithText ("#!/bin/sh\necho \"$0 $*\" >> '" + calls.getFullPathName() + "'\nexit 0\n", false, false,
                                                 "\n");
        bin.getChildFile (name).setExecutePermission (true);
    }
    const testsupport::ScopedEnv path ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    const auto recording = temp.file ("set-recording.wav");
    recording.replaceWithText ("RIFF");

    // Returns the visible summary box or null. The steps below wait on it both ways, for the box
    // to open and for it to close, and ask for it anew each time since a closed box can't be used
    // again.
    const auto findBox = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (alert->getName() == "Broadcast ended" && alert->isVisible())
                    return alert;
        return nullptr;
    };
    // Collects the buttons in the order of the box's children. The check of their texts below
    // confirms that order, and the later clicks rely on it: 0 copies and 1 shows the recording.
    const auto buttons = [] (juce::AlertWindow& box)
    {
        std::vector<juce::TextButton*> found;
        for (auto* child : box.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                found.push_back (b);
        return found;
    };

    broadcast::Summary s;
    s.liveSeconds = 65;
    s.reconnects = 1;
    s.endReason = 1;
    s.tracklist = "00:00 Lumen - Night Drive\n";
    s.recordingFile = recording.getFullPathName();
    // A known text, so that a copy made by mistake can be told from no copy at all.
    juce::SystemClipboard::copyTextToClipboard ("before");

    // Return is "Done": nothing copied, nothing shown.
    broadcast::showSummary (s, nullptr);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return findBox() != nullptr; }, 3000));
    auto* box = findBox();
    EXPECT_TRUE (box->getDescription().contains ("You were live for 1:05 with 1 reconnect.")) << box->getDescription();
    juce::StringArray texts;
    for (auto* b : buttons (*box))
        texts.add (b->getButtonText());
    EXPECT_EQ (texts.joinIntoString (","), "Copy tracklist,Open recording,Done");
    // Called through Component, where keyPressed is public; being virtual, it still reaches the
    // alert window's own handling.
    static_cast<juce::Component*> (box)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return findBox() == nullptr; }, 3000));
    // Gives a late copy or file manager call time to happen, so that finding neither means
    // something.
    testsupport::pumpFor (200);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before");
    EXPECT_FALSE (calls.exists());

    // The box keeps its own copies: the summary may be gone when it's answered.
    {
        auto copy = std::make_unique<broadcast::Summary> (s);
        broadcast::showSummary (*copy, nullptr);
    }
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return findBox() != nullptr; }, 3000));
    // triggerClick only posts the click, so the box is still open when it returns; the wait below
    // lets it through.
    buttons (*findBox())[0]->triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return findBox() == nullptr; }, 3000));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), s.tracklist);

    broadcast::showSummary (s, nullptr);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return findBox() != nullptr; }, 3000));
    buttons (*findBox())[1]->triggerClick();
    // Waits for the recording's name and not just for the file, which the shell creates before the
    // line is written and which an earlier call may have started.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return calls.exists() && calls.loadFileAsString().contains ("set-recording.wav"); }, 5000));
    // Handing xdg-open the recording's own path would open it in a player. Any other first call
    // passes, such as one over D-Bus or one that names the folder.
    EXPECT_FALSE (calls.loadFileAsString().startsWith (bin.getChildFile ("xdg-open").getFullPathName() + " " + recording.getFullPathName()))
        << "the recording is shown, never opened (played)";
}
