#include "app/RootComponent.h"
#include "app/TunelarkApplication.h"
#include "broadcast/Controller.h"
#include "decks/LiveDecks.h"
#include "decks/LiveDecksScreen.h"
#include "library/DataFolder.h"
#include "library/Library.h"
#include "libraryui/LibraryScreen.h"
#include "settings/SettingsWindow.h"
#include "settings/SheetOverlay.h"
#include "support/AudioFixtures.h"
#include "support/FakeDeviceType.h"
#include "support/TestSupport.h"
#include "ui/TunelarkLookAndFeel.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
juce::KeyPress ctrl (int code, juce::juce_wchar text = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys::ctrlModifier, text);
}

// Which of the five screens are visible, as a row of 0s and 1s.
juce::String visibleScreens (const RootComponent& root)
{
    juce::String row;
    for (int i = 0; i < 5; ++i)
        row << (root.screenAt (i) != nullptr && root.screenAt (i)->isVisible() ? "1" : "0");
    return row;
}

juce::File writeTune (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    writeWav (file, makeSines (44100, 2205, { 220.0, 220.0 }), 44100);
    return file;
}
} // namespace

TEST (RootComponent, ShowsTheStartUpScreenAndSwitchesWithCtrlDigits)
{
    ScopedDataFolder data;
    ScopedEnv screen ("TUNELARK_SCREEN", "decks");
    RootComponent root;
    EXPECT_EQ (root.getWidth(), 1440);
    EXPECT_EQ (root.getHeight(), 900);
    EXPECT_EQ (visibleScreens (root), "00100");
    EXPECT_EQ (root.topBar.helpPath(), "live-decks");
    EXPECT_TRUE (root.topBar.tabs[2]->selected);

    const char* const expected[]{ "10000", "01000", "00100", "00010", "00001" };
    for (int digit = 1; digit <= 5; ++digit)
    {
        EXPECT_TRUE (root.keyPressed (ctrl ('0' + digit)));
        EXPECT_TRUE (pumpUntil ([&] { return visibleScreens (root) == expected[digit - 1]; }, 2000)) << "Ctrl+" << digit;
        EXPECT_EQ (root.state.screen, digit - 1);
    }

    // Keys that aren't shortcuts are left to others.
    EXPECT_FALSE (root.keyPressed (ctrl ('6')));
    EXPECT_FALSE (root.keyPressed (juce::KeyPress ('3')));
    EXPECT_FALSE (root.keyPressed (juce::KeyPress ('o')));
    EXPECT_FALSE (root.keyPressed (ctrl ('k', 'k')));
    pumpFor (30);
    EXPECT_EQ (visibleScreens (root), "00001");
}

TEST (RootComponent, CtrlCommaOpensTheSettingsSheetWhichQuittingCloses)
{
    ScopedDataFolder data;
    bool closedBeforeScreensWent = false;
    {
        RootComponent root;
        EXPECT_TRUE (root.keyPressed (ctrl (',', ',')));
        EXPECT_TRUE (SettingsWindow::isOpen());
        root.state.openSettings();
        EXPECT_TRUE (SettingsWindow::isOpen()) << "one sheet at a time";

        // With the hook empty the key is still taken.
        auto hook = std::move (root.state.openSettings);
        root.state.openSettings = nullptr;
        SettingsWindow::closeNow();
        EXPECT_TRUE (root.keyPressed (ctrl (',', ',')));
        EXPECT_FALSE (SettingsWindow::isOpen());
        root.state.openSettings = hook;
        root.state.openSettings();

        tunelark::setLifecycleRecorder (
            [&] (const juce::String& step)
            {
                if (step == "screens deleted")
                    closedBeforeScreensWent = !SettingsWindow::isOpen();
            });
    }
    tunelark::setLifecycleRecorder ({});
    EXPECT_TRUE (closedBeforeScreensWent);
}

// The keys go in through the window, as a keyboard's do, with the library's
// search field holding the keyboard: the field types what is no shortcut and
// hands the window's shortcuts on.
TEST (RootComponent, ShortcutsReachTheWindowFromAFocusedTextField)
{
    ScopedDataFolder data;
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    ScopedEnv screen ("TUNELARK_SCREEN", "library");
    RootComponent root;
    root.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    root.setVisible (true);
    ASSERT_NE (root.getPeer(), nullptr);
    juce::TextEditor* field = nullptr;
    std::function<void (juce::Component&)> look = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && editor->isShowing() && field == nullptr)
                field = editor;
            look (*child);
        }
    };
    look (*root.screenAt (0));
    ASSERT_NE (field, nullptr) << "the library's search field";
    field->grabKeyboardFocus();
    ASSERT_TRUE (field->hasKeyboardFocus (false));

    const auto press = [&] (const juce::KeyPress& key) { return root.getPeer()->handleKeyPress (key); };
    EXPECT_TRUE (press (juce::KeyPress ('a', {}, 'a')));
    EXPECT_EQ (field->getText(), "a") << "a plain key is typed";

    EXPECT_TRUE (press (ctrl (',', ',')));
    EXPECT_TRUE (SettingsWindow::isOpen()) << "Ctrl+comma opens Settings";
    EXPECT_EQ (field->getText(), "a") << "and types nothing";
    SettingsWindow::closeNow();

    field->grabKeyboardFocus();
    EXPECT_TRUE (press (ctrl ('2')));
    EXPECT_TRUE (pumpUntil ([&] { return root.state.screen == 1; }, 2000)) << "Ctrl+2 shows the mix editor";
    root.removeFromDesktop();
}

// As in the program's window: the root is the window's content, the screen
// holds the keyboard first and the user clicks into a field from there, the
// library's search box and then find music's. Ctrl+comma opens Settings and
// neither field types a comma.
TEST (RootComponent, CtrlCommaOpensSettingsFromEveryFieldInTheWindow)
{
    ScopedDataFolder data;
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    ScopedEnv screen ("TUNELARK_SCREEN", "library");
    TunelarkApplication::MainWindow window ("Brindlemix");
    auto* root = new RootComponent();
    window.setContentOwned (root, true);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);
    // An activation that comes late hands the keyboard to the screen, as it
    // does when the user comes back to the window: let it come first, as a
    // user clicks into a field of a window already in front.
    window.toFront (true);
    pumpUntil ([&] { return window.isActiveWindow(); }, realTime (10000));
    const auto firstField = [] (juce::Component& in)
    {
        juce::TextEditor* field = nullptr;
        std::function<void (juce::Component&)> look = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && editor->isShowing() && field == nullptr)
                    field = editor;
                look (*child);
            }
        };
        look (in);
        return field;
    };
    // Focus changes are told to their listeners a moment later.
    const auto settle = []
    {
        bool done = false;
        juce::MessageManager::callAsync ([&done] { done = true; });
        return pumpUntil ([&] { return done; }, 5000);
    };
    const auto press = [&] (const juce::KeyPress& key) { return window.getPeer()->handleKeyPress (key); };
    for (const bool findMusic : { false, true })
    {
        SCOPED_TRACE (findMusic ? "find music" : "library search");
        root->libraryScreen->sidebar.onShowFindMusic (findMusic);
        pumpFor (100);
        auto* field = firstField (findMusic ? (juce::Component&) root->libraryScreen->findMusic : (juce::Component&) root->libraryScreen->panel);
        ASSERT_NE (field, nullptr);
        root->libraryScreen->grabKeyboardFocus();
        ASSERT_TRUE (settle());
        field->grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return field->hasKeyboardFocus (false); }, 5000));
        ASSERT_TRUE (settle());
        field->setText ({}, false);
        for (auto c : juce::String (findMusic ? "jazz" : "night"))
            press (juce::KeyPress (c, {}, c));
        const auto typed = field->getText();
        EXPECT_EQ (typed, findMusic ? "jazz" : "night");
        EXPECT_TRUE (press (ctrl (',', ',')));
        EXPECT_TRUE (SettingsWindow::isOpen()) << "Ctrl+comma opens Settings";
        EXPECT_EQ (field->getText(), typed) << "and types nothing";
        SettingsWindow::closeNow();
    }
    window.setVisible (false);
}

namespace
{
// The X window of a component's peer, as xdotool names it.
juce::String xWindowOf (juce::Component& c)
{
    return c.getPeer() != nullptr ? juce::String ((juce::pointer_sized_int) c.getPeer()->getNativeHandle()) : juce::String();
}

bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command ("xdotool");
    command.addArray (arguments);
    return runProgram (command, nullptr, 10000);
}

// A click where the user would click: the middle of what shows of the component.
bool clickOn (juce::Component& c)
{
    const auto at = c.getScreenBounds().getCentre();
    // A move that waits for the pointer to arrive never ends when it is there already.
    return xdotool ({ "mousemove", juce::String (at.x + 1), juce::String (at.y + 1) }) &&
           xdotool ({ "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "click", "1" });
}

// Every text field that shows inside a component, in the order of the tree.
std::vector<juce::TextEditor*> fieldsIn (juce::Component& in)
{
    std::vector<juce::TextEditor*> fields;
    std::function<void (juce::Component&)> look = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && editor->isShowing())
                fields.push_back (editor);
            look (*child);
        }
    };
    look (in);
    return fields;
}

// Types Ctrl+comma on the real keyboard into a field the user clicked: Settings
// opens, the field keeps its text and takes the keyboard again when Settings
// closes with Escape.
void ctrlCommaFrom (juce::TextEditor& field, const juce::String& what)
{
    SCOPED_TRACE (what);
    ASSERT_TRUE (clickOn (field));
    ASSERT_TRUE (pumpUntil ([&] { return field.hasKeyboardFocus (false); }, realTime (5000))) << "the click gave the field the keyboard";
    const auto before = field.getText();
    ASSERT_TRUE (xdotool ({ "key", "ctrl+comma" }));
    ASSERT_TRUE (pumpUntil ([] { return SettingsWindow::isOpen(); }, realTime (5000))) << "Ctrl+comma opens Settings";
    pumpFor (100);
    EXPECT_EQ (field.getText(), before) << "and types no comma";

    // Settings is the sheet in front: it takes what is typed.
    auto* settings = SettingsWindow::current();
    ASSERT_NE (settings, nullptr);
    ASSERT_TRUE (clickOn (settings->search.editor));
    ASSERT_TRUE (pumpUntil ([&] { return settings->search.editor.hasKeyboardFocus (false); }, realTime (5000)));
    ASSERT_TRUE (xdotool ({ "type", "audio" }));
    EXPECT_TRUE (pumpUntil ([&] { return settings->search.editor.getText() == "audio"; }, realTime (5000)))
        << "Settings' search reads " << settings->search.editor.getText();
    EXPECT_EQ (field.getText(), before);

    ASSERT_TRUE (xdotool ({ "key", "Escape" }));
    ASSERT_TRUE (pumpUntil ([] { return !SettingsWindow::isOpen(); }, realTime (5000))) << "Escape closes Settings";
    EXPECT_TRUE (pumpUntil ([&] { return field.hasKeyboardFocus (false); }, realTime (5000))) << "the field has the keyboard again";
    EXPECT_EQ (field.getText(), before);
}
} // namespace

// Through the program's window on the display, with the keyboard and the
// mouse: in every field of a track's info sheet and of the smart crate
// dialog (a window of its own, modal), Ctrl+comma opens Settings, which can
// be used, and types nothing; closing Settings gives the field back.
TEST (RootComponent, CtrlCommaOpensSettingsFromEveryFieldOfTheInfoSheetAndADialog)
{
    ScopedDataFolder data;
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    if (!haveProgram ("xdotool"))
        GTEST_SKIP() << "needs xdotool (tools/setup installs it)";
    ignoreXErrors();
    holdThePointer();
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    {
        tunelark::Library library;
        tunelark::Track t;
        t.id = "t1";
        t.title = "Night Drive";
        t.artist = "Lumen Avenue";
        t.album = "Harbour Sessions";
        t.genre = "Deep House";
        t.comment = "Warm-up, then peak";
        t.bpm = 122.0;
        t.analysis = tunelark::AnalysisState::done;
        t.path = writeTune (data.folder().getChildFile ("music/night.wav")).getFullPathName();
        library.tracks.push_back (t);
        ASSERT_TRUE (library.save()) << library.saveError();
    }

    ScopedEnv screen ("TUNELARK_SCREEN", "library");
    TunelarkApplication::MainWindow window ("Brindlemix");
    auto* root = new RootComponent();
    window.setContentOwned (root, true);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);
    window.toFront (true);
    pumpUntil ([&] { return window.isActiveWindow(); }, realTime (10000));
    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", xWindowOf (window) }));

    // The info sheet: its eleven tag fields and the tempo box.
    root->state.showTrackInfo ("t1");
    ASSERT_TRUE (pumpUntil ([&] { return root->libraryScreen->infoOverlay != nullptr; }, 5000));
    auto* overlay = root->libraryScreen->infoOverlay.get();
    pumpFor (300);
    const auto sheetFields = fieldsIn (*overlay->getSheet());
    EXPECT_GE (sheetFields.size(), 12u);
    for (size_t i = 0; i < sheetFields.size(); ++i)
    {
        auto& field = *sheetFields[i];
        // Scrolled to where the user would scroll.
        if (auto* scroller = overlay->getScroller(); scroller != nullptr && !scroller->getViewArea().contains (field.getBoundsInParent()))
            scroller->setViewPosition (0, juce::jmax (0, field.getY() - 40));
        pumpFor (50);
        ctrlCommaFrom (field, "info sheet field " + juce::String ((int) i) + " (" + field.getTextToShowWhenEmpty() + ")");
    }
    const auto* track = root->state.library.findTrack ("t1");
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->artist, "Lumen Avenue");
    EXPECT_EQ (track->title, "Night Drive");
    EXPECT_EQ (track->comment, "Warm-up, then peak");
    const auto stored = data.folder().getChildFile ("library.json").loadFileAsString();
    EXPECT_FALSE (stored.contains ("\",\"")) << "a comma saved as a tag";
    root->libraryScreen->infoOverlay.reset();
    root->libraryScreen->infoSheet = nullptr;

    // The smart crate dialog, modal in a window of its own.
    root->state.editSmartCrate ({});
    ASSERT_TRUE (pumpUntil ([&] { return root->state.smartCrateDialog != nullptr && root->state.smartCrateDialog->isShowing(); }, 5000));
    auto& dialog = *root->state.smartCrateDialog;
    pumpFor (300);
    const auto dialogFields = fieldsIn (dialog);
    EXPECT_GE (dialogFields.size(), 7u);
    for (size_t i = 0; i < dialogFields.size(); ++i)
    {
        ctrlCommaFrom (*dialogFields[i], "smart crate dialog field " + juce::String ((int) i));
        EXPECT_TRUE (dialog.isCurrentlyModal (false)) << "the dialog is still open, waiting for its answer";
    }
    dialog.exitModalState (0);
    pumpFor (100);
    window.setVisible (false);
}

namespace
{
// The notice boxes over the window (they sit inside it).
juce::AlertWindow* noticeIn (juce::Component& root)
{
    for (auto* child : root.getChildren())
        if (auto* box = dynamic_cast<juce::AlertWindow*> (child); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}
} // namespace

// The decks in the program's window on a computer whose sound device gives
// nothing: REC is refused with the banner's reason and no file; a device that
// opens but never plays records nothing, which isn't called a recording; a
// click on the banner opens the audio settings, whose device button waits
// for a device.
TEST (RootComponent, WithoutSoundRecIsRefusedAndTheBannerOpensTheAudioSettings)
{
    ScopedDataFolder data;
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    if (!haveProgram ("xdotool"))
        GTEST_SKIP() << "needs xdotool (tools/setup installs it)";
    ignoreXErrors();
    holdThePointer();
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    ScopedEnv screen ("TUNELARK_SCREEN", "decks");
    TunelarkApplication::MainWindow window ("Brindlemix");
    auto* root = new RootComponent();
    window.setContentOwned (root, true);
    // A computer with no device at all, whatever this one has.
    auto& manager = root->state.engine.deviceManager;
    auto fake = std::make_unique<FakeDeviceType> (std::vector<FakeDeviceType::Spec>{});
    auto* devices = fake.get();
    manager.addAudioDeviceType (std::move (fake));
    manager.setCurrentAudioDeviceType ("Fake", true);
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);
    window.setVisible (true);
    window.toFront (true);
    pumpUntil ([&] { return window.isActiveWindow(); }, realTime (10000));
    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", xWindowOf (window) }));

    auto& decks = *root->liveDecksScreen;
    auto& banner = decks.outputNotice;
    ASSERT_TRUE (pumpUntil ([&] { return banner.isShowing(); }, realTime (5000))) << "the decks say there is no sound";
    const auto reason = banner.getText();
    EXPECT_EQ (reason, root->state.engine.outputProblem());

    const auto recordings = LiveDecks::recordingsFolder();
    ASSERT_TRUE (clickOn (decks.mixer.recordButton));
    ASSERT_TRUE (pumpUntil ([&] { return noticeIn (*root) != nullptr; }, realTime (5000))) << "REC says why it can't record";
    EXPECT_FALSE (decks.decks.isRecording());
    EXPECT_TRUE (noticeIn (*root)->getDescription().endsWith (reason)) << noticeIn (*root)->getDescription();
    EXPECT_EQ (recordings.findChildFiles (juce::File::findFiles, true).size(), 0) << "no file that looks like a recording";
    delete noticeIn (*root);

    // A device that opens and never plays: nothing reaches the recorder.
    devices->specs.push_back ({ "Silent", 2, {}, {} });
    devices->scanForDevices();
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = "Silent";
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    ASSERT_TRUE (pumpUntil ([&] { return !banner.isVisible(); }, realTime (5000)));
    int saved = 0;
    const auto announce = decks.decks.onRecordingSaved;
    decks.decks.onRecordingSaved = [&] { ++saved; };
    ASSERT_TRUE (clickOn (decks.mixer.recordButton));
    ASSERT_TRUE (pumpUntil ([&] { return decks.decks.isRecording(); }, realTime (5000)));
    ASSERT_TRUE (clickOn (decks.mixer.recordButton));
    ASSERT_TRUE (pumpUntil ([&] { return !decks.decks.isRecording(); }, realTime (5000)));
    ASSERT_TRUE (pumpUntil ([&] { return noticeIn (*root) != nullptr; }, realTime (5000)));
    EXPECT_EQ (saved, 0) << "nothing recorded is never announced as saved";
    EXPECT_EQ (noticeIn (*root)->getName(), "Nothing was recorded");
    EXPECT_EQ (recordings.findChildFiles (juce::File::findFiles, true).size(), 0) << "the empty file isn't kept";
    delete noticeIn (*root);
    decks.decks.onRecordingSaved = announce;

    // No device again: the banner, clicked, opens the audio settings.
    manager.closeAudioDevice();
    devices->specs.clear();
    devices->scanForDevices();
    ASSERT_TRUE (pumpUntil ([&] { return banner.isShowing(); }, realTime (5000)));
    ASSERT_TRUE (clickOn (banner));
    ASSERT_TRUE (pumpUntil ([] { return SettingsWindow::isOpen(); }, realTime (5000))) << "a click on the banner opens Settings";
    auto* settings = SettingsWindow::current();
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->currentTab(), "General");
    const auto& cards = settings->list.getEntries();
    ASSERT_FALSE (cards.empty());
    EXPECT_EQ (cards.front().title, "Audio") << "the audio card comes first";
    EXPECT_TRUE (settings->viewport.getViewArea().intersects (cards.front().card)) << "and shows";
    juce::TextButton* deviceButton = nullptr;
    std::function<void (juce::Component&)> look = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText().startsWith ("Sample rate"))
                deviceButton = b;
            look (*child);
        }
    };
    look (*cards.front().component);
    ASSERT_NE (deviceButton, nullptr);
    EXPECT_FALSE (deviceButton->isEnabled()) << "no device dialog without a device";
    EXPECT_TRUE (deviceButton->getTooltip().isNotEmpty());
    SettingsWindow::closeNow();
    window.setVisible (false);
}

TEST (RootComponent, TheSettingsDemonstrationOpensTheSheetAfterAPause)
{
    ScopedDataFolder data;
    ScopedEnv demo ("TUNELARK_DEMO_SETTINGS", "General:bottom");
    RootComponent root;
    EXPECT_FALSE (SettingsWindow::isOpen());
    pumpFor (400);
    EXPECT_FALSE (SettingsWindow::isOpen()) << "not before 800 ms";
    EXPECT_TRUE (pumpUntil ([] { return SettingsWindow::isOpen(); }, 3000));
}

TEST (RootComponent, LivesInsideTheStateAndWiresItsHooks)
{
    ScopedDataFolder data;
    juce::StringArray trace;
    tunelark::setLifecycleRecorder ([&] (const juce::String& step) { trace.add (step); });
    {
        RootComponent root;
        EXPECT_TRUE ((bool) Theme::panelChanged);
        EXPECT_NE (root.state.sampler, nullptr) << "the pads screen made the sampler studio";
        ASSERT_NE (LiveDecks::instance, nullptr);
        EXPECT_EQ (&LiveDecks::instance->appState, &root.state);
        auto& broadcaster = LiveDecks::instance->broadcastController();
        EXPECT_TRUE ((bool) broadcaster.onOpenPanel);
        EXPECT_TRUE ((bool) broadcaster.onSummary);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &root.lookAndFeel);
    }
    tunelark::setLifecycleRecorder ({});
    EXPECT_FALSE ((bool) Theme::panelChanged);
    EXPECT_EQ (LiveDecks::instance, nullptr);

    EXPECT_LT (trace.indexOf ("state ready"), trace.indexOf ("screens built"));
    EXPECT_LT (trace.indexOf ("screens deleted"), trace.indexOf ("sampler studio deleted"));
    EXPECT_EQ (trace[trace.size() - 1], "library going");
}

TEST (RootComponent, LaysOutTheTopBarAndScreens)
{
    ScopedDataFolder data;
    RootComponent root;
    const struct
    {
        int w, h;
        bool collapsed;
        juce::Rectangle<int> bar, screens;
    } cases[]{ { 980, 600, false, { 18, 16, 944, 56 }, { 18, 82, 944, 500 } },
               { 980, 600, true, { 18, 16, 944, 36 }, { 18, 62, 944, 520 } },
               { 40, 40, false, { 18, 16, 4, 6 }, { 18, 22, 4, 0 } },
               { 10, 10, false, { 18, 16, 0, 0 }, { 18, 16, 0, 0 } } };
    for (const auto& c : cases)
    {
        root.topBar.collapseButton.collapsed = c.collapsed;
        root.setSize (c.w, c.h);
        root.resized();
        EXPECT_EQ (root.topBar.getBounds(), c.bar) << c.w << "x" << c.h << (c.collapsed ? " collapsed" : "");
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (root.screenAt (i)->getBounds(), c.screens) << "screen " << i << " at " << c.w << "x" << c.h;
    }

    // The bar's own collapse hook lays the root out again.
    root.setSize (980, 600);
    root.topBar.collapseButton.collapsed = true;
    ASSERT_TRUE ((bool) root.topBar.onCollapseChanged);
    root.topBar.onCollapseChanged();
    EXPECT_EQ (root.topBar.getHeight(), 36);
}

TEST (RootComponent, DroppedFilesAreImportedOnceInTheirOrder)
{
    ScopedDataFolder data;
    TempFolder music;
    const auto a = writeTune (music.file ("a.wav"));
    const auto b = writeTune (music.file ("b.wav"));
    const auto c = writeTune (music.file ("sub/c.wav"));
    music.file ("sub/notes.txt").replaceWithText ("not music");

    RootComponent root;
    EXPECT_TRUE (root.isInterestedInFileDrag ({ a.getFullPathName() }));
    root.filesDropped ({ b.getFullPathName(), a.getFullPathName(), music.file ("sub").getFullPathName(), b.getFullPathName() }, 10, 10);
    // The folder, and what follows it, are walked on a thread of their own.
    ASSERT_TRUE (pumpUntil ([&] { return !root.state.library.importing(); }, 20000));
    juce::StringArray paths;
    for (const auto& t : root.state.library.tracks)
        paths.add (t.path);
    EXPECT_EQ (paths.joinIntoString ("|"), b.getFullPathName() + "|" + a.getFullPathName() + "|" + c.getFullPathName());

    // Dropping them again adds nothing, and what was added is on disk.
    root.filesDropped ({ a.getFullPathName(), c.getFullPathName() }, 0, 0);
    EXPECT_EQ (root.state.library.tracks.size(), 3u);
    ASSERT_TRUE (root.state.library.flushSaves());
    tunelark::Library reread;
    reread.load();
    EXPECT_EQ (reread.tracks.size(), 3u);
}

TEST (RootComponent, DrawsTheBackdropWithEveryPanelsShadowAndGlow)
{
    ScopedDataFolder data;
    RootComponent root;
    root.setSize (600, 400);
    for (int i = 0; i < 5; ++i)
        root.screenAt (i)->setVisible (false);
    root.topBar.setVisible (false);

    juce::Component panel;
    root.addAndMakeVisible (panel);
    panel.setBounds (100, 100, 200, 100);
    Theme::setPanelRadius (panel, 12.0f);
    Theme::setPanelGlow (panel, juce::Colour (0xffff0000));

    const auto paint = [&]
    {
        juce::Image image (juce::Image::RGB, 600, 400, true);
        juce::Graphics g (image);
        root.paint (g);
        return image;
    };

    auto image = paint();
    // The gradient: brighter at the top, the theme's background at 30 %, darker at the bottom.
    EXPECT_EQ (image.getPixelAt (590, 0).getARGB(), 0xff212224u);
    EXPECT_EQ (image.getPixelAt (590, 120).getARGB(), Theme::bg.getARGB());
    const auto bottom = image.getPixelAt (590, 399);
    EXPECT_NEAR (bottom.getRed(), 0x0d, 1);
    EXPECT_NEAR (bottom.getBlue(), 0x10, 1);

    // Red glow right outside the panel, none far from it.
    const auto nearPanel = image.getPixelAt (96, 150);
    EXPECT_GT (nearPanel.getRed(), nearPanel.getGreen() + 20);
    const auto farAway = image.getPixelAt (500, 150);
    EXPECT_LE (farAway.getRed(), farAway.getGreen());

    // A panel that moves takes its glow along on the next paint.
    panel.setTopLeftPosition (300, 200);
    image = paint();
    const auto oldPlace = image.getPixelAt (96, 150);
    EXPECT_LE (oldPlace.getRed(), oldPlace.getGreen());
    const auto newPlace = image.getPixelAt (296, 250);
    EXPECT_GT (newPlace.getRed(), newPlace.getGreen() + 20);
    root.removeChildComponent (&panel);
}

// A glow that changes on one panel paints the same backdrop, pixel for
// pixel, as a window that had that glow from the start: the other panels'
// kept shadows are put down where they were.
TEST (RootComponent, AGlowChangePaintsWhatAFreshBackdropPaints)
{
    ScopedDataFolder data;
    const auto backdropOf = [] (const std::vector<juce::Colour>& glows, std::function<void (std::vector<juce::Component>&)> change)
    {
        RootComponent root;
        root.setSize (700, 400);
        for (int i = 0; i < 5; ++i)
            root.screenAt (i)->setVisible (false);
        root.topBar.setVisible (false);
        std::vector<juce::Component> panels (glows.size());
        for (size_t i = 0; i < panels.size(); ++i)
        {
            root.addAndMakeVisible (panels[i]);
            panels[i].setBounds (40 + 160 * (int) i, 100 + 30 * (int) i, 140, 120);
            Theme::setPanelRadius (panels[i], 12.0f);
            Theme::setPanelGlow (panels[i], glows[i]);
        }
        juce::Image image (juce::Image::RGB, 700, 400, true);
        {
            juce::Graphics g (image);
            root.paint (g);
        }
        if (change)
        {
            change (panels);
            juce::Graphics g (image);
            root.paint (g);
        }
        for (auto& p : panels)
            root.removeChildComponent (&p);
        return image;
    };

    const juce::Colour none (0x00000000), red (0xffff0000), blue (0xff2060ff);
    const auto changed = backdropOf ({ red, none, blue, none }, [&] (std::vector<juce::Component>& panels)
                                     {
                                         Theme::setPanelGlow (panels[1], blue);
                                         Theme::setPanelGlow (panels[2], none);
                                     });
    const auto fresh = backdropOf ({ red, blue, none, none }, {});
    int differing = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 700; ++x)
            differing += changed.getPixelAt (x, y) != fresh.getPixelAt (x, y);
    EXPECT_EQ (differing, 0);
}

// Where the library's rows are put down from their pictures, or its panel's
// body lies, the window paints nothing under them, yet every pixel of it is
// still painted, whatever was there before, and as it is without the
// pictures but for the renderer's rounding of shape edges at each place a
// row sits.
TEST (RootComponent, PaintsEveryPixelWithRowsPutDownFromTheirPictures)
{
    ScopedDataFolder data;
    ScopedEnv screen ("TUNELARK_SCREEN", "library");
    RootComponent root;
    EXPECT_TRUE (root.isOpaque()) << "the window needn't paint under it";
    for (int i = 0; i < 40; ++i)
    {
        tunelark::Track t;
        t.id = "t" + juce::String (i);
        t.title = "Track " + juce::String (i);
        t.artist = "Artist " + juce::String (i % 5);
        t.bpm = 120.0 + i;
        t.key = juce::String (1 + i % 12) + (i % 2 ? "A" : "B");
        t.analysis = tunelark::AnalysisState::done;
        root.state.library.tracks.push_back (t);
    }
    auto* screenShown = dynamic_cast<LibraryScreen*> (root.screenAt (0));
    ASSERT_NE (screenShown, nullptr);
    auto& panel = screenShown->panel;
    panel.refresh();
    panel.table.table.selectRow (2);
    pumpFor (50);

    const auto paint = [&] (bool pictures, juce::Colour before = juce::Colour (0xffff00ff))
    {
        panel.table.reuseRowPictures = pictures;
        // Whatever the window's picture held before shows where nothing painted.
        juce::Image image (juce::Image::ARGB, root.getWidth(), root.getHeight(), false);
        image.clear (image.getBounds(), before);
        TunelarkLookAndFeel look;
        const auto context = look.createGraphicsContext (image, {}, juce::RectangleList<int> (image.getBounds()));
        juce::Graphics g (*context);
        root.paintEntireComponent (g, false);
        return image;
    };
    paint (true);
    const int made = panel.table.rowPicturesPainted;
    const auto pictured = paint (true);
    EXPECT_EQ (panel.table.rowPicturesPainted, made) << "the second paint puts every row down from its picture";
    ASSERT_GT (panel.table.rowPicturesKept(), 0);
    const auto always = paint (false);
    int unpainted = 0, differing = 0;
    for (int y = 0; y < always.getHeight(); ++y)
        for (int x = 0; x < always.getWidth(); ++x)
        {
            unpainted += pictured.getPixelAt (x, y) == juce::Colour (0xffff00ff) ? 1 : 0;
            differing += pictured.getPixelAt (x, y) != always.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_EQ (unpainted, 0);
    EXPECT_LE (differing, always.getWidth() * always.getHeight() / 5000);

    // Nor does any of it show through what is painted over it.
    const auto overGreen = paint (true, juce::Colour (0xff00ff00));
    int showingThrough = 0;
    for (int y = 0; y < pictured.getHeight(); ++y)
        for (int x = 0; x < pictured.getWidth(); ++x)
            showingThrough += pictured.getPixelAt (x, y) != overGreen.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (showingThrough, 0);
}
