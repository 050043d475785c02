// The groove screen's clip editor, master strip and XY pad, driven as a user would.

#include "sampler/groove/GrooveClipEditor.h"
#include "sampler/groove/GrooveEditing.h"
#include "sampler/groove/GrooveMasterStrip.h"
#include "sampler/groove/GrooveXYPad.h"
#include "sampler/studio/GrooveStudioRig.h"
#include "ui/UiTestSupport.h"

using namespace groovetest;
using tunelark::sampler::Clip;
using tunelark::sampler::GrooveTrack;

namespace
{
// What the user types into a box, then Return.
void type (samplerui::ValueBox& box, const juce::String& text)
{
    box.editor = std::make_unique<TextField>();
    box.editor->setText (text, false);
    box.commitEdit();
}

juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    return uitest::mouseAt (c, { x, y });
}

class GrooveStrips : public StudioTest
{
protected:
    // A 2-bar clip of a 4-bar phrase on lane 0 at bar index 4, selected.
    void clipAtBar4()
    {
        auto& g = studio->groove;
        g.tracks.assign (1, GrooveTrack{});
        addPhrase ("p", 4);
        Clip c;
        c.phrase = "p";
        c.bar = 4;
        c.bars = 2;
        g.tracks[0].clips = { c };
        studio->selectedClipTrack = 0;
        studio->selectedClipBar = 5;
    }
    const Clip& theClip() const { return studio->groove.tracks[0].clips[0]; }
};
} // namespace

TEST_F (GrooveStrips, ClipEditorShowsWhatTheStudioKept)
{
    clipAtBar4();
    GrooveScreen::ClipEditor editor (*studio);
    editor.setSize (1000, 50);
    editor.load();
    EXPECT_EQ (editor.title, "Phrase p  bar 5");
    auto& in = *editor.boxes[grooveediting::trimStart];
    auto& pitch = *editor.boxes[grooveediting::semitones];

    // 300 typed: the box holds 255, the studio then holds the trim to the clip less a quarter beat.
    type (in, "300");
    EXPECT_DOUBLE_EQ (theClip().trimStart, 8 - 0.25);
    EXPECT_DOUBLE_EQ (in.value, 7.75);

    type (pitch, "7.9");
    EXPECT_EQ (theClip().semitones, 8) << "the box snaps to its step before the clip is written";

    editor.reverseToggle.onClick();
    EXPECT_TRUE (theClip().reverse);
    EXPECT_TRUE (editor.reverseToggle.on);

    editor.resetButton.onClick();
    EXPECT_DOUBLE_EQ (theClip().trimStart, 0);
    EXPECT_EQ (theClip().semitones, 0);
    EXPECT_FALSE (theClip().reverse);
    EXPECT_EQ (theClip().bar, 4);
    EXPECT_EQ (theClip().bars, 2);

    // A clip whose phrase is gone still shows its bar.
    studio->groove.phrases.clear();
    editor.load();
    EXPECT_EQ (editor.title, "?  bar 5");

    int closed = 0;
    editor.onClose = [&] { ++closed; };
    editor.doneButton.onClick();
    EXPECT_EQ (studio->selectedClipTrack, -1);
    EXPECT_EQ (closed, 1);
    // With nothing selected the boxes change nothing; done still calls back.
    type (in, "2");
    editor.doneButton.onClick();
    EXPECT_EQ (closed, 2);
    EXPECT_EQ (studio->selectedClipTrack, -1);

    // Layout: done, reset and reverse from the right, eight boxes of at most 74 after the title.
    editor.resized();
    EXPECT_EQ (editor.doneButton.getBounds(), juce::Rectangle<int> (1000 - 8 - 56, 12, 56, 26));
    EXPECT_EQ (editor.resetButton.getRight(), 1000 - 8 - 56 - 4);
    EXPECT_EQ (editor.boxes[0]->getBounds(), juce::Rectangle<int> (8 + 118 + 2, 4, 70, 42));
    EXPECT_EQ (editor.boxes[7]->getX(), 8 + 118 + 7 * 74 + 2);
}

TEST_F (GrooveStrips, MasterStripVolumeAndLimiter)
{
    GrooveScreen::MasterStrip strip (*studio);
    strip.setSize (300, 64);
    strip.resized();
    EXPECT_EQ (strip.limit.getBounds(), juce::Rectangle<int> (242, 0, 58, 22));

    // Presses outside the bar's band are ignored, and so is a drag after them.
    strip.mouseDown (mouseAt (strip, 150, 10));
    strip.mouseDrag (mouseAt (strip, 30, 10));
    EXPECT_DOUBLE_EQ (studio->groove.masterVolume, 0.85);

    strip.mouseDown (mouseAt (strip, 150, 30));
    EXPECT_NEAR (studio->groove.masterVolume, 0.5, 1e-9);
    strip.mouseDrag (mouseAt (strip, 900, 80));
    EXPECT_DOUBLE_EQ (studio->groove.masterVolume, 1.0) << "past the right end";
    strip.mouseDrag (mouseAt (strip, -40, 30));
    EXPECT_DOUBLE_EQ (studio->groove.masterVolume, 0.0) << "past the left end";
    strip.mouseUp (mouseAt (strip, -40, 30));
    EXPECT_EQ (studio->grooveUndo.size(), 1u) << "one drag, one undo step";
    strip.mouseDoubleClick (mouseAt (strip, 10, 40));
    EXPECT_DOUBLE_EQ (studio->groove.masterVolume, 0.85);
    EXPECT_EQ (grooveediting::volumeText (studio->groove.masterVolume), "-1.4 dB");

    // The limiter switch: an undo step, the engine's switch at once.
    ASSERT_TRUE (studio->groove.limiter);
    studio->dirty = false;
    strip.limit.onClick();
    EXPECT_FALSE (studio->groove.limiter);
    EXPECT_FALSE (studio->grooveEngine.limiterOn.load());
    EXPECT_TRUE (studio->dirty);
    strip.limit.onClick();
    EXPECT_TRUE (studio->grooveEngine.limiterOn.load());

    juce::Image image (juce::Image::ARGB, 300, 64, true);
    strip.level = (float) std::pow (10.0, -3.0 / 20);
    {
        juce::Graphics g (image);
        strip.paint (g);
    }
    // Segment 22 lit red, segment 23 dim (s = (300 - 46) / 24).
    const float s = (300 - 46) / 24.0f;
    const auto lit = image.getPixelAt ((int) (22 * (s + 2) + s / 2), 55);
    const auto dim = image.getPixelAt ((int) (23 * (s + 2) + s * 0.85f), 55); // clear of the ceiling mark
    EXPECT_GT (lit.getAlpha(), 200);
    EXPECT_LT (dim.getAlpha(), 60);
}

TEST_F (GrooveStrips, XYPadSendsThePointerWhileHeld)
{
    GrooveScreen::XYPad pad (*studio);
    pad.setSize (200, 100);
    auto& engine = studio->grooveEngine;

    struct Step
    {
        int gesture; // 0 press, 1 drag, 2 release
        float px, py;
        bool held;
        float x, y;
    };
    const Step steps[] = {
        { 0, 0, 0, true, 0, 1 }, // pressed at the top-left corner: strongest low-pass, most echo
        { 1, 100, 50, true, 0.5f, 0.5f },
        { 1, 250, 130, true, 1, 0 },  // dragged out past the bottom-right
        { 2, 250, 130, false, 1, 0 }, // released: off at once, the place kept
    };
    for (const auto& s : steps)
    {
        if (s.gesture == 0)
            pad.mouseDown (mouseAt (pad, s.px, s.py));
        else if (s.gesture == 1)
            pad.mouseDrag (mouseAt (pad, s.px, s.py));
        else
            pad.mouseUp (mouseAt (pad, s.px, s.py));
        EXPECT_EQ (engine.xyActive.load(), s.held) << s.px;
        EXPECT_EQ (pad.held, s.held);
        EXPECT_FLOAT_EQ (engine.xyX.load(), s.x) << s.px;
        EXPECT_FLOAT_EQ (engine.xyY.load(), s.y) << s.px;
    }
}
