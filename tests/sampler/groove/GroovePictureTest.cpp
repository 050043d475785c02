// The groove screen as a user sees it at 1440 x 900: phrases, the library
// source listing tracks with stems, a selected clip in its editor and the XY
// pad held; and the pads' wave view over a trimmed, reversed sound. The
// pictures are written out (to TUNELARK_SNAPSHOTS when set) for a person to look at.

#include "app/Env.h"
#include "sampler/groove/GrooveClipEditor.h"
#include "sampler/groove/GrooveScreen.h"
#include "sampler/groove/GrooveXYPad.h"
#include "sampler/pages/TrackPicker.h"
#include "sampler/pages/WaveView.h"
#include "sampler/studio/GrooveStudioRig.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

using namespace groovetest;
using tunelark::sampler::Clip;
using tunelark::sampler::GrooveTrack;

namespace
{
// Uses the folder named in the environment, or else one inside the test's temporary folder. The
// folder is created first, as it may not exist yet.
juce::File pictureFile (const testsupport::TempFolder& temp, const juce::String& name)
{
    const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    const auto dir = folder.isNotEmpty() ? juce::File (folder) : temp.file ("snapshots");
    dir.createDirectory();
    return dir.getChildFile (name);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // juce::FileOutputStream writes on from the end of an existing file, so an earlier picture
    // must go first or the new PNG would land behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

class GroovePicture : public StudioTest
{
};
} // namespace

TEST_F (GroovePicture, PhrasesPickerClipEditorAndXY)
{
    testsupport::TempFolder temp;
    auto& s = *studio;
    const char* names[] = { "Night Drive Drums", "Copper Sky Bass", "Master", "Pads A" };
    for (int i = 0; i < 4; ++i)
    {
        // Phrases 0 and 1 are 4 bars long, 2 and 3 are 2 bars. The name is set afterwards on the
        // phrase just added.
        addPhrase ("ph" + juce::String (i), i < 2 ? 4 : 2, 0.3f);
        s.groove.phrases.back().name = names[i];
    }
    // Three blank tracks replace those the rig had; the loop below indexes 0 to 2 and relies on
    // them.
    s.groove.tracks.assign (3, GrooveTrack{});
    for (int lane = 0; lane < 3; ++lane)
    {
        s.groove.tracks[(size_t) lane].name = "Track " + juce::String (lane + 1);
        // Lane 0 gets clips at bars 0, 4, 8 and 12, lane 1 at 2, 6, 10 and 14, lane 2 at 4, 8 and
        // 12. Their lengths of 4, 3 and 2 bars fit the step of 4, so neighbours don't overlap.
        for (int bar = lane * 2; bar < 16; bar += 4)
        {
            Clip c;
            c.phrase = "ph" + juce::String (lane);
            c.bar = bar;
            c.bars = 4 - lane;
            s.groove.placeClip (lane, c);
        }
    }
    // This is the clip at bar 2 of the second track, the one selected further down, so the editor
    // has a trim, a gain and a reversal to show.
    s.groove.tracks[1].clips[0].trimStart = 1.5;
    s.groove.tracks[1].clips[0].gainDb = -3;
    s.groove.tracks[1].clips[0].reverse = true;
    // The clips were changed directly, so the arrangement is rebuilt from them.
    s.rebuildArrangement();

    const std::pair<const char*, const char*> tracks[] = {
        { "Night Drive", "Lumen Drift" }, { "Copper Sky", "Nomad Theory" }, { "Morning Light", "Kestrel" }, { "Low Tide", "Aster Vale" }
    };
    int n = 0;
    for (const auto& [title, artist] : tracks)
    {
        tunelark::Track t;
        t.id = "t" + juce::String (++n);
        t.title = title;
        t.artist = artist;
        // The counter has already gone up, so the first track is "t1" with 121 BPM and key "4A",
        // the last "t4" with 124 and "7A".
        t.bpm = 120 + n;
        t.key = juce::String (n + 3) + "A";
        state->library.tracks.push_back (t);
    }
    // Tracks t1 and t3 get four stem files while t2 and t4 get none, so the picker has both sorts
    // to list.
    for (const auto kind : { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass, tunelark::StemKind::other })
        for (const auto* id : { "t1", "t3" })
        {
            const auto file = tunelark::stemFileFor (id, kind);
            file.getParentDirectory().createDirectory();
            // Just the marker that opens a FLAC stream, with no audio behind it: the file exists
            // but can't be played.
            file.replaceWithText ("fLaC");
        }

    // A real screenshot needs ImageMagick's import program and a display. Without them the test
    // still writes the component's own snapshot.
    const bool onDesktop = testsupport::haveProgram ("import") && testsupport::processDisplay().isNotEmpty();

    GrooveScreen screen (*state);
    screen.setSize (1440, 900);
    screen.sourceChoice.setSelected (1);
    screen.resized();
    screen.trackPicker->selectedRowsChanged (0);
    screen.trackPicker->list.selectRow (0);
    // Set before refresh so that the editor picks the clip up. Bars count from 0 here and from 1
    // on screen: bar 2 is titled "bar 3".
    s.selectedClipTrack = 1;
    s.selectedClipBar = 2;
    screen.refresh();
    ASSERT_TRUE (screen.clipEditor->isVisible());
    EXPECT_EQ (screen.clipEditor->title, "Copper Sky Bass  bar 3");
    EXPECT_EQ (screen.trackPicker->stemChoice.buttons.size(), 5);
    // The press is held until release further down, so both pictures of the screen show the pad in
    // use.
    screen.xyPad->pressAt ({ screen.xyPad->getWidth() * 0.3f, screen.xyPad->getHeight() * 0.35f });
    EXPECT_TRUE (s.grooveEngine.xyActive.load());

    if (onDesktop)
    {
        // No style flags means no title bar or border from JUCE. With the window at 0, 0 its
        // content lines up with the 1440x900+0+0 crop below.
        screen.addToDesktop (0);
        screen.setTopLeftPosition (0, 0);
        screen.setVisible (true);
    }
    testsupport::pumpFor (onDesktop ? 1500 : 200);
    EXPECT_TRUE (writePng (screen.createComponentSnapshot (screen.getLocalBounds()), pictureFile (temp, "groove-screen-snapshot.png")));
    if (onDesktop)
    {
        const auto shot = pictureFile (temp, "groove-screen.png");
        // Grabs the root window, so the picture shows what the display holds and not what JUCE
        // would draw off screen.
        EXPECT_TRUE (testsupport::runProgram ({ "import", "-window", "root", "-crop", "1440x900+0+0", "+repage", shot.getFullPathName() }));
        EXPECT_TRUE (shot.existsAsFile());
        screen.removeFromDesktop();
    }
    screen.xyPad->release();

    // The pads' wave view over a sound with its start and end trimmed, played backwards.
    samplerui::WaveView wave;
    wave.setSize (640, 140);
    // A reversed drum bar: hits swelling up to each beat, hats between them.
    for (int i = 0; i < 256; ++i)
    {
        // 256 points at 32 to a beat make 8 beats, with a hat each half beat. At i = 31 beat is
        // about 0.97, the hit about 0.80 and the hat about 0.14, giving a peak near 0.91.
        const double beat = std::fmod (i / 32.0, 1.0), half = std::fmod (i / 16.0, 1.0);
        const double hit = std::exp (-7.0 * (1.0 - beat)), hat = 0.25 * std::exp (-9.0 * (1.0 - half));
        wave.peaks.push_back ((float) std::min (1.0, 0.04 + hit * 0.9 + hat));
    }
    wave.start = 0.18;
    wave.end = 0.74;
    wave.reversed = true;
    // On the pads screen it sits on a panel.
    juce::Image picture (juce::Image::ARGB, 660, 160, true);
    {
        // The inner scope ends the drawing before the image is written out. Moving the origin by
        // 10 leaves an even 10 pixel margin round the 640 by 140 view.
        juce::Graphics g (picture);
        g.fillAll (Theme::panel);
        g.setOrigin (10, 10);
        wave.paint (g);
    }
    EXPECT_TRUE (writePng (picture, pictureFile (temp, "wave-view.png")));
}
