/*
 * Checks the look of the program by asking Theme for fonts, colours and shapes, and by painting
 * into off-screen images that are then measured. A drawing lambda goes through paintWith into a
 * transparent image, and the bounding box of its ink or single pixels are compared with numbers
 * worked out by hand. Typefaces are compared by address, so two fonts count as equal when they
 * share one loaded face. The tests hand no data to each other, but they run in one process and
 * share the loaded faces and the panel callback, so a test that sets the callback has to take it
 * off again.
 */
#include "ui/UiTestSupport.h"

#include "ui/FallbackTypeface.h"
#include "ui/Theme.h"
#include "ui/TunelarkLookAndFeel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace uitest;

namespace
{
// Gives the address of the face behind a font, for identity checks. The reference returned by
// getTypefacePtr is a temporary, so the result owns nothing and is good for comparing, while the
// face has to be kept alive by the font or by whoever loaded it.
juce::Typeface* faceOf (const juce::Font& f)
{
    return f.getTypefacePtr().get();
}
} // namespace

// Each weight index names its own embedded face; the mono family lends its
// nearest face where it has none, and the italic heavy weights share Black Italic.
TEST (ThemeFonts, WeightTablesNameTheEmbeddedFaces)
{
    // Spaces are stripped from both sides of the comparison below, so "Extra Bold" here matches a
    // face that calls itself "ExtraBold" as well as one with the space.
    const char* interStyles[] = { "Regular", "Medium", "SemiBold", "Bold", "Extra Bold", "Black" };
    for (int w = 0; w < 6; ++w)
    {
        const auto f = Theme::font (17.0f, w);
        EXPECT_EQ (f.getTypefaceName(), "Inter") << w;
        EXPECT_EQ (f.getTypefaceStyle().removeCharacters (" "), juce::String (interStyles[w]).removeCharacters (" ")) << w;
        EXPECT_FLOAT_EQ (f.getHeight(), 17.0f);
        // Heights 17 and 9 must lead to the same address: the size belongs to the font, not to the
        // face, so asking for a new size must not load a second copy.
        EXPECT_EQ (faceOf (f), faceOf (Theme::font (9.0f, w))) << "a font request shares the loaded face";
    }

    EXPECT_EQ (faceOf (Theme::monoFont (12.0f, 1)), faceOf (Theme::monoFont (12.0f, 0)));
    EXPECT_EQ (faceOf (Theme::monoFont (12.0f, 5)), faceOf (Theme::monoFont (12.0f, 4)));
    // Entries 0 and 1, and 4 and 5, repeat because weight 1 borrows the face of weight 0 and
    // weight 5 that of weight 4. The names carry no spaces since just the actual side is stripped
    // here.
    const char* monoStyles[] = { "Regular", "Regular", "SemiBold", "Bold", "ExtraBold", "ExtraBold" };
    for (int w = 0; w < 6; ++w)
    {
        EXPECT_EQ (Theme::monoFont (12.0f, w).getTypefaceName(), "JetBrains Mono");
        EXPECT_EQ (Theme::monoFont (12.0f, w).getTypefaceStyle().removeCharacters (" "), monoStyles[w]) << w;
    }

    // Weights 4 and 5 differ when upright but meet in one italic face, so both the address and the
    // unstripped style name are checked.
    const auto blackItalic = Theme::font (12.0f, 4, true);
    EXPECT_EQ (faceOf (blackItalic), faceOf (Theme::font (12.0f, 5, true)));
    EXPECT_EQ (blackItalic.getTypefaceStyle(), "Black Italic");
}

// Light weights in italic keep their own face, leaned, and carry the italic style.
TEST (ThemeFonts, ItalicOfALightWeightLeansTheUprightFace)
{
    const auto upright = Theme::font (40.0f, 2);
    const auto italic = Theme::font (40.0f, 2, true);
    EXPECT_TRUE (italic.isItalic());
    EXPECT_TRUE (italic.getTypefaceStyle().removeCharacters (" ").contains ("SemiBoldItalic"));
    // The leaned face is an object of its own, yet its text must be as wide as the upright text.
    // Leaning moves the outline sideways and leaves the advance of each letter alone, so layout
    // worked out for one style holds for the other.
    EXPECT_NE (faceOf (italic), faceOf (upright));
    EXPECT_FLOAT_EQ (italic.getStringWidthFloat ("Brindlemix"), upright.getStringWidthFloat ("Brindlemix"));

    // The top of an "l" sits further right than its foot.
    auto drawL = [] (const juce::Font& f)
    {
        // Both letters are drawn from the same start, x 20 on a baseline at y 50, in a 60 x 60
        // image. That leaves room on the right for the lean, which would otherwise be cut off and
        // make the measured width too small.
        return inkBounds (paintWith (60, 60,
                                     [&] (juce::Graphics& g)
                                     {
                                         g.setColour (juce::Colours::white);
                                         g.setFont (f);
                                         g.drawSingleLineText ("l", 20, 50);
                                     }));
    };
    const auto straight = drawL (upright), leaned = drawL (italic);
    // An upright "l" is about as wide as its stem, while a leaned one adds the sideways shift over
    // its whole height. Asking for more than 2 extra pixels keeps soft edges alone from passing
    // the test.
    EXPECT_GT (leaned.getWidth(), straight.getWidth() + 2);
}

// Framework widgets asking for the default fonts get the embedded faces; real
// family names are left to the system.
TEST (ThemeFonts, LookAndFeelRoutesTheDefaultNames)
{
    TunelarkLookAndFeel lnf;
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    const auto mono = juce::Font::getDefaultMonospacedFontName();
    struct Case
    {
        juce::String name, style;
        juce::Typeface* expected;
    };
    // Bold and SemiBold both lead to weight 2, not to weight 3, which has a Bold face of its own.
    // The italic requests expect the upright face of their weight: "Italic" gives the face of
    // weight 0 and "Bold Italic" that of weight 2, with no leaned face from this route.
    const Case cases[] = {
        { sans, "Regular", faceOf (Theme::font (12.0f, 0)) },     { sans, "Bold", faceOf (Theme::font (12.0f, 2)) },
        { sans, "Bold Italic", faceOf (Theme::font (12.0f, 2)) }, { sans, "SemiBold", faceOf (Theme::font (12.0f, 2)) },
        { sans, "Italic", faceOf (Theme::font (12.0f, 0)) },      { mono, "Regular", faceOf (Theme::monoFont (12.0f, 0)) },
        { mono, "Bold", faceOf (Theme::monoFont (12.0f, 2)) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (c.name, c.style, 12.0f)).get(), c.expected) << c.name << " " << c.style;

    // The machine need not have this family. Whatever face the system answers with will do, as
    // long as there is one and it is none of the six embedded upright faces.
    const auto arial = lnf.getTypefaceForFont (juce::Font ("Arial", "Bold", 12.0f));
    ASSERT_NE (arial, nullptr);
    for (int w = 0; w < 6; ++w)
        EXPECT_NE (arial.get(), faceOf (Theme::font (12.0f, w)));
}

TEST (ThemeKeyBadges, ColourFollowsTheCamelotNumberAndLetter)
{
    struct Case
    {
        const char* key;
        bool valid;
        float hue, saturation;
    };
    // The hue is the number less one, in twelfths of the colour circle: 1 gives 0, 8 gives 7/12
    // (about 0.583) and 12 gives 11/12. The letter sets the saturation, 0.45 for A and 0.65 for B.
    // An empty key, a number outside 1 to 12 or a key without a number has no colour at all.
    const Case cases[] = { { "1A", true, 0.0f, 0.45f },
                           { "12B", true, 11.0f / 12.0f, 0.65f },
                           { "8A", true, 7.0f / 12.0f, 0.45f },
                           { "", false, 0, 0 },
                           { "0A", false, 0, 0 },
                           { "13B", false, 0, 0 },
                           { "Am", false, 0, 0 } };
    for (const auto& c : cases)
    {
        const auto colour = Theme::keyBadgeColour (c.key);
        ASSERT_EQ (colour.has_value(), c.valid) << c.key;
        // The assertion above has already settled that no colour was expected here. Going on would
        // read an empty optional.
        if (!colour)
            continue;
        // The tolerance of 0.01 covers the rounding of a colour to 8 bits a channel, after which
        // hue and saturation read back slightly off.
        EXPECT_NEAR (colour->getHue(), c.hue, 0.01f) << c.key;
        EXPECT_NEAR (colour->getSaturation(), c.saturation, 0.01f) << c.key;
        EXPECT_NEAR (colour->getBrightness(), 0.95f, 0.01f) << c.key;
    }
}

TEST (ThemeKeyBadges, DrawsAPillOrADash)
{
    float width = 0.0f;
    const auto badge = paintWith (100, 30,
                                  [&] (juce::Graphics& g) {
                                      width = Theme::drawKeyBadge (g, "11B", { 10.0f, 0.0f, 80.0f, 30.0f }, juce::Justification::left);
                                  });
    // The returned width is the text at height 11.5 and weight 4 plus 14 pixels of padding.
    // Callers place the next thing by it, so it has to match what is drawn.
    EXPECT_FLOAT_EQ (width, Theme::font (11.5f, 4).getStringWidthFloat ("11B") + 14.0f);
    const auto ink = inkBounds (badge);
    // Left justification puts the pill at the left edge of the area, x 10. It is 18 high in an
    // area of 30, so centring leaves (30 - 18) / 2 = 6 above it.
    EXPECT_EQ (ink.getX(), 10);
    EXPECT_EQ (ink.getHeight(), 18);
    EXPECT_EQ (ink.getY(), 6);
    // This pixel lies two in from the left edge at middle height, inside the padding and clear of
    // the letters, so it shows the bare badge colour.
    EXPECT_EQ (badge.getPixelAt (12, 15).getARGB(), Theme::keyBadgeColour ("11B")->getARGB());

    for (auto bad : { "", "Am", "13B" })
    {
        float w = 0.0f;
        const auto dash = paintWith (60, 30,
                                     [&] (juce::Graphics& g) {
                                         w = Theme::drawKeyBadge (g, bad, { 0, 0, 60, 30 }, juce::Justification::centred);
                                     });
        // A key without a colour still reports a width, 12, so a row of badges can step past the
        // dash as it does past a pill.
        EXPECT_FLOAT_EQ (w, 12.0f) << bad;
        EXPECT_LE (inkBounds (dash).getHeight(), 3) << "a thin dash, not a pill: " << bad;
    }
}

// Letter spacing adds exactly the tracking between letters, none after the last.
TEST (ThemeText, TrackedTextSpacesLettersAndCaptionsAreCapitals)
{
    auto tracked = [] (float tracking, juce::Justification j)
    {
        return paintWith (200, 40,
                          [&] (juce::Graphics& g)
                          {
                              g.setColour (juce::Colours::white);
                              g.setFont (Theme::font (20.0f, 2));
                              Theme::drawTrackedText (g, "HHH", { 0.0f, 0.0f, 200.0f, 40.0f }, j, tracking);
                          });
    };
    const auto plain = inkBounds (tracked (0.0f, juce::Justification::centred));
    const auto spaced = inkBounds (tracked (2.0f, juce::Justification::centred));
    // Three letters have two gaps, so 2 pixels of tracking add 4. If tracking also followed the
    // last letter, the line would count as 6 wider and centred text would sit one pixel too far
    // left, and right-justified text 2 pixels short of the edge.
    EXPECT_NEAR (spaced.getWidth() - plain.getWidth(), 4, 1);
    EXPECT_NEAR (spaced.getCentreX(), 100, 1.5);
    EXPECT_NEAR (spaced.getCentreY(), 20, 2);
    EXPECT_NEAR (inkBounds (tracked (2.0f, juce::Justification::right)).getRight(), 200, 2);

    const auto caption =
        paintWith (200, 20,
                   [] (juce::Graphics& g) {
                       Theme::drawCaption (g, "deck", { 0, 0, 200, 20 }, juce::Justification::left, juce::Colours::white, 10.0f);
                   });
    const auto manual = paintWith (200, 20,
                                   [] (juce::Graphics& g)
                                   {
                                       g.setColour (juce::Colours::white);
                                       g.setFont (Theme::font (10.0f, 4));
                                       Theme::drawTrackedText (g, "DECK", { 0, 0, 200, 20 }, juce::Justification::left, 1.3f);
                                   });
    // Comparing all pixels pins down the whole recipe of a caption: capitals, weight 4 and, at
    // height 10, tracking of 1.3. A change to any one of them in drawCaption has to be made here
    // as well.
    EXPECT_TRUE (sameImage (caption, manual));
}

TEST (ThemeMeters, LitSegmentsFollowLevelAndPeak)
{
    // Peak, segment count and the segment expected to light, counted from 0 at the bottom. The
    // results fit rounding peak times count up and taking one off: 0.98 * 28 = 27.44 gives 27,
    // 0.02 * 28 = 0.56 gives 0 and 0.5 * 10 = 5 gives 4. A peak above 1 stays on the top segment,
    // and 0 or a tiny 0.001 lights none (-1).
    const std::tuple<float, int, int> peaks[] = { { 0.98f, 28, 27 }, { 0.0f, 28, -1 }, { 0.001f, 28, -1 },
                                                  { 2.0f, 28, 27 },  { 0.02f, 28, 0 }, { 0.5f, 10, 4 } };
    for (const auto& [peak, n, expected] : peaks)
        EXPECT_EQ (Theme::meterPeakSegment (peak, n), expected) << peak;

    // 28 segments of 3 pixels with 2-pixel gaps: segment i's top is at (27 - i) * 5.
    const auto meter = paintWith (10, 138, [] (juce::Graphics& g) { Theme::drawSegmentMeter (g, { 0, 0, 10, 138 }, 0.5f, 28, 0.98f); });
    for (int i = 0; i < 28; ++i)
    {
        // The extra 1 picks the middle row of the three a segment covers, away from its edges.
        // Segment 27 is read at y 1 and segment 0 at y 136, inside the 28 * 5 - 2 = 138 pixels of
        // the meter.
        const auto pixel = meter.getPixelAt (5, (27 - i) * 5 + 1);
        // Level 0.5 lights 14 of the 28 segments, 0 to 13. The peak of 0.98 adds segment 27 by
        // itself, with the ones between staying dim.
        const bool lit = i <= 13 || i == 27;
        EXPECT_EQ (pixel.getAlpha(), lit ? 0xff : 0x21) << "segment " << i;
        // The colour goes by position, not by level: segments 26 and 27 are red, 24 and 25
        // warning, and those below success. It is compared on lit segments, since a dim one
        // carries an alpha of 0x21 and can't equal the opaque colour.
        const auto expected = i >= 26 ? Theme::red : (i >= 24 ? Theme::warning : Theme::success);
        if (lit)
        {
            EXPECT_EQ (pixel, expected) << "segment " << i;
        }
    }
}

TEST (ThemePanels, SheenCoversAtMostTheTopFortyPixels)
{
    // Paints a panel of the given height and reads one pixel in the middle of its width, far from
    // the rounded corners and side edges. The image is 220 high so that the 200-pixel panel fits.
    auto panelPixel = [] (float height, int y) {
        return paintWith (60, 220, [&] (juce::Graphics& g) { Theme::drawPanel (g, { 0, 0, 60, height }, 16.0f); }).getPixelAt (30, y);
    };
    // At y 100 a tall panel must show its plain colour, and at y 3 it must not. On a panel 20
    // high, y 15 is near the bottom and still inside the sheen.
    EXPECT_EQ (panelPixel (200.0f, 100), Theme::panel);
    EXPECT_NE (panelPixel (200.0f, 3), Theme::panel);
    EXPECT_NE (panelPixel (20.0f, 15), Theme::panel) << "a short panel has sheen all the way down";
}

// Marking panels tells the backdrop only about real changes, and collecting
// them skips hidden branches and keeps outer panels before inner ones.
TEST (ThemePanels, MarkingNotifiesOnRealChangesAndCollectingFollowsVisibility)
{
    // Counts the notifications. The callback holds this local by reference, and panelChanged
    // outlives the test, which is why it is cleared at the end.
    int calls = 0;
    Theme::panelChanged = [&] { ++calls; };

    juce::Component root, outer, inner, hiddenParent, hiddenPanel;
    root.setBounds (0, 0, 500, 400);
    outer.setBounds (10, 20, 200, 100);
    inner.setBounds (5, 6, 50, 40);
    hiddenParent.setBounds (300, 0, 100, 100);
    hiddenPanel.setBounds (0, 0, 50, 50);
    root.addAndMakeVisible (outer);
    outer.addAndMakeVisible (inner);
    // Added without being made visible. The panel inside has its own visible flag set, so leaving
    // it out depends on stopping at the hidden parent and not on the panel's own flag. The root
    // was not made visible either, and collecting from it still has to work.
    root.addChildComponent (hiddenParent);
    hiddenParent.addAndMakeVisible (hiddenPanel);

    Theme::setPanelRadius (outer, 16.0f);
    EXPECT_EQ (calls, 1);
    Theme::setPanelRadius (outer, 16.005f);
    EXPECT_EQ (calls, 1) << "a change below 0.01 is none";
    Theme::setPanelRadius (inner, 14.0f);
    // Counting on from 1: the radius of inner makes 2, the first glow 3, the same glow again adds
    // nothing, and the hidden panel makes 4. Marking notifies whether or not the panel can be
    // seen.
    Theme::setPanelGlow (outer, Theme::deckA);
    Theme::setPanelGlow (outer, Theme::deckA);
    Theme::setPanelRadius (hiddenPanel, 22.0f);
    EXPECT_EQ (calls, 4);

    std::vector<Theme::PanelRecord> records;
    Theme::collectPanels (root, root, records);
    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (records[0].bounds, juce::Rectangle<float> (10, 20, 200, 100));
    EXPECT_EQ (records[0].glow, (int) Theme::deckA.getARGB());
    EXPECT_FLOAT_EQ (records[0].radius, 16.0f);
    // Bounds are relative to the root, so the offsets add up: inner is at (5, 6) in a parent at
    // (10, 20), which gives (15, 26). Its glow was not set and reads as 0.
    EXPECT_EQ (records[1].bounds, juce::Rectangle<float> (15, 26, 50, 40));
    EXPECT_EQ (records[1].glow, 0);

    // The watcher follows moves; after unmarking it is gone.
    calls = 0;
    inner.setBounds (8, 8, 50, 40);
    EXPECT_EQ (calls, 1);
    // A radius of 0 unmarks the panel. That is itself a change and notifies once, after which the
    // property is gone and the next move goes unnoticed.
    Theme::setPanelRadius (inner, 0.0f);
    EXPECT_EQ (calls, 2);
    EXPECT_FALSE (inner.getProperties().contains (Theme::panelRadiusProperty));
    inner.setBounds (9, 9, 50, 40);
    EXPECT_EQ (calls, 2);

    {
        juce::Component temporary;
        Theme::setPanelRadius (temporary, 16.0f);
        // Set back after marking and before the scope closes, so the one call counted below comes
        // from the destruction alone.
        calls = 0;
    }
    EXPECT_EQ (calls, 1) << "a deleted panel asks for a redraw";

    // Outer and the hidden panel are still marked and are destroyed after this line, and their end
    // would otherwise notify as well.
    Theme::panelChanged = nullptr;
}

TEST (ThemeIcons, EveryKindHasAShapeInsideItsGrid)
{
    for (int kind = 0; kind < Theme::Icon::count; ++kind)
    {
        const auto path = Theme::iconPath (kind);
        EXPECT_FALSE (path.isEmpty()) << kind;
        // Icons are drawn on a grid of 24 x 24 units. The rectangle runs from -0.6 to 24.6 on both
        // axes, which lets a curve overshoot the grid slightly.
        EXPECT_TRUE (juce::Rectangle<float> (-0.6f, -0.6f, 25.2f, 25.2f).contains (path.getBounds())) << kind;
    }
    // Numbers that name no icon must give an empty path and draw nothing, so a caller may pass one
    // on without checking it first.
    for (int kind : { -1, 52, 1000 })
    {
        EXPECT_TRUE (Theme::iconPath (kind).isEmpty());
        EXPECT_FALSE (hasInk (paintWith (24, 24,
                                         [&] (juce::Graphics& g) {
                                             Theme::drawIcon (g, kind, { 0, 0, 24, 24 }, juce::Colours::white, 1.6f);
                                         })));
    }
    for (int kind = 0; kind < Theme::Icon::count; ++kind)
    {
        // These are the kinds painted as solid shapes, listed by number. Inserting an icon before
        // any of them shifts the numbers, and this list has to follow.
        const bool filled = kind == 5 || kind == 6 || kind == 7 || kind == 8 || kind == 25 || kind == 41 || kind == 49;
        EXPECT_EQ (Theme::isFilledIcon (kind), filled) << kind;
    }
}

TEST (ThemeIcons, ScaledByTheShorterSideAndStrokedAtLeastOnePixelPerUnit)
{
    // A 48 x 24 area draws at scale 1, centred: the plus spans x 5..19 shifted by 12.
    const auto plus = paintWith (48, 24,
                                 [] (juce::Graphics& g) {
                                     Theme::drawIcon (g, Theme::Icon::plus, { 0, 0, 48, 24 }, juce::Colours::white, 1.0f);
                                 });
    // The threshold of 100 leaves out the faint outer pixels of soft edges, which would otherwise
    // widen the box.
    const auto ink = inkBounds (plus, 100);
    EXPECT_NEAR (ink.getCentreX(), 24, 1);
    // The plus covers 14 units, from 5 to 19, and the stroke of 1 brings that to about 15 pixels.
    // Its centre is at 12 + 12 = 24, the middle of the wide area.
    EXPECT_NEAR (ink.getWidth(), 15, 1.5);

    // The minus is one horizontal stroke: its coverage down a column is its thickness.
    auto thickness = [] (float side)
    {
        const auto image = paintWith ((int) side, (int) side,
                                      [&] (juce::Graphics& g) {
                                          Theme::drawIcon (g, Theme::Icon::minus, { 0, 0, side, side }, juce::Colours::white, 1.6f);
                                      });
        return columnCoverage (image, (int) side / 2);
    };
    // Below scale 1 the stroke keeps its width: at 20 / 24 it would shrink to 1.33, but 1.6 is
    // expected. Above it, the stroke grows more slowly than the shape: at 48 / 24 = 2 it is 2.88,
    // which is 1.8 times 1.6, where full scaling would give 3.2.
    EXPECT_NEAR (thickness (20.0f), 1.6, 0.15);
    EXPECT_NEAR (thickness (48.0f), 2.88, 0.15);
}

// Titles from tags in other scripts draw from the system's fallback faces, one
// character at a time; Latin text keeps the embedded face's glyphs and spacing.
TEST (ThemeFonts, OtherScriptsDrawFromTheFallbackFacesNotAsBoxes)
{
    EXPECT_EQ (tunelark::FallbackTypeface::foundFallbackFamilies(), tunelark::FallbackTypeface::fallbackFamilies())
        << "tools/setup installs every fallback face";

    // Looks one character up in a face and returns its outline as text, for easy comparison, with
    // its advance. The offsets hold one entry more than the glyphs, so the last one is where the
    // next character would start.
    const auto outline = [] (const juce::Font& f, juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        f.getTypefacePtr()->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        juce::Path p;
        // Any other number of glyphs leaves the path empty, and the check for an empty outline
        // then reports the character.
        if (glyphs.size() == 1)
            f.getTypefacePtr()->getOutlineForGlyph (glyphs[0], p);
        return std::make_pair (p.toString(), offsets.getLast());
    };

    for (const auto& font : { Theme::font (20.0f, 0), Theme::font (20.0f, 3), Theme::font (20.0f, 1, true), Theme::monoFont (20.0f, 0) })
    {
        // The shape this face shows for a character nobody has. A sample that comes out with the
        // same outline was not found in any fallback face.
        const auto box = outline (font, (juce::juce_wchar) 0x10fffd).first; // mapped by no face
        for (const char* sample : { "\xe6\x9d\xb1\xe4\xba\xac", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
                                    "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", "\xec\x95\x84\xec\x9d\xb4\xec\x9c\xa0",
                                    "\xf0\x9f\x8e\xa7\xe2\x99\xab" })
        {
            const auto text = juce::String::fromUTF8 (sample);
            // Steps by whole characters, so one that takes several bytes or lies beyond 16 bits is
            // looked up once and not in halves.
            for (auto t = text.getCharPointer(); !t.isEmpty(); ++t)
            {
                const auto [path, width] = outline (font, *t);
                EXPECT_FALSE (path.isEmpty()) << font.getTypefaceName() << " U+" << juce::String::toHexString ((int) *t);
                EXPECT_NE (path, box) << font.getTypefaceName() << " U+" << juce::String::toHexString ((int) *t);
                EXPECT_GT (width, 0.0f);
            }
        }
    }

    // A mixed title: one glyph a character, advancing, and the Latin part as
    // the embedded face alone sets it.
    const auto font = Theme::font (20.0f, 0);
    const auto mixed = juce::String::fromUTF8 ("DJ \xe6\x9d\xb1\xe4\xba\xac Mix");
    juce::Array<int> glyphs, latinGlyphs;
    juce::Array<float> offsets, latinOffsets;
    font.getTypefacePtr()->getGlyphPositions (mixed, glyphs, offsets);
    // An assertion, because the comparisons below index the glyphs and offsets by character.
    ASSERT_EQ (glyphs.size(), mixed.length());
    for (int i = 1; i < offsets.size(); ++i)
        EXPECT_GT (offsets[i], offsets[i - 1]) << i;
    font.getTypefacePtr()->getGlyphPositions ("DJ ", latinGlyphs, latinOffsets);
    for (int i = 0; i < 3; ++i)
    {
        // The first three characters must have the glyphs and offsets they have when set alone, so
        // a later character from another face doesn't disturb the Latin part. Offset 0 is the
        // start of the line, hence the i + 1.
        EXPECT_EQ (glyphs[i], latinGlyphs[i]);
        EXPECT_FLOAT_EQ (offsets[i + 1], latinOffsets[i + 1]);
    }
    // A typeface measures at a height of 1, so its last offset times the font's height is the
    // width in pixels.
    EXPECT_FLOAT_EQ (font.getStringWidthFloat (mixed), font.getHeight() * offsets.getLast());

    // A picture to look at, kept in TUNELARK_SNAPSHOTS when set.
    const auto snapshots = juce::SystemStats::getEnvironmentVariable ("TUNELARK_SNAPSHOTS", {});
    if (snapshots.isNotEmpty() && juce::File (snapshots).createDirectory())
    {
        juce::Image image (juce::Image::ARGB, 560, 200, true);
        juce::Graphics g (image);
        g.fillAll (Theme::bg);
        g.setColour (juce::Colours::white);
        int y = 8;
        for (const char* title : { "\xe5\xae\x87\xe5\xa4\x9a\xe7\x94\xb0\xe3\x83\x92\xe3\x82\xab\xe3\x83\xab - First Love",
                                   "\xec\x95\x84\xec\x9d\xb4\xec\x9c\xa0 - \xec\xa2\x8b\xec\x9d\x80 \xeb\x82\xa0",
                                   "Omer Adam - \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "Amr Diab - \xd9\x86\xd9\x88\xd8\xb1 \xd8\xa7\xd9\x84\xd8\xb9\xd9\x8a\xd9\x86",
                                   "Night Drive \xf0\x9f\x8e\xa7\xf0\x9f\x94\xa5 (Extended Mix)" })
        {
            // The lines start at y 8, 46, 84, 122 and 160, so the first two use weight 0 and the
            // other three weight 2.
            g.setFont (Theme::font (20.0f, y < 80 ? 0 : 2));
            g.drawText (juce::String::fromUTF8 (title), 10, y, 540, 32, juce::Justification::centredLeft);
            y += 38;
        }
        juce::FileOutputStream out (juce::File (snapshots).getChildFile ("other-scripts.png"));
        // An output stream on an existing file starts at its end. Going back to 0 and cutting the
        // file there replaces the old picture instead of appending to it.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

// Rows are painted on a thread of their own while the message thread paints
// text: the faces load glyphs as they are first asked for, the same glyphs
// from several threads at once here, and each thread must get what one
// thread alone gets.
TEST (ThemeFonts, FacesServeSeveralThreadsAtOnce)
{
    const auto fonts = std::vector<juce::Font>{ Theme::font (14.0f, 0), Theme::font (14.0f, 2), Theme::font (14.0f, 1, true) };
    // Characters no other test here asks for: Latin beyond ASCII from the
    // embedded faces, and Chinese from a fallback face.
    std::vector<juce::juce_wchar> characters;
    // 128 characters here and 768 from the next loop make 896, which with three fonts gives 2688
    // results a run.
    for (juce::juce_wchar c = 0x100; c < 0x180; ++c)
        characters.push_back (c);
    for (juce::juce_wchar c = 0x5000; c < 0x5300; ++c)
        characters.push_back (c);

    // Goes through all the characters from a given starting point and wraps round. A result is
    // stored by character and font, not by the order of asking, so runs with different starts can
    // be compared entry by entry.
    const auto outlines = [&] (size_t start)
    {
        std::vector<juce::String> found (characters.size() * fonts.size());
        for (size_t n = 0; n < characters.size(); ++n)
        {
            const size_t i = (start + n) % characters.size();
            for (size_t f = 0; f < fonts.size(); ++f)
            {
                juce::GlyphArrangement glyphs;
                glyphs.addLineOfText (fonts[f], juce::String::charToString (characters[i]), 0.0f, 0.0f);
                juce::Path path;
                glyphs.createPath (path);
                // The width goes into the text beside the outline, so a wrong advance shows up
                // even where the shape is right.
                found[i * fonts.size() + f] = path.toString() + " " + juce::String (glyphs.getBoundingBox (0, -1, true).getWidth());
            }
        }
        return found;
    };

    constexpr int threads = 4;
    // Sized before the threads start and not changed while they run. Each thread assigns its own
    // element, so the results need no lock.
    std::vector<std::vector<juce::String>> seen (threads);
    {
        std::vector<std::thread> running;
        // The thread number is copied, as the loop variable moves on while the thread runs. The
        // starts 0, 7, 14 and 21 lie close together, so the threads soon ask for glyphs that
        // another is loading.
        for (int t = 0; t < threads; ++t)
            running.emplace_back ([&, t] { seen[(size_t) t] = outlines ((size_t) t * 7); });
        for (auto& r : running)
            r.join();
    }
    // Runs after the threads have been joined. Going first, it would load the glyphs in advance,
    // and the threads would no longer meet on a first request.
    const auto alone = outlines (0);
    for (int t = 0; t < threads; ++t)
        for (size_t i = 0; i < alone.size(); ++i)
            ASSERT_EQ (seen[(size_t) t][i], alone[i]) << "thread " << t << ", U+" << juce::String::toHexString ((int) characters[i / fonts.size()]);
    EXPECT_FALSE (alone[0].isEmpty());
}

// A large repaint reaching a panel's edge (a scrolled list under it) gives
// the same pixels as painting the panel a few lines at a time, at whole and
// between-pixel scales.
TEST (ThemePanels, LargeRepaintsMatchPaintingLineByLine)
{
    constexpr int W = 300, H = 260;
    // Painted once through the area less some rows' holes (as a list under
    // rows put down from pictures is), or line by line.
    const auto paintIn = [] (float scale, juce::Rectangle<float> panel, const juce::Rectangle<int>& area, bool holes, int strip)
    {
        // Works in device pixels: at scale 1.25 the image is 375 x 325. The area is scaled too and
        // widened to whole pixels, then cut to the image.
        const int w = juce::roundToInt (W * scale), h = juce::roundToInt (H * scale);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff203040));
        const auto device = (area.toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
        juce::RectangleList<int> region (device);
        // Cuts out rows 30 high, one every 40, starting 10 below the top of the area and running
        // from x 2 to 290. What is left is a region of many rectangles that still reaches the
        // panel's sides.
        if (holes)
            for (int y = area.getY() + 10; y < area.getBottom(); y += 40)
                region.subtract ((juce::Rectangle<float> (2.0f, (float) y, (float) W - 12.0f, 30.0f) * scale).getSmallestIntegerContainer());
        for (int y = device.getY(); y < device.getBottom(); y += strip)
        {
            const juce::Graphics::ScopedSaveState saved (g);
            // The clip is set in device pixels, so it has to come before the scale is added to the
            // context. The saved state drops both again, or the scale would multiply from strip to
            // strip.
            auto lines = region;
            lines.clipTo (device.withY (y).withHeight (juce::jmin (strip, device.getBottom() - y)));
            if (!g.reduceClipRegion (lines))
                continue;
            g.addTransform (juce::AffineTransform::scale (scale));
            Theme::drawPanel (g, panel, 16.0f);
        }
        return image;
    };
    // Three scales, two panels, nine areas and two hole settings make 108 cases. The second panel
    // starts at x 0.5 and is half a pixel shorter, so its edges fall between pixels even at scale
    // 1.
    for (const float scale : { 1.0f, 2.0f, 1.25f })
        for (const auto& panel : { juce::Rectangle<float> (0.0f, 0.0f, (float) W, (float) H), { 0.5f, 0.0f, W - 1.0f, H - 0.5f } })
            for (const auto& area : { juce::Rectangle<int> (0, 0, W, H), { 0, 49, W, H - 61 }, { 0, 120, W, H - 120 }, { 20, 60, 200, 150 },
                                      { 0, 60, W, 150 }, { 1, 60, W - 2, 150 }, { 2, 45, W - 3, 190 }, { 3, 60, 1, 150 },
                                      { W - 5, 60, 3, 150 } })
                for (const bool holes : { false, true })
                {
                    // A strip of 16384 is taller than the largest image, 520 pixels, so the first
                    // picture is painted in one go and the second two lines at a time.
                    const auto whole = paintIn (scale, panel, area, holes, 1 << 14), lines = paintIn (scale, panel, area, holes, 2);
                    // Differing pixels are counted and reported once a case, with the scale, panel
                    // and area that identify it, instead of one failure a pixel.
                    int differing = 0;
                    for (int y = 0; y < whole.getHeight(); ++y)
                        for (int x = 0; x < whole.getWidth(); ++x)
                            differing += whole.getPixelAt (x, y) != lines.getPixelAt (x, y) ? 1 : 0;
                    EXPECT_EQ (differing, 0) << "scale " << scale << ", panel " << panel.toString() << ", area " << area.toString()
                                             << (holes ? ", with holes" : "");
                }
}
