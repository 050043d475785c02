// The quit's last save: a library whose records haven't reached library.json
// is written once more, and when that fails the user is asked before the
// window goes (try again, quit without the changes, or stay), never left to
// lose what they did without a word.

#include "app/QuitSave.h"
#include "library/DataFolder.h"
#include "library/Library.h"
#include "support/CapturedStdout.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

using namespace testsupport;

namespace
{
constexpr const char* boxTitle = "The library couldn't be saved";

juce::Array<juce::AlertWindow*> quitBoxes()
{
    juce::Array<juce::AlertWindow*> boxes;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (box->getName() == boxTitle)
                boxes.add (box);
    return boxes;
}

juce::Button* buttonOf (juce::AlertWindow& box, const juce::String& text)
{
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// A key pressed on the box as the window system hands it over: to the
// focused button first, then to the box.
void pressKey (juce::AlertWindow& box, const juce::KeyPress& key)
{
    if (auto* peer = box.getPeer())
        peer->handleKeyPress (key);
    else
        static_cast<juce::Component&> (box).keyPressed (key);
}

// Runs what is queued now and what that queues in turn (a click is one
// message, the box's answer the next).
void runQueuedMessages()
{
    struct Hop
    {
        std::shared_ptr<int> left;
        void operator()() const
        {
            if (--*left > 0)
                juce::MessageManager::callAsync (*this);
        }
    };
    const auto left = std::make_shared<int> (4);
    juce::MessageManager::callAsync (Hop{ left });
    EXPECT_TRUE (pumpUntil ([&] { return *left == 0; }, 10000));
}

// Every key a hand can press alone: the printable characters (capitals with
// Shift) and the keys that type nothing.
std::vector<juce::KeyPress> plainKeys()
{
    std::vector<juce::KeyPress> keys;
    for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
    {
        const bool shifted = juce::CharacterFunctions::isUpperCase (c);
        keys.emplace_back ((int) juce::CharacterFunctions::toLowerCase (c),
                           shifted ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys::noModifiers, c);
    }
    for (int code :
         { juce::KeyPress::returnKey, juce::KeyPress::escapeKey, juce::KeyPress::tabKey, juce::KeyPress::backspaceKey,
           juce::KeyPress::deleteKey, juce::KeyPress::insertKey, juce::KeyPress::homeKey, juce::KeyPress::endKey, juce::KeyPress::pageUpKey,
           juce::KeyPress::pageDownKey, juce::KeyPress::leftKey, juce::KeyPress::rightKey, juce::KeyPress::upKey, juce::KeyPress::downKey })
        keys.emplace_back (code);
    for (int f = 0; f < 12; ++f)
        keys.emplace_back (juce::KeyPress::F1Key + f);
    return keys;
}

std::vector<tunelark::Track> tracksNamed (const juce::StringArray& ids)
{
    std::vector<tunelark::Track> tracks;
    for (const auto& id : ids)
    {
        tunelark::Track t;
        t.id = id;
        t.title = id;
        t.path = "/music/" + id + ".wav";
        t.analysis = tunelark::AnalysisState::done;
        tracks.push_back (t);
    }
    return tracks;
}

juce::StringArray savedIds()
{
    tunelark::Library reread;
    reread.load();
    juce::StringArray ids;
    for (const auto& t : reread.tracks)
        ids.add (t.id);
    return ids;
}

// library.json turned into something a save can't replace (a folder), as a
// drive that refuses writes does, until `clear`.
struct RefusingDrive
{
    RefusingDrive() : file (tunelark::libraryFile()), aside (file.getSiblingFile ("kept.json"))
    {
        EXPECT_TRUE (file.moveFileTo (aside));
        EXPECT_TRUE (file.createDirectory());
    }
    ~RefusingDrive() { clear(); }
    void clear()
    {
        if (!file.isDirectory())
            return;
        file.deleteRecursively();
        aside.moveFileTo (file);
    }
    juce::File file, aside;
};
} // namespace

TEST (QuitSave, AQuitWhoseSaveStillFailsAsksFirst)
{
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    // What the user does with the box, and what must come of it.
    struct Case
    {
        const char* what;
        std::function<void (juce::AlertWindow&, RefusingDrive&)> answer;
        bool quits;
        juce::StringArray saved; // library.json's tracks afterwards
    };
    const auto press = [] (const char* text)
    {
        return [text] (juce::AlertWindow& box, RefusingDrive&)
        {
            auto* button = buttonOf (box, text);
            ASSERT_NE (button, nullptr) << text;
            button->triggerClick();
        };
    };
    const juce::StringArray old{ "old1", "old2" }, all{ "old1", "old2", "new" };
    const Case cases[]{
        { "Don't quit", press ("Don't quit"), false, old },
        { "Escape", [] (juce::AlertWindow& box, RefusingDrive&) { pressKey (box, juce::KeyPress (juce::KeyPress::escapeKey)); }, false,
          old },
        // A stray key must not throw the changes away: only Return and
        // Escape answer, and only the button quits without saving.
        { "every other key alone, then Escape",
          [] (juce::AlertWindow& box, RefusingDrive&)
          {
              const juce::Component::SafePointer<juce::AlertWindow> asked (&box);
              for (const auto& key : plainKeys())
              {
                  for (const char* text : { "Try again", "Quit without saving", "Don't quit" })
                  {
                      const bool answers = (key.isKeyCode (juce::KeyPress::returnKey) && juce::String (text) == "Try again") ||
                                           (key.isKeyCode (juce::KeyPress::escapeKey) && juce::String (text) == "Don't quit");
                      EXPECT_EQ (buttonOf (box, text)->isRegisteredForShortcut (key), answers) << text << ": " << key.getTextDescription();
                  }
                  if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::escapeKey))
                      continue;
                  pressKey (box, key);
                  runQueuedMessages();
                  ASSERT_TRUE (asked != nullptr && asked->isCurrentlyModal()) << key.getTextDescription() << " answered the box";
              }
              pressKey (box, juce::KeyPress (juce::KeyPress::escapeKey));
          },
          false, old },
        { "Quit without saving", press ("Quit without saving"), true, old },
        { "Return once the drive takes writes",
          [] (juce::AlertWindow& box, RefusingDrive& drive)
          {
              drive.clear();
              pressKey (box, juce::KeyPress (juce::KeyPress::returnKey));
          },
          true, all },
        { "Try again once the drive takes writes",
          [] (juce::AlertWindow& box, RefusingDrive& drive)
          {
              drive.clear();
              buttonOf (box, "Try again")->triggerClick();
          },
          true, all },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedDataFolder data;
        tunelark::Library library;
        library.saveRetryMs = 600000; // only the quit tries again here
        library.tracks = tracksNamed (old);
        ASSERT_TRUE (library.save());
        RefusingDrive drive;
        library.tracks = tracksNamed (all);
        EXPECT_FALSE (library.save());

        int quits = 0;
        tunelark::quitOnceSaved (library, true, [&] { ++quits; });
        ASSERT_TRUE (pumpUntil ([] { return quitBoxes().size() == 1; }, 10000));
        auto* box = quitBoxes()[0];
        EXPECT_EQ (quits, 0) << "nothing goes before the user has answered";
        EXPECT_TRUE (box->getDescription().contains (library.saveError())) << box->getDescription();
        EXPECT_TRUE (box->getDescription().contains ("quitting now loses them")) << box->getDescription();
        EXPECT_EQ (box->getNumButtons(), 3);

        // A second quit while the box is up (a second click) asks nothing more.
        tunelark::quitOnceSaved (library, true, [&] { ++quits; });
        pumpFor (50);
        EXPECT_EQ (quitBoxes().size(), 1);

        // Trying again while the drive still refuses asks again.
        juce::Component::SafePointer<juce::AlertWindow> first (box);
        buttonOf (*box, "Try again")->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return first == nullptr && quitBoxes().size() == 1; }, 10000));
        EXPECT_EQ (quits, 0);
        box = quitBoxes()[0];

        c.answer (*box, drive);
        ASSERT_TRUE (pumpUntil ([] { return quitBoxes().isEmpty(); }, 10000));
        pumpFor (50);
        EXPECT_EQ (quits, c.quits ? 1 : 0);
        drive.clear();
        EXPECT_EQ (savedIds(), c.saved);
    }
}

// A quit nobody can be asked about (a signal) says on standard output that
// the library couldn't be saved and goes; one whose save works goes at once.
TEST (QuitSave, WithNobodyToAskTheFailureIsWrittenOut)
{
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    ScopedDataFolder data;
    TempFolder temp;
    tunelark::Library library;
    library.saveRetryMs = 600000;
    library.tracks = tracksNamed ({ "a" });
    ASSERT_TRUE (library.save());

    int quits = 0;
    {
        RefusingDrive drive;
        library.tracks = tracksNamed ({ "a", "b" });
        EXPECT_FALSE (library.save());
        CapturedStdout out (temp.file ("out.txt"));
        tunelark::quitOnceSaved (library, false, [&] { ++quits; });
        EXPECT_EQ (quits, 1);
        EXPECT_TRUE (out.text().contains ("[app] quitting without saving the library: " + library.saveError())) << out.text();
    }
    pumpFor (50);
    EXPECT_TRUE (quitBoxes().isEmpty());

    // Saves that work again: the changes reach the file and the quit goes at once.
    library.tracks = tracksNamed ({ "a", "b", "c" });
    library.saveInBackground();
    tunelark::quitOnceSaved (library, true, [&] { ++quits; });
    EXPECT_EQ (quits, 2);
    EXPECT_EQ (savedIds(), juce::StringArray ({ "a", "b", "c" }));
    pumpFor (50);
    EXPECT_TRUE (quitBoxes().isEmpty());
}
