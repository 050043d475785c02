// The export sheet after an export over a mix the program analysed itself,
// and a clip's menu open on the timeline, as the display shows them. The
// pictures are written out (to TUNELARK_SNAPSHOTS when set) for a person to
// look at.

#include "mixeditor/MixEditorHarness.h"

#include "app/Env.h"
#include "app/RootComponent.h"
#include "mixeditor/ExportDialog.h"

using namespace mixtest;

namespace
{
// Picks the folder named by TUNELARK_SNAPSHOTS, or one inside the given temporary folder when that
// is empty, and creates it if needed. The variable should hold an absolute path, as juce::File
// expects.
juce::File pictureFile (const testsupport::TempFolder& temp, const juce::String& name)
{
    const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    const auto dir = folder.isNotEmpty() ? juce::File (folder) : temp.file ("snapshots");
    dir.createDirectory();
    return dir.getChildFile (name);
}

bool screenshot (const juce::File& file, int w, int h)
{
    // Removing an earlier picture first makes the existence check below mean that this run took
    // one.
    file.deleteFile();
    // Cuts w x h pixels from the top left corner of the whole display, so the window has to sit at
    // 0, 0 to be in the picture. +repage drops the offset that the crop would otherwise leave in
    // the image.
    return testsupport::runProgram ({ "import", "-window", "root", "-crop", juce::String (w) + "x" + juce::String (h) + "+0+0", "+repage",
                                      file.getFullPathName() }) &&
           file.existsAsFile();
}
} // namespace

TEST (ExportPicture, TheSheetAfterAnExportAndAClipMenu)
{
    if (!testsupport::haveProgram ("sox") || !testsupport::haveProgram ("import"))
        GTEST_SKIP() << "needs sox and imagemagick (tools/setup installs them)";
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder music;
    const testsupport::ScopedEnv screenSwitch ("TUNELARK_SCREEN", "editor");
    const testsupport::ScopedEnv windowSwitch ("TUNELARK_WINDOW", "1440x900");
    // The desktop's programs are stand-ins here: the file manager is not really asked.
    const auto bin = music.file ("bin");
    bin.createDirectory();
    for (const auto* name : { "xdg-open", "dbus-send", "gdbus" })
    {
        // The last argument keeps line ends as "\n". JUCE writes "\r\n" by default, and the
        // carriage return would become part of the interpreter's name, so the script wouldn't
        // start.
        bin.getChildFile (name).replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n");
        bin.getChildFile (name).setExecutePermission (true);
    }
    const testsupport::ScopedEnv path ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));

    const struct
    {
        const char* name;
        double bpm;
        const char* phrases;
        double bassHz;
    } specs[]{
        { "Lumen Drift - Night Drive", 124, "QLLQLQ", 55.0 },
        { "Kestrel - Morning Light", 126, "QLLQLLQ", 65.41 },
        { "Aster Vale - Low Tide", 123, "QLQLQ", 73.42 },
        { "Nomad Theory - Copper Sky", 125, "QLLQ", 82.41 },
    };
    juce::Array<juce::File> files;
    for (const auto& spec : specs)
    {
        files.add (soxPhrases (music.file (juce::String (spec.name) + ".wav"), spec.bpm, spec.phrases, spec.bassHz));
        ASSERT_TRUE (files.getLast().existsAsFile()) << spec.name;
    }
    {
        // This state lives in a block of its own: it analyses the files, saves the mix to the
        // test's data folder and is gone before RootComponent is built, which then opens what was
        // saved.
        AppState state;
        state.library.importFiles (files);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return state.library.analysesRunning == 0; }, 120000));
        juce::StringArray ids;
        for (const auto& f : files)
            for (const auto& t : state.library.tracks)
                if (juce::File (t.path) == f)
                    ids.add (t.id);
        // The ids are gathered in the order of the files, whatever order the library keeps. Four
        // of them means that each file was matched to a track by its path.
        ASSERT_EQ (ids.size(), 4);
        const auto made = state.library.createMix ("Friday warm-up", ids);
        state.openMixId = made.id;
        state.library.save();
    }

    RootComponent root;
    root.setSize (1440, 900);
    auto* screen = dynamic_cast<MixEditorScreen*> (root.screenAt (1));
    ASSERT_NE (screen, nullptr);
    ASSERT_TRUE (screen->isVisible());
    screen->controller.zoomToFit();
    testsupport::ignoreXErrors();
    // No style flags means no title bar or frame, so the contents start at the window's corner and
    // fill the cropped area.
    root.addToDesktop (0);
    root.setTopLeftPosition (0, 0);
    root.setVisible (true);
    testsupport::pumpFor (800);

    // The export sheet, after a WAV export with its tracklist and playlists.
    testsupport::TempFolder out;
    // Answers the file question at once with a path in the test's folder, in place of opening a
    // chooser. The lambda refers to the local out, so it has to be taken off again before out goes
    // away.
    ExportDialog::chooseFile = [&] (const juce::String&, const juce::File&, const juce::String&,
                                    std::function<void (const juce::File&)> chosen) { chosen (out.file ("Friday warm-up.wav")); };
    ASSERT_TRUE (root.state.exportMix != nullptr);
    root.state.exportMix();
    // The sheet may hang below root or below its top-level component, so both are searched, the
    // second just when the first gives nothing.
    ExportSheetOverlay* overlay = nullptr;
    for (auto* child : root.getChildren())
        if (auto* o = dynamic_cast<ExportSheetOverlay*> (child))
            overlay = o;
    if (overlay == nullptr)
        if (auto* content = root.getTopLevelComponent())
            for (auto* child : content->getChildren())
                if (auto* o = dynamic_cast<ExportSheetOverlay*> (child))
                    overlay = o;
    ASSERT_NE (overlay, nullptr);
    auto& dialog = overlay->dialog;
    dialog.playlistsSwitch.setToggleState (true, juce::dontSendNotification);
    // Sent synchronously, so whatever listens to the rate choice has run before start() begins the
    // export.
    dialog.rateChoice.setSelectedId (2, juce::sendNotificationSync);
    dialog.start();
    // A thread that isn't running could also be one that hasn't started yet; the status text tells
    // that the export has been through.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return !dialog.isThreadRunning() && dialog.status.isNotEmpty(); }, 120000));
    ExportDialog::chooseFile = nullptr;
    EXPECT_FALSE (dialog.failed) << dialog.status;
    EXPECT_TRUE (dialog.status.contains ("rekordbox XML and M3U8 saved")) << dialog.status;
    testsupport::pumpFor (400);
    EXPECT_TRUE (screenshot (pictureFile (music, "export-sheet.png"), 1440, 900));
    // Deleting a component also takes it out of its parent. The dialog reference points into the
    // overlay and must not be used from here on.
    delete overlay;
    testsupport::pumpFor (300);

    // A right-click on the second clip, at the pointer.
    auto& canvas = screen->timeline.canvas;
    ASSERT_GE (canvas.timeline.clips.size(), 2u);
    const auto block = canvas.blockBounds (1);
    // On the clip's header, which is the clip's even where a transition overlaps it.
    const auto at = juce::Point<float> (block.getX() + block.getWidth() * 0.55f, block.getY() + 11.0f);
    // Makes sure the point lies on a clip before its menu is opened; a transition drawn over the
    // block could otherwise take the hit.
    ASSERT_EQ (canvas.hitTest (at).kind, MixTimelineView::Canvas::Hit::Clip);
    testsupport::holdThePointer();
    // blockMenu is called directly, with no mouse event before it, so both the real pointer and
    // the canvas's own record of it are put in place by hand.
    juce::Desktop::setMousePosition (canvas.localPointToGlobal (at).roundToInt());
    canvas.lastMouse = at;
    canvas.blockMenu (1);
    testsupport::pumpFor (800);
    EXPECT_TRUE (screenshot (pictureFile (music, "clip-menu.png"), 1440, 900));
    // The open menu is closed and given time to go before the window beneath it leaves the
    // desktop.
    juce::PopupMenu::dismissAllActiveMenus();
    testsupport::pumpFor (200);
    root.removeFromDesktop();
}
