// The groove screen's scripted demonstration: each step's effect on the
// groove and the line it prints, the numbers it reads, and a whole script
// run on the screen's own schedule.
#include "GrooveScreenRig.h"

#include "sampler/groove/GrooveScreenDemo.h"
#include "support/CapturedStdout.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tunelark::sampler;

// Starts the screen's script at a given step; the tests here pass index 0.
struct GrooveScreenDemoProbe
{
    static void run (GrooveScreen& screen, const juce::StringArray& steps, int index) { screen.runDemo (steps, index); }
};

namespace
{
// What follows "[groove] " on the lines printed while `body` runs (and,
// with `until`, while the message loop runs until it holds).
juce::StringArray grooveLines (const std::function<void()>& body, const std::function<bool (const juce::StringArray&)>& until = {})
{
    // Declared before the capture, so it is destroyed after it and the folder outlives the output
    // file being written.
    testsupport::TempFolder temp;
    const auto read = [] (const testsupport::CapturedStdout& out)
    {
        juce::StringArray found;
        // Other output is passed over. The prefix is nine characters long, hence substring (9).
        for (const auto& line : juce::StringArray::fromLines (out.text()))
            if (line.startsWith ("[groove] "))
                found.add (line.substring (9));
        return found;
    };
    testsupport::CapturedStdout out (temp.file ("out.txt"));
    body();
    // The whole capture is read again at each check, for up to 30 seconds. Running out of time is
    // not reported here: the caller gets the lines printed so far and its own comparison fails.
    if (until)
        testsupport::pumpUntil ([&] { return until (read (out)); }, 30000);
    return read (out);
}

Clip clip (const char* phrase, int bar, int bars)
{
    Clip c;
    c.phrase = phrase;
    c.bar = bar;
    c.bars = bars;
    return c;
}

// The tracks as the demo prints them: spaces in names become underscores, "(m)" marks a muted
// track, and a clip is its first bar, "+", its length and a comma. "4+2," is thus two bars from
// bar 4, and "Track_4:" has no clips.
const juce::String asLoaded = "Lead_Vox:0+4,4+2, Drums(m):8+4, Track_3:0+2, Track_4:";

// Runs demo steps against one known groove. What a step prints is compared with text, and what it
// did is read from the studio.
class GrooveDemo : public groovetest::ScreenTest
{
protected:
    // Lead Vox: 4 bars of a, then 2 of b; Drums (muted): a at bar 8; Track 3: b at 0; Track 4 empty.
    void SetUp() override
    {
        // The base set-up comes first: the phrases, the clips and the refresh below need its
        // studio and screen.
        ScreenTest::SetUp();
        addPhrase ("a", 4, 0.25f);
        addPhrase ("b", 2, 0.5f);
        auto& g = studio->groove;
        g.tracks[0].name = "Lead Vox";
        g.tracks[1].name = "Drums";
        g.tracks[1].mute = true;
        g.placeClip (0, clip ("a", 0, 4));
        g.placeClip (0, clip ("b", 4, 2));
        g.placeClip (1, clip ("a", 8, 4));
        g.placeClip (2, clip ("b", 0, 2));
        // The tracks were filled directly, so the arrangement is rebuilt and the screen refreshed
        // before a step runs. No undo step has been pushed, which is why the cases start from
        // "undo 0 redo 0".
        studio->rebuildArrangement();
        screen->refresh();
    }

    // Runs one step alone and gives its line; the call it leaves pending dies with the screen.
    juce::String step (const juce::String& text)
    {
        // The first step runs at once and the next call is left to the message loop. No condition
        // is passed, so the loop isn't run and "done" can't follow: exactly one line is expected.
        const auto lines = grooveLines ([&] { GrooveScreenDemoProbe::run (*screen, juce::StringArray (text), 0); });
        EXPECT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        // Should nothing have been printed, juce::StringArray gives an empty string for index 0,
        // so the test fails without reading out of bounds.
        return lines[0];
    }
};

// One row of the step table: before prepares the studio, step runs, line is compared with the
// print, then after checks the studio.
struct StepCase
{
    const char* step;
    std::function<void (SamplerStudio&)> before;
    juce::String line; // after "[groove] " and the step
    std::function<void (SamplerStudio&)> after;
};

void nothing (SamplerStudio&) {}

// Checks for steps that must leave the groove alone. "stop" uses it too: its before starts the
// groove, so the last line shows that playback ended.
void unchanged (SamplerStudio& s)
{
    EXPECT_EQ (s.groove.tracks.size(), 4u);
    EXPECT_EQ (s.groove.bars, 16);
    EXPECT_TRUE (s.grooveUndo.empty());
    EXPECT_FALSE (s.grooveEngine.playing.load());
}

const Clip& clipAt (SamplerStudio& s, int track, int bar)
{
    // Finds the clip covering the bar, which need not be the bar it starts on.
    const auto* c = s.groove.clipAt (track, bar);
    EXPECT_NE (c, nullptr);
    // The function returns a reference, so the fallback has to outlive the call. The failure is
    // already recorded by then, and the caller's checks read a default clip instead of a null
    // pointer.
    static const Clip none;
    return c != nullptr ? *c : none;
}

// The rows are built from asLoaded during static initialisation. That works because asLoaded is
// defined earlier in the same source file; moved below this table it would still be empty here.
const StepCase stepCases[] = {
    { "bounce:mix:phrase", nothing, " | tracks " + asLoaded + " | phrases 3 | undo 1 redo 0",
      [] (SamplerStudio& s)
      {
          // A bounce to "phrase" adds to the phrase list alone: two phrases become three, while
          // tracks and clips stay as loaded.
          EXPECT_EQ (s.groove.phrases.back().name, "Mix bounce");
          EXPECT_EQ (s.groove.tracks.size(), 4u);
      } },
    { "bounce:2:new", nothing,
      " | tracks Lead_Vox:0+4,4+2, Drums(m):8+4, Track_3(m):0+2, Track_4: Track_3_bounce:0+16, | phrases 3 | undo 1 redo 0",
      [] (SamplerStudio& s) { EXPECT_EQ (s.groove.tracks[4].clips[0].phrase, s.groove.phrases.back().id); } },
    { "bounce:1:0", nothing, " | tracks Lead_Vox:0+16, Drums(m):8+4, Track_3:0+2, Track_4: | phrases 3 | undo 1 redo 0", nothing },
    // Too few parts, verbs written otherwise, waits and empty steps change nothing.
    { "bounce:mix", nothing, " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0", unchanged },
    { "clip:0:4", nothing, " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0", unchanged },
    { "Play", nothing, " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0", unchanged },
    { "wait:0.25", nothing, " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0", unchanged },
    { "", nothing, " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0", unchanged },
    // A missing length reads 0, which the studio raises to one bar.
    { "bars", nothing, " | tracks Lead_Vox:0+1, Drums(m): Track_3:0+1, Track_4: | phrases 2 | undo 1 redo 0",
      [] (SamplerStudio& s) { EXPECT_EQ (s.groove.bars, 1); } },
    { "bars:8:x", nothing, " | tracks Lead_Vox:0+4,4+2, Drums(m): Track_3:0+2, Track_4: | phrases 2 | undo 1 redo 0",
      [] (SamplerStudio& s) { EXPECT_EQ (s.groove.bars, 8); } },
    { "clip:0:4:gain=-6,fadeIn=0.5,reverse=1,semitones=-3.7", nothing, " | tracks " + asLoaded + " | phrases 2 | undo 1 redo 0",
      [] (SamplerStudio& s)
      {
          // Bar 4 on the first track starts its second clip. The -3.7 semitones are cut towards
          // zero to -3, not rounded to -4.
          const auto& c = clipAt (s, 0, 4);
          EXPECT_EQ (c.gainDb, -6.0);
          EXPECT_EQ (c.fadeIn, 0.5);
          EXPECT_TRUE (c.reverse);
          EXPECT_EQ (c.semitones, -3);
          // The clip next to it on the same track keeps its gain, so the edit went to one clip.
          EXPECT_EQ (clipAt (s, 0, 0).gainDb, 0.0);
      } },
    // A bare "reverse" turns it off on the clip covering bar 5; the studio keeps the gain in range.
    { "clip:0:5:reverse,gain=40", [] (SamplerStudio& s) { s.groove.tracks[0].clips[1].reverse = true; },
      " | tracks " + asLoaded + " | phrases 2 | undo 1 redo 0",
      [] (SamplerStudio& s)
      {
          // The step names bar 5 and this check bar 4; both reach the same two-bar clip. The gain
          // of 40 ends up at 12.
          EXPECT_FALSE (clipAt (s, 0, 4).reverse);
          EXPECT_EQ (clipAt (s, 0, 4).gainDb, 12.0);
      } },
    { "clip:3:0:gain=-6", nothing, " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0", unchanged },
    { "select:0:5", nothing, " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0",
      [] (SamplerStudio& s)
      {
          // The selection stores the clip's first bar: the step asks for bar 5 and gets 4.
          EXPECT_EQ (s.selectedClipTrack, 0);
          EXPECT_EQ (s.selectedClipBar, 4);
      } },
    // No clip on that bar: the selection stays.
    { "select:3:2",
      [] (SamplerStudio& s)
      {
          // Selects the clip on Track 3 beforehand, so that a step which cleared or moved the
          // selection would be noticed.
          s.selectedClipTrack = 2;
          s.selectedClipBar = 0;
      },
      " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0",
      [] (SamplerStudio& s)
      {
          EXPECT_EQ (s.selectedClipTrack, 2);
          EXPECT_EQ (s.selectedClipBar, 0);
      } },
    { "play", nothing, " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0",
      [] (SamplerStudio& s) { EXPECT_TRUE (s.grooveEngine.playing.load()); } },
    { "stop", [] (SamplerStudio& s) { s.startGroove(); }, " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0", unchanged },
    // Undo takes any further parts; the page's own undo and redo follow.
    { "undo:3",
      [] (SamplerStudio& s)
      {
          // The push comes before the edits and keeps the groove as it was. The rename and the
          // mute then share one step, so a single undo brings both back.
          s.pushGrooveUndo ({});
          s.groove.tracks[3].name = "Spare";
          s.groove.tracks[2].mute = true;
      },
      " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 1", nothing },
    { "redo",
      [] (SamplerStudio& s)
      {
          // Pushes, renames and undoes, so there is something to redo. The step then moves it
          // back, giving "undo 1 redo 0" and the name "Spare".
          s.pushGrooveUndo ({});
          s.groove.tracks[3].name = "Spare";
          s.undoGroove();
      },
      " | tracks Lead_Vox:0+4,4+2, Drums(m):8+4, Track_3:0+2, Spare: | phrases 2 | undo 1 redo 0", nothing },
    // A layered take loses its last layer; a clip with one layer keeps it.
    { "undolayer:3:0",
      [] (SamplerStudio& s)
      {
          // makeTakePhrase and addLayer together give the take two layers, so one is left once the
          // step has run. The clip is then added without an undo step, so the "undo 1" in the line
          // is the step's own.
          auto take = s.makeTakePhrase ("Vox", 120, 1, 44100, groovetest::level (1000, 0.1f), 1);
          ASSERT_TRUE (s.addLayer (take, { groovetest::level (1000, 0.2f) }));
          s.groove.phrases.push_back (take);
          s.groove.tracks[3].clips.push_back ({ take.id, 0, 1 });
      },
      " | tracks Lead_Vox:0+4,4+2, Drums(m):8+4, Track_3:0+2, Track_4:0+1, | phrases 3 | undo 1 redo 0",
      [] (SamplerStudio& s) { EXPECT_EQ (s.groove.phrases.back().layers.size(), 1u); } },
    { "undolayer:0:0", nothing, " | tracks " + asLoaded + " | phrases 2 | undo 0 redo 0", unchanged },
};

// GoogleTest finds this through the parameter's namespace and names a case by its step. Without it
// a failing case would be shown as raw bytes.
void PrintTo (const StepCase& c, std::ostream* os)
{
    *os << '"' << c.step << '"';
}

class GrooveDemoStep : public GrooveDemo, public ::testing::WithParamInterface<StepCase>
{
};
} // namespace

TEST_P (GrooveDemoStep, CallsTheStudioThenPrintsTheGrooveItLeft)
{
    const auto& c = GetParam();
    c.before (*studio);
    // The expected text is the step itself followed by the line, which begins with " | ". For the
    // empty step the print therefore starts straight at that bar.
    EXPECT_EQ (step (c.step), c.step + c.line);
    c.after (*studio);
    // A step that made the studio show a message fails here, even if its line was right.
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
}

// Each row runs as its own test with a fresh fixture, so a step can't see what an earlier row did.
INSTANTIATE_TEST_SUITE_P (Steps, GrooveDemoStep, ::testing::ValuesIn (stepCases));

TEST_F (GrooveDemo, AnArmedTakeShowsNeitherUndoNorRedoAndHoldsTheHistories)
{
    // Something to undo and something to redo.
    studio->pushGrooveUndo ({});
    // Two pushes followed by one undo leave one step in each history, and the name goes back from
    // "Spare 2" to "Spare".
    studio->groove.tracks[3].name = "Spare";
    studio->pushGrooveUndo ({});
    studio->groove.tracks[3].name = "Spare 2";
    studio->undoGroove();
    ASSERT_EQ (studio->grooveUndo.size(), 1u);
    ASSERT_EQ (studio->grooveRedo.size(), 1u);
    putTake (3, 0, false, 0);
    ASSERT_TRUE (studio->grooveTakeExists());
    const juce::String spare = "Lead_Vox:0+4,4+2, Drums(m):8+4, Track_3:0+2, Spare:";
    // "undo" and "redo" must not touch the groove while the take exists, and "wait" shows that the
    // zero counts are printed whatever the step is.
    for (const char* s : { "undo", "redo", "wait" })
        EXPECT_EQ (step (s), juce::String (s) + " | tracks " + spare + " | phrases 2 | undo 0 redo 0");
    // The zeros are in the printed line alone: both histories still hold their one step.
    EXPECT_EQ (studio->grooveUndo.size(), 1u);
    EXPECT_EQ (studio->grooveRedo.size(), 1u);
}

TEST_F (GrooveDemo, AScriptRunsStepByStepOnItsOwnScheduleAndEndsWithDone)
{
    // The double space before "bounce" makes an empty token, so the script has five steps. With
    // pauses of 1500, 1500, 250, 1500 and 1500 ms, "done" comes after about 6.25 seconds, well
    // within the 30 that grooveLines waits.
    const auto steps =
        juce::StringArray::fromTokens ("select:0:4 clip:0:4:gain=-6,fadeIn=0.5,reverse=1,semitones=-3 wait:0.25  bounce:2:new", " ", {});
    const auto lines = grooveLines ([&] { GrooveScreenDemoProbe::run (*screen, steps, 0); },
                                    [] (const juce::StringArray& l) { return l.size() > 0 && l[l.size() - 1].startsWith ("done "); });
    juce::StringArray labels;
    // Cuts the printed state off and keeps the step's label. The empty step leaves an empty label,
    // seen as "//" in the joined text.
    for (const auto& l : lines)
        labels.add (l.upToFirstOccurrenceOf (" | ", false, false));
    EXPECT_EQ (labels.joinIntoString ("/"), "select:0:4/clip:0:4:gain=-6,fadeIn=0.5,reverse=1,semitones=-3/wait:0.25//bounce:2:new/done");
    EXPECT_EQ (lines[lines.size() - 1],
               "done | tracks Lead_Vox:0+4,4+2, Drums(m):8+4, Track_3(m):0+2, Track_4: Track_3_bounce:0+16, | phrases 3 | undo 1 redo 0");

    // Nothing follows "done"; the page shows the edited clip selected.
    const auto later = grooveLines ([] { testsupport::pumpFor (1700); });
    EXPECT_TRUE (later.isEmpty()) << later.joinIntoString ("\n");
    EXPECT_EQ (studio->selectedClipTrack, 0);
    EXPECT_EQ (studio->selectedClipBar, 4);

    juce::Image image (juce::Image::ARGB, screen->getWidth(), screen->getHeight(), true);
    {
        // The inner scope finishes the drawing before the image is saved and counted. The
        // background is filled with the same colour that drawnPixels is given below.
        juce::Graphics g (image);
        g.fillAll (Theme::bg);
        screen->paintEntireComponent (g, true);
    }
    uitest::savePicture (image, "groove-after-script");
    EXPECT_GT (uitest::drawnPixels (image, Theme::bg), 1000);
}

// Leading spaces and a sign are accepted and reading stops at the first character that isn't a
// digit, so "7abc" gives 7 and "2.9" gives 2. With no digits the result is 0. Numbers too large
// for an int stop at its limits.
TEST (GrooveDemoNumbers, WholeNumbersReadLikeAtoiAndStayInRange)
{
    const std::pair<const char*, int> cases[] = { { "3", 3 },
                                                  { " -2", -2 },
                                                  { "+4", 4 },
                                                  { "7abc", 7 },
                                                  { "x", 0 },
                                                  { "", 0 },
                                                  { "-", 0 },
                                                  { "2.9", 2 },
                                                  { "99999999999", INT_MAX },
                                                  { "-99999999999", INT_MIN } };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (groovedemo::wholeNumber (text), expected) << text;
}

TEST (GrooveDemoNumbers, AWaitPausesItsSecondsTruncatedAndEveryOtherStepASecondAndAHalf)
{
    // The seconds become whole milliseconds by cutting: 1.9999 gives 1999, not 2000. Negative,
    // unreadable and nan waits give 0, and a huge one stops at INT_MAX. The verb must match
    // exactly, so "Wait:1" and "waits:1" get the ordinary 1500.
    const std::pair<const char*, int> cases[] = { { "wait:0.25", 250 }, { "wait:1.9999", 1999 },   { "wait:2:x", 2000 }, { "wait", 0 },
                                                  { "wait:", 0 },       { "wait:soon", 0 },        { "wait:0", 0 },      { "wait:-3", 0 },
                                                  { "wait:nan", 0 },    { "wait:1e300", INT_MAX }, { "play", 1500 },     { "", 1500 },
                                                  { "Wait:1", 1500 },   { "waits:1", 1500 } };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (groovedemo::pauseAfter (text), expected) << text;
}

TEST (GrooveDemoNumbers, ClipEditsApplyEachKnownKeyInOrder)
{
    // pairs is the text to parse; expect makes by hand the changes it should cause, on a copy of
    // the same starting clip.
    struct Case
    {
        const char* pairs;
        std::function<void (Clip&)> expect;
    };
    // Pairs apply from left to right, so of two gains the later one stays. The last row holds an
    // unknown key, a key with the wrong capital, an empty pair and a pair without a key; none of
    // them changes the clip.
    const Case cases[] = {
        { "trimStart=1,trimEnd=0.5,offset=2,fadeOut=1.5,cents=12.9",
          [] (Clip& c)
          {
              c.trimStart = 1;
              c.trimEnd = 0.5;
              c.offset = 2;
              c.fadeOut = 1.5;
              c.cents = 12;
          } },
        { "gain=-6,gain=3", [] (Clip& c) { c.gainDb = 3; } },
        { "reverse=2,semitones=-3.7,cents=-0.5",
          [] (Clip& c)
          {
              // A number other than 0 turns reverse on. The -0.5 cents are cut to 0, which is what
              // the clip started with, so nothing is set for them here.
              c.reverse = true;
              c.semitones = -3;
          } },
        { "reverse", [] (Clip& c) { c.reverse = false; } },
        { "reverse=0.5,semitones=nan,gain=nan,cents=x",
          [] (Clip& c)
          {
              // 0.5 counts as on, so reverse is compared with 0 before any cutting to a whole
              // number. Values of nan and text without a number are stored as 0, replacing the
              // starting gain of -1 and 5 semitones.
              c.reverse = true;
              c.semitones = 0;
              c.gainDb = 0;
          } },
        { "bogus=4,Gain=7,,=3", [] (Clip&) {} },
    };
    for (const auto& c : cases)
    {
        Clip start;
        // Starting values other than the defaults show the difference between a key that was
        // ignored and one that was read as 0 or off.
        start.gainDb = -1;
        start.reverse = true;
        start.semitones = 5;
        Clip edited = start, expected = start;
        // clipEdit turns the text into a function, which is then applied to the clip. The
        // comparison goes field by field, so a failure names the pairs and the field that differs.
        groovedemo::clipEdit (c.pairs) (edited);
        c.expect (expected);
        EXPECT_EQ (edited.trimStart, expected.trimStart) << c.pairs;
        EXPECT_EQ (edited.trimEnd, expected.trimEnd) << c.pairs;
        EXPECT_EQ (edited.offset, expected.offset) << c.pairs;
        EXPECT_EQ (edited.gainDb, expected.gainDb) << c.pairs;
        EXPECT_EQ (edited.fadeIn, expected.fadeIn) << c.pairs;
        EXPECT_EQ (edited.fadeOut, expected.fadeOut) << c.pairs;
        EXPECT_EQ (edited.reverse, expected.reverse) << c.pairs;
        EXPECT_EQ (edited.semitones, expected.semitones) << c.pairs;
        EXPECT_EQ (edited.cents, expected.cents) << c.pairs;
    }
}
