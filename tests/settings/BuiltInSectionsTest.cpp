/*
 * Drives the settings window's own General sections through their real controls and checks what
 * follows in the stored settings, the downloads watcher, the usage reports and the desktop scale.
 * The fixture opens a data folder, creates the AppState on it and registers the sections; build()
 * then runs a section's factory and lays out the form. Controls and values are found by row
 * number, so moving a row in a section means changing the numbers here. Many effects arrive
 * through the message loop, so the tests pump it until a condition holds or a time limit passes.
 */
#include "settings/BuiltInSections.h"
#include "app/Analytics.h"
#include "app/AppState.h"
#include "app/RecordingHttpServer.h"
#include "app/SettingsStore.h"
#include "app/TunelarkApplication.h"
#include "app/WindowLayout.h"
#include "library/AutoHotCues.h"
#include "library/DownloadsWatcher.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"
#include "ui/Controls.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace testsupport;

namespace
{
// The program's state with the window's own sections registered.
class BuiltInSectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The data folder is a fixture member, so it is in place before the state opens its
        // settings.
        state = std::make_unique<AppState>();
        SettingsWindow::registerBuiltInSections();
    }

    void TearDown() override
    {
        // The factories were handed a reference to the state, so the components go before it does.
        sections.clear();
        state.reset();
    }

    // A section as the window builds it, laid out on a 538 px card.
    SettingsForm& build (const juce::String& title)
    {
        // A new component is made at each call and kept until TearDown, so a test can build the
        // same section twice and go on using the first one.
        for (const auto& s : SettingsWindow::sections())
            if (s.tab == "General" && s.group == title)
            {
                sections.push_back (s.factory (*state));
                auto* form = dynamic_cast<SettingsForm*> (sections.back().get());
                EXPECT_NE (form, nullptr) << title;
                // The height is asked for at the same width, so the rows get their full height and
                // press() has a real control width to work with.
                form->setBounds (0, 0, 538, form->heightFor (538));
                return *form;
            }
        // There is no form to return a reference to, so after noting the failure it throws, which
        // ends the test.
        ADD_FAILURE() << "no section " << title;
        throw std::runtime_error ("no section");
    }

    // A row out of range throws from at() and a control of another type throws here, so a changed
    // row order ends the test instead of checking the wrong control.
    template <typename T>
    static T& control (SettingsForm& form, size_t row)
    {
        auto* c = dynamic_cast<T*> (form.getRows().at (row).control);
        if (c == nullptr)
            throw std::runtime_error ("no such control in row " + std::to_string (row));
        return *c;
    }

    // Runs the row's function afresh, so the answer is the value as of now and not the text last
    // painted.
    static juce::String value (SettingsForm& form, size_t row) { return form.getRows().at (row).action(); }

    // A click as the user makes it: the framework toggles a switch first.
    static void click (juce::Button& button)
    {
        bool done = false;
        auto previous = button.onClick;
        // triggerClick() delivers the click later through the message loop. The wrapper runs the
        // real handler first and then raises the flag, so the pump below ends when the handler has
        // finished.
        button.onClick = [&]
        {
            if (previous)
                previous();
            done = true;
        };
        button.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return done; }, 2000));
        // The wrapper refers to local variables of this function, so the old handler must be back
        // before they are gone.
        button.onClick = previous;
    }

    static void press (Segmented& segments, int index)
    {
        // Aims at the middle of the segment: with three segments on a width of 240, index 1 gives
        // 1.5 * 240 / 3 = 120.
        const float x = ((float) index + 0.5f) * (float) segments.getWidth() / (float) segments.items.size();
        segments.mouseDown (uitest::mouseAt (segments, { x, 10.0f }));
    }

    juce::PropertiesFile& settings() { return state->settings(); }

    // What settings.xml holds on disk right now.
    juce::String onDisk (const juce::String& key)
    {
        // Opens a second store on the file, so a value that the running state holds only in memory
        // doesn't show up here.
        return tunelark::makeSettingsStore (data.folder().getChildFile ("settings.xml"))->getValue (key);
    }

    // Members are destroyed in reverse order: the sections first, then the state, the data folder
    // last.
    ScopedDataFolder data;
    std::unique_ptr<AppState> state;
    std::vector<std::unique_ptr<juce::Component>> sections;
};

// A recording xdg-open first on PATH: each call appends its argument count and
// its arguments, one a line.
struct RecordingOpener
{
    // The script's folder goes in front of the old PATH, so it is found before a real xdg-open
    // while other programs stay reachable.
    RecordingOpener() : path ("PATH", temp.file ("bin").getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        temp.file ("bin").createDirectory();
        const auto script = temp.file ("bin").getChildFile ("xdg-open");
        // The quoted "$@" keeps an argument with blanks in one piece: a call with "a b" logs "1"
        // and "a b", while a split name would log "2", "a" and "b". No byte order mark is written,
        // since the file must begin with "#!".
        script.replaceWithText ("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> '" + log().getFullPathName() + "'\n",
                                false, false, "\n");
        // Without the execute bit a search along PATH would pass the script over.
        script.setExecutePermission (true);
    }
    juce::File log() const { return temp.file ("calls.log"); }
    // A log that doesn't exist yet reads as empty text, so a test can poll this until lines
    // appear. Trimming the end keeps the last line break from counting as a line.
    juce::StringArray lines() const { return juce::StringArray::fromLines (log().loadFileAsString().trimEnd()); }

    // Must stay above the path member, whose value is built from this folder.
    TempFolder temp;
    ScopedEnv path;
};

// A usage-report collector on 127.0.0.1 named by an installation file.
struct Collector
{
    Collector()
    {
        // The var made from it below takes a counted reference, which frees the object, so nothing
        // deletes it by hand.
        auto* object = new juce::DynamicObject();
        object->setProperty ("collectorUrl", server.url ("/"));
        object->setProperty ("measurementId", "G-TEST123456");
        object->setProperty ("apiSecret", "abcdefghijKLMNOPQRST12");
        // The members are ready before this body runs, so the server's address is known and the
        // environment already names this file. A test therefore creates a Collector before it
        // calls Analytics::start().
        folder.file ("installation.json").replaceWithText (juce::JSON::toString (juce::var (object)));
    }

    std::vector<juce::var> events() const
    {
        std::vector<juce::var> list;
        // Takes the first event of a request, so the length of the list is the number of requests
        // received.
        for (const auto& r : server.requests())
            list.push_back (juce::JSON::parse (r.body)["events"][0]);
        return list;
    }

    RecordingHttpServer server;
    TempFolder folder;
    // Reads the folder's path while it is initialised, so the folder has to be declared above it.
    ScopedEnv installation{ "TUNELARK_INSTALLATION", folder.file ("installation.json").getFullPathName() };
    ScopedEnv allow{ "TUNELARK_ANALYTICS", "1" };
};
} // namespace

//==============================================================================
TEST_F (BuiltInSectionsTest, TheWindowRegistersItsSixSectionsOnceInOrder)
{
    // SetUp has already registered them, so this second call would show up as doubled titles if it
    // added instead of replacing.
    SettingsWindow::registerBuiltInSections();
    const juce::StringArray own{ "Watched folder", "Find music", "Interface", "Library", "Privacy", "About" };
    juce::StringArray titles;
    // The registry is shared with other code that adds sections, so the window's own titles are
    // picked out first. The comparison then covers their place in the list as well as their order
    // numbers.
    for (const auto& s : SettingsWindow::sections())
        if (own.contains (s.group))
            titles.add (s.tab + " " + s.group + " " + juce::String (s.order));
    EXPECT_EQ (titles, juce::StringArray ({ "General Watched folder 30", "General Find music 40", "General Interface 50",
                                            "General Library 52", "General Privacy 55", "General About 60" }));
}

TEST_F (BuiltInSectionsTest, WatchedFolderSwitchShowsWhetherTheWatcherReallyWatches)
{
    TempFolder downloads;
    writeWav (downloads.file ("already.wav"), makeSines (44100, 4410, { 440.0 }), 44100);
    auto& watcher = state->downloadsWatcher();
    watcher.setFolder (downloads.folder());

    auto& section = build ("Watched folder");
    auto& watchSwitch = control<SettingsSwitch> (section, 0);
    EXPECT_FALSE (watchSwitch.getToggleState());
    EXPECT_EQ (value (section, 1), downloads.folder().getFullPathName());

    click (watchSwitch);
    // Gives a switch that was going to spring back the time to do so before its state is read.
    pumpFor (50);
    EXPECT_TRUE (watchSwitch.getToggleState());
    EXPECT_TRUE (watcher.isWatching());
    // The fallback is the opposite of the expected value, so a key that was not stored fails the
    // check too. The other checks on stored switches do the same.
    EXPECT_TRUE (settings().getBoolValue ("watchFolderEnabled", false));

    // A folder that is missing, or a file: the switch springs back while the
    // setting stays on for the next start.
    const juce::File notFolders[]{ downloads.file ("missing"), downloads.file ("already.wav") };
    for (const auto& folder : notFolders)
    {
        // In the first round the switch is still on from above and has to be turned off. In the
        // second it has already sprung back, and a click here would turn it on.
        if (watchSwitch.getToggleState())
            click (watchSwitch);
        EXPECT_FALSE (watcher.isWatching());
        watcher.setFolder (folder);
        click (watchSwitch);
        // The click itself turns the switch on and the correction comes afterwards, so the off
        // state has to be waited for.
        EXPECT_TRUE (pumpUntil ([&] { return !watchSwitch.getToggleState(); }, 2000)) << folder.getFileName();
        EXPECT_TRUE (settings().getBoolValue ("watchFolderEnabled", false));
        EXPECT_EQ (value (section, 1), folder.getFullPathName());
    }
}

TEST_F (BuiltInSectionsTest, AChosenFolderIsUsedOnlyWhenItIsAnExistingFolder)
{
    TempFolder first, second;
    auto& watcher = state->downloadsWatcher();
    watcher.setFolder (first.folder());
    // The watch is already running on the first folder, so a refused choice has something to
    // disturb.
    watcher.setEnabled (true);
    auto& section = build ("Watched folder");

    second.file ("file.mp3").replaceWithText ("x");
    // An empty File is what a JUCE file chooser returns when the user cancels.
    const juce::File refused[]{ juce::File(), second.file ("missing"), second.file ("file.mp3") };
    for (const auto& chosen : refused)
    {
        EXPECT_FALSE (BuiltInSections::useChosenWatchFolder (watcher, chosen)) << chosen.getFullPathName();
        EXPECT_EQ (watcher.getFolder(), first.folder());
    }

    // Files present when the watch restarts on the new folder are taken as known.
    writeWav (second.file ("present.wav"), makeSines (44100, 4410, { 440.0 }), 44100);
    EXPECT_TRUE (BuiltInSections::useChosenWatchFolder (watcher, second.folder()));
    EXPECT_EQ (watcher.getFolder(), second.folder());
    EXPECT_EQ (settings().getValue ("watchFolderPath"), second.folder().getFullPathName());
    EXPECT_TRUE (watcher.isWatching());
    // The section was built while the first folder was set; its row still follows, because the
    // value is asked for anew.
    EXPECT_EQ (value (section, 1), second.folder().getFullPathName());
    const auto before = state->library.tracks.size();
    // Runs the watcher's rounds by hand instead of waiting for its timer. After two of them the
    // library has not grown, so present.wav was not imported.
    watcher.timerCallback();
    watcher.timerCallback();
    EXPECT_EQ (state->library.tracks.size(), before);
}

TEST (BuiltInSections, TheWatchedFolderLabelNamesTheFolderInCurlyQuotes)
{
    // The quotes are not ASCII, and juce::String takes such bytes reliably only through fromUTF8.
    const auto open = juce::String::fromUTF8 ("Import audio files downloaded to \xe2\x80\x9c");
    const auto close = juce::String::fromUTF8 ("\xe2\x80\x9d");
    // The label takes the last part of the path, so "/home/dj/Downloads" shows as "Downloads".
    EXPECT_EQ (BuiltInSections::watchedFolderLabel (juce::File ("/home/dj/Downloads")), open + "Downloads" + close);
    EXPECT_EQ (BuiltInSections::watchedFolderLabel (juce::File ("/")), open + close) << "a root folder has no name";
}

//==============================================================================
TEST_F (BuiltInSectionsTest, FindMusicStoresATrimmedClientIdAndFollowsTheLicence)
{
    auto& section = build ("Find music");
    auto& clientId = control<SettingsTextField> (section, 0);
    auto& askAgain = control<juce::TextButton> (section, 3);
    EXPECT_TRUE (clientId.isEmpty());
    EXPECT_EQ (clientId.getTextToShowWhenEmpty(), "Client ID");
    EXPECT_EQ (value (section, 2), "Not accepted yet");
    EXPECT_FALSE (askAgain.isEnabled());

    // Blanks and tabs go at both ends, blanks inside stay, and text made of blanks is stored as an
    // empty string.
    const std::pair<const char*, const char*> typed[]{ { "  abc123 \t", "abc123" }, { "   ", "" }, { "k e y", "k e y" } };
    for (const auto& [text, stored] : typed)
    {
        // The second argument asks for a change message, which the editor posts to the message
        // loop; the stored value follows once that is delivered.
        clientId.setText (text, true);
        // The "?" fallback tells a missing key from a stored empty string, which matters for the
        // blank case. The expected text is copied into s because lambdas before C++20 can't
        // capture a structured binding by name.
        EXPECT_TRUE (pumpUntil ([&, s = juce::String (stored)] { return settings().getValue ("jamendoClientID", "?") == s; }, 2000))
            << text;
    }

    // Written elsewhere (the find music screen): the row and the button follow.
    settings().setValue ("bbcLicenceAccepted", true);
    EXPECT_TRUE (pumpUntil ([&] { return askAgain.isEnabled(); }, 2000));
    EXPECT_EQ (value (section, 2), "Accepted");

    // Asking again withdraws the stored acceptance, and the button then disables itself through
    // the same path that enabled it.
    click (askAgain);
    EXPECT_FALSE (settings().getBoolValue ("bbcLicenceAccepted", true));
    EXPECT_TRUE (pumpUntil ([&] { return !askAgain.isEnabled(); }, 2000));
    EXPECT_EQ (value (section, 2), "Not accepted yet");

    // The field is filled from the setting when the section is built.
    settings().setValue ("jamendoClientID", "stored-id");
    EXPECT_EQ (control<SettingsTextField> (build ("Find music"), 0).getText(), "stored-id");
}

// The downloads folder comes from the environment; its name reaches the file
// manager as one argument and nothing in it runs.
TEST_F (BuiltInSectionsTest, ShowDownloadsFolderMakesTheFolderAndOpensItAsOneArgument)
{
    RecordingOpener opener;
    TempFolder work;
    // The working directory belongs to the whole process, so it is kept here and put back below.
    const auto previousDir = juce::File::getCurrentWorkingDirectory();
    ASSERT_EQ (::chdir (work.folder().getFullPathName().toRawUTF8()), 0);
    {
        // A relative name written as a shell command: if a shell expanded it, "touch" would leave
        // a file called X in its working directory.
        ScopedEnv downloads ("TUNELARK_DOWNLOADS", "$(touch X)");
        auto& section = build ("Find music");
        const auto folder = work.file ("$(touch X)");
        EXPECT_EQ (value (section, 4), folder.getFullPathName());

        click (control<juce::TextButton> (section, 5));
        EXPECT_TRUE (folder.isDirectory());
        // The opener runs as another process, so its log is polled until it holds the count and at
        // least one argument.
        ASSERT_TRUE (pumpUntil ([&] { return opener.lines().size() >= 2; }, 5000));
        EXPECT_EQ (opener.lines(), juce::StringArray ("1", folder.getFullPathName()));
    }
    ASSERT_EQ (::chdir (previousDir.getFullPathName().toRawUTF8()), 0);
    // Allows a stray command time to finish, since the checks below look for files that must not
    // be there.
    pumpFor (200);
    EXPECT_FALSE (work.file ("X").exists());
    EXPECT_FALSE (previousDir.getChildFile ("X").exists());
    // X is looked for in the folders a shell might have had as its working directory, not just in
    // the one set above.
    EXPECT_FALSE (opener.temp.file ("X").exists());
    EXPECT_FALSE (opener.temp.file ("bin").getChildFile ("X").exists());

    // A folder that can't be made (a file stands in its way) opens nothing.
    work.file ("file").replaceWithText ("x");
    ScopedEnv blocked ("TUNELARK_DOWNLOADS", work.file ("file").getChildFile ("Downloads").getFullPathName());
    // Removes the record of the first call, so the log exists again only if the opener is run once
    // more.
    opener.log().deleteFile();
    click (control<juce::TextButton> (build ("Find music"), 5));
    // There is no event to wait for when nothing happens, so this is a fixed time.
    pumpFor (300);
    EXPECT_FALSE (opener.log().exists());
}

//==============================================================================
TEST (BuiltInSections, StoredSizesShowTheirSegmentAndAnyOtherShowsTheFirst)
{
    // Only the exact sizes on offer have a segment of their own. "110" is not rounded to a
    // neighbour, and text without a number falls to index 0 like the rest.
    const std::pair<const char*, int> cases[]{ { "100", 0 }, { "125", 1 }, { "150", 2 }, { "110", 0 }, { "abc", 0 },
                                               { "0", 0 },   { "-5", 0 },  { "1000000000", 0 }, { "", 0 } };
    for (const auto& [stored, index] : cases)
    {
        EXPECT_EQ (BuiltInSections::interfaceSizeIndex (stored), index) << stored;
        // At start-up the same text becomes a scale within 50 % .. 300 %.
        const auto scale = tunelark::uiScaleFactor (juce::String (stored).getIntValue());
        // The bounds hold for the stray values too: "abc" reads as 0 and "1000000000" is far above
        // the range, yet both give a usable scale.
        EXPECT_GE (scale, 0.5) << stored;
        EXPECT_LE (scale, 3.0) << stored;
    }
    EXPECT_EQ (BuiltInSections::reportedInterfaceSize (125), 125);
    // Reports carry the size limited to 50 .. 300, so 1000000000 becomes 300 and -5 becomes 50,
    // while 125 passes unchanged.
    EXPECT_EQ (BuiltInSections::reportedInterfaceSize (1000000000), 300);
    EXPECT_EQ (BuiltInSections::reportedInterfaceSize (-5), 50);
}

TEST_F (BuiltInSectionsTest, ASizeIsSavedAtOnceAndTheShownSegmentAppliesAStrayOne)
{
    auto& sizes = control<Segmented> (build ("Interface"), 0);
    EXPECT_EQ (sizes.items, juce::StringArray ({ "100%", "125%", "150%" }));
    EXPECT_EQ (sizes.selected, 0);

    press (sizes, 1);
    EXPECT_EQ (sizes.selected, 1);
    EXPECT_EQ (onDisk ("ui.scale"), "125") << "written to settings.xml at once";

    // A stored size the segments don't offer shows "100%"; pressing it applies 100.
    for (const char* stray : { "110", "abc", "-5" })
    {
        // Stored before the section is built, so the new control has to choose its segment from
        // the stray value.
        settings().setValue ("ui.scale", stray);
        auto& shown = control<Segmented> (build ("Interface"), 0);
        EXPECT_EQ (shown.selected, 0) << stray;
        // Segment 0 is already selected here. A control that ignored a press on the selected
        // segment would leave the stray value in the file.
        press (shown, 0);
        EXPECT_EQ (onDisk ("ui.scale"), "100") << stray;
    }
}

TEST_F (BuiltInSectionsTest, TheHotCueSwitchSetsTheSettingAndTheFlag)
{
    auto& section = build ("Library");
    auto& autoCues = control<SettingsSwitch> (section, 0);
    EXPECT_TRUE (autoCues.getToggleState()) << "on by default";

    click (autoCues);
    // The switch has two things to keep in step, the stored setting and the flag autoHotCues, so
    // both are checked after each click.
    EXPECT_FALSE (settings().getBoolValue (tunelark::autoCuesSettingKey, true));
    EXPECT_FALSE (tunelark::autoHotCues.load());
    // Turning it on again also leaves the flag on; it lives outside the fixture and would carry
    // over to later tests.
    click (autoCues);
    EXPECT_TRUE (settings().getBoolValue (tunelark::autoCuesSettingKey, false));
    EXPECT_TRUE (tunelark::autoHotCues.load());

    settings().setValue (tunelark::autoCuesSettingKey, false);
    EXPECT_FALSE (control<SettingsSwitch> (build ("Library"), 0).getToggleState());
}

TEST_F (BuiltInSectionsTest, UsageEventsReachTheCollectorOnlyWhileReportsAreOn)
{
    // Comes before Analytics::start(), so the address and the credentials are in place when
    // reporting begins.
    Collector collector;
    ASSERT_TRUE (collector.server.isListening());
    Analytics::start (settings());
    ASSERT_TRUE (Analytics::isEnabled());

    auto& privacy = build ("Privacy");
    auto& share = control<SettingsSwitch> (privacy, 0);
    EXPECT_TRUE (share.getToggleState());
    EXPECT_TRUE (share.isEnabled());
    EXPECT_NE (privacy.getRows().at (1).note, "This build doesn't send usage statistics.");

    press (control<Segmented> (build ("Interface"), 0), 1);
    // Waiting for the first request before the next click fixes the order in which the two events
    // arrive, and the indexes below depend on it.
    ASSERT_TRUE (collector.server.waitForRequests (1, 5000));
    // Turning reports off sends one last event, analytics_off, which is why a second request is
    // awaited although the setting is already off on disk.
    click (share);
    EXPECT_FALSE (onDisk ("analytics.enabled").getIntValue());
    ASSERT_TRUE (collector.server.waitForRequests (2, 5000));

    // Reports off: a size change still applies and sends nothing.
    press (control<Segmented> (build ("Interface"), 0), 2);
    EXPECT_EQ (onDisk ("ui.scale"), "150");
    // First lets queued reports go out, then waits a little longer, so a report sent by mistake
    // would be among the events counted below.
    Analytics::waitForPending (2000);
    juce::Thread::sleep (300);

    const auto events = collector.events();
    // Stops the test on a wrong count, as the lines below index both entries.
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0]["name"].toString(), "interface_size");
    EXPECT_EQ ((int) events[0]["params"]["percent"], 125);
    EXPECT_EQ (events[1]["name"].toString(), "analytics_off");
    EXPECT_FALSE (Analytics::isEnabled());
}

TEST_F (BuiltInSectionsTest, WithoutCredentialsTheStatisticsSwitchIsOffAndDisabled)
{
    // Names a file that this test doesn't create, so no credentials can be read whatever the
    // environment held before.
    ScopedEnv none ("TUNELARK_INSTALLATION", data.folder().getChildFile ("none.json").getFullPathName());
    Analytics::start (settings());
    auto& privacy = build ("Privacy");
    auto& share = control<SettingsSwitch> (privacy, 0);
    EXPECT_FALSE (share.getToggleState());
    // Off alone would look like the user's choice; disabled and with the note, the row says that
    // there is nothing to turn on.
    EXPECT_FALSE (share.isEnabled());
    EXPECT_EQ (privacy.getRows().at (1).note, "This build doesn't send usage statistics.");
    EXPECT_EQ (control<SettingsLink> (privacy, 2).getURL().toString (false), "https://brindlemix.example/privacy");
}

// The size change reaches the running program: the desktop scale and every
// window's fit to its display.
TEST_F (BuiltInSectionsTest, TheSizeIsAppliedToTheDesktopAndTheWindowIsRefitted)
{
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr) << "the display shows no screen";
    // JUCE gives the area in logical units, so it is multiplied by the display's scale to get
    // pixels.
    const auto physical = display->totalArea * display->scale;

    juce::DocumentWindow window ("Brindlemix", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    window.setResizable (true, false);
    window.setResizeLimits (980, 600, 4000, 3000);
    // Nearly fills the screen, so it can't fit after the change: a screen 1920 wide holds this
    // window at 1880, but at 125 % it offers just 1920 / 1.25 = 1536 units.
    window.setBounds (0, 0, physical.getWidth() - 40, physical.getHeight() - 40);
    window.setVisible (true);
    pumpFor (100);

    press (control<Segmented> (build ("Interface"), 0), 1);
    EXPECT_EQ (desktop.getGlobalScaleFactor(), 1.0f) << "applied after the click has returned";
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (desktop.getGlobalScaleFactor() - 1.25f) < 0.001f; }, 2000));
    // The windows are refitted in the message loop as well, so it gets time to run before the
    // bounds are read.
    pumpFor (200);

    const auto* fitted = desktop.getDisplays().getDisplayForRect (window.getScreenBounds());
    ASSERT_NE (fitted, nullptr);
    EXPECT_TRUE (fitted->userArea.contains (window.getScreenBounds()))
        << window.getScreenBounds().toString() << " in " << fitted->userArea.toString();
    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    // The minimum size gives way on a small screen: a usable width of 800 lowers the limit from
    // 980 to 800, or the window could not shrink enough to fit.
    EXPECT_EQ (limits->getMinimumWidth(), juce::jmin (980, fitted->userArea.getWidth()));
    EXPECT_EQ (limits->getMinimumHeight(), juce::jmin (600, fitted->userArea.getHeight()));
    // The scale belongs to the one Desktop of the process, so it is put back for the tests that
    // follow.
    desktop.setGlobalScaleFactor (1.0f);
}

//==============================================================================
TEST (BuiltInSections, TheVersionNamesTheSystemAndTheStoreItCameFrom)
{
    TempFolder folder;
    // The file's text is recognised despite the blank, the line break and the capitals. The first
    // argument of channelFrom() is stricter: " steam" with a line break is accepted, but "STEAM"
    // names no store.
    folder.file ("channel.txt").replaceWithText (" MSSTORE\n");
    const auto onLinux = juce::SystemStats::Linux;
    const auto from = juce::String::fromUTF8 (" \xc2\xb7 from ");
    const struct
    {
        juce::String channel;
        juce::SystemStats::OperatingSystemType system;
        // A channel without a store, such as "direct", ends the text after the system, and a
        // system without a name of its own here, such as macOS, reads "Unknown OS".
        juce::String expected;
    } cases[]{
        { Analytics::channelFrom ("steam", {}), onLinux, "0.2.12 (Linux)" + from + "Steam" },
        { Analytics::channelFrom (" steam\n", {}), onLinux, "0.2.12 (Linux)" + from + "Steam" },
        { Analytics::channelFrom ("STEAM", {}), onLinux, "0.2.12 (Linux)" },
        { Analytics::channelFrom ("unknown", {}), onLinux, "0.2.12 (Linux)" },
        { Analytics::channelFrom ("", { folder.file ("channel.txt") }), juce::SystemStats::Windows11,
          "0.2.12 (Windows 11)" + from + "Microsoft Store" },
        { Analytics::channelFrom ("", {}), juce::SystemStats::Windows10, "0.2.12 (Windows 10)" },
        { "aur", juce::SystemStats::MacOS_13, "0.2.12 (Unknown OS)" + from + "the AUR" },
        { "direct", juce::SystemStats::UnknownOS, "0.2.12 (Unknown OS)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BuiltInSections::versionText ("0.2.12", c.system, c.channel), c.expected) << c.channel;
    // Asks for the system the test is running on, so this check holds on Linux.
    EXPECT_EQ (BuiltInSections::operatingSystemName (juce::SystemStats::getOperatingSystemType()), "Linux");
}

TEST_F (BuiltInSectionsTest, AboutShowsTheVersionAndTheFFmpegThisProgramRunsWith)
{
    ScopedEnv channel ("TUNELARK_CHANNEL", "steam");
    auto& about = build ("About");
    // The version comes from the application object; with none its place stays empty and the text
    // begins with the blank before "(Linux)".
    EXPECT_EQ (value (about, 0), " (Linux)" + juce::String::fromUTF8 (" \xc2\xb7 from ") + "Steam") << "no application object here";

    if (!haveProgram ("ffprobe"))
        GTEST_SKIP() << "needs ffprobe (tools/setup installs it)";
    juce::String output;
    ASSERT_TRUE (runProgram ({ "ffprobe", "-version" }, &output, 20000));
    // Takes the word after "ffprobe version ", up to the next blank.
    const auto version = output.fromFirstOccurrenceOf ("ffprobe version ", false, false).upToFirstOccurrenceOf (" ", false, false);
    // An empty version would let the check for "version " plus version pass on any note with that
    // word.
    ASSERT_TRUE (version.isNotEmpty()) << output;
    // The section asks the FFmpeg libraries in this process while ffprobe reports its own, so the
    // two must come from the same installation.
    EXPECT_EQ (BuiltInSections::ffmpegVersion(), version);

    juce::String notes, links;
    for (const auto& row : about.getRows())
    {
        notes << row.note << "\n";
        // Joins caption and address in one line, so a check proves that a caption leads to its own
        // address and not merely that both occur.
        if (auto* link = dynamic_cast<SettingsLink*> (row.control))
            links << link->getButtonText() << " -> " << link->getURL().toString (false) << "\n";
    }
    EXPECT_TRUE (notes.contains ("version " + version)) << notes;
    EXPECT_TRUE (notes.contains (BuiltInSections::ffmpegLicence())) << notes;
    EXPECT_FALSE (notes.contains ("8.1.3"));
    EXPECT_FALSE (notes.contains ("Signalsmith"));
    EXPECT_TRUE (notes.contains ("SDL2")) << notes;
    EXPECT_TRUE (links.contains ("FFmpeg licence (" + BuiltInSections::ffmpegLicence() + ") -> https://")) << links;
    EXPECT_TRUE (links.contains ("brindlemix.example -> https://brindlemix.example")) << links;
    EXPECT_TRUE (links.contains ("Help: getting started -> https://brindlemix.example/getting-started")) << links;
}
