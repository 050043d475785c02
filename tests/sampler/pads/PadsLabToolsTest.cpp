// The pads screen's pattern tools menu ("Tools") and its "Normalise" button:
// what the menu offers, which tool and amount each item runs, the edits seen
// end to end through the menu, refusals, and a sox-made pad normalised.
#include "CaughtMenus.h"
#include "RefreshRig.h"

#include "app/ScopedAnalytics.h"
#include "library/DataFolder.h"
#include "sampler/Audio.h"
#include "sampler/engine/PadEngine.h"
#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/pads/PadGrid.h"
#include "sampler/studio/PatternTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace tunelark::sampler;

namespace
{
// A bank's pattern as text: its length, then every on step as pad:step velocity/nudge/pitch.
juce::String patternText (const Bank& bank)
{
    // Each on step appends pad:step and velocity/nudge/pitch, so pad 2 with velocity 100 on step
    // 15 of a 16-step bank reads "16 steps: 2:15 100/0/0". Pads and steps are zero-based here,
    // while the menu header counts pads from 1.
    juce::String text = juce::String (bank.length) + " steps:";
    // Scans up to maxSteps rather than bank.length, so a step left on past the pattern's end also
    // shows up as a difference.
    for (int p = 0; p < Bank::numPads; ++p)
        for (int s = 0; s < Bank::maxSteps; ++s)
            if (const int v = bank.steps[(size_t) p][(size_t) s]; v != 0)
            {
                const auto& lock = bank.locks[(size_t) p][(size_t) s];
                text << " " << p << ":" << s << " " << v << "/" << lock.nudge << "/" << lock.pitch;
            }
    return text;
}

// The on steps of one row as the engine holds them: step velocity/nudge.
juce::String engineRow (const PadEngine& engine, int bank, int pad, int length)
{
    // Reads the engine's own copy, which is separate from the kit's Bank. Pitch is left out, so
    // this text is shorter than patternText's and the two can't be compared directly.
    juce::StringArray steps;
    for (int s = 0; s < length; ++s)
    {
        // The engine keeps steps in flat arrays, and PadEngine::index turns bank, pad and step
        // into one position. The velocity and the packed lock share that position.
        const auto at = (size_t) PadEngine::index (bank, pad, s);
        if (const int v = engine.stepVelocity[at].load(); v != 0)
            steps.add (juce::String (s) + " " + juce::String (v) + "/" + juce::String (PadEngine::unpackLock (engine.stepLock[at].load()).nudge));
    }
    return steps.joinIntoString (", ");
}

juce::File samplesFolder()
{
    return tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Samples");
}

int sampleFiles()
{
    // Counts the files directly in the folder, not those in subfolders. When the folder is missing
    // or is itself a plain file the count is zero.
    return samplesFolder().findChildFiles (juce::File::findFiles, false).size();
}

// Runs a shell line with its stderr kept in the output; true when it succeeded.
bool shell (const juce::String& line, juce::String* output = nullptr)
{
    // The output is handed back on failure too, so a caller can see what the program complained
    // about; the return value alone tells success.
    juce::String text;
    const bool ran = testsupport::runProgram ({ "sh", "-c", line + " 2>&1" }, &text);
    if (output != nullptr)
        *output = text.trim();
    return ran;
}

// What a shell line printed; empty when it failed.
juce::String printed (const juce::String& line)
{
    juce::String output;
    // A command that fails and one that succeeds without printing look the same here, so compare
    // the result with the exact text expected.
    return shell (line, &output) ? output : juce::String();
}

juce::String quoted (const juce::File& file)
{
    // The single quotes keep a path with spaces as one shell argument.
    return "'" + file.getFullPathName() + "'";
}

// The value of the "Pk lev dB" line of `sox file -n stats`.
juce::String peakDb (const juce::File& file)
{
    juce::StringArray lines;
    // sox prints its stats on stderr, so this works because shell() folds stderr into the output.
    lines.addLines (printed ("sox " + quoted (file) + " -n stats"));
    // After the label come columns of numbers, the overall level first and then one for each
    // channel. Cutting at the first space keeps the overall figure, such as "-1.00".
    for (const auto& line : lines)
        if (line.startsWith ("Pk lev dB"))
            return line.fromFirstOccurrenceOf ("dB", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
    return {};
}

// Fixture for the menu and Normalise tests. Menus are caught instead of shown: each one leaves its
// text in shownMenu, its item ids in shownIds and its callback in menuAnswer, which a test calls
// with an id to play the user's pick. Notices are collected in the same way.
class PadsTools : public padstest::RefreshRig, public padstest::CaughtMenus
{
protected:
    void SetUp() override
    {
        // The base rig comes first and is taken down last, so the menu and notice hooks live
        // entirely within its lifetime.
        RefreshRig::SetUp();
        catchMenus ([] (const juce::PopupMenu& menu) { return padstest::describeMenu (menu); },
                    [this] (const juce::PopupMenu& menu)
                    {
                        // Starts from nothing for each menu, so choose() can't pick an item that
                        // was only in an earlier one.
                        shownIds.clear();
                        // The true makes the iterator go into submenus. Submenu titles, headers
                        // and separators are left out because none of them can be picked.
                        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                            if (it.getItem().subMenu == nullptr && !it.getItem().isSectionHeader && !it.getItem().isSeparator)
                                shownIds[it.getItem().text] = it.getItem().itemID;
                    });
        // showNotice is shared by the whole program rather than owned by this fixture, so the old
        // one is kept to be put back.
        savedNotice = SamplerStudio::showNotice;
        SamplerStudio::showNotice = [this] (const juce::String& title, const juce::String& text) { notices.add (title + ": " + text); };
    }

    void TearDown() override
    {
        // Both hooks capture this fixture, so they must be gone before it is destroyed or a later
        // test would call into a dead object.
        releaseMenus();
        SamplerStudio::showNotice = savedNotice;
        RefreshRig::TearDown();
    }

    juce::PropertiesFile& settings() { return state->settings(); }
    // All pads is off until it has been set, so a tool acts on the selected pad alone by default.
    bool allPads() { return settings().getBoolValue ("pads.toolsAll", false); }

    // Opens the menu with the "Tools" key and picks the item with this text.
    void choose (const juce::String& text)
    {
        // Cleared first, so the check after the key press proves that this press showed a menu and
        // not an earlier one.
        menuAnswer = nullptr;
        screen->toolsKey.onClick();
        // A fatal assert in a helper leaves only the helper. The calling test runs on, and its own
        // checks then report the pattern that was never edited.
        ASSERT_TRUE (menuAnswer != nullptr);
        // The count is checked before the lookup because operator[] on a map would add a missing
        // text with id 0.
        ASSERT_EQ (shownIds.count (text), 1u) << text << " is not in\n" << shownMenu;
        menuAnswer (shownIds[text]);
    }

    void put (int pad, int step, int velocity, int nudge = 0)
    {
        // Writes to the kit only; the engine learns of it when a test calls pushPatternToEngine or
        // a tool runs. The step's nudge is overwritten as well, with 0 unless one is given, but
        // its pitch is left as it was.
        bank().steps[(size_t) pad][(size_t) step] = (std::uint8_t) velocity;
        bank().locks[(size_t) pad][(size_t) step].nudge = nudge;
    }

    // Taking the type from the hook itself keeps the saved copy matching if its signature changes.
    decltype (SamplerStudio::showNotice) savedNotice;
    std::map<juce::String, int> shownIds;
    // Each entry is "title: text", as in "Normalised: Pad 16 now peaks at -1 dB."
    juce::StringArray notices;
};
} // namespace

//==============================================================================
// The menu

TEST_F (PadsTools, TheMenuListsEveryToolWithItsIdsInOrder)
{
    banks (2);
    studio->currentBank = 1;
    studio->selectedPad = 15;
    // 32 steps is a length at which both Double and Halve are enabled.
    bank().length = 32;
    // Ids carry the amount: Quantise is 100 plus the grid's index, Shift 216 plus the steps,
    // Humanise 300 plus the amount, Transpose 412 plus the semitones. So -16 steps is 200, +1 step
    // is 217 and -12 semitones is 400. 216 and 412 would mean no move and are not offered. The
    // other tests use these numbers directly.
    EXPECT_EQ (padstest::describeMenu (screen->makeToolsMenu()), "# Pad 16\n"
                                                   "> Quantise\n"
                                                   "  100 1/4\n"
                                                   "  101 1/8\n"
                                                   "  102 1/16\n"
                                                   "  103 1/32\n"
                                                   "  104 1/8T\n"
                                                   "  105 1/16T\n"
                                                   "> Shift\n"
                                                   "  200 -16 steps\n"
                                                   "  208 -8 steps\n"
                                                   "  212 -4 steps\n"
                                                   "  214 -2 steps\n"
                                                   "  215 -1 step\n"
                                                   "  217 +1 step\n"
                                                   "  218 +2 steps\n"
                                                   "  220 +4 steps\n"
                                                   "  224 +8 steps\n"
                                                   "  232 +16 steps\n"
                                                   "2 Double\n"
                                                   "3 Halve\n"
                                                   "4 Reverse\n"
                                                   "> Humanise\n"
                                                   "  303 Amount 3\n"
                                                   "  306 Amount 6\n"
                                                   "  310 Amount 10\n"
                                                   "  315 Amount 15\n"
                                                   "  320 Amount 20\n"
                                                   "  330 Amount 30\n"
                                                   "> Transpose\n"
                                                   "  400 -12 semitones\n"
                                                   "  405 -7 semitones\n"
                                                   "  407 -5 semitones\n"
                                                   "  410 -2 semitones\n"
                                                   "  411 -1 semitone\n"
                                                   "  413 +1 semitone\n"
                                                   "  414 +2 semitones\n"
                                                   "  417 +5 semitones\n"
                                                   "  419 +7 semitones\n"
                                                   "  424 +12 semitones\n"
                                                   "---\n"
                                                   "1 All pads\n");
}

TEST_F (PadsTools, TheHeaderNamesThePadOrTheBankAndTheLengthEnablesDoubleAndHalve)
{
    // The four lengths cover every combination: 16 only doubles, 32 does both, 48 does neither and
    // 64 only halves. The bank and pad numbers also check both ends of the header's counting, pad
    // 0 as "Pad 1" and bank 25 as "Z".
    const struct
    {
        bool all;
        int bank, pad, length;
        const char* header;
        bool doubles, halves;
    } cases[] = {
        { false, 0, 0, 16, "Pad 1", true, false },
        { false, 1, 15, 32, "Pad 16", true, true },
        { true, 1, 3, 48, "All pads of bank B", false, false },
        { true, 25, 0, 64, "All pads of bank Z", false, true },
    };
    // Index 25 is used below, so 26 banks are needed.
    banks (26);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.header);
        settings().setValue ("pads.toolsAll", c.all);
        studio->currentBank = c.bank;
        studio->selectedPad = c.pad;
        bank().length = c.length;

        juce::StringArray header, disabled, ticked;
        const auto menu = screen->makeToolsMenu();
        // Going into submenus means an item wrongly disabled or ticked deep inside one is caught
        // too.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                header.add (item.text);
            else if (!item.isEnabled)
                disabled.add (item.text);
            // Not an else, because an item may be both disabled and ticked.
            if (item.isTicked)
                ticked.add (item.text);
        }
        EXPECT_EQ (header, juce::StringArray (c.header));
        juce::StringArray off;
        // Built in menu order, Double before Halve, since the arrays are compared in order.
        if (!c.doubles)
            off.add ("Double");
        if (!c.halves)
            off.add ("Halve");
        EXPECT_EQ (disabled, off);
        // Only "All pads" is ever ticked, and only while it is on.
        EXPECT_EQ (ticked, c.all ? juce::StringArray ("All pads") : juce::StringArray());
    }
}

TEST_F (PadsTools, TheToolsKeyShowsTheMenuAtItselfAndAllPadsFlipsWhatTheNextOneSays)
{
    studio->selectedPad = 4;
    screen->toolsKey.onClick();
    EXPECT_EQ (menuTarget, &screen->toolsKey);
    EXPECT_EQ (shownMenu, padstest::describeMenu (screen->makeToolsMenu()));
    EXPECT_TRUE (shownMenu.startsWith ("# Pad 5\n"));
    // Called for its side effect: it clears the changes counted so far, so the counts in the loop
    // belong to the flips.
    pendingChanges();

    const auto undoSteps = studio->padsUndo.size();
    // Starting from off, three flips show that the item toggles and doesn't just switch on.
    for (bool on : { true, false, true })
    {
        SCOPED_TRACE (on);
        // Answers the menu that was shown last with id 1, the All pads item.
        menuAnswer (1);
        EXPECT_EQ (allPads(), on);
        EXPECT_GE (pendingChanges(), 1);
        // The header and tick are fixed when a menu is built, so the flip can only be seen by
        // opening a new one.
        screen->toolsKey.onClick();
        EXPECT_TRUE (shownMenu.startsWith (on ? "# All pads of bank A\n" : "# Pad 5\n")) << shownMenu;
        EXPECT_EQ (shownMenu.contains ("1 All pads *"), on);
    }
    EXPECT_EQ (studio->padsUndo.size(), undoSteps); // a setting, not an edit
}

//==============================================================================
// Ids to tools and amounts

TEST_F (PadsTools, EveryItemRunsItsToolWithItsAmountAndOtherIdsDoNothing)
{
    // What each item's text promises, as the tool and amount the studio is given.
    std::map<juce::String, std::pair<int, int>> promised{
        { "1/4", { toolQuantise, 0 } },      { "1/8", { toolQuantise, 1 } },        { "1/16", { toolQuantise, 2 } },
        { "1/32", { toolQuantise, 3 } },     { "1/8T", { toolQuantise, 4 } },       { "1/16T", { toolQuantise, 5 } },
        { "Double", { toolDouble, 0 } },     { "Halve", { toolHalve, 0 } },         { "Reverse", { toolReverse, 0 } },
        { "Amount 3", { toolHumanise, 3 } }, { "Amount 6", { toolHumanise, 6 } },   { "Amount 10", { toolHumanise, 10 } },
        { "Amount 15", { toolHumanise, 15 } }, { "Amount 20", { toolHumanise, 20 } }, { "Amount 30", { toolHumanise, 30 } },
    };
    // Rebuilds the item texts from the numbers: 2 gives "+2 steps", -1 gives "-1 step". A minus
    // comes from the number itself, a plus has to be added.
    for (const int n : { -16, -8, -4, -2, -1, 1, 2, 4, 8, 16 })
    {
        const juce::String sign = n > 0 ? "+" : "";
        promised[sign + juce::String (n) + (std::abs (n) == 1 ? " step" : " steps")] = { toolShift, n };
    }
    for (const int n : { -12, -7, -5, -2, -1, 1, 2, 5, 7, 12 })
    {
        const juce::String sign = n > 0 ? "+" : "";
        promised[sign + juce::String (n) + (std::abs (n) == 1 ? " semitone" : " semitones")] = { toolTranspose, n };
    }

    // A 32-step bank B whose selected row every tool and amount changes differently; the next row must stay.
    banks (3);
    // The bank in the middle of three and a pad other than the first, so a tool that ran on bank 0
    // or pad 0 would leave the expected row unchanged and fail.
    studio->currentBank = 1;
    studio->selectedPad = 6;
    bank().length = 32;
    // Uneven gaps and mixed nudges keep the row from looking the same after two different moves.
    // Evenly spaced steps would let several shifts or grids give one result.
    const std::pair<int, int> row[] = { { 0, 0 }, { 3, 10 }, { 5, -7 }, { 6, 5 }, { 9, -3 }, { 13, 8 }, { 18, 0 }, { 22, -11 }, { 27, 4 }, { 31, 11 } };
    int velocity = 40;
    // Velocities climb from 47 to 110 in sevens, so each step can be told from the others after it
    // has moved.
    for (const auto& [step, nudge] : row)
        put (6, step, velocity += 7, nudge);
    // A step on the neighbouring pad, which the one-pad mask below leaves out.
    put (7, 2, 90, 6);
    // One pitch lock on an on step, so the comparison also covers a lock's pitch and not just its
    // nudge.
    bank().locks[6][9].pitch = 3;
    const Bank original = bank();

    // Holds the untouched pattern from the start, so a tool that changed nothing would add no
    // entry and the final count would fall short.
    std::set<juce::String> results{ patternText (original) };
    int items = 0;
    const auto menu = screen->makeToolsMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr || item.isSectionHeader || item.isSeparator || item.itemID == 1)
            continue;
        SCOPED_TRACE (item.text);
        // Checked before the lookup, so a menu item added without a line in the table fails here
        // instead of running as tool 0 with amount 0.
        ASSERT_EQ (promised.count (item.text), 1u);
        const auto [tool, amount] = promised[item.text];
        ++items;

        // Every item starts from the same pattern with an empty undo list, so results don't build
        // on each other.
        bank() = original;
        studio->padsUndo.clear();
        pendingChanges();
        screen->toolsMenuChosen (item.itemID);

        Bank expected = original;
        // The same tool runs on a copy with only pad 6 in the mask, and an empty answer means it
        // wasn't refused. This proves that the id leads to the right tool and amount, not that the
        // tool's sums are right; the tests with written-out results do that. For Humanise it also
        // requires the same input to give the same result.
        EXPECT_TRUE (runPatternTool (expected, 1, tool, amount, 1u << 6).isEmpty());
        EXPECT_EQ (patternText (bank()), patternText (expected));
        EXPECT_EQ (studio->padsUndo.size(), 1u);
        EXPECT_GE (pendingChanges(), 1);
        EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
        results.insert (patternText (bank()));
    }
    // 6 Quantise, 10 Shift, Double, Halve and Reverse, 6 Humanise and 10 Transpose items.
    EXPECT_EQ (items, 35);
    // The fixture tells the items apart (but +16 and -16 steps, the same move on 32 steps),
    // so a wrong tool or amount could not pass unseen.
    EXPECT_EQ ((int) results.size(), items + 1 - 1);

    // Mostly the ids just outside each tool's range, such as 99 and 106 around Quantise or 199 and
    // 233 around Shift, plus 300, a Humanise of nothing. 0 is what JUCE answers when a menu is
    // dismissed, so it must do nothing.
    for (const int id : { 0, -1, 5, 99, 106, 199, 233, 300, 331, 399, 425, 1000 })
    {
        SCOPED_TRACE (id);
        bank() = original;
        studio->padsUndo.clear();
        pendingChanges();
        screen->toolsMenuChosen (id);
        EXPECT_EQ (patternText (bank()), patternText (original));
        EXPECT_TRUE (studio->padsUndo.empty());
        EXPECT_EQ (pendingChanges(), 0);
        EXPECT_FALSE (allPads());
    }
}

TEST_F (PadsTools, EachToolReportsItsNameOnceItRan)
{
    testsupport::ScopedAnalytics analytics (settings());
    ASSERT_TRUE (Analytics::isEnabled());
    // With 32 steps the first Double gives 64, the second is refused and Halve brings it back to
    // 32, so every other tool in the list can run.
    bank().length = 32;
    put (0, 1, 100);
    // Double twice: the second is refused (64 steps) and says nothing to the collector.
    for (const int id : { 102, 217, 2, 2, 3, 4, 306, 413, 1 })
        screen->toolsMenuChosen (id);
    // Seven tools succeed out of nine ids: the refused Double and the All pads flip report
    // nothing.
    ASSERT_TRUE (analytics.collector.waitForRequests (7, 10000));
    // Time for an unwanted eighth request to arrive; without it the list could be read too early
    // to show one.
    juce::Thread::sleep (200);
    juce::StringArray names;
    for (const auto& request : analytics.collector.requests())
    {
        // A request carries an array of events, so they are flattened into one list before
        // comparing.
        const auto body = juce::JSON::parse (request.body);
        for (const auto& event : *body["events"].getArray())
            names.add (event["name"].toString() + ":" + event["params"]["tool"].toString());
    }
    EXPECT_EQ (names.joinIntoString (","),
               "pads_tool:quantise,pads_tool:shift,pads_tool:double,pads_tool:halve,pads_tool:reverse,pads_tool:humanise,pads_tool:transpose");
    Analytics::setEnabled (false);
}

//==============================================================================
// End to end through the menu

TEST_F (PadsTools, MovingToolsLandWhereTheirItemSaysAndReachTheEngine)
{
    // A step has 24 ticks, so step 3 nudged by 10 lies at 3 + 10/24 = 3.42. In the 1/16 row 7 -
    // 11/24 = 6.54, which is nearest to step 7. Reverse on 16 steps sends step 2 to 15 - 2 = 13,
    // and two steps back from 1 wraps round to 15.
    const struct
    {
        const char* item;
        int step, nudge, landsOn, landsNudge;
    } cases[] = {
        { "+1 step", 15, 5, 0, 5 },    // wraps, the nudge stays
        { "-2 steps", 1, -4, 15, -4 },
        { "1/32", 3, 10, 4, -11 },     // 3.42 is 3.5 on the 1/32 grid: step 4, 12 ticks early (kept at 11)
        { "1/16", 7, -11, 7, 0 },
        { "Reverse", 2, 0, 13, 0 },
    };
    banks (2);
    studio->currentBank = 1;
    studio->selectedPad = 9;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        bank() = Bank{};
        put (9, c.step, 77, c.nudge);
        put (3, c.step, 50, c.nudge); // another row: not the selected pad's, so it stays
        // put() bypasses the engine, so it is brought level with the kit by hand before the tool
        // runs.
        studio->pushPatternToEngine();
        studio->padsUndo.clear();
        // Cleared so that the flag seen after the choice was set by the tool.
        studio->dirty = false;
        pendingChanges();

        choose (c.item);
        const auto moved = juce::String (c.landsOn) + " 77/" + juce::String (c.landsNudge);
        EXPECT_EQ (patternText (bank()), "16 steps: 3:" + juce::String (c.step) + " 50/" + juce::String (c.nudge) + "/0 9:" +
                                             juce::String (c.landsOn) + " 77/" + juce::String (c.landsNudge) + "/0");
        // The kit and the engine are checked separately, because an edit could reach the screen's
        // pattern and never be heard.
        EXPECT_EQ (engineRow (studio->padEngine, 1, 9, 16), moved);
        EXPECT_TRUE (studio->dirty);
        EXPECT_GE (pendingChanges(), 1);

        // One undo step takes the row back, in the kit and in the engine.
        screen->undoKey.onClick();
        EXPECT_EQ (engineRow (studio->padEngine, 1, 9, 16), juce::String (c.step) + " 77/" + juce::String (c.nudge));
        EXPECT_EQ (bank().steps[9][(size_t) c.step], 77);
    }
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
}

TEST_F (PadsTools, HumaniseThreeOnAllPadsMovesEveryRowByOneTickAndThreeVelocityAtMost)
{
    banks (2);
    studio->currentBank = 1;
    bank().length = 64;
    // The values sit at and next to the limits, 1 and 127 for velocity and 11 ticks either way for
    // nudge, so a random change often tries to cross one.
    const int velocities[] = { 1, 2, 64, 126, 127 };
    const int nudges[] = { -11, -10, 0, 10, 11 };
    // Every third step is on and the start differs from pad to pad, which makes 342 on steps over
    // the 16 rows.
    for (int p = 0; p < 16; ++p)
        for (int s = p % 3; s < 64; s += 3)
            put (p, s, velocities[(p + s) % 5], nudges[(p * 7 + s) % 5]);
    const Bank before = bank();

    // Goes through the menu twice: the first pick only changes the setting, the second one edits.
    choose ("All pads");
    ASSERT_TRUE (allPads());
    choose ("Amount 3");

    std::set<int> rowsMoved;
    int velocityChanges = 0, nudgeChanges = 0;
    for (int p = 0; p < 16; ++p)
        for (int s = 0; s < 64; ++s)
        {
            const int was = before.steps[(size_t) p][(size_t) s], now = bank().steps[(size_t) p][(size_t) s];
            SCOPED_TRACE (juce::String (p) + ":" + juce::String (s));
            // Velocity 0 means off, so a humanised step must stay at 1 or more, and no empty step
            // may come on.
            ASSERT_EQ (now == 0, was == 0);
            if (was == 0)
                continue;
            const int wasNudge = before.locks[(size_t) p][(size_t) s].nudge, nudge = bank().locks[(size_t) p][(size_t) s].nudge;
            EXPECT_LE (std::abs (now - was), 3);
            EXPECT_GE (now, 1);
            EXPECT_LE (now, 127);
            EXPECT_LE (std::abs (nudge - wasNudge), 1);
            EXPECT_GE (nudge, -11);
            EXPECT_LE (nudge, 11);
            velocityChanges += now != was;
            nudgeChanges += nudge != wasNudge;
            // A row counts as moved when just one of its steps changed in velocity or nudge.
            if (now != was || nudge != wasNudge)
                rowsMoved.insert (p);
        }
    EXPECT_EQ (rowsMoved.size(), 16u); // "All pads": every row, not the selected pad's alone
    // Out of 342 steps, 100 is a low bar that still fails if the velocity or the nudge is hardly
    // touched.
    EXPECT_GT (velocityChanges, 100);
    EXPECT_GT (nudgeChanges, 100);
}

TEST_F (PadsTools, TheAnswerActsOnThePadSelectedWhenItComesAndNotAfterTheScreenIsGone)
{
    // Both pads have the last step on, so whichever one +1 step acts on shows it by wrapping to
    // step 0.
    put (2, 15, 100);
    put (5, 15, 100);
    studio->selectedPad = 2;
    screen->toolsKey.onClick();
    ASSERT_TRUE (shownMenu.startsWith ("# Pad 3\n"));
    // The selection changes while the menu, still headed Pad 3, is open. The expected text has pad
    // 2 untouched and pad 5 moved to step 0.
    studio->selectedPad = 5;
    menuAnswer (shownIds["+1 step"]);
    EXPECT_EQ (patternText (bank()), "16 steps: 2:15 100/0/0 5:0 100/0/0");

    const Bank before = bank();
    const auto undoSteps = studio->padsUndo.size();
    screen->toolsKey.onClick();
    // A copy of the callback is held here, as an open menu would hold it, while the screen is
    // destroyed.
    const auto answer = menuAnswer;
    screen.reset();
    // An edit (+1 step) and then the All pads flip. Both have to notice that the screen is gone
    // before touching it.
    answer (217);
    answer (1);
    EXPECT_EQ (patternText (bank()), patternText (before));
    EXPECT_EQ (studio->padsUndo.size(), undoSteps);
    EXPECT_FALSE (allPads());
}

TEST_F (PadsTools, ARefusedDoubleOrHalveSaysWhyAndLeavesNoUndoPoint)
{
    // 48 steps appears for both tools, since it can neither double nor halve.
    const struct
    {
        int length, id;
        const char* sentence;
    } cases[] = {
        { 64, 2, "Only 16 and 32 step patterns double (64 steps at most)." },
        { 48, 2, "Only 16 and 32 step patterns double (64 steps at most)." },
        { 48, 3, "Only 32 and 64 step patterns halve." },
        { 16, 3, "Only 32 and 64 step patterns halve." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " steps, id " + juce::String (c.id));
        bank() = Bank{};
        bank().length = c.length;
        put (0, 15, 100);
        studio->padsUndo.clear();
        messages.clear();

        // A real edit first, so there is one undo point that the refused tool must neither add to
        // nor replace.
        choose ("+1 step");
        const Bank shifted = bank();
        // The shift set the flag; clearing it makes the later check speak for the refused tool
        // alone.
        studio->dirty = false;
        pendingChanges();
        screen->toolsMenuChosen (c.id); // disabled in the menu, but a late answer may still ask
        EXPECT_EQ (messages, juce::StringArray (c.sentence));
        EXPECT_EQ (patternText (bank()), patternText (shifted));
        EXPECT_EQ (studio->padsUndo.size(), 1u);
        EXPECT_FALSE (studio->dirty);

        // Undo takes back the shift, not a refused tool.
        screen->undoKey.onClick();
        EXPECT_EQ (bank().steps[0][15], 100);
        // The shift took step 15 to 16, which on a 16-step pattern wraps to 0. The modulo finds
        // that place for each length, and after the undo it must be empty again.
        EXPECT_EQ (bank().steps[0][16 % c.length], 0);
    }
}

//==============================================================================
// Normalise

namespace
{
// Writes a mono 44.1 kHz WAV into the samples folder with sox: the sounds in
// order, each "seconds synth-arguments". Returns the file's name, empty when sox failed.
juce::String soxSample (const juce::String& name, std::initializer_list<juce::String> parts)
{
    // sox doesn't create folders, so this has to come before the first piece is written.
    samplesFolder().createDirectory();
    juce::StringArray files;
    int i = 0;
    for (const auto& part : parts)
    {
        // Pieces are numbered in order, and the clean-up below rebuilds the same names.
        const auto piece = samplesFolder().getChildFile (name + "-part" + juce::String (i++) + ".wav");
        // No dither: silence stays all zero.
        if (!shell ("sox -D -n -r 44100 -c 1 -b 16 " + quoted (piece) + " synth " + part) || !piece.existsAsFile())
            return {};
        files.add (quoted (piece));
    }
    // Given several inputs, sox joins them end to end, which puts the sounds one after another.
    const auto file = samplesFolder().getChildFile (name + ".wav");
    const bool made = shell ("sox " + files.joinIntoString (" ") + " " + quoted (file)) && file.existsAsFile();
    // The pieces lie in the samples folder itself, so any left behind would be included in
    // sampleFiles().
    for (i = 0; i < (int) parts.size(); ++i)
        samplesFolder().getChildFile (name + "-part" + juce::String (i) + ".wav").deleteFile();
    return made ? file.getFileName() : juce::String();
}
} // namespace

TEST_F (PadsTools, NormaliseWritesThePlayedQuarterReversedPeakingAtMinusOneDecibel)
{
    ASSERT_TRUE (testsupport::haveProgram ("sox"));
    // Four seconds: loud outside 1 s .. 2 s, and a sweep peaking at 0.5 inside it.
    const auto source = soxSample ("sweep", { "1 sine 200 vol 0.9", "1 sine 300-3000 vol 0.5", "2 sine 200 vol 0.9" });
    // An empty name means sox failed, and stopping here beats reading a pad without a sound.
    ASSERT_TRUE (source.isNotEmpty());
    testsupport::ScopedAnalytics analytics (settings());
    banks (2);
    studio->currentBank = 1;
    studio->selectedPad = 15;
    pad().name = "Sweep";
    pad().sample = source;
    // Start and end are fractions of the file, so on four seconds 0.25 to 0.5 is the sweep between
    // 1 s and 2 s. The 0.9 tone around it would give a different gain if the whole file were
    // measured.
    pad().start = 0.25;
    pad().end = 0.5;
    pad().reverse = true;
    // The pad's own gain must neither change nor be worked into the new file, so it is set to
    // something other than 1.
    pad().gain = 0.7;
    screen->refresh();
    // Taken after the source was made, so the difference is what Normalise itself writes.
    const auto filesBefore = sampleFiles();

    screen->normaliseButton.onClick();
    ASSERT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
    EXPECT_EQ (notices, juce::StringArray ("Normalised: Pad 16 now peaks at -1 dB."));
    // The new file holds just the slice, already reversed. Keeping the old range or the reverse
    // flag would cut it or turn it round a second time.
    EXPECT_EQ (pad().start, 0.0);
    EXPECT_EQ (pad().end, 1.0);
    EXPECT_FALSE (pad().reverse);
    EXPECT_EQ (pad().name, "Sweep");
    EXPECT_EQ (pad().gain, 0.7);
    EXPECT_EQ (sampleFiles(), filesBefore + 1);
    EXPECT_TRUE (samplesFolder().getChildFile (source).existsAsFile()); // the old one stays, for undo
    const auto made = samplesFolder().getChildFile (pad().sample);
    ASSERT_TRUE (made.existsAsFile()) << pad().sample;
    EXPECT_TRUE (made.getFileName().startsWith ("Sweep normalised "));

    // The source is mono, but the file written is stereo.
    EXPECT_EQ (printed ("soxi -c " + quoted (made)), "2");
    EXPECT_EQ (printed ("soxi -s " + quoted (made)), "44100");
    EXPECT_EQ (peakDb (made), "-1.00");

    // Sample by sample the quarter backwards, 0.891 / 0.5 louder (inside the slice's short end fades).
    const auto in = decodeAudio (samplesFolder().getChildFile (source), 0, 10, 10);
    const auto out = decodeAudio (made, 0, 10, 10);
    // Four seconds in and one second out. The indices in the loop below rely on both lengths.
    ASSERT_EQ (in.buffer.getNumSamples(), 4 * 44100);
    ASSERT_EQ (out.buffer.getNumSamples(), 44100);
    float worst = 0;
    // Output sample i comes from input sample 88199 - i, the slice's last sample first. Both
    // output channels are compared with the one source channel, and 200 samples at each end are
    // skipped for the fades.
    for (int i = 200; i < 44100 - 200; ++i)
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max (worst, std::abs (out.buffer.getSample (ch, i) - in.buffer.getSample (0, 2 * 44100 - 1 - i) * 0.891f / 0.5f));
    // Allows three 16-bit steps, because rounding in the source is made about 1.8 times larger by
    // the gain and the output is rounded once more.
    EXPECT_LT (worst, 3.0f / 32768.0f);

    // A second press writes another file at the same level, named from the pad's name again.
    screen->normaliseButton.onClick();
    const auto again = samplesFolder().getChildFile (pad().sample);
    EXPECT_NE (again, made);
    EXPECT_TRUE (again.getFileName().startsWith ("Sweep normalised ")) << again.getFileName();
    EXPECT_EQ (peakDb (again), "-1.00");

    // Undo takes the pad back to the sound and range it had.
    screen->undoKey.onClick();
    // Two presses made two undo points, so it takes two undos to get back to the original sound.
    screen->undoKey.onClick();
    EXPECT_EQ (pad().sample, source);
    EXPECT_EQ (pad().start, 0.25);
    EXPECT_EQ (pad().end, 0.5);
    EXPECT_TRUE (pad().reverse);

    ASSERT_TRUE (analytics.collector.waitForRequests (1, 10000));
    juce::Thread::sleep (200);
    juce::StringArray names;
    for (const auto& request : analytics.collector.requests())
    {
        const auto body = juce::JSON::parse (request.body);
        for (const auto& event : *body["events"].getArray())
            names.add (event["name"].toString());
    }
    // The two undos above report events of their own, which are not what this checks.
    names.removeString ("pads_undo");
    EXPECT_EQ (names.joinIntoString (","), "pads_normalise,pads_normalise"); // one a press
    Analytics::setEnabled (false);
}

TEST_F (PadsTools, NormaliseRefusesWithoutASoundOnSilenceAndWhenTheFileCantBeWritten)
{
    ASSERT_TRUE (testsupport::haveProgram ("sox"));
    // A volume of 0 gives a file of real length whose samples are all zero, so it loads normally
    // and is refused for its silence.
    const auto silent = soxSample ("silence", { "1 sine 440 vol 0" });
    const auto loud = soxSample ("loud", { "1 sine 440 vol 0.5" });
    ASSERT_TRUE (silent.isNotEmpty() && loud.isNotEmpty());

    // Each prepare runs on a fresh pad. The last case must stay last: it deletes the samples
    // folder, and the silent and loud files with it.
    const struct
    {
        const char* what;
        std::function<void()> prepare;
        const char* sentence;
    } cases[] = {
        { "an empty pad", [] {}, "Load a sound on this pad first." },
        { "an instrument", [this] { studio->setInstrument (studio->selectedPad, engineBass); }, "Load a sound on this pad first." },
        { "a missing file", [this] { pad().sample = "gone.wav"; }, "Load a sound on this pad first." },
        { "an all-zero file", [this, silent] { pad().sample = silent; }, "This pad's sound is silent." },
        { "an empty range",
          [this, loud]
          {
              pad().sample = loud;
              // The file is loud but the range holds no samples, and this gets the same answer as
              // silence.
              pad().start = pad().end = 0.5;
          },
          "This pad's sound is silent." },
        { "a samples folder that is a file",
          [this, loud]
          {
              pad().sample = loud;
              // With the sound already decoded, the missing file isn't what stops Normalise, so
              // the case reaches the write and fails there.
              ASSERT_NE (studio->loadSample (loud), nullptr); // decoded before the folder goes
              samplesFolder().deleteRecursively();
              // A plain file in the folder's place makes every attempt to write inside it fail.
              samplesFolder().replaceWithText ("not a folder");
          },
          "Couldn't save the normalised sound." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        studio->selectedPad = 3;
        pad() = Pad{};
        c.prepare();
        // Cleared after prepare, so anything prepare left behind isn't taken for the button's
        // doing.
        studio->padsUndo.clear();
        messages.clear();
        notices.clear();
        // Copied after prepare, so the checks compare with the pad as the button found it.
        const Pad before = pad();
        const auto files = sampleFiles();

        screen->normaliseButton.onClick();
        EXPECT_EQ (messages, juce::StringArray (c.sentence));
        EXPECT_TRUE (notices.isEmpty()) << notices.joinIntoString ("\n");
        EXPECT_EQ (pad().sample, before.sample);
        EXPECT_EQ (pad().start, before.start);
        EXPECT_EQ (pad().end, before.end);
        EXPECT_EQ (pad().reverse, before.reverse);
        EXPECT_TRUE (studio->padsUndo.empty());
        // A refusal must not leave a new file behind. In the last case both counts are zero, as
        // the folder is then a plain file.
        EXPECT_EQ (sampleFiles(), files);
    }
}
