// The library screen's scripted demonstration: which rows it selects, the
// options its direct exports get, which track a title picks, the line of an
// add to the first mix, and when the hooks run.

#include "LibraryStateHarness.h"
#include "libraryui/LibraryScreen.h"
#include "support/CapturedStdout.h"
#include "../interop/ExportTestSupport.h"

#include <cstdio>
#include <unistd.h>

using namespace testsupport;

namespace
{

// Runs the library screen's demonstration hooks by setting environment variables, making a screen
// and then calling its change callback by hand, so that no real library event is needed. The
// variables must be set before makeScreen(), since the new screen arms itself from them and keeps
// that in demoPending until the callback finds no analysis running. Results are read from the
// table, the library, the message boxes and the lines printed with a "[library]" prefix. The
// option readers and title lookups are static and are called without a screen.
class LibraryDemoTest : public LibraryStateTest
{
protected:
    // The screen is built on *state, so it is dropped when the base fixture asks for a release.
    void release() override { screen.reset(); }

    // The reference returned is good only until the next makeScreen() or screen.reset(), as the
    // fixture owns a single screen.
    LibraryScreen& makeScreen()
    {
        // The old screen goes first: each screen hands the preview hook it
        // found back when it goes, so lifetimes must nest as in the program.
        screen.reset();
        screen = std::make_unique<LibraryScreen> (*state);
        screen->setSize (1200, 700);
        return *screen;
    }

    std::unique_ptr<LibraryScreen> screen;
};
} // namespace

// The count is held to the rows there are: 5 of 3 selects 3. Negative numbers and text that isn't
// a number select none.
TEST_F (LibraryDemoTest, SelectTakesTheFirstRowsShown)
{
    const struct
    {
        const char* value;
        int rows, selected;
    } cases[]{ { "5", 3, 3 }, { "1", 3, 1 }, { "0", 3, 0 }, { "-2", 3, 0 }, { "x", 3, 0 }, { "2", 0, 0 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.value) + " of " + juce::String (k.rows));
        // The screen of the row before goes before the tracks it was showing are cleared and
        // replaced.
        screen.reset();
        state->library.tracks.clear();
        for (int i = 0; i < k.rows; ++i)
            add ("r" + juce::String (i), "Row " + juce::String (i));
        const ScopedEnv select ("TUNELARK_DEMO_SELECT", k.value);
        auto& s = makeScreen();
        s.changeListenerCallback (nullptr);
        // The hook counts as run even when it selected nothing, so a bad value doesn't leave it
        // waiting.
        EXPECT_FALSE (s.demoPending);
        EXPECT_EQ (s.panel.table.table.getNumSelectedRows(), k.selected);
        // The count alone would accept any rows; this pins the selection to the top ones.
        for (int r = 0; r < k.selected; ++r)
            EXPECT_TRUE (s.panel.table.table.isRowSelected (r));
    }
}

TEST_F (LibraryDemoTest, TheDirectExportsTakeTheirOptionsFromTheVariables)
{
    {
        const ScopedEnv denon ("TUNELARK_DEMO_DENON", "/media/usb");
        const auto o = LibraryScreen::demoDenonOptions();
        EXPECT_EQ (o.dest, juce::File ("/media/usb"));
        EXPECT_EQ (o.folder, "Tunelark");
        EXPECT_FALSE (o.stems);
        EXPECT_TRUE (o.numbered);
    }
    {
        // Stems have a variable of their own, read here without a destination being set.
        const ScopedEnv stems ("TUNELARK_DEMO_DENON_STEMS", "1");
        EXPECT_TRUE (LibraryScreen::demoDenonOptions().stems);
    }
    {
        const ScopedEnv cdj ("TUNELARK_DEMO_CDJ", "out/cdj");
        const auto o = LibraryScreen::demoCdjOptions();
        EXPECT_EQ (o.dest, juce::File::getCurrentWorkingDirectory().getChildFile ("out/cdj")); // relative to the working directory
        EXPECT_EQ (o.format, 0);
        EXPECT_TRUE (o.full);
        EXPECT_TRUE (o.xml);
    }

    const struct
    {
        const char *model, *bars, *from;
        int modelIndex;
        double barsValue, fromBar;
    } cases[]{ { "", "", "", 0, 0, 1 },         { "MK2", "4", "0.5", 0, 4, 1 }, { "sx", "", "3.5", 1, 0, 3.5 },
               { "808", "x", "abc", 2, 0, 1 }, { "mk2", "2.5", "-3", 0, 2.5, 1 } };
    // Model names ignore case: "MK2" and "mk2" both give 0, "sx" gives 1 and "808" gives 2. A bar
    // count that isn't a number becomes 0. The starting bar is at least 1, so 0.5, -3 and "abc"
    // all become 1, while 3.5 keeps its fraction.
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.model) + " " + k.bars + " " + k.from);
        const ScopedEnv model ("TUNELARK_DEMO_SP_MODEL", k.model), bars ("TUNELARK_DEMO_SP_BARS", k.bars),
            from ("TUNELARK_DEMO_SP_FROM", k.from);
        const auto o = LibraryScreen::demoSpOptions();
        EXPECT_EQ (o.model, k.modelIndex);
        EXPECT_DOUBLE_EQ (o.bars, k.barsValue);
        EXPECT_DOUBLE_EQ (o.fromBar, k.fromBar);
        EXPECT_TRUE (o.full);
    }
}

TEST_F (LibraryDemoTest, TitlesMatchIgnoringCaseFirstInLibraryOrderAndStemsMustBeReady)
{
    add ("a", "Morning Dew", [] (tunelark::Track& t) { t.stemStatus = tunelark::StemStatus::splitting; });
    add ("b", "Night BEATS", [] (tunelark::Track& t) { t.stemStatus = tunelark::StemStatus::ready; });
    add ("c", "beat street", [] (tunelark::Track& t) { t.stemStatus = tunelark::StemStatus::failed; });
    add ("d", "Dawn", [] (tunelark::Track& t) { t.stemStatus = tunelark::StemStatus::ready; });
    // Library order decides, not the better match: "Night BEATS" comes before "beat street",
    // though the latter begins with the text.
    EXPECT_EQ (LibraryScreen::firstTitleMatch (state->library, "beat"), "b");
    EXPECT_EQ (LibraryScreen::firstTitleMatch (state->library, "STREET"), "c");
    EXPECT_EQ (LibraryScreen::firstTitleMatch (state->library, "nothing"), "");
    // Tracks still splitting or failed are left out, and the ready ones keep their library order.
    EXPECT_EQ (LibraryScreen::readyTrackIds (state->library), juce::StringArray ({ "b", "d" }));
}

TEST_F (LibraryDemoTest, AddToMixGoesToTheFirstMixAndSaysSo)
{
    add ("a", "Opening");
    add ("b", "Night Beats", [] (tunelark::Track& t) { t.stemStatus = tunelark::StemStatus::ready; });
    state->library.createMix ("First", { "a" });
    state->library.createMix ("Second", { "a" });
    const ScopedEnv addTo ("TUNELARK_DEMO_ADD_TO_MIX", "beats");
    juce::String printed;
    {
        const CapturedStdout out (temp.file ("log.txt"));
        makeScreen().changeListenerCallback (nullptr);
        // Copied out while the capture is still in place; the block then ends it, before the
        // results are checked.
        printed = out.text();
    }
    // Only the screen's own lines: services made with it (the keyring) may print too.
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (printed))
        if (line.startsWith ("[library]"))
            lines.add (line);
    // Comparing the whole list also catches a line printed twice. The count of 2 is taken after
    // the add: "First" began with one track.
    EXPECT_EQ (lines, juce::StringArray ({ "[library] added \"Night Beats\" to First (2 tracks); stems ready" })) << printed;
    EXPECT_EQ (state->library.mixes[0].entries.size(), 2u);
    EXPECT_EQ (state->library.mixes[1].entries.size(), 1u);
}

// A variable that only changes how another hook behaves must not arm the screen by itself. The
// block around the first check removes it before the real hook is tried.
TEST_F (LibraryDemoTest, TheHooksWaitForTheLastAnalysisRunOnceAndAModifierArmsNothing)
{
    add ("a", "Opening");
    add ("b", "Second");
    {
        const ScopedEnv window ("TUNELARK_DEMO_SP_WINDOW", "1");
        EXPECT_FALSE (makeScreen().demoPending);
    }

    const ScopedEnv select ("TUNELARK_DEMO_SELECT", "1");
    // Set by hand to stand for an analysis under way; the callback must then leave the hook armed
    // and the table untouched.
    state->library.analysesRunning = 1;
    auto& s = makeScreen();
    EXPECT_TRUE (s.demoPending);
    s.changeListenerCallback (nullptr);
    EXPECT_TRUE (s.demoPending);
    EXPECT_EQ (s.panel.table.table.getNumSelectedRows(), 0);

    state->library.analysesRunning = 0;
    s.changeListenerCallback (nullptr);
    EXPECT_FALSE (s.demoPending);
    EXPECT_EQ (s.panel.table.table.getNumSelectedRows(), 1);

    // Once only: a later change doesn't select again.
    s.panel.table.table.deselectAllRows();
    // The variable still says 1 and no analysis runs, so only the cleared demoPending keeps the
    // row from being selected again.
    s.changeListenerCallback (nullptr);
    EXPECT_EQ (s.panel.table.table.getNumSelectedRows(), 0);
}

TEST_F (LibraryDemoTest, TheCdjExportRunsDirectlyUnlessTheWindowIsAskedFor)
{
    // No track is split: the direct export says so, the dialog finds nothing to export.
    add ("a", "Opening", [] (tunelark::Track& t) { t.stemStatus = tunelark::StemStatus::failed; });
    const ScopedEnv cdj ("TUNELARK_DEMO_CDJ", temp.file ("usb").getFullPathName());
    const struct
    {
        const char* window;
        const char* says;
    } cases[]{ { "", "None of these tracks are split into stems yet. Split them first, then export." },
               { "yes", "None of these tracks are split into stems yet. Split them first, then export." },
               { "1", "Nothing to export." } };
    // Only the value "1" opens the dialog; "yes" still exports directly. Both routes end in a box
    // with the same title, so its text tells which was taken.
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.window);
        const ScopedEnv window ("TUNELARK_DEMO_CDJ_WINDOW", k.window);
        makeScreen().changeListenerCallback (nullptr);
        juce::AlertWindow* box = nullptr;
        // The box may appear later, so the messages are pumped for up to five seconds. The search
        // stores what it finds in box, which is not null once this line passes.
        ASSERT_TRUE (pumpUntil ([&] { return (box = exporttest::findBox ("Something went wrong")) != nullptr; }, 5000));
        EXPECT_EQ (exporttest::textOf (*box), k.says);
        box->exitModalState (0);
        // Waits for the box to go, or the next row could find this one and read its text.
        EXPECT_TRUE (pumpUntil ([&] { return exporttest::findBox ("Something went wrong") == nullptr; }, 5000));
    }
    // The refusal comes before anything is written: not even the destination folder is made.
    EXPECT_FALSE (temp.file ("usb").exists());
}

TEST_F (LibraryDemoTest, SwitchShowsTheDecksOrTheEditorThreeSecondsLater)
{
    const auto audio = temp.file ("beats.wav");
    // Eight seconds of sound outlast the three-second wait, so the preview is still playing when
    // the line before the switch is printed.
    ASSERT_TRUE (writeWav (audio, makeSines (44100, 44100 * 8, { 220 }, 0.2f), 44100));
    add ("a", "Night Beats", [&] (tunelark::Track& t) { t.path = audio.getFullPathName(); });
    const struct
    {
        const char* target;
        const char* preview;
        int screenShown;
        juce::StringArray lines;
    } cases[]{ { "decks", "beats", 2, { "[library] before switch: preview playing 1", "[library] after switch to decks: preview playing 0" } },
               { "editor", "", 1, { "[library] before switch: preview playing 0", "[library] after switch to editor: preview playing 0" } },
               { "Decks", "", 1, { "[library] before switch: preview playing 0", "[library] after switch to Decks: preview playing 0" } } };
    // The target is matched exactly: "decks" shows screen 2, while "Decks" with a capital goes to
    // screen 1 like "editor". A preview that was playing has stopped after the switch.
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.target);
        // The row before left its own screen number here, which could hide a switch that never
        // happened.
        state->screen = 0;
        const ScopedEnv sw ("TUNELARK_DEMO_SWITCH", k.target), preview ("TUNELARK_DEMO_PREVIEW", k.preview);
        juce::StringArray lines;
        {
            const CapturedStdout out (temp.file ("log.txt"));
            const auto began = juce::Time::getMillisecondCounter();
            makeScreen().changeListenerCallback (nullptr);
            EXPECT_EQ (state->preview.isPlaying(), juce::String (k.preview).isNotEmpty());
            // The result isn't checked here: if the wait runs out, the missing line fails the
            // comparison below.
            pumpUntil ([&] { return out.text().contains ("after switch"); }, 8000);
            // Allows 100 ms below the nominal three seconds, so small timing differences don't
            // fail the test.
            EXPECT_GE (juce::Time::getMillisecondCounter() - began, 2900u);
            for (const auto& line : juce::StringArray::fromLines (out.text()))
                if (line.startsWith ("[library]"))
                    lines.add (line);
        }
        EXPECT_EQ (lines, k.lines);
        EXPECT_EQ (state->screen, k.screenShown);
    }

    // A screen gone before the switch is due switches nothing and prints nothing.
    state->screen = 0;
    const ScopedEnv sw ("TUNELARK_DEMO_SWITCH", "decks");
    const CapturedStdout out (temp.file ("gone.txt"));
    makeScreen().changeListenerCallback (nullptr);
    // Destroys the screen while its switch is still waiting; a delayed call must notice this and
    // not touch the dead screen.
    screen.reset();
    // Waits past the three seconds, so a switch that was still going to happen would have done so
    // before the checks.
    pumpFor (3500);
    EXPECT_FALSE (out.text().contains ("[library]"));
    EXPECT_EQ (state->screen, 0);
}
