// The hot-cue pads of the track info sheet: cue times as text, where a new
// cue goes, what clicks and the right-click menu do, renaming, and the layout.

#include "libraryui/HotCuePads.h"
#include "libraryui/BeatGridEditor.h"
#include "libraryui/InfoSheetHarness.h"

using infosheet::mouse;

// Checks the hot-cue pads from plain values up to live components: the time text and the hit test
// run on tables, and the fixture drives real pads through clicks, menu actions and name prompts.
// Fixture tests add track "t" first, then call build(), which joins the pads to a beat-grid editor
// over the same state. The editor's viewCentre decides where a new cue goes unless the preview
// holds the track. Where a test doesn't set its own grid, beats lie at 0.3 s plus half seconds, so
// a centre of 10.1 snaps to 10.3.
TEST (HotCuePads, FormatCueTime)
{
    // Rounding to tenths comes before the split into minutes, so 59.96 carries to 1:00.0. Minutes
    // don't roll over into hours: 3725 s is 62 minutes and 5 seconds. A negative time shows as
    // zero.
    const std::pair<double, const char*> cases[] = { { 0.0, "0:00.0" },  { 65.33, "1:05.3" }, { 59.96, "1:00.0" }, { 3725.0, "62:05.0" },
                                                     { 0.05, "0:00.1" }, { 37.2, "0:37.2" },  { -3.0, "0:00.0" },  { 9.99, "0:10.0" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (formatCueTime (seconds), text) << seconds;
    // NaN compares false with every number, so a simple clamp at zero can let it through; it needs
    // its own check.
    EXPECT_EQ (formatCueTime (std::numeric_limits<double>::quiet_NaN()), "0:00.0");
}

// Eight pads share what seven gaps of 8 leave: (456 - 56) / 8 = 50 each, so pads start 58 apart. A
// pad owns its left edge but not its right: 58 is pad 1, while 50 is already gap. At a width of 56
// the gaps use up everything, and no point hits a pad.
TEST (HotCuePads, PadAtFindsThePadUnderAPoint)
{
    struct Case
    {
        double w;
        float x, y;
        int pad;
    };
    // 456 wide: pads of 50 with gaps of 8, pad 3 from 174.
    const Case cases[] = {
        { 456, 0, 0, 0 },     { 456, 49.9f, 43, 0 }, { 456, 50, 10, -1 },     { 456, 57.9f, 10, -1 },
        { 456, 58, 10, 1 },   { 456, 174, 10, 3 },   { 456, 173.9f, 10, -1 }, { 456, 455, 10, 7 },
        { 456, 456, 10, -1 }, { 456, -1, 10, -1 },   { 456, 10, -1, -1 },     { 456, 10, 44, -1 }, // above and below the row
        { 56, 0, 10, -1 },    { 55, 0, 10, -1 },     { 20, 5, 10, -1 },       { 0, 0, 0, -1 },     // too narrow for pads
    };
    for (const auto& c : cases)
        EXPECT_EQ (HotCuePads::padAt (c.w, 44, { c.x, c.y }), c.pad) << c.w << " at " << c.x << ", " << c.y;
}

namespace
{
class HotCuePadsTest : public infosheet::Harness
{
protected:
    // The tests call this after add(), so the track is there when the components are made. The
    // editor comes first because the pads take its raw pointer.
    void build()
    {
        editor = std::make_unique<BeatGridEditor> (*state, "t");
        editor->setSize (700, 180);
        pads = std::make_unique<HotCuePads> (*state, "t", editor.get());
        pads->setSize (456, 44);
    }

    // The pads hold the editor's pointer, and both were built on the state that
    // Harness::TearDown() destroys, so they go in this order.
    void TearDown() override
    {
        pads.reset();
        editor.reset();
        Harness::TearDown();
    }

    // A readable file the length of the track, so the preview can open it.
    void giveAudio (double seconds)
    {
        const auto file = temp.file ("t.wav");
        ASSERT_TRUE (testsupport::writeWav (file, testsupport::makeSines (8000, (int) (8000 * seconds), { 220.0 }), 8000));
        // Path and duration change together, so that a fraction of the length given to play()
        // lands on the intended second of this file.
        track()->path = file.getFullPathName();
        track()->duration = seconds;
        state->preview.getTransport().prepareToPlay (512, 44100.0);
    }

    // Aims 20 pixels into a pad, counting 58 per pad, which is right only at the 456 width set by
    // build(). A drag releases 30 further on, at offset 50, where the gap begins.
    void click (int pad, bool right = false, bool dragged = false)
    {
        const juce::Point<float> p ((float) pad * 58.0f + 20.0f, 20.0f);
        const auto button = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        pads->mouseDown (mouse (*pads, p, p, juce::ModifierKeys (button)));
        pads->mouseUp (mouse (*pads, dragged ? p.translated (30, 0) : p, p, juce::ModifierKeys (button), 1, dragged));
    }

    // Flattens a menu to one line, with disabled items in brackets and separators as dashes, so
    // one comparison covers order, wording and state.
    juce::String menuText (int pad)
    {
        juce::StringArray texts;
        for (const auto& item : pads->menuFor (pad))
            texts.add (item.separator ? "-" : (item.enabled ? item.text : "(" + item.text + ")"));
        return texts.joinIntoString ("|");
    }

    std::unique_ptr<BeatGridEditor> editor;
    std::unique_ptr<HotCuePads> pads;
};
} // namespace

TEST_F (HotCuePadsTest, ANewCueGoesWhereThePreviewIsSnappedToTheBeat)
{
    // 120 BPM from 0.20 s: beats every half second at .2 and .7.
    add ("t", [] (auto& t) { t.firstBeat = 0.2; });
    build();
    giveAudio (40.0);

    state->preview.play ("t", juce::File (track()->path), 37.40 / 40.0);
    state->preview.pause();
    ASSERT_EQ (state->preview.currentTrackId(), "t");
    // 37.40 is 0.20 past the beat at 37.20 and 0.30 short of 37.70. An error of 0.02 can't cross
    // the midpoint at 37.45, so the snapped cue can be held to 1e-9.
    EXPECT_NEAR (state->preview.positionSeconds(), 37.40, 0.02);
    click (0);
    ASSERT_TRUE (track()->hotCues[0].has_value());
    EXPECT_NEAR (*track()->hotCues[0], 37.20, 1e-9);

    // Without the preview holding the track: the middle of the zoomed view, snapped.
    state->preview.stop();
    struct Case
    {
        double firstBeat, centre;
        bool tempo;
        double expected;
    };
    for (const auto c :
         { Case{ 0.2, 12.33, true, 12.2 }, Case{ 0.4, 0.10, true, 0.40 },   // snaps to -0.10 s: the first beat at or after 0 instead
           Case{ 0.4, -3.0, true, 0.40 }, Case{ 0.4, 12.33, false, 12.33 }, // no tempo: not snapped
           Case{ 0.4, -2.0, false, 0.0 } })
    {
        track()->firstBeat = c.firstBeat;
        track()->bpm = c.tempo ? std::optional<double> (120.0) : std::nullopt;
        editor->viewCentre = c.centre;
        EXPECT_NEAR (pads->cueTarget(), c.expected, 1e-9) << c.centre;
    }
    state->library.tracks.clear();
    editor->viewCentre = -1.0;
    EXPECT_EQ (pads->cueTarget(), 0.0) << "a missing track: the centre, at least 0";
}

TEST_F (HotCuePadsTest, ClicksSetAndJumpAndADragDoesNothing)
{
    add ("t", [] (auto& t) { t.hotCues[1] = 20.3; });
    build();
    giveAudio (40.0);
    editor->viewCentre = 10.1;
    // Flushes what the set-up left to save, so the checks below see only writes caused by the
    // clicks.
    forgetLibraryFile();

    click (0, false, true);
    EXPECT_FALSE (track()->hotCues[0].has_value()) << "a press, a drag and a release";
    EXPECT_FALSE (wroteLibrary());

    click (0);
    // An unset cue reads as -1 and fails the comparison, instead of dereferencing an empty
    // optional.
    EXPECT_NEAR (track()->hotCues[0].value_or (-1), 10.3, 1e-9);
    EXPECT_TRUE (wroteLibrary());

    // A set pad centres the editor and previews from the cue; nothing is saved.
    click (1);
    EXPECT_DOUBLE_EQ (editor->viewCentre, 20.3);
    EXPECT_EQ (state->preview.currentTrackId(), "t");
    EXPECT_NEAR (state->preview.positionSeconds(), 20.3, 0.05);
    EXPECT_FALSE (wroteLibrary());
    // Stopped so that an empty track id after the next click shows that it started no preview.
    state->preview.stop();

    // No length at all: centred, not previewed.
    track()->duration = 0;
    // play() takes its start as a fraction of the length, which a length of zero can't give.
    click (1);
    EXPECT_DOUBLE_EQ (editor->viewCentre, 20.3);
    EXPECT_TRUE (state->preview.currentTrackId().isEmpty());
}

TEST_F (HotCuePadsTest, ClearingKeepsTheLoopLengthAndSettingKeepsTheName)
{
    add ("t",
         [] (auto& t)
         {
             t.hotCues[2] = 5.0;
             t.hotCueNames[2] = "Drop";
             t.hotCueLoops[2] = 4.0;
         });
    build();
    // 8.0 lies between the beats at 7.8 and 8.3, and the first is nearer.
    editor->viewCentre = 8.0;
    pads->set (2);
    EXPECT_NEAR (*track()->hotCues[2], 7.8, 1e-9);
    EXPECT_EQ (track()->hotCueNames[2], "Drop");
    EXPECT_EQ (track()->hotCueLoops[2], 4.0);

    pads->clear (2);
    EXPECT_FALSE (track()->hotCues[2].has_value());
    EXPECT_TRUE (track()->hotCueNames[2].isEmpty());
    EXPECT_EQ (track()->hotCueLoops[2], 4.0);
    EXPECT_EQ (stored ("t", "hotCueLoops")[2], juce::var (4.0));
}

TEST_F (HotCuePadsTest, TheMenuOffersWhatAPadCanDo)
{
    add ("t", [] (auto& t) { t.hotCues[1] = 20.3; });
    build();
    editor->viewCentre = 12.1;
    EXPECT_EQ (menuText (0), juce::String (juce::CharPointer_UTF8 ("(Jump to cue 1)|Set at 0:12.3|(Rename\xe2\x80\xa6)|-|(Clear)")));
    EXPECT_EQ (menuText (1), juce::String (juce::CharPointer_UTF8 ("Jump to cue 2|Move to 0:12.3|Rename\xe2\x80\xa6|-|Clear")));

    // Each item carries its action; "Move to" works the target out again when chosen.
    const auto menu = pads->menuFor (1);
    // Moves the centre after the menu was built: 30.0 snaps to 29.8, so a target remembered from
    // the label would give 12.3 and fail.
    editor->viewCentre = 30.0;
    menu[1].action();
    EXPECT_NEAR (*track()->hotCues[1], 29.8, 1e-9);
    menu[0].action();
    // The jump item also reads the cue when chosen: it goes to the moved cue, not to the 20.3 that
    // was set when the menu was made.
    EXPECT_DOUBLE_EQ (editor->viewCentre, *track()->hotCues[1]);
    menu[4].action();
    EXPECT_FALSE (track()->hotCues[1].has_value());

    // An action that outlives the pads does nothing.
    const auto late = pads->menuFor (0);
    pads.reset();
    late[1].action();
    EXPECT_FALSE (track()->hotCues[0].has_value());
}

TEST_F (HotCuePadsTest, RenameTrimsAndCancelKeeps)
{
    add ("t",
         [] (auto& t)
         {
             t.hotCues[3] = 5.0;
             t.hotCueNames[3] = "Old";
         });
    build();
    pads->addToDesktop (0);
    pads->setVisible (true);

    struct Case
    {
        const char* typed;
        int result;
        const char* name;
    };
    // The rows build on each other: the cancelled "Changed" must leave the "Intro" of the row
    // before, and accepting only blanks then empties the name.
    for (const auto c : { Case{ "  Intro  ", 1, "Intro" }, Case{ "Changed", 0, "Intro" }, Case{ "   ", 1, "" } })
    {
        pads->rename (3);
        auto* prompt = pads->namePrompt();
        ASSERT_NE (prompt, nullptr);
        EXPECT_EQ (prompt->getName(), "Name hot cue 4");
        ASSERT_NE (prompt->getTextEditor ("name"), nullptr);
        prompt->getTextEditor ("name")->setText (c.typed);
        prompt->exitModalState (c.result);
        // The prompt's answer arrives through the message loop, so the name is checked only once
        // the prompt has gone.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return pads->namePrompt() == nullptr; }, 3000)) << c.typed;
        EXPECT_EQ (track()->hotCueNames[3], c.name) << c.typed;
    }

    // The prompt opens with the current name; a second one replaces it, and
    // one still open when the pads go is dropped without effect.
    track()->hotCueNames[3] = "Now";
    pads->rename (3);
    EXPECT_EQ (pads->namePrompt()->getTextEditorContents ("name"), "Now");
    pads->rename (3);
    testsupport::pumpFor (50);
    ASSERT_NE (pads->namePrompt(), nullptr) << "the replaced prompt's answer doesn't close the new one";
    pads->namePrompt()->getTextEditor ("name")->setText ("Never");
    pads->removeFromDesktop();
    pads.reset();
    // Gives a late answer from the dropped prompt time to arrive, so that "Never" would show up if
    // it were still applied.
    testsupport::pumpFor (50);
    EXPECT_EQ (track()->hotCueNames[3], "Now");
}

TEST_F (HotCuePadsTest, PaintsPadsOnlyWhenThereIsRoomAndATrack)
{
    add ("t", [] (auto& t) { t.hotCues[0] = 5.0; });
    build();
    // Counts the pixels that painting touched, on an image that starts fully transparent.
    const auto painted = [&] (int width)
    {
        pads->setSize (width, 44);
        juce::Image image (juce::Image::ARGB, std::max (width, 1), 44, true);
        {
            juce::Graphics g (image);
            pads->paintEntireComponent (g, false);
        }
        int opaque = 0;
        for (int y = 0; y < 44; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                opaque += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return opaque;
    };
    // The threshold is 9120 of 20064 pixels; eight full pads would cover 17600, which leaves room
    // for rounded or partly clear shapes.
    EXPECT_GT (painted (456), 456 * 20);
    EXPECT_EQ (painted (55), 0);
    EXPECT_EQ (painted (20), 0);
    // The width goes back to 456, which has room, so only the missing track can explain an empty
    // picture.
    state->library.tracks.clear();
    EXPECT_EQ (painted (456), 0);
}
