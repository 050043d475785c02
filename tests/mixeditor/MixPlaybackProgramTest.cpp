// The mix editor playing for real: the program itself on a JACK dummy
// device running the toolbar's self-test over a mix it analysed, and the
// editor playing with a loop armed and the auto-order preview open, written
// out as a picture (to TUNELARK_SNAPSHOTS when set) for a person to look at.

#include "mixeditor/MixEditorHarness.h"

#include "app/Env.h"
#include "app/RootComponent.h"
#include "mixeditor/AutoOrderPreview.h"
#include "support/FakeAudioDevice.h"
#include "support/JackServer.h"

#include <atomic>
#include <thread>

using namespace mixtest;

namespace
{
// Five sox-made tracks the program analyses itself, in a mix named "Friday warm-up" in an order auto order would change.
bool makeAnalysedMix (const testsupport::TempFolder& music)
{
    // The tempo, phrase pattern and bass frequency go to soxPhrases, which writes one file per
    // entry. The tempos differ, so the tracks are not copies of one another.
    const struct
    {
        const char* name;
        double bpm;
        const char* phrases;
        double bassHz;
    } specs[]{
        { "Lumen Drift - Night Drive", 124, "QLLQLLQ", 55.0 }, { "Hollow Pines - Afterglow", 127, "QLLLQLLQ", 61.74 },
        { "Kestrel - Morning Light", 126, "QLLQLLLQ", 65.41 }, { "Aster Vale - Low Tide", 123, "QLQLLQ", 73.42 },
        { "Nomad Theory - Copper Sky", 125, "QLLQLQ", 82.41 },
    };
    juce::Array<juce::File> files;
    for (const auto& spec : specs)
    {
        files.add (soxPhrases (music.file (juce::String (spec.name) + ".wav"), spec.bpm, spec.phrases, spec.bassHz));
        if (!files.getLast().existsAsFile())
            return false;
    }
    // Works on the data folder in force, so the caller must have set up its own before calling.
    // The state lives only within this function: what the tests use afterwards is what save()
    // wrote.
    AppState state;
    auto& library = state.library;
    library.importFiles (files);
    // The analyses run in the background. Reading tempos before the last has finished would miss
    // tracks, so this waits up to two minutes for the count to reach 0.
    if (!testsupport::pumpUntil ([&] { return library.analysesRunning == 0; }, 120000))
        return false;
    // Collects the ids in the order of the files, not of the library, because the keys below are
    // handed out by position. A track without a tempo is left out, and the count of 5 then fails
    // the setup.
    juce::StringArray ids;
    for (const auto& file : files)
        for (const auto& t : library.tracks)
            if (juce::File (t.path) == file && t.bpm.has_value())
                ids.add (t.id);
    if (ids.size() != 5)
        return false;
    // Keys that make auto order move some tracks.
    const char* keys[]{ "8A", "3B", "9A", "8B", "10A" };
    // Replaces whatever key the analysis found, so the result of auto order doesn't hang on key
    // detection.
    for (int i = 0; i < 5; ++i)
        library.findTrack (ids[i])->key = keys[i];
    // The new mix comes in auto order's own order: turned round, auto order has work to do.
    const auto made = library.createMix ("Friday warm-up", ids);
    // Looked up again by id, because the entries to turn round are the ones the library holds and
    // will save.
    auto& entries = library.findMix (made.id)->entries;
    std::reverse (entries.begin(), entries.end());
    return library.save();
}

juce::File pictureFile (const testsupport::TempFolder& temp, const juce::String& name)
{
    // Without the variable the picture goes into the test's temporary folder, so an ordinary run
    // leaves nothing elsewhere.
    const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    const auto dir = folder.isNotEmpty() ? juce::File (folder) : temp.file ("snapshots");
    dir.createDirectory();
    return dir.getChildFile (name);
}
} // namespace

TEST (MixToolbarProgram, TheSelfTestRunsOverAnAnalysedMixOnAJackDevice)
{
    if (!testsupport::haveProgram ("Xvfb") || !testsupport::haveProgram ("jackd") || !testsupport::haveProgram ("sox"))
        GTEST_SKIP() << "needs Xvfb, jackd and sox (tools/setup installs them)";
    // Display, sound server and data folder are set up before the program's process is declared.
    // Locals go in reverse order, so the process goes first and doesn't outlive what it runs on.
    testsupport::ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();
    const testsupport::ScopedDataFolder data;
    testsupport::TempFolder music, logs;
    ASSERT_TRUE (makeAnalysedMix (music));
    // Written beside the saved mix, so that the program opens the JACK device when it starts.
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));

    // The mix as the program will find it.
    tunelark::Library library;
    // Loads what makeAnalysedMix saved and builds the timeline from it here, so the expected times
    // below come from the same data the program reads.
    library.load();
    ASSERT_EQ (library.mixes.size(), 1u);
    tunelark::MixTimeline timeline;
    library.buildTimeline (timeline, library.mixes[0]);

    const auto log = logs.file ("out.txt");
    testsupport::ScopedProcess app;
    // In the shell line, "$0" is the program and "$1" the log that takes both its outputs. exec
    // replaces the shell with the program, so the process watched and killed below is the program
    // itself.
    ASSERT_TRUE (
        jack.startProgram (app.process, display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_SCREEN=editor",
                                                           "TUNELARK_WINDOW=1440x900", "TUNELARK_DEMO_TOOLBAR=check", "sh", "-c",
                                                           "exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName() })))
        << "the program never opened the JACK server";
    // Also ends when the program exits early, which saves waiting out the minute. The count of
    // lines below then fails and prints what was logged.
    ASSERT_TRUE (testsupport::pumpUntil (
        [&] { return log.loadFileAsString().contains ("[toolbar] opened check") || !app.process.isRunning(); }, 60000))
        << log.loadFileAsString();
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        if (line.startsWith ("[toolbar] "))
            lines.add (line.substring (10));
    // Exactly 19 lines, checked with ASSERT because the checks below index up to lines[18]. The 10
    // characters cut off above are the prefix "[toolbar] ".
    ASSERT_EQ (lines.size(), 19) << lines.joinIntoString ("\n");
    app.process.kill();

    // Against the mix's own timeline.
    ASSERT_EQ (timeline.transitions.size(), 4u);
    const auto two = [] (double v) { return juce::String (v, 2); };
    // The start of transition i in seconds, worked out from its bar.
    const auto at = [&] (int i) { return timeline.timeAtBar (timeline.transitions[(size_t) i].startBar); };
    EXPECT_EQ (lines[0], "transitions at 4 points, first " + two (at (0)) + " s");
    EXPECT_EQ (lines[1], "next -> " + two (at (0)) + " s, selected " + library.mixes[0].entries[0].id);
    EXPECT_EQ (lines[2], "next -> " + two (at (1)) + " s");
    EXPECT_EQ (lines[3], "prev -> " + two (at (0)) + " s");
    EXPECT_EQ (lines[4], "'1:30' -> 90.00 s");
    // A plain number is a bar counted from 1, so 57 lies 56 bars after the origin. "57.3" adds the
    // third beat, two of four beats in, which makes 56.5. "1:30" above is a time instead.
    EXPECT_EQ (lines[5], "'57' -> " + two (timeline.timeAtBar (timeline.originBar + 56)) + " s");
    EXPECT_EQ (lines[6], "'57.3' -> " + two (timeline.timeAtBar (timeline.originBar + 56.5)) + " s");
    EXPECT_EQ (lines[7], "'bar 9' -> " + two (timeline.timeAtBar (timeline.originBar + 8)) + " s");
    EXPECT_EQ (lines[8], "'x' -> ignored");
    EXPECT_EQ (lines[9], "typed 2:00 -> 120.00 s, shows 2:00");
    EXPECT_TRUE (lines[10].startsWith ("bars clock: ")) << lines[10];
    // A last bar that is sounding only in part counts as a whole one, hence the rounding up.
    EXPECT_TRUE (lines[10].endsWith (juce::String ((int) std::ceil (lastSoundingBar (timeline) - timeline.originBar)) + " bars"))
        << lines[10];
    EXPECT_EQ (lines[11], "typed BPM 124.3 -> 124.3");
    // One nudge adds 0.5 BPM to the typed 124.3.
    EXPECT_EQ (lines[12], "nudge up -> 124.8");
    EXPECT_TRUE (lines[13].startsWith ("fit -> ")) << lines[13];
    EXPECT_TRUE (lines[13].contains (" px/bar for " + juce::String (lastSoundingBar (timeline), 1) + " bars in ")) << lines[13];
    EXPECT_TRUE (lines[14].startsWith ("zoom in -> ")) << lines[14];
    // Needs the reversed mix from the setup: had it been in auto order's own order already,
    // applying would change nothing.
    EXPECT_EQ (lines[15], "applied order, undo offered: yes");
    EXPECT_EQ (lines[16], "undone, back to reversed: yes");
    EXPECT_EQ (lines[17], "check done");
    EXPECT_EQ (lines[18], "opened check");
}

TEST (MixEditorPicture, ThePlayingEditorWithALoopAndTheAutoOrderPreview)
{
    if (!testsupport::haveProgram ("jackd") || !testsupport::haveProgram ("sox"))
        GTEST_SKIP() << "needs jackd and sox (tools/setup installs them)";
    // Receives the reason why there is no display, which completes the skip message.
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << "the auto order preview's box " << noDisplay;
    const testsupport::ScopedJackServer jack;
    const testsupport::ScopedDataFolder data;
    testsupport::TempFolder music;
    ASSERT_TRUE (makeAnalysedMix (music));
    if (jack.isUp())
    {
        ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));
    }
    // Set before the root component is built, so the editor is the screen it starts with.
    const testsupport::ScopedEnv screenSwitch ("TUNELARK_SCREEN", "editor");

    RootComponent root;
    root.setSize (1440, 900);
    auto* screen = dynamic_cast<MixEditorScreen*> (root.screenAt (1));
    ASSERT_NE (screen, nullptr);

    // Without a JACK server (the machine's server registry can be full), a
    // thread of the test runs the engine's callback at the device's pace.
    auto& engine = root.state.engine;
    testsupport::FakeAudioDevice fake (44100);
    std::atomic<bool> stopDriver{ false };
    std::thread driver;
    if (jack.isUp())
    {
        ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr) << "the JACK dummy device";
    }
    else
    {
        std::printf ("[test] no JACK server could start: the engine runs on a paced callback of the test's own\n");
        // The engine is taken off its device and the device closed first, so the thread below is
        // the sole caller of its callback. Telling it that a device is about to start gives it the
        // fake's 44100 Hz.
        engine.deviceManager.removeAudioCallback (&engine);
        engine.deviceManager.closeAudioDevice();
        engine.audioDeviceAboutToStart (&fake);
        driver = std::thread (
            [&]
            {
                std::vector<float> left (512), right (512);
                float* outs[2] = { left.data(), right.data() };
                // The due time moves on by a fixed 11609 microseconds, 512 samples at 44100 Hz,
                // and the thread sleeps until then. Sleeping for that long after each call would
                // add the callback's own time and play too slowly.
                auto next = std::chrono::steady_clock::now();
                while (!stopDriver)
                {
                    engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
                    next += std::chrono::microseconds (512 * 1000000 / 44100);
                    std::this_thread::sleep_until (next);
                }
            });
    }
    // Can be run twice: after join() the thread is no longer joinable and the second call does
    // nothing. The engine hears of the stop after the join, when no callback can still be running.
    const auto stopTheDriver = [&]
    {
        stopDriver = true;
        if (driver.joinable())
        {
            driver.join();
            engine.audioDeviceStopped();
        }
    };
    // Stops the thread when an ASSERT leaves the test early, since destroying a std::thread that
    // is still joinable ends the whole process. Declared after the root component, so it runs
    // while the engine still exists.
    struct AtEnd
    {
        std::function<void()> run;
        ~AtEnd() { run(); }
    } driverStops{ stopTheDriver };
    auto& c = screen->controller;
    const auto onDisplay = testsupport::haveProgram ("import") && testsupport::processDisplay().isNotEmpty();
    if (onDisplay)
    {
        testsupport::ignoreXErrors();
        // No window style flags, so no title bar, and placed at 0, 0: the editor then covers the
        // very 1440x900 that the picture is cropped to.
        root.addToDesktop (0);
        root.setTopLeftPosition (0, 0);
        root.setVisible (true);
    }

    // The second transition, looped; the device's callback plays it.
    const auto timeline = c.buildTimeline();
    ASSERT_GE (timeline.transitions.size(), 2u);
    const auto& t = timeline.transitions[1];
    c.selectedTransition = t.outgoingId;
    ASSERT_TRUE (c.playLoop (timeline.timeAtBar (t.startBar), timeline.timeAtBar (t.startBar + t.bars)));
    // The playhead advances through the device's callback, so getting 1.5 s into the loop proves
    // that the callback runs.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return c.playheadSeconds() > c.loopStart + 1.5; }, 10000)) << "the device plays the mix";
    EXPECT_TRUE (c.playing);
    EXPECT_TRUE (c.looping);
    EXPECT_EQ (screen->toolbar.playButton.label, "Pause");
    EXPECT_TRUE (screen->toolbar.playButton.active);
    const auto clock = screen->toolbar.clockText;
    // Waits for the displayed text to differ from the one just read, which shows that the toolbar
    // refreshes while playing.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return screen->toolbar.clockText != clock; }, 20000)) << "the clock moves";

    screen->toolbar.showAutoOrder();
    // The call-out box is a window of its own on the desktop, not a child of the editor, so it is
    // looked for there. Its content is its first child; null means that no box is open yet.
    const auto openPreview = [&]() -> AutoOrderPreview*
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                return dynamic_cast<AutoOrderPreview*> (box->getChildComponent (0));
        return nullptr;
    };
    // Under load the box can take well over a second to come up.
    testsupport::pumpUntil ([&] { return openPreview() != nullptr; }, 10000);
    testsupport::pumpFor (300);
    // Looked up again after the extra time, as the box could have closed meanwhile.
    auto* preview = openPreview();
    ASSERT_NE (preview, nullptr) << "the preview is open";
    // The mix was saved in reverse, so auto order has tracks to move and "apply" is offered.
    EXPECT_GT (preview->moved, 0);
    EXPECT_TRUE (preview->applyButton.isVisible());

    if (onDisplay)
    {
        const auto shot = pictureFile (music, "mix-editor-playing.png");
        // A picture left from an earlier run would satisfy the check below, so it is deleted
        // first.
        shot.deleteFile();
        // Takes the root window rather than the editor's own, because the preview is a separate
        // window and would be missing otherwise.
        EXPECT_TRUE (testsupport::runProgram ({ "import", "-window", "root", "-crop", "1440x900+0+0", "+repage", shot.getFullPathName() }));
        EXPECT_TRUE (shot.existsAsFile());
    }
    juce::PopupMenu::dismissAllActiveMenus();
    // Goes backwards, so a box that leaves the desktop's list doesn't shift the ones still to be
    // visited.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
            box->dismiss();
    // Lets the message loop finish closing the box while the toolbar it belongs to is still there.
    testsupport::pumpFor (300);
    c.stopPlayback();
    // Stopped here rather than left to the guard, so no callback is running while the window is
    // taken down.
    stopTheDriver();
    if (onDisplay)
        root.removeFromDesktop();
}
