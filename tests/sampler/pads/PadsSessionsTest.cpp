// The sessions menu of the pads screen over a scratch data folder: its items,
// the name prompt's proposals and rules, the 99-session limit, renames,
// deletes and opens, each checked on the session files afterwards. The name
// prompt and the delete question are answered by the test here; their real
// windows are answered in PadsSessionsOnScreenTest.cpp.

#include "RefreshRig.h"

#include "sampler/documents/KitDocument.h"
#include "sampler/documents/SamplerDocument.h"

#include <algorithm>
#include <optional>
#include <vector>

using tunelark::sampler::Kit;
using tunelark::sampler::sessionFile;
using tunelark::sampler::sessionsFolder;

namespace
{
const juce::String dots = juce::String::charToString ((juce::juce_wchar) 0x2026);

struct MenuLine
{
    int id;
    juce::String text;
    bool enabled, ticked;
};

// The menu as lines; a separator is id 0 with the text "-".
std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.push_back ({ 0, "-", false, false });
        else
            lines.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return lines;
}

// The tempo a session file holds, or nothing when it isn't a readable kit.
std::optional<double> tempoIn (const juce::String& name)
{
    const auto file = sessionFile (name);
    if (!file.existsAsFile())
        return std::nullopt;
    juce::var parsed;
    if (!tunelark::sampler::parseDocument (file.loadFileAsString().toStdString(), parsed) || !parsed.isObject())
        return std::nullopt;
    return tunelark::sampler::readKit (parsed).bpm;
}

void writeSession (const juce::String& name, const juce::String& text)
{
    ASSERT_TRUE (sessionsFolder().createDirectory());
    ASSERT_TRUE (sessionFile (name).replaceWithText (text)) << name;
}

void writeKitSession (const juce::String& name, double bpm)
{
    Kit kit;
    kit.bpm = bpm;
    writeSession (name, juce::String (tunelark::sampler::documentText (tunelark::sampler::writeKit (kit))));
}

// Every file of the sessions folder with its text, to see that nothing changed.
juce::String folderState()
{
    juce::StringArray lines;
    for (const auto& f : sessionsFolder().findChildFiles (juce::File::findFilesAndDirectories, false))
        lines.add (f.getFileName() + "=" + (f.existsAsFile() ? f.loadFileAsString() : juce::String ("<folder>")));
    lines.sort (false);
    return lines.joinIntoString ("\n");
}
} // namespace

class PadsSessionsTest : public padstest::RefreshRig
{
protected:
    struct Asked
    {
        juce::String title, text; // the prompt's proposed name, or the question's message
        std::function<void (juce::String)> onName;
        std::function<void()> onDelete;
    };

    void SetUp() override
    {
        RefreshRig::SetUp();
        savedPrompt = PadsScreen::namePrompt;
        savedQuestion = PadsScreen::deleteQuestion;
        PadsScreen::namePrompt = [this] (PadsScreen&, const juce::String& title, const juce::String& proposed,
                                         std::function<void (juce::String)> onName) {
            asked.push_back ({ title, proposed, std::move (onName), {} });
        };
        PadsScreen::deleteQuestion = [this] (PadsScreen&, const juce::String& title, const juce::String& message,
                                             std::function<void()> onDelete) {
            asked.push_back ({ title, message, {}, std::move (onDelete) });
        };
        ASSERT_EQ (studio->sessionName, "My kit");
        ASSERT_TRUE (sessionFile ("My kit").existsAsFile());
    }

    void TearDown() override
    {
        PadsScreen::namePrompt = savedPrompt;
        PadsScreen::deleteQuestion = savedQuestion;
        RefreshRig::TearDown();
    }

    // Chooses a menu item over the list as it is on disk now.
    void choose (int id) { screen->sessionMenuChosen (id, SamplerStudio::listSessions()); }

    // Chooses an item that prompts for a name and types the text into it; the sentence shown, if any.
    juce::String chooseAndType (int id, const juce::String& typed)
    {
        messages.clear();
        asked.clear();
        choose (id);
        EXPECT_EQ (asked.size(), 1u);
        if (asked.empty() || !asked.back().onName)
            return "<no prompt>";
        asked.back().onName (typed);
        pendingChanges();
        return messages.joinIntoString ("|");
    }

    // Chooses "Delete …" and answers "Delete"; the sentence shown, if any.
    juce::String deleteCurrent()
    {
        messages.clear();
        asked.clear();
        choose (4);
        EXPECT_EQ (asked.size(), 1u);
        if (asked.empty() || !asked.back().onDelete)
            return "<no question>";
        asked.back().onDelete();
        pendingChanges();
        return messages.joinIntoString ("|");
    }

    juce::String sessions() { return SamplerStudio::listSessions().joinIntoString ("|"); }
    juce::String setting() { return state->settings().getValue ("pads.session"); }

    std::vector<Asked> asked;

private:
    decltype (PadsScreen::namePrompt) savedPrompt;
    decltype (PadsScreen::deleteQuestion) savedQuestion;
};

TEST_F (PadsSessionsTest, MenuOffersTheActionsThenEverySessionWithTheCurrentTicked)
{
    // One session: nothing to delete.
    auto lines = linesOf (screen->makeSessionMenu (SamplerStudio::listSessions()));
    ASSERT_EQ (lines.size(), 8u);
    EXPECT_EQ (lines[3].text, "Delete My kit" + dots);
    EXPECT_FALSE (lines[3].enabled);

    writeKitSession ("Beat 10", 120);
    writeKitSession ("Beat 2", 120);
    writeKitSession ("my kit", 120); // the same name in other letters is another session, not ticked
    const std::vector<MenuLine> expected{
        { 1, "New session" + dots, true, false },
        { 2, "Save as" + dots, true, false },
        { 3, "Rename" + dots, true, false },
        { 4, "Delete My kit" + dots, true, false },
        { 0, "-", false, false },
        { 5, "Sell this beat" + dots, true, false },
        { 0, "-", false, false },
        { 100, "Beat 2", true, false },
        { 101, "Beat 10", true, false },
        { 102, "My kit", true, true },
        { 103, "my kit", true, false },
    };
    lines = linesOf (screen->makeSessionMenu (SamplerStudio::listSessions()));
    ASSERT_EQ (lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].text);
        EXPECT_EQ (lines[i].id, expected[i].id);
        EXPECT_EQ (lines[i].text, expected[i].text);
        if (expected[i].id != 0)
        {
            EXPECT_EQ (lines[i].enabled, expected[i].enabled);
            EXPECT_EQ (lines[i].ticked, expected[i].ticked);
        }
    }
}

TEST_F (PadsSessionsTest, PromptsProposeTheNextFreeNumberACopyOrTheName)
{
    const struct
    {
        std::vector<juce::String> others; // sessions beside "My kit"
        int id;
        juce::String title, proposed;
    } cases[]{
        { { "Session 3" }, 1, "New session", "Session 4" },
        { { "Beat" }, 1, "New session", "Session 3" },
        { { "session 4", "Other" }, 1, "New session", "Session 5" },
        { {}, 2, "Save session as", "My kit copy" },
        { {}, 3, "Rename session", "My kit" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.proposed);
        for (const auto& name : SamplerStudio::listSessions())
            if (name != "My kit")
                sessionFile (name).deleteFile();
        for (const auto& name : c.others)
            writeKitSession (name, 120);
        asked.clear();
        choose (c.id);
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0].title, c.title);
        EXPECT_EQ (asked[0].text, c.proposed);
    }
}

TEST_F (PadsSessionsTest, ANewSessionSavesTheOldOneAndStartsFromADefaultKit)
{
    studio->kit.bpm = 101;
    studio->kit.banks.resize (3);
    studio->currentBank = 2;
    studio->pushUndo ("x");
    studio->dirty = true;

    EXPECT_EQ (chooseAndType (1, "  Session 2 "), "");
    EXPECT_EQ (studio->sessionName, "Session 2");
    EXPECT_EQ (sessions(), "My kit|Session 2");
    EXPECT_EQ (tempoIn ("My kit"), 101.0) << "the kit left was saved under its name first";
    EXPECT_EQ (tempoIn ("Session 2"), 120.0) << "the new session's file exists at once";
    EXPECT_EQ (studio->kit.banks.size(), 1u);
    EXPECT_EQ (studio->currentBank, 0);
    EXPECT_TRUE (studio->padsUndo.empty());
    EXPECT_EQ (setting(), "Session 2");
    EXPECT_EQ (screen->sessionButton.label, "Session 2");
}

TEST_F (PadsSessionsTest, TypedNamesFollowTheNameRule)
{
    const auto sixty = juce::String::repeatedString ("x", 60);
    const struct
    {
        juce::String typed, name, said; // the session made (or left current), the sentence shown
    } cases[]{
        { sixty + "0123456789", sixty, "" },
        { "  Beat/one  ", "Beatone", "" },
        { "Tape #1; @home, ^", "Tape #1; @home, ^", "" },
        { " / :: ", "Tape #1; @home, ^", "Give the session a name." },
        { "..", "Tape #1; @home, ^", "Give the session a name." },
        { "MY KIT", "Tape #1; @home, ^", "There's already a session called MY KIT." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto before = folderState();
        EXPECT_EQ (chooseAndType (1, c.typed), c.said);
        EXPECT_EQ (studio->sessionName, c.name);
        EXPECT_EQ (screen->sessionButton.label, c.name);
        if (c.said.isEmpty())
            EXPECT_TRUE (sessionFile (c.name).existsAsFile());
        else
            EXPECT_EQ (folderState(), before);
    }
    // Its file keeps every character typed, so the menu finds and ticks it.
    EXPECT_TRUE (sessionsFolder().getChildFile ("Tape #1; @home, ^.json").existsAsFile());
    const auto lines = linesOf (screen->makeSessionMenu (SamplerStudio::listSessions()));
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [] (const MenuLine& l) { return l.text == "Tape #1; @home, ^" && l.ticked; }));
}

TEST_F (PadsSessionsTest, SaveAsKeepsTheOldSessionAndGoesOnWithTheCopy)
{
    studio->kit.bpm = 101;
    studio->dirty = true;
    EXPECT_EQ (chooseAndType (2, "My kit"), "There's already a session called My kit.");
    EXPECT_EQ (sessions(), "My kit");

    EXPECT_EQ (chooseAndType (2, "Live copy"), "");
    EXPECT_EQ (studio->sessionName, "Live copy");
    EXPECT_EQ (setting(), "Live copy");
    EXPECT_EQ (tempoIn ("My kit"), 101.0);
    EXPECT_EQ (tempoIn ("Live copy"), 101.0);

    // Later edits go to the copy only.
    studio->kit.bpm = 88;
    studio->saveNow();
    EXPECT_EQ (tempoIn ("My kit"), 101.0);
    EXPECT_EQ (tempoIn ("Live copy"), 88.0);
}

TEST_F (PadsSessionsTest, NinetyNineSessionsRefuseNewAndSaveAsOnly)
{
    for (int i = 1; i <= 98; ++i)
        writeKitSession ("Beat " + juce::String (i), 90 + i % 50);
    ASSERT_EQ (SamplerStudio::listSessions().size(), 99);

    EXPECT_EQ (chooseAndType (1, "One more"), "You have 99 sessions: delete one first.");
    EXPECT_EQ (chooseAndType (2, "One more"), "You have 99 sessions: delete one first.");
    EXPECT_FALSE (sessionFile ("One more").exists());
    EXPECT_EQ (studio->sessionName, "My kit");

    EXPECT_EQ (chooseAndType (3, "Renamed"), "");
    EXPECT_EQ (studio->sessionName, "Renamed");
    messages.clear();
    choose (100 + SamplerStudio::listSessions().indexOf ("Beat 7"));
    pendingChanges();
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (studio->sessionName, "Beat 7");
    EXPECT_EQ (studio->kit.bpm, 97);
    EXPECT_EQ (deleteCurrent(), "");
    EXPECT_EQ (SamplerStudio::listSessions().size(), 98);
}

TEST_F (PadsSessionsTest, RenameMovesTheFileAndRefusesOtherLetterCase)
{
    writeKitSession ("Beat", 120);
    studio->kit.bpm = 101;
    studio->dirty = true;
    const struct
    {
        juce::String typed, said, current, list;
    } cases[]{
        { "MY KIT", "There's already a session called MY KIT.", "My kit", "Beat|My kit" },
        { "beat", "There's already a session called beat.", "My kit", "Beat|My kit" },
        { "   ", "Give the session a name.", "My kit", "Beat|My kit" },
        { " My kit ", "", "My kit", "Beat|My kit" }, // its own name: nothing happens
        { "Night run", "", "Night run", "Beat|Night run" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (chooseAndType (3, c.typed), c.said);
        EXPECT_EQ (studio->sessionName, c.current);
        EXPECT_EQ (setting(), c.current);
        EXPECT_EQ (sessions(), c.list);
        EXPECT_EQ (screen->sessionButton.label, c.current);
    }
    EXPECT_EQ (tempoIn ("Night run"), 101.0) << "saved before the move";
}

TEST_F (PadsSessionsTest, DeletingTheCurrentOpensTheFirstLeftInNaturalOrder)
{
    writeKitSession ("Beat 10", 110);
    writeKitSession ("Beat 2", 102);
    studio->kit.bpm = 101;
    studio->dirty = true;

    asked.clear();
    choose (4);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].title, "Delete My kit?");
    EXPECT_EQ (asked[0].text, "The session's kit and patterns are deleted. Its sounds stay in your samples folder.");
    asked[0].onDelete();
    pendingChanges();

    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("|");
    EXPECT_EQ (sessions(), "Beat 2|Beat 10");
    EXPECT_EQ (studio->sessionName, "Beat 2");
    EXPECT_EQ (studio->kit.bpm, 102);
    EXPECT_EQ (setting(), "Beat 2");
    EXPECT_EQ (screen->sessionButton.label, "Beat 2");
    EXPECT_FALSE (sessionFile ("My kit").exists()) << "the save before opening wrote no file under the deleted name";
}

TEST_F (PadsSessionsTest, DeletesThatCantOrShouldntHappen)
{
    // The only session: refused, the file stays.
    EXPECT_EQ (deleteCurrent(), "This is your only session: make another before deleting it.");
    EXPECT_TRUE (sessionFile ("My kit").existsAsFile());

    // Another session was opened while the question was up: only the file goes.
    writeKitSession ("Beat", 95);
    writeKitSession ("Other", 96);
    asked.clear();
    choose (4);
    ASSERT_EQ (asked.size(), 1u);
    ASSERT_EQ (studio->openSession ("Beat"), "");
    asked[0].onDelete();
    pendingChanges();
    EXPECT_EQ (sessions(), "Beat|Other");
    EXPECT_EQ (studio->sessionName, "Beat");
    EXPECT_EQ (studio->kit.bpm, 95);

    // A file that can't be deleted (a folder holding a file stands where it is):
    // the user is told and the session stays current.
    ASSERT_TRUE (sessionFile ("Beat").deleteFile());
    ASSERT_TRUE (sessionFile ("Beat").getChildFile ("inside").create());
    writeKitSession ("Aside", 97);
    studio->kit.bpm = 94;
    EXPECT_EQ (deleteCurrent(), "Couldn't delete the session.");
    EXPECT_EQ (studio->sessionName, "Beat");
    EXPECT_EQ (studio->kit.bpm, 94);
    EXPECT_EQ (setting(), "Beat");
    EXPECT_EQ (sessions(), "Aside|Other");

    // The first left can't be read: told, and the kit stays with no session name.
    ASSERT_TRUE (sessionFile ("Beat").deleteRecursively());
    ASSERT_EQ (studio->openSession ("Other"), "");
    writeSession ("Aside", "{\"bpm\": 1");
    EXPECT_EQ (deleteCurrent(), "Couldn't read the session Aside.");
    EXPECT_EQ (studio->sessionName, "");
    EXPECT_EQ (studio->kit.bpm, 96);
    EXPECT_EQ (screen->sessionButton.label, "My kit");
    EXPECT_FALSE (sessionFile ("Other").exists());
}

// Deleting the current session when the first one left can't be read: the
// kit stays open with no session name, and no later start names (and writes
// back) the deleted session.
TEST_F (PadsSessionsTest, ADeletedSessionNeverComesBack)
{
    writeSession ("A broken", "{\"bpm\": 1");
    writeKitSession ("Beat", 104);
    ASSERT_EQ (studio->openSession ("Beat"), "");
    ASSERT_EQ (setting(), "Beat");
    EXPECT_EQ (deleteCurrent(), "Couldn't read the session A broken.");
    EXPECT_EQ (studio->sessionName, "");
    EXPECT_EQ (setting(), "") << "the settings still name the deleted session";
    EXPECT_FALSE (sessionFile ("Beat").exists());

    studio->saveNow();
    screen.reset();
    makeStudio();
    // A new name, never one that writes over a kit already in Sessions.
    EXPECT_TRUE (studio->sessionName.startsWith ("My kit")) << studio->sessionName;
    EXPECT_FALSE (sessionFile ("Beat").exists()) << "the next start wrote the deleted session back";
}

TEST_F (PadsSessionsTest, OpeningReadsOnlyAPlainKitFileInsideSessions)
{
    studio->kit.bpm = 101;
    studio->saveNow();
    writeKitSession ("Good", 133);
    writeSession ("truncated", "{\"bpm\": 130, \"banks\": [");
    writeSession ("words", "not a kit");
    writeSession ("number", "42");
    writeSession ("list", "[]");
    writeSession ("empty", "");
    writeKitSession ("gone", 99);
    // Names that are no plain file name: ".json" files named "." and "..".
    ASSERT_TRUE (sessionsFolder().getChildFile ("..json").replaceWithText ("{}"));
    ASSERT_TRUE (sessionsFolder().getChildFile ("...json").replaceWithText ("{}"));

    const auto listed = SamplerStudio::listSessions();
    ASSERT_TRUE (sessionFile ("gone").deleteFile()); // gone after the menu was built
    const auto before = folderState();
    for (const juce::String name : { "truncated", "words", "number", "list", "empty", "gone", ".", ".." })
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (listed.contains (name));
        messages.clear();
        screen->sessionMenuChosen (100 + listed.indexOf (name), listed);
        pendingChanges();
        EXPECT_EQ (messages.joinIntoString ("|"), "Couldn't read the session " + name + ".");
        EXPECT_EQ (studio->sessionName, "My kit");
        EXPECT_EQ (studio->kit.bpm, 101);
        EXPECT_EQ (setting(), "My kit");
        EXPECT_EQ (folderState(), before);
    }

    // The current session, a dismissed menu and ids past the list do nothing at all.
    for (const int id : { 100 + listed.indexOf ("My kit"), 0, 100 + listed.size(), 99, -1 })
    {
        messages.clear();
        screen->sessionMenuChosen (id, listed);
        pendingChanges();
        EXPECT_TRUE (messages.isEmpty()) << id;
        EXPECT_EQ (studio->kit.bpm, 101);
    }

    messages.clear();
    screen->sessionMenuChosen (100 + listed.indexOf ("Good"), listed);
    pendingChanges();
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (studio->sessionName, "Good");
    EXPECT_EQ (studio->kit.bpm, 133);
    EXPECT_EQ (setting(), "Good");
    EXPECT_EQ (screen->sessionButton.label, "Good");
}

TEST_F (PadsSessionsTest, CancelledPromptsChangeNothing)
{
    writeKitSession ("Beat", 95);
    studio->kit.bpm = 101;
    studio->saveNow();
    const auto before = folderState();
    for (const int id : { 1, 2, 3, 4 })
    {
        SCOPED_TRACE (id);
        asked.clear();
        choose (id);
        asked.clear(); // a prompt or question dismissed: its answer never comes
        pendingChanges();
        EXPECT_TRUE (messages.isEmpty());
        EXPECT_EQ (studio->sessionName, "My kit");
        EXPECT_EQ (studio->kit.bpm, 101);
        EXPECT_EQ (folderState(), before);
    }
}

TEST_F (PadsSessionsTest, AnswersAfterTheScreenHasGoneDoNothing)
{
    writeKitSession ("Beat", 95);
    choose (1);
    choose (4);
    ASSERT_EQ (asked.size(), 2u);
    const auto before = folderState();
    screen.reset();
    asked[0].onName ("Late");
    asked[1].onDelete();
    EXPECT_EQ (folderState(), before);
    EXPECT_EQ (studio->sessionName, "My kit");
}
