// The pieces of the scripted tours that need no window: how a step is cut,
// key names, pauses, instant drags, the sideways window shift, the glide's
// easing, the overlay's marks and caption, and the frame names the recorder
// may delete.

#include "demo/FrameRecorder.h"
#include "demo/PointerGlide.h"
#include "demo/ScriptTargets.h"
#include "demo/UiOverlay.h"
#include "demo/UiScript.h"
#include "demo/WindowShift.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tunelark;

namespace
{
// The initializer_list parameter fixes the element type, so a table row can give each rectangle as
// four bare numbers in braces.
juce::Array<juce::Rectangle<int>> areas (std::initializer_list<juce::Rectangle<int>> list)
{
    return juce::Array<juce::Rectangle<int>> (list);
}
juce::Array<juce::Point<float>> points (std::initializer_list<juce::Point<float>> list)
{
    return juce::Array<juce::Point<float>> (list);
}
} // namespace

TEST (UiScriptSteps, AreCutIntoVerbArgumentAndCommaSeparatedArgs)
{
    // The verb ends at the first colon, so "log:x:y" keeps its second colon in the argument.
    // Commas split only the argument, and empty pieces stay: ",,b" gives three args, the first two
    // empty. A step with no argument gives an empty list, not a list holding one empty string.
    const struct
    {
        const char* step;
        const char* verb;
        const char* argument;
        juce::StringArray args;
    } cases[] = {
        { "click:640,360", "click", "640,360", { "640", "360" } },
        { "", "", "", {} },
        { "dump", "dump", "", {} },
        { "a:,,b", "a", ",,b", { "", "", "b" } },
        { "drag:a,,b", "drag", "a,,b", { "a", "", "b" } },
        { "log:x:y", "log", "x:y", { "x:y" } },
        { "click:@Play,0,-40", "click", "@Play,0,-40", { "@Play", "0", "-40" } },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseStep (c.step);
        EXPECT_EQ (parsed.verb, c.verb) << c.step;
        EXPECT_EQ (parsed.argument, c.argument) << c.step;
        EXPECT_EQ (parsed.args, c.args) << c.step;
    }

    // The screen cuts the script at every space; two in a row keep an empty step.
    juce::StringArray steps;
    // The empty third parameter means no quote characters, so quotation marks would not hold words
    // together. The empty step this leaves is the second case in the table above.
    steps.addTokens ("wait:1  log:hi", " ", {});
    EXPECT_EQ (steps, juce::StringArray ({ "wait:1", "", "log:hi" }));
}

TEST (UiScriptSteps, KeyNamesAndCharacters)
{
    // Names match by exact case: "return" is the Return key, while "Return" is no known name and
    // falls back to its first character, 'R'. That fallback takes a whole Unicode character, so
    // the two bytes c3 a9 give 0xe9 rather than 0xc3. An empty name gives 0.
    const std::pair<const char*, int> cases[] = {
        { "return", juce::KeyPress::returnKey },
        { "Return", 'R' },
        { "escape", juce::KeyPress::escapeKey },
        { "up", juce::KeyPress::upKey },
        { "space", juce::KeyPress::spaceKey },
        { "tab", juce::KeyPress::tabKey },
        { "", 0 },
        { "x", 'x' },
        { "\xc3\xa9t\xc3\xa9", 0xe9 },
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ (keyCodeFor (juce::String::fromUTF8 (name)), code) << name;
}

TEST (UiScriptSteps, PausesWithAndWithoutGlide)
{
    // The instant pause is 120 in every row, while the gliding one depends on the verb. The wheel
    // verbs are the ones that wait less when gliding, 60 against 120. Verbs without a pause of
    // their own, the empty one and the wrongly cased "Click" get 120 both ways.
    const struct
    {
        const char* verb;
        int gliding, instant;
    } cases[] = {
        { "click", 450, 120 }, { "dclick", 450, 120 },  { "cmdclick", 450, 120 }, { "drag", 300, 120 },     { "type", 300, 120 },
        { "wheel", 60, 120 },  { "cmdwheel", 60, 120 }, { "key", 350, 120 },      { "shiftkey", 350, 120 }, { "move", 120, 120 },
        { "down", 120, 120 },  { "caption", 120, 120 }, { "dump", 120, 120 },     { "", 120, 120 },         { "Click", 120, 120 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (pauseAfter (c.verb, true), c.gliding) << c.verb;
        EXPECT_EQ (pauseAfter (c.verb, false), c.instant) << c.verb;
    }
}

TEST (WindowShift, OffsetsFromHomeNearestFirstLeftBeforeRight)
{
    const auto usable = usableWorkArea (areas ({ { 0, 0, 1600, 1000 } }));
    // The area is inset by 4 px on each side: 1600 - 8 = 1592 and 1000 - 8 = 992.
    EXPECT_EQ (usable, juce::Rectangle<int> (4, 4, 1592, 992));
    // Several areas count as the one box around them, here 1600 by 600 before the inset, so the
    // strip below the shorter second area is included. The zero-width area adds nothing.
    EXPECT_EQ (usableWorkArea (areas ({ { 0, 0, 800, 600 }, { 800, 0, 800, 500 }, { 0, 0, 0, 100 } })),
               juce::Rectangle<int> (4, 4, 1592, 592));
    EXPECT_TRUE (usableWorkArea ({}).isEmpty());

    // Points are where they appear with the window already shifted by current, and the result is
    // the further move from there, not the new offset from home. So with current 40, a point at
    // 140 would be at 100 at home, and the answer is -40. A result of 0 means stay put; nullopt
    // means no offset brings every point inside. The right and bottom edges are exclusive: 4 +
    // 1592 = 1596 is already outside, and a sideways move can't mend a bad y.
    const struct
    {
        const char* what;
        juce::Array<juce::Point<float>> points;
        int current;
        std::optional<int> shift;
    } cases[] = {
        { "inside at home: no move", points ({ { 100, 100 } }), 0, 0 },
        { "10 px left of the area: -40 fails, +40 serves", points ({ { -6, 100 } }), 0, 40 },
        { "shifted by 40, home serves again: back", points ({ { 140, 100 } }), 40, -40 },
        { "the left and top edges are inside", points ({ { 4, 4 } }), 0, 0 },
        { "the right edge is outside", points ({ { 1596, 100 } }), 0, -40 },
        { "the bottom edge is outside: no shift helps", points ({ { 100, 996 } }), 0, std::nullopt },
        { "a drag wider than the area fits nowhere", points ({ { 0, 100 }, { 1700, 100 } }), 0, std::nullopt },
        { "both ends of a drag", points ({ { 1590, 100 }, { 1620, 100 } }), 0, -40 },
        { "far beyond 1600 px", points ({ { -1700, 100 } }), 0, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseWindowShift (usable, c.points, c.current), c.shift) << c.what;
    EXPECT_EQ (chooseWindowShift ({}, points ({ { 10, 10 } }), 0), std::nullopt) << "an empty work area fits nothing";
}

TEST (PointerGlide, SmoothstepEasesInAndOut)
{
    // The curve is m * m * (3 - 2m): at 0.25 that is 0.0625 * 2.5 = 0.15625. Input outside 0 to 1
    // is clamped, so -1 and 2 give the end values.
    const std::pair<float, float> cases[] = { { 0.0f, 0.0f }, { 0.25f, 0.15625f }, { 0.5f, 0.5f },
                                              { 1.0f, 1.0f }, { -1.0f, 0.0f },     { 2.0f, 1.0f } };
    for (const auto& [m, s] : cases)
        EXPECT_FLOAT_EQ (smoothstep (m), s) << m;
}

TEST (ScriptTargets, MenuRowsCountOnlyVisibleRowsOfAtLeast41By14)
{
    juce::Component menu;
    menu.setSize (200, 300);
    juce::OwnedArray<juce::Component> rows;
    // Rows are added out of order, and the result must be sorted by y. "separator" is one pixel
    // too low and "narrow" one pixel too slim, while "second" has exactly the smallest size that
    // counts.
    const struct
    {
        int y, w, h;
        bool visible;
        const char* name;
    } layout[] = {
        { 100, 180, 20, true, "third" }, { 10, 180, 20, true, "first" }, { 40, 180, 13, true, "separator" },
        { 60, 40, 20, true, "narrow" },  { 70, 41, 14, true, "second" }, { 130, 180, 20, false, "hidden" },
    };
    for (const auto& l : layout)
    {
        // The array owns the rows and the menu only refers to them. Declared after the menu, the
        // array goes first, and each row leaves its parent as it is deleted.
        auto* row = rows.add (new juce::Component (l.name));
        row->setBounds (0, l.y, l.w, l.h);
        menu.addChildComponent (row);
        row->setVisible (l.visible);
    }
    juce::StringArray names;
    // The menu is never put on a desktop, so a row has to be judged by its own visible flag;
    // isShowing() would be false for all of them.
    for (auto* item : menuItemsOf (menu))
        names.add (item->getName());
    EXPECT_EQ (names, juce::StringArray ({ "first", "second", "third" }));
}

TEST (FrameRecorder, DeletesOnlyTheNamesItWrites)
{
    // A frame name is six or more digits and then ".jpg" in lower case, with nothing after it.
    // Whatever else a user keeps in the folder must come out false, since a true here allows
    // deletion.
    const std::pair<const char*, bool> cases[] = {
        { "000000.jpg", true },   { "000030.jpg", true },  { "1234567.jpg", true },     { "12345.jpg", false },  { "IMG_0001.jpg", false },
        { "holiday.jpg", false }, { "000001.JPG", false }, { "000001.jpg.txt", false }, { "00000a.jpg", false }, { ".jpg", false },
    };
    for (const auto& [name, ours] : cases)
        EXPECT_EQ (FrameRecorder::isFrameFileName (name), ours) << name;
}

// A late capture fills several frame numbers with one picture; a name that
// can't be written (a folder took it) costs that frame alone, wherever it
// falls in the run.
TEST (FrameRecorder, AnUnwritableNameCostsOnlyItsOwnFrame)
{
    const juce::Image picture (juce::Image::RGB, 8, 8, true);
    // The blocked number is the first, a middle and the last frame of the run 3 to 7.
    for (const int blocked : { 3, 5, 7 })
    {
        testsupport::TempFolder folder;
        const auto taken = folder.file (juce::String (blocked).paddedLeft ('0', 6) + ".jpg");
        // Creating the child also creates its parent, a folder named like the frame. The file
        // inside keeps that folder from being removed by a plain delete, which would free the
        // name.
        ASSERT_TRUE (taken.getChildFile ("keep").create().wasOk());
        // The result counts the frames lost, not the four that were written.
        EXPECT_EQ (FrameRecorder::writeFrames (picture, 3, 7, folder.folder()), 1) << blocked;
        for (int n = 3; n <= 7; ++n)
            EXPECT_EQ (folder.file (juce::String (n).paddedLeft ('0', 6) + ".jpg").existsAsFile(), n != blocked) << blocked << " " << n;
    }
}

namespace
{
// The overlay drawn over a grey backdrop at a moment after its one mark.
juce::Image overlayAt (UiOverlay& overlay, double now)
{
    // The image starts fully transparent and nothing is painted under the overlay, so any alpha
    // read from it is the overlay's own.
    juce::Image image (juce::Image::ARGB, overlay.getWidth(), overlay.getHeight(), true);
    juce::Graphics g (image);
    overlay.paintAt (g, now);
    return image;
}

// The biggest distance from (cx, cy) along the row at which a pixel is drawn.
int reach (const juce::Image& image, int cx, int cy)
{
    // The scan runs on to the image's edge, so a gap between dot and ring doesn't end it. It gives
    // 0 both for an empty row and for a lone centre pixel, so a test for "nothing drawn" must
    // check the centre as well.
    int r = 0;
    for (int x = cx; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, cy).getAlpha() > 0)
            r = x - cx;
    return r;
}

// The strongest alpha along the row between two distances from (cx, cy): the ring's.
int peakAlpha (const juce::Image& image, int cx, int cy, int from, int to)
{
    int peak = 0;
    for (int x = cx + from; x <= cx + to; ++x)
        peak = juce::jmax (peak, (int) image.getPixelAt (x, cy).getAlpha());
    return peak;
}
} // namespace

TEST (UiOverlay, MarksGrowAndFadeCaptionWrapsAndNarrowWindowsShowNoPill)
{
    juce::Component top;
    top.setSize (400, 300);
    auto& overlay = UiOverlay::attachTo (top);
    EXPECT_EQ (&UiOverlay::attachTo (top), &overlay) << "one overlay per window";
    EXPECT_EQ (overlay.getBounds(), top.getLocalBounds());
    // Both flags start true, so the check fails unless the overlay really reports false.
    bool clicks = true, childClicks = true;
    overlay.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks) << "the overlay never takes the mouse";

    // Times are in milliseconds and passed in, not read from a clock: painting at 1000, 1275 and
    // 1550 shows the mark at ages 0, 275 and 550.
    overlay.addClickAt ({ 100, 100 }, 1000.0);
    EXPECT_TRUE (overlay.isAnimating());

    // At 0 ms: ring of radius 10 at alpha 0.85, dot at 0.35.
    const auto start = overlayAt (overlay, 1000.0);
    EXPECT_NEAR (reach (start, 100, 100), 11, 1); // radius 10 plus half the 3 px stroke
    EXPECT_NEAR (peakAlpha (start, 100, 100, 10, 13), 0.85 * 255, 3);
    EXPECT_NEAR (start.getPixelAt (100, 100).getAlpha(), 0.35 * 255, 3);
    // At 275 ms: radius 21, both alphas halved.
    const auto half = overlayAt (overlay, 1275.0);
    EXPECT_NEAR (reach (half, 100, 100), 22, 1);
    EXPECT_NEAR (half.getPixelAt (100, 100).getAlpha(), 0.175 * 255, 3);
    // With radius 21 and a 3 px stroke the ring covers about 19.5 to 22.5, inside the range
    // searched.
    EXPECT_NEAR (peakAlpha (half, 100, 100, 11, 24), 0.425 * 255, 3);
    // At 550 ms nothing shows.
    const auto gone = overlayAt (overlay, 1550.0);
    EXPECT_EQ (reach (gone, 100, 100), 0);
    EXPECT_EQ (gone.getPixelAt (100, 100).getAlpha(), 0);

    // A caption too wide for the window less 80 px wraps onto two lines in the pill.
    overlay.setCaption ("Deck A plays the first track of the night while the crowd comes in");
    // By 5000 the mark is long over, so what is drawn belongs to the caption.
    const auto captioned = overlayAt (overlay, 5000.0);
    const int yc = 300 - 60;
    // The pill is 400 - 80 = 320 px wide and centred, so it runs from x = 40 to 360. Its ends are
    // sampled on the middle row, yc.
    EXPECT_EQ (captioned.getPixelAt (40, yc).getAlpha(), 0xd1) << "the pill spans the width less 80";
    EXPECT_EQ (captioned.getPixelAt (38, yc).getAlpha(), 0);
    // Half of 52 is 26, so 27 px above the middle is just outside.
    EXPECT_EQ (captioned.getPixelAt (200, yc - 27).getAlpha(), 0) << "52 px high";
    // The search starts at x = 60, to the right of the accent sampled at 52, so that bright red
    // isn't taken for text.
    const auto whiteIn = [&] (int top_, int bottom)
    {
        for (int y = top_; y < bottom; ++y)
            for (int x = 60; x < 340; ++x)
                if (captioned.getPixelAt (x, y).getBrightness() > 0.9f)
                    return true;
        return false;
    };
    EXPECT_TRUE (whiteIn (yc - 20, yc - 2)) << "first line";
    EXPECT_TRUE (whiteIn (yc + 2, yc + 20)) << "second line";
    EXPECT_GT (captioned.getPixelAt (52, yc).getRed(), 200) << "the red accent at the pill's left end";

    // In a window 80 px wide the pill has no room.
    top.setSize (80, 300);
    // Attaching again gives the overlay the window's new bounds, from which overlayAt sizes its
    // picture. The caption is still set, so only the width, 80 - 80 = 0, can keep the pill away.
    UiOverlay::attachTo (top);
    const auto narrow = overlayAt (overlay, 5000.0);
    for (int y = 0; y < narrow.getHeight(); ++y)
        for (int x = 0; x < narrow.getWidth(); ++x)
            ASSERT_EQ (narrow.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

    // An empty caption removes the pill.
    top.setSize (400, 300);
    // The window is wide again before the caption is cleared; left at 80 px, the pill would be
    // missing whatever the caption.
    UiOverlay::attachTo (top);
    overlay.setCaption ({});
    EXPECT_EQ (overlayAt (overlay, 5000.0).getPixelAt (200, yc).getAlpha(), 0);
}
