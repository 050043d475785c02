// The looper strip in the mixer: its two layouts, tooltips, clicks, menu and
// picture, and saving the loop into the library.

#include "performance/HubHarness.h"

#include "app/Env.h"
#include "library/DataFolder.h"
#include "library/Library.h"
#include "ui/LayoutCheck.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using hubtest::HubTest;
using zimo::Looper;
using ZimoUI::LooperStrip;

namespace
{
// Builds a one-click event whose source and target are both this component, with `at` and `down`
// in its own coordinates. The last argument marks it as dragged whenever the two points differ, so
// a release away from its press carries the same flag a real drag would.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, at != down);
}

const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
// A real Shift-click reports the button and the key together, so both flags are set; Shift alone
// would not be a left press.
const juce::ModifierKeys shiftLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
} // namespace

// Drives the strip by calling its mouse handlers directly and by setting the looper's fields, so
// most tests need neither a window nor a recorded take. Whatever a test forces into the looper it
// has to put back itself before a later step relies on it.
class StripTest : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        build();
    }

    // Dereferences the reference unchecked, so call it only while the strip exists, which is after
    // SetUp.
    LooperStrip& strip() { return *TunelarkZimo::looperStripRef.getComponent(); }

    // A loop of this many samples playing from device position 0: a sine on
    // the left, its negative on the right.
    void giveLoop (int length)
    {
        // Writes the looper's fields directly instead of recording. `playingLoop` is a bare
        // pointer into the buffer that `loop` owns, so it has to be set again each time `loop` is
        // replaced. The sample rate and layer count are left as they were.
        auto& l = looper();
        l.loop = std::make_unique<Looper::Buffer> (2, length);
        for (int i = 0; i < length; ++i)
        {
            // The channels differ in sign, so a save that swapped or merged them would not match
            // the loop when it is read back.
            const auto v = 0.5f * (float) std::sin (i * 0.01);
            l.loop->setSample (0, i, v);
            l.loop->setSample (1, i, -v);
        }
        // With the origin at 0, the place in the loop is the device position modulo the length:
        // position 22050 in a loop of 44100 is half-way.
        l.loopOrigin = 0;
        l.playingLoop = l.loop.get();
        l.state = Looper::playing;
    }

    void click (juce::Point<float> at, juce::ModifierKeys mods = left, juce::Point<float> releasedAt = {})
    {
        // A release point of (0, 0) stands for "where it was pressed", so this helper can't
        // express a release at exactly that corner.
        const auto up = releasedAt.isOrigin() ? at : releasedAt;
        strip().mouseDown (mouse (strip(), at, at, mods));
        // The release keeps the press point as its mouse-down position, from which the strip can
        // tell how far the mouse moved.
        strip().mouseUp (mouse (strip(), up, at, mods));
    }

    juce::File loopsFolder() { return tunelark::appDataFolder().getChildFile ("Loops"); }
    juce::Array<juce::File> savedLoops()
    {
        // Matches every name, not just WAVs, so a leftover temporary file counts too. A folder
        // that doesn't exist gives an empty list.
        return loopsFolder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    }
};

// The layout turns on the height alone: 50 is still tall and 49 is low, which the last two cases
// pin down. Tall strips keep fixed vertical positions and put the caption and knob on a second
// row. Low ones have no caption and a square knob as high as the strip. At 300x49 the knob starts
// at 300 - 49 = 251, the progress bar ends 4 px before it at 247, and the cells are 49 - 5 = 44
// high.
TEST_F (StripTest, LaysOutTallAndShortStrips)
{
    using R = juce::Rectangle<float>;
    struct Case
    {
        int w, h;
        R cells[4], source, main, clear, progress, caption;
        juce::Rectangle<int> knob;
    } const cases[]{
        { 228,
          80,
          { { 0, 6, 24, 22 }, { 30, 6, 24, 22 }, { 60, 6, 24, 22 }, { 90, 6, 24, 22 } },
          { 122, 6, 42, 22 },
          { 172, 0, 34, 34 },
          { 212, 9, 16, 16 },
          { 0, 40, 228, 4 },
          { 0, 50, 198, 24 },
          { 202, 50, 26, 26 } },
        // One low row, as the mixers give it: the knob takes the whole height.
        { 228,
          26,
          { { 0, 0, 22, 21 }, { 25, 0, 22, 21 }, { 50, 0, 22, 21 }, { 75, 0, 22, 21 } },
          { 103, 0, 40, 21 },
          { 155, 0, 21, 21 },
          { 182, 2.5f, 16, 16 },
          { 0, 23, 198, 3 },
          {},
          { 202, 0, 26, 26 } },
        { 300,
          50,
          { { 0, 6, 24, 22 }, { 30, 6, 24, 22 }, { 60, 6, 24, 22 }, { 90, 6, 24, 22 } },
          { 122, 6, 42, 22 },
          { 244, 0, 34, 34 },
          { 284, 9, 16, 16 },
          { 0, 40, 300, 4 },
          { 0, 50, 270, 24 },
          { 274, 50, 26, 26 } },
        { 300,
          49,
          { { 0, 0, 22, 44 }, { 25, 0, 22, 44 }, { 50, 0, 22, 44 }, { 75, 0, 22, 44 } },
          { 103, 0, 40, 44 },
          { 181, 0, 44, 44 },
          { 231, 14, 16, 16 },
          { 0, 46, 247, 3 },
          {},
          { 251, 0, 49, 49 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        strip().setBounds (0, 0, c.w, c.h);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (strip().barCells[(size_t) i], c.cells[i]) << "cell " << i;
        EXPECT_EQ (strip().sourceCell, c.source);
        EXPECT_EQ (strip().mainButton, c.main);
        EXPECT_EQ (strip().clearButton, c.clear);
        EXPECT_EQ (strip().progressBar, c.progress);
        EXPECT_EQ (strip().captionArea, c.caption);
        EXPECT_EQ (strip().knob.getBounds(), c.knob);
        // The drawn dial stays at 20 px at most, even where the knob's bounds are 49 px square.
        EXPECT_EQ (strip().knob.maxDiameter, 20.0f);
    }
    EXPECT_EQ (strip().knob.getTooltip(), "Loop level");
}

// The text on the main button depends on the state, the pending layer and, when empty, the bar
// count, with "bar" and "bars" both tried. A pending layer changes the text although the state is
// still playing.
TEST_F (StripTest, TooltipsFollowTheState)
{
    strip().setBounds (0, 0, 228, 80);
    const auto main = strip().mainButton.getCentre();
    struct Case
    {
        Looper::State state;
        bool overdub;
        int bars;
        const char* tip;
    } const cases[]{
        { Looper::empty, false, 1, "Record 1 bar from the next beat" },
        { Looper::empty, false, 8, "Record 8 bars from the next beat" },
        { Looper::armed, false, 4, "Waiting for the beat. Click to cancel" },
        { Looper::recording, false, 4, "Recording. Click to cancel" },
        { Looper::playing, false, 4, "Stop the loop. Shift-click: record a layer on top (overdub). Right-click for more" },
        { Looper::playing, true, 4, "Recording a layer from the loop's next start" },
        { Looper::stopped, false, 4, "Play the loop" },
    };
    for (const auto& c : cases)
    {
        looper().state = c.state;
        looper().overdubPending = c.overdub;
        hub().looperBars = c.bars;
        // The tooltip is worked out as the mouse moves, so each case needs a move after its state
        // is set.
        strip().mouseMove (mouse (strip(), main, main));
        EXPECT_EQ (strip().getTooltip(), c.tip);
    }
    looper().overdubPending = false;
    const auto clear = strip().clearButton;
    // The clear button starts at (212, 9), so this point is (209.5, 6.5): outside the button, but
    // inside the margin around it.
    EXPECT_EQ (strip().tooltipAt (clear.getTopLeft() - juce::Point<float> (2.5f, 2.5f)), "Clear the loop") << "3 px around it count";
    EXPECT_EQ (strip().tooltipAt (strip().sourceCell.getCentre()),
               "What the looper records: the master, your microphone (with talkover and the mic's effects) or both. Click to change");
    // x = 118 lies in the gap between the last bar cell, which ends at 114, and the source cell,
    // which starts at 122.
    EXPECT_EQ (strip().tooltipAt ({ 118, 20 }), "");
    // The strip still holds the main button's text from the loop above, so moving onto a gap has
    // to clear it.
    strip().mouseMove (mouse (strip(), { 118, 20 }, { 118, 20 }));
    EXPECT_EQ (strip().getTooltip(), "");
}

TEST_F (StripTest, ClicksRecordStopPlayOverdubAndChooseBarsAndSource)
{
    strip().setBounds (0, 0, 228, 80);
    const auto main = strip().mainButton.getCentre();

    // Empty: records, which asks for a playing deck.
    click (main);
    // No deck plays here, so each accepted click adds one message and leaves the looper empty.
    // That makes the message count a counter of clicks for the next steps.
    EXPECT_EQ (messages.size(), 1);
    // Dragged more than 6 px before the release: nothing.
    click (main, left, main + juce::Point<float> (0, 7));
    // The button is 34 px high and was pressed at its centre, so a release 7 px lower is still
    // inside it; the distance alone rules the click out.
    EXPECT_EQ (messages.size(), 1);
    click (main, left, main + juce::Point<float> (0, 6));
    EXPECT_EQ (messages.size(), 2) << "6 px is still a click";

    // Bar cells and the source cell, but not while a take waits.
    click (strip().barCells[1].getCentre());
    EXPECT_EQ (hub().looperBars, 2);
    click (strip().sourceCell.getCentre());
    // Sources are numbered 0 for the master, 1 for the microphone and 2 for both, and one click
    // moved it from 0 to 1.
    EXPECT_EQ (looper().source, 1);
    // Only the state is forced, with no capture behind it, so it is set back to empty by hand
    // below.
    looper().state = Looper::armed;
    click (strip().barCells[3].getCentre());
    click (strip().sourceCell.getCentre());
    EXPECT_EQ (hub().looperBars, 2);
    EXPECT_EQ (looper().source, 1);
    looper().state = Looper::empty;
    looper().source = 0;

    // Playing: a click stops, Shift-click records a layer; stopped, Shift-click plays.
    giveLoop (4000);
    click (main, shiftLeft);
    EXPECT_TRUE (looper().overdubPending);
    EXPECT_EQ (looper().state, Looper::playing);
    click (main);
    EXPECT_EQ (looper().state, Looper::stopped);
    EXPECT_FALSE (looper().overdubPending) << "stopping drops the layer";
    click (main, shiftLeft);
    // Shift matters only while a loop plays; on a stopped loop the same click just starts it, with
    // no layer.
    EXPECT_EQ (looper().state, Looper::playing);

    // A press outside the button released on it does nothing.
    click (strip().barCells[0].getCentre() + juce::Point<float> (0, 30), left, main);
    EXPECT_EQ (looper().state, Looper::playing);

    // Clear.
    click (strip().clearButton.getCentre());
    EXPECT_EQ (looper().state, Looper::empty);
    EXPECT_FALSE (looper().hasLoop());
    run();
}

TEST_F (StripTest, TheMenuOffersWhatTheLooperCanDo)
{
    struct Item
    {
        bool enabled, ticked;
    };
    // Flattens a newly built menu into a map from item ID to its flags. It builds the menu again
    // on each call, since an earlier one would not show later changes to the looper.
    const auto items = [&]
    {
        std::map<int, Item> found;
        // A std::function, because the lambda has to call itself for sub-menus. Separators and
        // headings have ID 0 and are left out.
        std::function<void (const juce::PopupMenu&)> walk = [&] (const juce::PopupMenu& menu)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                if (item.subMenu != nullptr)
                    walk (*item.subMenu);
                else if (item.itemID != 0)
                    found[item.itemID] = { item.isEnabled, item.isTicked };
            }
        };
        walk (strip().makeMenu());
        return found;
    };

    auto m = items();
    // Looking up a missing ID in the map yields an item that is neither enabled nor ticked, so the
    // EXPECT_FALSE checks below would pass for an item that isn't there. The count guards against
    // that.
    ASSERT_EQ (m.size(), 6u);
    EXPECT_FALSE (m[LooperStrip::overdubItem].enabled);
    EXPECT_FALSE (m[LooperStrip::undoItem].enabled);
    EXPECT_FALSE (m[LooperStrip::saveItem].enabled);
    EXPECT_TRUE (m[LooperStrip::masterItem].ticked);
    EXPECT_TRUE (m[LooperStrip::bothItem].enabled);

    giveLoop (3000);
    m = items();
    EXPECT_TRUE (m[LooperStrip::overdubItem].enabled);
    EXPECT_FALSE (m[LooperStrip::undoItem].enabled);
    EXPECT_TRUE (m[LooperStrip::saveItem].enabled);

    strip().menuChosen (LooperStrip::overdubItem);
    EXPECT_TRUE (looper().overdubPending);
    m = items();
    EXPECT_FALSE (m[LooperStrip::overdubItem].enabled) << "a layer is pending";

    looper().layerCount = 1;
    looper().overdubPending = false;
    EXPECT_TRUE (items()[LooperStrip::undoItem].enabled);
    looper().layerCount = 0;

    // "Microphone" while recording both steps through the master, storing each.
    looper().source = 2;
    strip().menuChosen (LooperStrip::microphoneItem);
    EXPECT_EQ (looper().source, 1);
    // The fallback of -1 is no valid source, so a setting that was never written fails here
    // instead of passing by chance.
    EXPECT_EQ (state->settings().getIntValue ("zimo.looperSource", -1), 1);
    EXPECT_TRUE (items()[LooperStrip::microphoneItem].ticked);
    looper().clear();
    run();
}

// A right press opens the menu, a window of its own, and neither the press
// nor its release does anything else.
class StripWindowTest : public StripTest
{
protected:
    void SetUp() override
    {
        // As in the program, the window system handles X errors itself: it
        // does so only for an application, and decides as it first connects.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        // JUCE takes a program for an application when `createInstance` is not null; the function
        // itself may return null, as nothing here runs one. It has to be set before the base
        // SetUp, which may be what first connects to the display.
        StripTest::SetUp();
    }
};

TEST_F (StripWindowTest, ARightPressOpensTheMenu)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (tools/test starts Xvfb)";
    strip().setBounds (0, 0, 228, 80);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const auto at = strip().mainButton.getCentre();
    strip().mouseDown (mouse (strip(), at, at, right));
    EXPECT_FALSE (strip().pressed);
    // Returns true only if a menu was open, so this both closes the menu and proves that the press
    // had shown it.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was showing";
    strip().mouseUp (mouse (strip(), at, at, right));
    // A menu's result comes back through the message loop, so messages get time to arrive before
    // the checks that nothing happened.
    testsupport::pumpFor (50);
    // The press was on the main button, where a left click would have tried to record and left a
    // message.
    EXPECT_EQ (looper().state, Looper::empty);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("; ");
}

TEST_F (StripTest, PaintsTheStateIntoAnImage)
{
    const auto pixel = [&] (juce::Point<float> at)
    {
        // Paints the whole strip anew for each pixel read, so a changed state shows at once
        // without waiting for a repaint.
        const auto image = uitest::paintComponent (strip(), strip().getWidth(), strip().getHeight());
        return image.getPixelAt ((int) at.x, (int) at.y);
    };
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        // Allows up to 7 steps per channel, so that rounding and blending don't fail the match.
        return std::abs (a.getRed() - b.getRed()) < 8 && std::abs (a.getGreen() - b.getGreen()) < 8 &&
               std::abs (a.getBlue() - b.getBlue()) < 8;
    };

    for (const int h : { 80, 20 })
    {
        SCOPED_TRACE (h);
        strip().setBounds (0, 0, 228, h);
        hub().looperBars = 4;
        looper().state = Looper::empty;
        // Three pixels in from the left edge at mid-height: inside the cell, but clear of the text
        // in its middle.
        const auto edgeOf = [] (juce::Rectangle<float> r) { return r.getTopLeft() + juce::Point<float> (3, r.getHeight() / 2); };
        EXPECT_TRUE (near (pixel (edgeOf (strip().barCells[2])), juce::Colour (0xff4cf259))) << "the current length is green";
        EXPECT_TRUE (near (pixel (edgeOf (strip().barCells[0])), juce::Colour (0xff25272b)));
        // The main button's colour, beside its icon (only the tall button has room to look).
        const auto button = strip().mainButton.getCentre() + juce::Point<float> (strip().mainButton.getWidth() * 0.35f, 0);
        // The 20 px strip uses the low layout, where the checks of the button's colour are passed
        // over.
        const bool roomy = h >= 50;
        EXPECT_TRUE (!roomy || near (pixel (button), juce::Colour (0xffe6e6e6)));

        looper().state = Looper::recording;
        EXPECT_TRUE (!roomy || near (pixel (button), juce::Colour (0xffff291f)));
        EXPECT_FALSE (near (pixel (edgeOf (strip().barCells[2])), juce::Colour (0xff4cf259))) << "covered while recording";
        looper().state = Looper::stopped;
        EXPECT_TRUE (!roomy || near (pixel (button), juce::Colour (0xff8cc9f2)));
        looper().source = 2;
        EXPECT_TRUE (near (pixel (edgeOf (strip().sourceCell)), juce::Colour (0xffff291f)));
        looper().source = 0;
    }
    looper().state = Looper::empty;

    // A realistic strip, playing half-way with two layers, for the eye.
    giveLoop (44100);
    looper().layerCount = 2;
    hub().looperBars = 2;
    // 22050 of 44100 samples fills the 228 px bar to x = 114, so the pixels read 20 px either side
    // fall on the filled and the empty part.
    engine().sampleCounter = 22050;
    strip().setBounds (0, 0, 228, 80);
    const auto image = uitest::paintComponent (strip(), 228, 80);
    EXPECT_TRUE (near (image.getPixelAt (228 / 2 - 20, 42), juce::Colour (0xff4cf259))) << "the progress bar half full";
    EXPECT_FALSE (near (image.getPixelAt (228 / 2 + 20, 42), juce::Colour (0xff4cf259)));
    if (const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS"); folder.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("looper-strip.png"));
        // JUCE opens an existing file for writing at its end. Going back to 0 and cutting it there
        // keeps a previous picture from staying in front of the new one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image.rescaled (456, 160), out);
    }
    looper().clear();
    run();
}

TEST_F (StripTest, SavesTheLoopAsA24BitWavAtTheLoopersRateAndImportsIt)
{
    if (!testsupport::haveProgram ("soxi"))
        GTEST_SKIP() << "needs soxi (tools/setup installs sox)";
    giveLoop (30011);
    // Differs from the device's rate, so a file stamped with the device's rate would fail the
    // check below.
    looper().sampleRate = 48000; // not the device's 44.1 kHz
    // juce::Time counts months from 0, so 4 is May and the name says 05. The fixed clock also
    // makes both saves want the same name, which forces the " (2)".
    strip().now = [] { return juce::Time (2024, 4, 9, 21, 7, 5); };
    const auto tracksBefore = state->library.tracks.size();

    ASSERT_TRUE (strip().saveLoopToLibrary());
    ASSERT_TRUE (strip().saveLoopToLibrary()) << "the same second again";
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("; ");

    const auto first = loopsFolder().getChildFile ("Loop 2024-05-09 21.07.05.wav");
    const auto second = loopsFolder().getChildFile ("Loop 2024-05-09 21.07.05 (2).wav");
    ASSERT_TRUE (first.existsAsFile()) << savedLoops().size();
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_EQ (savedLoops().size(), 2) << "no temporary file left";
    const auto soxi = [&] (const char* option)
    {
        juce::String out;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE (testsupport::runProgram ({ "soxi", option, first.getFullPathName() }, &out));
        return out.trim();
    };
    EXPECT_EQ (soxi ("-c"), "2");
    EXPECT_EQ (soxi ("-b"), "24");
    EXPECT_EQ (soxi ("-r"), "48000");
    EXPECT_EQ (soxi ("-s"), "30011");
    EXPECT_EQ (soxi ("-t"), "wav");

    // What it holds is the loop, to 24 bits.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (first));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> back (2, 30011);
    reader->read (&back, 0, 30011, 0, true, true);
    // Reads every 97th sample, about 310 per channel. One 24-bit step is about 1.2e-7, so the
    // tolerance allows for rounding but would catch a loop cut to 16 bits.
    for (int i = 0; i < 30011; i += 97)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR (back.getSample (ch, i), looper().loop->getSample (ch, i), 1.0e-6) << i;

    ASSERT_EQ (state->library.tracks.size(), tracksBefore + 2);
    EXPECT_TRUE (std::any_of (state->library.tracks.begin(), state->library.tracks.end(),
                              [&] (const tunelark::Track& t) { return t.path == first.getFullPathName(); }));
    looper().clear();
    run();
}

// Both ways to fail, a file cut short and a folder that can't be made, have to give one message,
// import nothing and keep the loop in memory.
TEST_F (StripTest, ALoopTheDiskRefusesLeavesNoFileAndNoImport)
{
    giveLoop (200000); // 1.2 MB of 24-bit samples
    const auto tracksBefore = state->library.tracks.size();

    // A file-size limit stops the file part-way, as a full disk would.
    loopsFolder().createDirectory();
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error the strip can handle.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // Only the soft limit goes down, so the old value can be restored without special rights. The
    // samples need 200000 x 2 x 3 = 1200000 bytes, so the file stops at about a quarter.
    limit.rlim_cur = 300000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked only after the limit and handler are back, so a failed check
    // can't leave them in force for later tests.
    const bool saved = strip().saveLoopToLibrary();
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (saved);
    EXPECT_TRUE (savedLoops().isEmpty()) << savedLoops()[0].getFullPathName();
    EXPECT_EQ (state->library.tracks.size(), tracksBefore);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "Couldn't save the loop: " + loopsFolder().getFullPathName() + " took only part of it (is the disk full?).");

    // A "Loops" that can't be a folder.
    loopsFolder().deleteRecursively();
    // A plain file now holds the folder's name, so creating the folder fails. The real folder had
    // to be deleted first, as a file can't replace it.
    ASSERT_TRUE (loopsFolder().replaceWithText ("not a folder"));
    messages.clear();
    EXPECT_FALSE (strip().saveLoopToLibrary());
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Couldn't save the loop: the folder " + loopsFolder().getFullPathName() + " can't be made"))
        << messages[0];
    EXPECT_EQ (state->library.tracks.size(), tracksBefore);
    EXPECT_TRUE (looper().hasLoop()) << "the loop itself stays";
    looper().clear();
    run();
}

TEST_F (StripTest, CaptionSaysHowManyBarsTheLooperTakes)
{
    // Needs the tall layout, since a low strip has an empty caption area.
    strip().setBounds (0, 0, 228, 80);
    const std::pair<int, const char*> table[]{ { 1, "Looper · 1 bar" }, { 4, "Looper · 4 bars" }, { 8, "Looper · 8 bars" } };
    for (const auto& [bars, caption] : table)
    {
        hub().looperBars = bars;
        // Spaces are read from the gaps between glyphs and captions are set in
        // capitals, so neither takes part in the comparison.
        const auto drawn = uitest::checkLayout (strip()).texts.joinIntoString ("").removeCharacters (" ").toUpperCase();
        // The caption is looked for within all the text drawn on the strip, so "Looper · 4 bars"
        // is sought as "LOOPER·4BARS". The dot is not ASCII, so the literal has to be read
        // explicitly as UTF-8.
        EXPECT_TRUE (drawn.contains (juce::String (juce::CharPointer_UTF8 (caption)).removeCharacters (" ").toUpperCase())) << drawn;
    }
}
