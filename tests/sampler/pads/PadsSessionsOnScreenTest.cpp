// The sessions menu, prompt and question as windows on the display. The menu
// opens over the whole program's root in this process, on a kit made through
// the studio and a few saved sessions; its picture is kept in
// TUNELARK_SNAPSHOTS when set, for a person to look at.

#include "PadsKitMaker.h"
#include "RefreshRig.h"

#include "app/Env.h"
#include "app/RootComponent.h"
#include "library/DataFolder.h"
#include "sampler/documents/KitDocument.h"
#include "sampler/documents/SamplerDocument.h"
#include "sampler/pads/PadsScreen.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Writes the file directly, past the studio, so a session exists on disk without becoming the
// current one. The kit is a default one apart from its tempo, which lets a test tell from the
// tempo which session was loaded. A failed ASSERT leaves this helper but not the test that called
// it.
void writeKitSession (const juce::String& name, double bpm)
{
    tunelark::sampler::Kit kit;
    kit.bpm = bpm;
    ASSERT_TRUE (tunelark::sampler::sessionsFolder().createDirectory());
    ASSERT_TRUE (tunelark::sampler::sessionFile (name).replaceWithText (
        juce::String (tunelark::sampler::documentText (tunelark::sampler::writeKit (kit)))));
}

// The session files with their texts.
juce::String folderState()
{
    juce::StringArray lines;
    for (const auto& f : tunelark::sampler::sessionsFolder().findChildFiles (juce::File::findFiles, false))
        lines.add (f.getFileName() + "=" + f.loadFileAsString());
    // The order in which a folder is listed isn't fixed, so the lines are sorted to make two calls
    // comparable as plain text.
    lines.sort (false);
    return lines.joinIntoString ("\n");
}

// JUCE shows a popup menu as a desktop component of its own with the name "menu", so it is looked
// for there and not among the screen's children. Gives nullptr while none is showing.
juce::Component* openMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isShowing())
            return c;
    return nullptr;
}
} // namespace

TEST (PadsSessionsPicture, TheMenuOverThePadsScreen)
{
    for (const auto* program : { "sox", "import" })
        if (!testsupport::haveProgram (program))
            GTEST_SKIP() << "needs " << program << " (tools/setup installs it)";
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;

    // Declared before the root so that it is in place when the program starts up and, since locals
    // are destroyed in reverse order, still there when the root goes.
    const testsupport::ScopedDataFolder data;
    testsupport::TempFolder music, work;
    const testsupport::ScopedEnv screenSwitch ("TUNELARK_SCREEN", "pads");
    const auto made = padstest::makePadsKit (music.folder());
    ASSERT_TRUE (made.problem.isEmpty()) << made.problem;

    // Saved sessions beside the kit the maker left current.
    const auto kitText = tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("kit.json").loadFileAsString();
    ASSERT_TRUE (kitText.isNotEmpty());
    for (const auto* name : { "Beat 10", "Beat 2", "Night drive", "Sunday #2" })
        ASSERT_TRUE (tunelark::sampler::sessionFile (name).replaceWithText (kitText)) << name;

    RootComponent root;
    root.setSize (1440, 900);
    ASSERT_NE (root.padsScreen, nullptr);
    ASSERT_TRUE (root.padsScreen->isVisible());
    auto& studio = root.state.samplerStudio();
    EXPECT_EQ (studio.sessionName, "My kit");
    EXPECT_EQ (root.padsScreen->sessionButton.label, "My kit");

    testsupport::ignoreXErrors();
    // No style flags means no title bar, so the root's content starts at the window's corner. With
    // the position 0, 0 set next, it fills exactly the 1440 x 900 area that is cropped from the
    // picture below.
    root.addToDesktop (0);
    root.setTopLeftPosition (0, 0);
    root.setVisible (true);
    testsupport::pumpFor (1500);
    // A menu closes at once in a program that has no focus.
    root.toFront (true);
    testsupport::pumpFor (300);

    root.padsScreen->showSessionMenu();
    // Becomes null when the menu window is deleted, so the check after the pause can tell a menu
    // that closed by itself without touching freed memory.
    juce::Component::SafePointer<juce::Component> menu;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return (menu = openMenuWindow()) != nullptr; }, 5000)) << "no menu opened";
    testsupport::pumpFor (300);
    ASSERT_NE (menu, nullptr) << "the menu closed by itself";
    // It opens at the button, over the screen.
    const auto button = root.padsScreen->sessionButton.getScreenBounds();
    const auto shown = menu->getScreenBounds();
    EXPECT_TRUE (root.getScreenBounds().contains (shown)) << shown.toString();
    EXPECT_LT (std::abs (shown.getY() - button.getBottom()), 40) << shown.toString() << " under " << button.toString();

    // Without the variable the picture goes into the temporary folder and is removed with it at
    // the end of the test.
    const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    const auto dir = folder.isNotEmpty() ? juce::File (folder) : work.folder();
    ASSERT_TRUE (dir.createDirectory());
    const auto shot = dir.getChildFile ("pads-sessions-menu.png");
    // A picture from an earlier run must not stand in for this one if taking it fails.
    shot.deleteFile();
    juce::String said;
    // timeout kills a hanging import after 20 seconds, before the 30000 ms given to runProgram run
    // out. The +repage drops the crop's offset, leaving a plain 1440 x 900 image.
    ASSERT_TRUE (testsupport::runProgram (
        { "timeout", "-s", "KILL", "20", "import", "-window", "root", "-crop", "1440x900+0+0", "+repage", shot.getFullPathName() }, &said,
        30000))
        << said;
    const auto picture = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1440);
    EXPECT_EQ (picture.getHeight(), 900);

    // Closes the menu while the root it belongs to still exists, and the pump after it lets the
    // closing finish.
    juce::PopupMenu::dismissAllActiveMenus();
    testsupport::pumpFor (300);
}

// The real prompt and question: alert windows in this process, answered by
// typing into the field and pressing their buttons and keys.
class PadsSessionWindows : public padstest::RefreshRig
{
protected:
    // Finds an alert by its title among the visible top-level windows, because the screen opens it
    // without handing it back to the test.
    static juce::AlertWindow* box (const juce::String& title)
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (alert->getName() == title && alert->isVisible())
                    return alert;
        return nullptr;
    }

    // Gives nullptr when no such window appears within five seconds, so callers assert on the
    // result before using it.
    juce::AlertWindow* waitFor (const juce::String& title)
    {
        juce::AlertWindow* found = nullptr;
        testsupport::pumpUntil ([&] { return (found = box (title)) != nullptr; }, 5000);
        return found;
    }

    // Also true when the window was never opened, so it means something only after waitFor has
    // found that title.
    bool gone (const juce::String& title)
    {
        return testsupport::pumpUntil ([&] { return box (title) == nullptr; }, 5000);
    }

    static juce::TextButton* button (juce::AlertWindow& window, const juce::String& text)
    {
        for (auto* child : window.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }

    // Hands the keys straight to the field, so typing doesn't depend on the window having the
    // keyboard focus. Selected text is replaced by the first character.
    static void type (juce::TextEditor& field, const juce::String& text)
    {
        for (auto c : text)
            field.keyPressed (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
    }
};

// Walks through one session's life: a cancelled prompt, a new session made, a delete cancelled,
// and the delete carried out. Each part relies on the state left by the one before.
TEST_F (PadsSessionWindows, ThePromptAndTheQuestionAreAnsweredInTheirWindows)
{
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    testsupport::ignoreXErrors();
    writeKitSession ("Beat", 95);
    const auto before = folderState();

    // Escape cancels the prompt.
    screen->sessionMenuChosen (1, SamplerStudio::listSessions());
    auto* prompt = waitFor ("New session");
    ASSERT_NE (prompt, nullptr);
    ASSERT_NE (prompt->getTextEditor ("name"), nullptr);
    // The proposal counts the sessions there are, "My kit" and "Beat", and offers the next number.
    EXPECT_EQ (prompt->getTextEditorContents ("name"), "Session 3");
    EXPECT_NE (button (*prompt, "OK"), nullptr);
    EXPECT_NE (button (*prompt, "Cancel"), nullptr);
    EXPECT_TRUE (prompt->isCurrentlyModal());
    // AlertWindow narrows the access to its keyPressed, so the call goes through Component, and
    // being virtual it still reaches the alert's own handler.
    static_cast<juce::Component*> (prompt)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (gone ("New session"));
    // Lets waiting messages run first, so that a change made late would show in the checks below.
    pendingChanges();
    EXPECT_EQ (folderState(), before);
    EXPECT_EQ (studio->sessionName, "My kit");

    // Typed over the proposal and OK pressed.
    screen->sessionMenuChosen (1, SamplerStudio::listSessions());
    prompt = waitFor ("New session");
    ASSERT_NE (prompt, nullptr);
    // As a person would, once the window has settled (the field's own first
    // update arrives after it opens and would put the proposal back).
    testsupport::pumpFor (300);
    auto* field = prompt->getTextEditor ("name");
    field->selectAll();
    type (*field, " Live set ");
    EXPECT_EQ (prompt->getTextEditorContents ("name"), " Live set ");
    // triggerClick posts the click and returns at once. It takes effect while gone() pumps the
    // messages.
    button (*prompt, "OK")->triggerClick();
    ASSERT_TRUE (gone ("New session"));
    pendingChanges();
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("|");
    // The spaces around the typed name are trimmed when the session is made, not in the field,
    // which still held them above.
    EXPECT_EQ (studio->sessionName, "Live set");
    EXPECT_TRUE (tunelark::sampler::sessionFile ("Live set").existsAsFile());

    // The question: Cancel keeps the session, Delete removes it.
    const auto question = juce::String ("Delete Live set?");
    screen->sessionMenuChosen (4, SamplerStudio::listSessions());
    auto* ask = waitFor (question);
    ASSERT_NE (ask, nullptr);
    EXPECT_TRUE (ask->getDescription().contains ("The session's kit and patterns are deleted. Its sounds stay in your samples folder."))
        << ask->getDescription();
    ASSERT_NE (button (*ask, "Delete"), nullptr);
    button (*ask, "Cancel")->triggerClick();
    ASSERT_TRUE (gone (question));
    pendingChanges();
    EXPECT_TRUE (tunelark::sampler::sessionFile ("Live set").existsAsFile());

    screen->sessionMenuChosen (4, SamplerStudio::listSessions());
    ask = waitFor (question);
    ASSERT_NE (ask, nullptr);
    button (*ask, "Delete")->triggerClick();
    ASSERT_TRUE (gone (question));
    pendingChanges();
    EXPECT_FALSE (tunelark::sampler::sessionFile ("Live set").exists());
    // "Beat" comes first among the sessions left, ahead of "My kit", so it is opened in place of
    // the deleted one. The tempo of 95 shows that its kit was read from the file.
    EXPECT_EQ (studio->sessionName, "Beat");
    EXPECT_EQ (studio->kit.bpm, 95);
}
