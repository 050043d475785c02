// The mix editor as the program shows it, over a library it analysed itself:
// seven sox-made tracks, five of them in a mix, one with six stem files on
// disk and its lanes shown, one ending at a cue out. The picture is written
// out (to TUNELARK_SNAPSHOTS when set) for a person to look at.

#include "mixeditor/MixEditorHarness.h"

#include "app/Env.h"
#include "app/RootComponent.h"
#include "library/StemKind.h"

using namespace mixtest;

namespace
{
// Takes the full file name with its extension and creates the folder, so a caller can write to the
// result directly. Without TUNELARK_SNAPSHOTS the pictures land in a "snapshots" folder under the
// test's own temp folder.
juce::File pictureFile (const testsupport::TempFolder& temp, const juce::String& name)
{
    const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    const auto dir = folder.isNotEmpty() ? juce::File (folder) : temp.file ("snapshots");
    dir.createDirectory();
    return dir.getChildFile (name);
}

// False means the file could not be opened or the PNG encoding failed.
bool writePng (const juce::Image& image, const juce::File& file)
{
    // A JUCE FileOutputStream opens an existing file at its end, so a picture left by an earlier
    // run would stay in front of the new one unless it is deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

TEST (MixEditorPicture, TheEditorOverTracksTheProgramAnalysed)
{
    if (!testsupport::haveProgram ("sox"))
        GTEST_SKIP() << "needs sox (tools/setup installs it)";
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder music;
    // Both switches must be set before RootComponent is built below. Locals are destroyed in
    // reverse order, so the root goes before these settings and the two folders do.
    const testsupport::ScopedEnv screenSwitch ("TUNELARK_SCREEN", "editor");
    const testsupport::ScopedEnv windowSwitch ("TUNELARK_WINDOW", "1440x900");

    // A letter in phrases is 8 bars, or 32 beats. "QLLQLLQ" at 124 BPM is 7 phrases, 224 beats,
    // about 108 seconds.
    const struct
    {
        const char* name;
        double bpm;
        const char* phrases;
        double bassHz;
    } specs[]{
        { "Lumen Drift - Night Drive", 124, "QLLQLLQ", 55.0 },  { "Kestrel - Morning Light", 126, "QLLQLLLQ", 65.41 },
        { "Aster Vale - Low Tide", 123, "QLQLLQ", 73.42 },      { "Nomad Theory - Copper Sky", 125, "QLLQLQ", 82.41 },
        { "Hollow Pines - Afterglow", 127, "QLLLQLLQ", 61.74 }, { "Vela Park - Static Bloom", 124, "QLLQ", 98.0 },
        { "Orca Club - Tidewater", 122, "QLLQ", 55.0 },
    };
    juce::Array<juce::File> files;
    for (const auto& spec : specs)
    {
        files.add (soxPhrases (music.file (juce::String (spec.name) + ".wav"), spec.bpm, spec.phrases, spec.bassHz));
        // soxPhrases returns an empty File when a sox step fails, which this catches before the
        // import.
        ASSERT_TRUE (files.getLast().existsAsFile()) << spec.name;
    }

    // The program's own analysis, a mix of the first five, and six stems of one of them on disk.
    juce::String stemTrack, expandedEntry, cutEntry;
    {
        // This state lives only inside the block. RootComponent then builds its own from what was
        // saved, so just the three strings declared outside carry over.
        AppState state;
        auto& library = state.library;
        library.importFiles (files);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return library.analysesRunning == 0; }, 120000));
        juce::StringArray ids;
        // Looping over the files first puts the ids in the order of specs, whatever order the
        // library holds its tracks in. The count check then catches a track that is missing or
        // listed twice.
        for (int i = 0; i < 5; ++i)
            for (const auto& t : library.tracks)
                if (juce::File (t.path) == files[i])
                    ids.add (t.id);
        ASSERT_EQ (ids.size(), 5);
        for (const auto& t : library.tracks)
            ASSERT_TRUE (t.bpm.has_value()) << t.title;

        const auto made = library.createMix ("Friday warm-up", ids);
        // made is a copy, so the edits below have to go to the mix stored in the library.
        auto& mix = *library.findMix (made.id);
        ASSERT_EQ (mix.entries.size(), 5u);
        state.openMixId = mix.id;

        auto& expanded = mix.entries[1];
        expandedEntry = expanded.id;
        stemTrack = expanded.track;
        expanded.stemGains[tunelark::StemKind::drums] = 0.8;
        // The vocals fall from full gain at 20 to 0.35 at 28, hold until 36 and are back at full
        // by 40.
        expanded.stemAutomation[tunelark::StemKind::vocals].points = { { 20, 1.0 }, { 28, 0.35 }, { 36, 0.35 }, { 40, 1.0 } };
        mix.entries[2].cueOut = 40.0;
        cutEntry = mix.entries[2].id;
        mix.entries[3].transition = tunelark::TransitionSpec (tunelark::TransitionSpec::vocalOut);

        const auto source = juce::File (library.findTrack (stemTrack)->path).getFullPathName();
        // Row k becomes the file for StemKind k, so the rows follow the order of that enum. The
        // files are filtered copies of the track, not a real separation.
        const char* const filters[][3]{ { "highpass", "2000", "" },   { "highpass", "4000", "" },    { "lowpass", "200", "" },
                                        { "bandpass", "800", "400" }, { "bandpass", "1500", "300" }, { "bandpass", "600", "200" } };
        for (int k = 0; k < 6; ++k)
        {
            const auto stem = tunelark::stemFileFor (stemTrack, (tunelark::StemKind) k);
            stem.getParentDirectory().createDirectory();
            juce::StringArray command{ "sox", "-q", source, stem.getFullPathName(), filters[k][0], filters[k][1] };
            // Only bandpass has a width here. For the other filters the empty third column must be
            // left out, or sox would be handed an empty argument.
            if (*filters[k][2] != 0)
                command.add (filters[k][2]);
            ASSERT_TRUE (testsupport::runProgram (command)) << command.joinIntoString (" ");
        }
        // The edits above were made straight on the records, so they have to be saved before this
        // state goes away.
        library.save();
    }

    // The program comes up on the mix editor with the stems found on disk.
    RootComponent root;
    // "1440x900" splits into "1440" and "900". The two strings are used again for the crop of the
    // screenshot.
    const auto size = juce::StringArray::fromTokens (tunelark::getEnv ("TUNELARK_WINDOW"), "x", "");
    root.setSize (size[0].getIntValue(), size[1].getIntValue());
    auto* screen = dynamic_cast<MixEditorScreen*> (root.screenAt (1));
    ASSERT_NE (screen, nullptr);
    ASSERT_TRUE (screen->isVisible());
    // The test never sets this count, so a 6 shows that the files written above were found.
    EXPECT_EQ (root.state.library.findTrack (stemTrack)->stemCount, 6);

    auto& controller = screen->controller;
    controller.expandedEntries.insert (expandedEntry);
    controller.selectedTransition = root.state.library.mixes[0].entries[0].id;
    controller.zoomToFit();
    const auto& canvas = screen->timeline.canvas;
    ASSERT_EQ (canvas.timeline.clips.size(), 5u);
    EXPECT_EQ (canvas.laneCount (1), 8);
    EXPECT_EQ (canvas.blockBounds (1).getHeight(), 376.0f);
    // Clip 2 is the entry given a cue out, so its end has to be well below this huge bound.
    EXPECT_LT (canvas.timeline.clips[2].toBar, 1e8);
    EXPECT_GT (controller.pixelsPerBar, 1.0);
    EXPECT_EQ (canvas.getHeight(), 384 + 24 + 74 + 12) << "the expanded clip's row and the other";
    // The browser lists the whole library, including the two tracks outside the mix.
    EXPECT_EQ (screen->browser.filteredTracks().size(), 7u);

    // A screenshot of the window as the display shows it, and a snapshot of the component beside it.
    const auto onDesktop = testsupport::haveProgram ("import") && testsupport::processDisplay().isNotEmpty();
    if (onDesktop)
    {
        testsupport::ignoreXErrors();
        root.addToDesktop (0);
        // The screenshot is cropped from the top left corner of the display, so the window has to
        // sit exactly there.
        root.setTopLeftPosition (0, 0);
        root.setVisible (true);
    }
    // The component snapshot needs no display and is taken on every call. The real screenshot
    // follows only when the window is on the desktop, after a longer wait for it to appear and
    // paint.
    const auto shoot = [&] (const juce::String& name)
    {
        testsupport::pumpFor (onDesktop ? 1500 : 200);
        EXPECT_TRUE (writePng (root.createComponentSnapshot (root.getLocalBounds()), pictureFile (music, name + "-snapshot.png")));
        if (!onDesktop)
            return;
        const auto shot = pictureFile (music, name + ".png");
        // With the old file gone, the existence check below can only pass on a picture taken now.
        shot.deleteFile();
        EXPECT_TRUE (testsupport::runProgram (
            { "import", "-window", "root", "-crop", size[0] + "x" + size[1] + "+0+0", "+repage", shot.getFullPathName() }));
        EXPECT_TRUE (shot.existsAsFile());
    };
    shoot ("mix-editor");

    // The six-stem clip selected, with dots drawn on a second lane: its stem inspector shows.
    auto& drawn = screen->timeline.canvas;
    // Lane 2 of clip 1 is the bass. The vocals already have dots from the saved mix, so the entry
    // ends up with two automated stems. The drag also selects the entry, which the test does not
    // do itself.
    drawn.dragStemDots (1, 2, 18.0, 0.9, 38.0, 0.3, {});
    testsupport::pumpFor (200);
    EXPECT_EQ (controller.selectedEntry, expandedEntry);
    EXPECT_TRUE (screen->stemInspector.isVisible());
    const auto& entry = root.state.library.mixes[0].entries[1];
    EXPECT_EQ (entry.stemAutomation.size(), 2u) << "vocals and bass";
    EXPECT_TRUE (screen->stemInspector.clearDotsButton.isVisible());
    shoot ("mix-editor-stems");

    // The first transition selected and shaped by hand in its inspector.
    controller.selectedEntry = {};
    // These are plain assignments, so onChange is called by hand to bring the inspector up before
    // it is checked.
    controller.selectedTransition = root.state.library.mixes[0].entries[0].id;
    controller.onChange();
    auto& inspector = screen->transitionInspector;
    ASSERT_TRUE (inspector.isVisible());
    tunelark::GainCurve vocalsOut ({ { 0, 1 }, { 0.25, 0.9 }, { 0.5, 0.2 }, { 1, 0 } });
    // Calling the editor's callback delivers a finished curve without any mouse events. The vocals
    // drop from 0.9 a quarter of the way through to 0.2 at the middle.
    inspector.outgoingEditors[0]->onChange (vocalsOut);
    tunelark::GainCurve bassIn ({ { 0, 0 }, { 0.6, 0.1 }, { 0.75, 1 }, { 1, 1 } });
    // The incoming bass stays at or below 0.1 until 0.6, then reaches full gain at 0.75, after the
    // outgoing vocals have mostly gone.
    inspector.incomingEditors[2]->onChange (bassIn);
    testsupport::pumpFor (200);
    // Editing the curves has to mark the stored transition as custom, and the reset link appears
    // with it.
    EXPECT_TRUE (root.state.library.mixes[0].entries[0].transition.isCustom);
    EXPECT_TRUE (inspector.resetLink.isVisible());
    shoot ("mix-editor-transition");
    if (onDesktop)
        root.removeFromDesktop();
}
