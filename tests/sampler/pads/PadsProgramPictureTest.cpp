// The program itself on the pads screen, on a private display with a JACK
// dummy device, over a data folder filled through the studio: two banks of
// sox-made sounds (B layered under A), a bass loop, an instrument pad with a
// melody, a track's slice and steps, and a library of analysed tracks.
// Pictures of the window are taken for a person to look at (kept in
// TUNELARK_SNAPSHOTS when set).

#include "PadsKitMaker.h"
#include "PadsProgramRig.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace testsupport;
using padstest::Control;

namespace
{
struct WindowSize
{
    int width, height;
};

void PrintTo (const WindowSize& size, std::ostream* out)
{
    *out << size.width << "x" << size.height;
}

class PadsScreenProgram : public ::testing::TestWithParam<WindowSize>
{
};

bool haveTools()
{
    for (const auto* program : { "Xvfb", "jackd", "sox", "xdotool" })
        if (!haveProgram (program))
            return false;
    return true;
}

void expectKitMade (const padstest::MadeKit& made)
{
    EXPECT_TRUE (made.told.isEmpty()) << made.told.joinIntoString ("\n");
    EXPECT_EQ (made.padsA.joinIntoString ("|"), "Kick|Snare|Closed hat|Open hat|Chord|Bass loop|Poly|Night Drive||||||||");
    EXPECT_EQ (made.banks, 2);
    EXPECT_EQ (made.tracks, 3) << "analysed tracks with a tempo";
}

juce::String listOf (const std::vector<Control>& controls)
{
    juce::String text;
    for (const auto& c : controls)
        text << c.type << " '" << c.label << "' " << c.area.toString() << "\n";
    return text;
}

// How many pixels of the area are the notes' green (0xff40d77a over the
// grid's dark rows, at any of the alphas a velocity gives).
int greenPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            n += p.getGreen() > 120 && p.getGreen() > p.getRed() + 50 && p.getGreen() > p.getBlue() + 30 ? 1 : 0;
        }
    return n;
}
} // namespace

TEST_P (PadsScreenProgram, ComesUpOnTheKitAndLibraryTheStudioMade)
{
    if (!haveTools())
        GTEST_SKIP() << "needs Xvfb, jackd, sox and xdotool (tools/setup installs them)";
    const auto [width, height] = GetParam();

    const ScopedDataFolder data;
    TempFolder music, work;
    const auto made = padstest::makePadsKit (music.folder());
    ASSERT_TRUE (made.problem.isEmpty()) << made.problem;
    expectKitMade (made);

    // The kit was made without a device; the program opens the test's server.
    padstest::ProgramRig rig (data.folder(), width, height);
    ASSERT_TRUE (rig.problem.isEmpty()) << rig.problem;

    // The window as the display shows it, once the screen's first refresh
    // and the grid's timer have drawn; a loaded machine may take a few seconds.
    const auto size = juce::String (width) + "x" + juce::String (height);
    const auto shot = padstest::pictureFolder (work.file ("pictures")).getChildFile ("pads-" + size + ".png");
    // The screen lies below the top bar, inside the window's margins.
    const auto screenOf = [&] (const juce::Image& p) { return padstest::census (p, { 20, 90, width - 40, height - 110 }); };
    const auto picture = rig.shootWhen (shot,
                                        [&] (const juce::Image& p)
                                        {
                                            const auto c = screenOf (p);
                                            return c.drawn > c.sampled * 3 / 4 && c.bright > c.sampled / 100;
                                        });
    ASSERT_TRUE (rig.isRunning()) << "the program ended while showing the kit\n" << rig.log();
    ASSERT_TRUE (picture.isValid()) << shot.getFullPathName() << ": " << rig.failed;
    const auto screen = screenOf (picture);
    EXPECT_EQ (picture.getWidth(), width);
    EXPECT_EQ (picture.getHeight(), height);
    // The four panels cover most of the screen, and their captions, names and values show.
    EXPECT_GT (screen.drawn, screen.sampled * 3 / 4) << "panels over the backdrop";
    EXPECT_GT (screen.bright, screen.sampled / 100) << "texts of the controls and pads";
    EXPECT_FALSE (rig.log().contains ("[sampler] ")) << "the kit was read without a complaint\n" << rig.log();
}

INSTANTIATE_TEST_SUITE_P (Sizes, PadsScreenProgram, ::testing::Values (WindowSize{ 1440, 900 }, WindowSize{ 980, 600 }),
                          [] (const ::testing::TestParamInfo<WindowSize>& size)
                          { return "At" + std::to_string (size.param.width) + "x" + std::to_string (size.param.height); });

// Space starts banks A and B, and q is held on the Chord pad (gate mode, so
// it sounds while held): the step row follows the running step, the held pad
// is lit until q comes up, and the wave strip draws what the pads play. Then e
// selects the instrument pad and the "Notes" key shows its melody.
TEST (PadsScreenProgramPlaying, ShowsTheRunningStepAHeldPadTheWaveAndTheNotes)
{
    if (!haveTools())
        GTEST_SKIP() << "needs Xvfb, jackd, sox and xdotool (tools/setup installs them)";
    const ScopedDataFolder data;
    TempFolder music, work;
    const auto made = padstest::makePadsKit (music.folder());
    ASSERT_TRUE (made.problem.isEmpty()) << made.problem;
    expectKitMade (made);

    padstest::ProgramRig rig (data.folder(), 1440, 900);
    ASSERT_TRUE (rig.problem.isEmpty()) << rig.problem;
    const auto* stepRow = rig.find ("StepRow");
    const auto* grid = rig.find ("PadGrid");
    const auto* strip = rig.find ("WaveStrip");
    const auto* notesKey = rig.find ("", "Notes: the selected pad");
    ASSERT_TRUE (stepRow != nullptr && grid != nullptr && strip != nullptr && notesKey != nullptr) << listOf (rig.controls);
    ASSERT_TRUE (rig.focus()) << rig.log();

    const auto pictures = padstest::pictureFolder (work.file ("pictures"));
    const auto stopped = rig.shoot (work.file ("stopped.png"));
    ASSERT_TRUE (stopped.isValid()) << rig.failed;
    const auto origin = rig.window().getPosition();
    const auto inPicture = [&] (const Control* c) { return c->area - origin; };
    // Pad 5 is the first of the grid's second row (four by four pads, 10 px apart).
    const auto gridArea = inPicture (grid);
    const int padW = (gridArea.getWidth() - 30) / 4, padH = (gridArea.getHeight() - 30) / 4;
    const auto pad5 = juce::Rectangle<int> (gridArea.getX(), gridArea.getY() + padH + 10, padW, padH).reduced (8);

    // Space is held a moment, as a finger holds it; the pattern runs once
    // the step row rings its running step.
    ASSERT_TRUE (rig.xdotool ({ "keydown", "space", "sleep", "0.3", "keyup", "space" })) << rig.failed;
    ASSERT_TRUE (pumpUntil ([&] { return padstest::readSteps (rig.look (stepRow->area), 16).playing >= 0; }, realTime (30000)))
        << "the pattern never started\n"
        << rig.log().getLastCharacters (3000);
    // While q is held, the picture is taken once pad 5 shows lit and the wave
    // strip what plays.
    ASSERT_TRUE (rig.xdotool ({ "keydown", "q" })) << rig.failed;
    const auto playing = rig.shootWhen (pictures.getChildFile ("pads-playing-1440x900.png"),
                                        [&] (const juce::Image& p)
                                        {
                                            return padstest::brightness (p, pad5) > padstest::brightness (stopped, pad5) + 0.1 &&
                                                   padstest::changedShare (stopped, p, inPicture (strip)) > 0.02;
                                        });
    ASSERT_TRUE (rig.xdotool ({ "keyup", "q" })) << rig.failed;
    ASSERT_TRUE (playing.isValid()) << rig.failed;
    // A second look while the pattern runs on, once q has come up: the
    // running step has moved on.
    const auto later = rig.shootWhen (work.file ("later.png"),
                                      [&] (const juce::Image& p)
                                      {
                                          return padstest::changedShare (playing, p, inPicture (stepRow)) > 0.002 &&
                                                 padstest::brightness (p, pad5) < padstest::brightness (playing, pad5) - 0.1;
                                      });
    ASSERT_TRUE (later.isValid()) << rig.failed;

    EXPECT_GT (padstest::changedShare (playing, later, inPicture (stepRow)), 0.002) << "the marked step follows the pattern";
    EXPECT_GT (padstest::changedShare (stopped, playing, inPicture (strip)), 0.02) << "the wave strip draws what the pads play";
    EXPECT_GT (padstest::brightness (playing, pad5), padstest::brightness (stopped, pad5) + 0.1) << "q lights pad 5 while held";
    EXPECT_LT (padstest::brightness (later, pad5), padstest::brightness (playing, pad5) - 0.1) << "and lets it go when it comes up";

    // e plays and selects the instrument pad; "Notes" shows its row as notes,
    // in the step row's place in the pattern panel.
    ASSERT_TRUE (rig.xdotool ({ "keydown", "e", "sleep", "0.2", "keyup", "e" })) << rig.failed;
    ASSERT_TRUE (rig.click (*notesKey)) << rig.failed;
    const auto panel = inPicture (stepRow).expanded (0, 60);
    const auto notes = rig.shootWhen (
        pictures.getChildFile ("pads-notes-1440x900.png"), [&] (const juce::Image& p)
        { return padstest::changedShare (later, p, panel) > 0.2 && greenPixels (p, panel) > greenPixels (later, panel) + 400; });
    ASSERT_TRUE (notes.isValid()) << rig.failed;
    EXPECT_GT (padstest::changedShare (later, notes, panel), 0.2) << "the notes grid replaces the step row";
    EXPECT_GT (greenPixels (notes, panel), greenPixels (later, panel) + 400) << "the melody's notes are drawn";

    EXPECT_TRUE (rig.isRunning()) << rig.log();
    EXPECT_FALSE (rig.log().contains ("[sampler] ")) << rig.log();
}
