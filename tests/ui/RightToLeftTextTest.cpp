#include "ui/RightToLeftText.h"
#include "findmusic/FindMusicView.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWidgets.h"
#include "ui/Controls.h"
#include "ui/FallbackTypeface.h"
#include "ui/TextField.h"
#include "ui/Theme.h"
#include "ui/TunelarkLookAndFeel.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
juce::String utf32 (std::initializer_list<juce::juce_wchar> chars)
{
    juce::String s;
    for (auto c : chars)
        s += juce::String::charToString (c);
    return s;
}

juce::String hex (const juce::String& s)
{
    juce::String out;
    for (auto t = s.getCharPointer(); !t.isEmpty(); ++t)
        out << juce::String::toHexString ((int) *t) << " ";
    return out.trimEnd();
}

// The size of a glyph's outline, which tells the letters and their forms apart.
using Shape = juce::Point<float>;

juce::String describe (const std::vector<Shape>& shapes)
{
    juce::String out;
    for (const auto& s : shapes)
        out << juce::String (s.x, 2) << "x" << juce::String (s.y, 2) << " ";
    return out;
}

bool sameShapes (const std::vector<Shape>& a, const std::vector<Shape>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i].x - b[i].x) > 0.01f || std::abs (a[i].y - b[i].y) > 0.01f)
            return false;
    return true;
}

// What a line drawn by JUCE shows, left to right: the outline of each glyph it
// draws (JUCE skips the glyphs of stored spaces), in the order of their left edges.
std::vector<std::pair<float, Shape>> drawn (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, text, 0.0f, 0.0f);
    std::vector<std::pair<float, Shape>> found;
    for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
    {
        juce::Path p;
        arrangement.getGlyph (i).createPath (p);
        if (p.isEmpty())
            continue;
        const auto b = p.getBounds();
        found.emplace_back (b.getX(), Shape (b.getWidth(), b.getHeight()));
    }
    std::sort (found.begin(), found.end(), [] (const auto& x, const auto& y) { return x.first < y.first; });
    return found;
}

std::vector<Shape> drawnShapes (const juce::Font& font, const juce::String& text)
{
    std::vector<Shape> shapes;
    for (const auto& d : drawn (font, text))
        shapes.push_back (d.second);
    return shapes;
}

// What one line of a layout draws, left to right, as drawn() tells it.
std::vector<std::pair<float, Shape>> drawnLine (const juce::TextLayout::Line& line)
{
    std::vector<std::pair<float, Shape>> found;
    for (auto* run : line.runs)
        for (auto& glyph : run->glyphs)
        {
            juce::Path p;
            run->font.getTypefacePtr()->getOutlineForGlyph (glyph.glyphCode, p);
            if (p.isEmpty())
                continue;
            p.applyTransform (juce::AffineTransform::scale (run->font.getHeight() * run->font.getHorizontalScale(), run->font.getHeight())
                                  .translated (line.lineOrigin.x + glyph.anchor.x, glyph.anchor.y));
            const auto b = p.getBounds();
            found.emplace_back (b.getX(), Shape (b.getWidth(), b.getHeight()));
        }
    std::sort (found.begin(), found.end(), [] (const auto& x, const auto& y) { return x.first < y.first; });
    return found;
}

std::vector<Shape> shapesOf (const std::vector<std::pair<float, Shape>>& placed)
{
    std::vector<Shape> shapes;
    for (const auto& d : placed)
        shapes.push_back (d.second);
    return shapes;
}

// A renderer that notes every glyph drawn through it, with its place.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void setFill (const juce::FillType& f) override
    {
        fill = f;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (f);
    }

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        const auto& font = getFont();
        // Glyphs drawn in no colour at all don't show.
        if (fill.isInvisible())
            return;
        juce::Path p;
        font.getTypefacePtr()->getOutlineForGlyph (glyph, p);
        if (!p.isEmpty())
        {
            // Its shape at the font's height, however far a fitted line squeezed it.
            const auto b = p.getBoundsTransformed (juce::AffineTransform::scale (font.getHeight()));
            const auto placed = p.getBoundsTransformed (
                juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight()).followedBy (t));
            glyphs.emplace_back (placed, Shape (b.getWidth(), b.getHeight()));
            colours.push_back (fill.colour);
        }
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    // The glyphs' shapes left to right, on the line whose middle is nearest `y`.
    std::vector<Shape> lineAt (float y) const
    {
        auto sorted = glyphs;
        std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.first.getX() < b.first.getX(); });
        std::vector<Shape> shapes;
        for (const auto& g : sorted)
            if (std::abs (g.first.getCentreY() - y) < 6.0f)
                shapes.push_back (g.second);
        return shapes;
    }

    // The colours of the glyphs left to right.
    std::vector<juce::Colour> coloursLeftToRight() const
    {
        std::vector<size_t> order (glyphs.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort (order.begin(), order.end(), [this] (size_t a, size_t b) { return glyphs[a].first.getX() < glyphs[b].first.getX(); });
        std::vector<juce::Colour> out;
        for (auto i : order)
            out.push_back (colours[i]);
        return out;
    }

    std::vector<std::pair<juce::Rectangle<float>, Shape>> glyphs;
    std::vector<juce::Colour> colours;
    juce::FillType fill;
};

Shape shapeOf (const juce::Font& font, juce::juce_wchar c)
{
    const auto one = drawn (font, juce::String::charToString (c));
    return one.size() == 1 ? one[0].second : Shape();
}
} // namespace

// Lines in stored order come out in display order: Hebrew words read from the
// right and follow each other leftwards, Latin and numbers inside keep their
// own order, and the line's first strong letter sets its direction.
TEST (RightToLeftText, LinesComeOutInDisplayOrder)
{
    const juce::juce_wchar shin = 0x5e9, lamed = 0x5dc, vav = 0x5d5, finalMem = 0x5dd, alef = 0x5d0, bet = 0x5d1, gimel = 0x5d2,
                           dalet = 0x5d3;
    struct Case
    {
        juce::String stored, shown;
        bool rightToLeft;
    };
    const Case cases[] = {
        { "Omer Adam - " + utf32 ({ shin, lamed, vav, finalMem }), "Omer Adam - " + utf32 ({ finalMem, vav, lamed, shin }), false },
        { utf32 ({ shin, lamed, vav, finalMem }) + " DJ Mix", "DJ Mix " + utf32 ({ finalMem, vav, lamed, shin }), true },
        { utf32 ({ alef, bet, gimel, ' ', dalet }), utf32 ({ dalet, ' ', gimel, bet, alef }), true },
        // Numbers inside right-to-left text keep their digits' order.
        { utf32 ({ alef, bet }) + " 2024 " + utf32 ({ gimel, dalet }), utf32 ({ dalet, gimel }) + " 2024 " + utf32 ({ bet, alef }), true },
        { utf32 ({ alef }) + " 1.5 (" + utf32 ({ bet }) + ")", "(" + utf32 ({ bet }) + ") 1.5 " + utf32 ({ alef }), true },
        // Each line by itself.
        { utf32 ({ alef, bet }) + "\n" + utf32 ({ gimel, dalet }), utf32 ({ bet, alef }) + "\n" + utf32 ({ dalet, gimel }), true },
        { "Plain title (Extended Mix) 128", "Plain title (Extended Mix) 128", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (hex (tunelark::displayOrder (c.stored)), hex (c.shown)) << c.stored;
        EXPECT_EQ (tunelark::isRightToLeft (c.stored), c.rightToLeft) << c.stored;
    }
}

// Arabic letters take the forms their neighbours ask for (initial, medial,
// final, isolated), lam and alef merge into one letter, and the word reads
// from the right.
TEST (RightToLeftText, ArabicLettersJoin)
{
    struct Case
    {
        juce::String stored, shown;
    };
    const Case cases[] = {
        // marhaba: meem initial, reh final; hah initial, beh medial, alef final.
        { utf32 ({ 0x645, 0x631, 0x62d, 0x628, 0x627 }), utf32 ({ 0xfe8e, 0xfe92, 0xfea3, 0xfeae, 0xfee3 }) },
        // salam: seen initial, lam-alef final as one letter (the alef's place
        // left empty), meem alone.
        { utf32 ({ 0x633, 0x644, 0x627, 0x645 }), utf32 ({ 0xfee1, 0xfefc, 0xfeff, 0xfeb3 }) },
        // A Latin name before an Arabic word and the number that follows the
        // word, read with it from the right; waw joins no letter after it.
        { "Amr - " + utf32 ({ 0x646, 0x648, 0x631 }) + " 2", "Amr - 2 " + utf32 ({ 0xfead, 0xfeee, 0xfee7 }) },
        { utf32 ({ 0x628, 0x628, 0x628 }), utf32 ({ 0xfe90, 0xfe92, 0xfe91 }) },
    };
    for (const auto& c : cases)
    {
        const auto shown = tunelark::displayOrder (c.stored);
        EXPECT_EQ (shown.length(), c.stored.length());
        EXPECT_EQ (hex (shown), hex (c.shown)) << hex (c.stored);
    }
}

// What JUCE draws is the line in display order, every letter present, the
// joined Arabic forms from a face that holds them, and a left-to-right line
// exactly as its face sets it.
TEST (RightToLeftText, DrawnGlyphsFollowTheDisplayOrder)
{
    for (const auto& font : { Theme::font (20.0f, 0), Theme::font (20.0f, 2) })
    {
        for (const auto& stored : { utf32 ({ 0x5d0, 0x5d1, 0x5d2, ' ', 0x5d3 }), "Omer Adam - " + utf32 ({ 0x5e9, 0x5dc, 0x5d5, 0x5dd }),
                                    utf32 ({ 0x5e9, 0x5d9, 0x5e8 }) + " 2024 mix", utf32 ({ 0x633, 0x644, 0x627, 0x645 }) + " a bc",
                                    utf32 ({ 0x645, 0x631, 0x62d, 0x628, 0x627 }) })
        {
            std::vector<Shape> expected;
            const auto shown = tunelark::displayOrder (stored);
            for (auto t = shown.getCharPointer(); !t.isEmpty(); ++t)
                if (!juce::CharacterFunctions::isWhitespace (*t) && *t != 0xfeff)
                {
                    const auto shape = shapeOf (font, *t);
                    EXPECT_GT (shape.x, 0.0f) << "no glyph for U+" << juce::String::toHexString ((int) *t);
                    expected.push_back (shape);
                }
            const auto shapes = drawnShapes (font, stored);
            EXPECT_TRUE (sameShapes (shapes, expected))
                << stored << "\n drawn    " << describe (shapes) << "\n expected " << describe (expected);

            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            font.getTypefacePtr()->getGlyphPositions (stored, glyphs, offsets);
            ASSERT_EQ (glyphs.size(), stored.length());
            for (int i = 1; i < offsets.size(); ++i)
                EXPECT_GE (offsets[i], offsets[i - 1]) << stored << " " << i;
        }
    }
}

// A line wrapped out of a paragraph reads in the paragraph's direction, and
// its letters are joined as the paragraph joins them.
TEST (RightToLeftText, AWrappedLineTakesItsParagraphsDirection)
{
    const auto hebrew = utf32 ({ 0x5d4, 0x5e9, 0x5d9, 0x5e8 });
    const auto paragraph = hebrew + " DJ Mix 2024 " + utf32 ({ 0x5d1, 0x5ea, 0x5dc });
    struct Case
    {
        int start, end;
        juce::String shown;
        std::vector<int> stored;
    };
    const Case cases[] = {
        // The first line alone: its Hebrew word on the right.
        { 0, 5, utf32 ({ ' ', 0x5e8, 0x5d9, 0x5e9, 0x5d4 }), { 4, 3, 2, 1, 0 } },
        // The second starts with Latin but reads from the right as its
        // paragraph does: the Hebrew word that ends it is on its left.
        { 5, 20, utf32 ({ 0x5dc, 0x5ea, 0x5d1 }) + " DJ Mix 2024", { 19, 18, 17, 16, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
    };
    for (const auto& c : cases)
    {
        const auto line = tunelark::showLine (paragraph, c.start, c.end);
        EXPECT_TRUE (line.paragraphRightToLeft);
        juce::String shown;
        for (auto ch : line.shown)
            shown += juce::String::charToString (ch);
        EXPECT_EQ (hex (shown), hex (c.shown));
        EXPECT_EQ (line.stored, c.stored);
        ASSERT_EQ (line.rightToLeft.size(), line.stored.size());
        for (size_t k = 0; k < line.stored.size(); ++k)
            EXPECT_EQ (line.rightToLeft[k], line.stored[k] <= 4 || line.stored[k] >= 16) << k;
    }
    // A line of a left-to-right paragraph keeps its order.
    const auto latin = tunelark::showLine ("Omer Adam " + hebrew, 0, 5);
    EXPECT_FALSE (latin.paragraphRightToLeft);
    EXPECT_EQ (latin.stored, (std::vector<int>{ 0, 1, 2, 3, 4 }));
}

// A paragraph laid out over several lines reads in display order on each line
// as a whole, its words included: the line as wrapped draws what the face
// draws for that line alone, Arabic joined; a left-to-right paragraph is laid
// out exactly as the framework lays it out.
TEST (RightToLeftText, WrappedLinesReadInDisplayOrder)
{
    const auto font = Theme::font (16.0f, 0);
    const juce::String paragraphs[] = {
        // Hebrew: "hello world and good night to everyone"
        utf32 ({ 0x5e9, 0x5dc, 0x5d5, 0x5dd, ' ',   0x5e2, 0x5d5, 0x5dc, 0x5dd, ' ',   0x5d5, 0x5dc, 0x5d9,
                 0x5dc, 0x5d4, ' ',   0x5d8, 0x5d5, 0x5d1, ' ',   0x5dc, 0x5db, 0x5d5, 0x5dc, 0x5dd }),
        // Hebrew around an English name and a year.
        utf32 ({ 0x5d4, 0x5e9, 0x5d9, 0x5e8, ' ' }) + "Omer Adam DJ Mix 2024 " +
            utf32 ({ 0x5d1, 0x5ea, 0x5dc, ' ', 0x5d0, 0x5d1, 0x5d9, 0x5d1 }),
        // Arabic: "welcome to the music of the night".
        utf32 ({ 0x645, 0x631, 0x62d, 0x628, 0x627, ' ',   0x628, 0x643, 0x645, ' ',   0x641, 0x64a, ' ',
                 0x645, 0x648, 0x633, 0x64a, 0x642, 0x649, ' ',   0x627, 0x644, 0x644, 0x64a, 0x644 }),
    };
    for (const auto& paragraph : paragraphs)
    {
        for (const float width : { 1000.0f, 120.0f, 70.0f })
        {
            juce::AttributedString text;
            text.setWordWrap (juce::AttributedString::byWord);
            text.setJustification (juce::Justification::horizontallyCentred);
            text.append (paragraph, font, juce::Colours::white);
            juce::TextLayout plain, shown;
            plain.createLayout (text, width);
            tunelark::createLayout (shown, text, width);
            ASSERT_EQ (shown.getNumLines(), plain.getNumLines());
            if (width == 1000.0f)
                EXPECT_EQ (shown.getNumLines(), 1);
            else
                EXPECT_GT (shown.getNumLines(), 1) << paragraph << " at " << width;
            for (int i = 0; i < shown.getNumLines(); ++i)
            {
                const auto& line = shown.getLine (i);
                const auto stored = paragraph.substring (line.stringRange.getStart(), line.stringRange.getEnd()).trimEnd();
                std::vector<Shape> expected;
                for (auto c : tunelark::showLine (paragraph, line.stringRange.getStart(), line.stringRange.getEnd()).shown)
                    if (!juce::CharacterFunctions::isWhitespace (c) && c != 0xfeff)
                        expected.push_back (shapeOf (font, c));
                const auto placed = drawnLine (line);
                EXPECT_TRUE (sameShapes (shapesOf (placed), expected))
                    << stored << "\n drawn    " << describe (shapesOf (placed)) << "\n expected " << describe (expected);
                // Centred where the framework centred it.
                const auto before = plain.getLine (i).getLineBoundsX(), after = line.getLineBoundsX();
                EXPECT_NEAR (after.getStart() + after.getEnd(), before.getStart() + before.getEnd(), 1.0f) << stored;
                for (size_t k = 1; k < placed.size(); ++k)
                    EXPECT_GT (placed[k].first, placed[k - 1].first - 0.01f);
            }
        }
    }

    // Two fonts on one line keep theirs, and a left-to-right paragraph is
    // laid out as before, glyph for glyph.
    juce::AttributedString mixed;
    mixed.setWordWrap (juce::AttributedString::byWord);
    mixed.append (utf32 ({ 0x5e9, 0x5dc, 0x5d5, 0x5dd }) + " ", Theme::font (16.0f, 2), juce::Colours::white);
    mixed.append (utf32 ({ 0x5e2, 0x5d5, 0x5dc, 0x5dd }), font, juce::Colours::grey);
    juce::TextLayout layout;
    tunelark::createLayout (layout, mixed, 1000.0f);
    ASSERT_EQ (layout.getNumLines(), 1);
    const auto& line = layout.getLine (0);
    ASSERT_EQ (line.runs.size(), 2);
    // The second word, in the lighter face, now reads first from the left.
    EXPECT_EQ (line.runs[0]->colour, juce::Colours::grey);
    EXPECT_LT (line.runs[0]->getRunBoundsX().getEnd(), line.runs[1]->getRunBoundsX().getStart() + 0.01f);

    juce::AttributedString english;
    english.setWordWrap (juce::AttributedString::byWord);
    english.append ("Paid tracks play a 15-second preview. Buying opens checkout in your browser.", font, juce::Colours::white);
    juce::TextLayout before, after;
    before.createLayout (english, 150.0f);
    tunelark::createLayout (after, english, 150.0f);
    ASSERT_EQ (after.getNumLines(), before.getNumLines());
    for (int i = 0; i < after.getNumLines(); ++i)
    {
        ASSERT_EQ (after.getLine (i).runs.size(), before.getLine (i).runs.size());
        for (int r = 0; r < after.getLine (i).runs.size(); ++r)
        {
            const auto& a = after.getLine (i).runs[r]->glyphs;
            const auto& b = before.getLine (i).runs[r]->glyphs;
            ASSERT_EQ (a.size(), b.size());
            for (int k = 0; k < a.size(); ++k)
            {
                EXPECT_EQ (a.getReference (k).glyphCode, b.getReference (k).glyphCode);
                EXPECT_EQ (a.getReference (k).anchor, b.getReference (k).anchor);
            }
        }
    }
}

// A right-to-left line too long for its box keeps its start, on the right,
// and loses its end with "..." on its left, wherever it is drawn with dots:
// Graphics::drawText, a fitted text, a label, a tooltip of several lines.
TEST (RightToLeftText, ACutLineKeepsItsStart)
{
    const auto font = Theme::font (14.0f, 0);
    const juce::String lines[] = {
        // Hebrew, a title with a year in it, and Arabic.
        utf32 ({ 0x5e9, 0x5dc, 0x5d5, 0x5dd, ' ', 0x5e2, 0x5d5, 0x5dc, 0x5dd, ' ', 0x5d5, 0x5dc, 0x5d9, 0x5dc, 0x5d4, ' ', 0x5d8, 0x5d5,
                 0x5d1 }),
        utf32 ({ 0x5d4, 0x5e9, 0x5d9, 0x5e8, ' ', 0x5e9, 0x5dc, 0x5d9 }) + " 2024 " +
            utf32 ({ 0x5de, 0x5d4, 0x5d3, 0x5d5, 0x5e8, 0x5d4, ' ', 0x5d7, 0x5d3, 0x5e9, 0x5d4 }),
        utf32 ({ 0x645, 0x631, 0x62d, 0x628, 0x627, ' ', 0x628, 0x643, 0x645, ' ', 0x641, 0x64a, ' ', 0x645, 0x648, 0x633, 0x64a, 0x642,
                 0x649 }),
    };
    const auto dot = shapeOf (font, '.');
    for (const auto& line : lines)
    {
        const float width = font.getStringWidthFloat (line) * 0.55f;
        const auto cut = tunelark::cutToFit (line, font, width);
        ASSERT_TRUE (cut.endsWith ("...")) << cut;
        EXPECT_TRUE (line.startsWith (cut.dropLastCharacters (3))) << cut;
        EXPECT_LE (font.getStringWidthFloat (cut), width);
        EXPECT_GT (font.getStringWidthFloat (cut), width * 0.6f);
        const auto expected = drawnShapes (font, cut);
        ASSERT_GE (expected.size(), 4u);
        // The dots are drawn leftmost, the line's first letter rightmost.
        EXPECT_TRUE (sameShapes ({ expected.begin(), expected.begin() + 3 }, { dot, dot, dot })) << describe (expected);
        const auto shown = tunelark::showLine (cut, 0, cut.length());
        EXPECT_EQ (shown.stored.back(), 0);
        EXPECT_TRUE (sameShapes ({ expected.back() }, { shapeOf (font, shown.shown.back()) })) << describe (expected);

        juce::Image image (juce::Image::ARGB, 400, 200, true);
        const juce::Rectangle<int> box (10, 10, (int) width, 20);
        {
            GlyphRecorder drawText (image);
            juce::Graphics g (drawText);
            g.setFont (font);
            tunelark::drawText (g, line, box.toFloat(), juce::Justification::centredLeft, true);
            EXPECT_TRUE (sameShapes (drawText.lineAt (20.0f), expected)) << line << "\n drawn    " << describe (drawText.lineAt (20.0f));
            for (const auto& glyph : drawText.glyphs)
                EXPECT_LE (glyph.first.getRight(), (float) box.getRight() + 0.5f);
        }
        {
            // A label cut at the fitted text's squeeze keeps its start too.
            TunelarkLookAndFeel look;
            juce::Label label ({}, line);
            label.setLookAndFeel (&look);
            label.setFont (font);
            label.setMinimumHorizontalScale (1.0f);
            label.setBorderSize ({});
            label.setBounds (0, 0, (int) width, 20);
            GlyphRecorder drawLabel (image);
            juce::Graphics g (drawLabel);
            look.drawLabel (g, label);
            EXPECT_TRUE (sameShapes (drawLabel.lineAt (10.0f), drawnShapes (font, tunelark::cutToFit (line, font, (float) (int) width))))
                << line << "\n drawn    " << describe (drawLabel.lineAt (10.0f));
            label.setLookAndFeel (nullptr);
        }
        {
            // Over several lines, the first line holds the line's start and
            // reads from the right; nothing is lost but what the last line cuts.
            GlyphRecorder fitted (image);
            juce::Graphics g (fitted);
            g.setFont (font);
            tunelark::drawFittedText (g, line, { 0, 0, (int) width, 60 }, juce::Justification::topLeft, 4);
            const auto first = fitted.lineAt (font.getHeight() * 0.5f);
            ASSERT_FALSE (first.empty());
            EXPECT_TRUE (sameShapes ({ first.back() }, { expected.back() })) << describe (first);
            for (const auto& glyph : fitted.glyphs)
                EXPECT_LE (glyph.first.getRight(), width + 0.5f);
        }
    }

    // Left-to-right text is cut by the framework as before.
    EXPECT_EQ (tunelark::cutToFit ("A long English title that goes on", font, 50.0f), "A long English title that goes on");
}

namespace
{
// A field as the screens have one: the program's look, its font, one line.
struct FieldFixture
{
    TunelarkLookAndFeel look;
    TextField field;
    juce::Font font = Theme::font (15.0f, 0);

    FieldFixture()
    {
        field.setLookAndFeel (&look);
        field.setFont (font);
        field.setColour (juce::TextEditor::textColourId, juce::Colours::white);
        field.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::red);
        field.setBounds (0, 0, 360, 28);
    }
    ~FieldFixture() { field.setLookAndFeel (nullptr); }

    std::unique_ptr<GlyphRecorder> paint (juce::TextEditor& editor)
    {
        auto recorder = std::make_unique<GlyphRecorder> (image);
        juce::Graphics g (*recorder);
        editor.paintEntireComponent (g, true);
        return recorder;
    }

    juce::CaretComponent* caret()
    {
        std::function<juce::CaretComponent*(juce::Component&)> find = [&] (juce::Component& c) -> juce::CaretComponent*
        {
            for (auto* child : c.getChildren())
            {
                if (auto* found = dynamic_cast<juce::CaretComponent*> (child))
                    return found;
                if (auto* found = find (*child))
                    return found;
            }
            return nullptr;
        };
        return find (field);
    }

    juce::Image image{ juce::Image::ARGB, 400, 40, true };
};
} // namespace

// A field holding right-to-left text draws it as the line reads, words,
// numbers and Latin included, Arabic joined; a left-to-right field draws
// exactly what the framework's editor draws.
TEST (RightToLeftText, AFieldDrawsItsTextInDisplayOrder)
{
    const juce::String texts[] = {
        utf32 ({ 0x5e9, 0x5dc, 0x5d5, 0x5dd, ' ', 0x5e2, 0x5d5, 0x5dc, 0x5dd }),
        utf32 ({ 0x5d4, 0x5e9, 0x5d9, 0x5e8 }) + " DJ Mix 2024 " + utf32 ({ 0x5d1, 0x5ea, 0x5dc }),
        "Omer Adam " + utf32 ({ 0x5e9, 0x5dc, 0x5d5, 0x5dd, ' ', 0x5e2, 0x5d5, 0x5dc, 0x5dd }),
        utf32 ({ 0x645, 0x631, 0x62d, 0x628, 0x627, ' ', 0x628, 0x643, 0x645, ' ', 0x633, 0x644, 0x627, 0x645 }),
    };
    for (const auto& text : texts)
    {
        FieldFixture f;
        f.field.setText (text);
        const auto drawn = f.paint (f.field);
        EXPECT_TRUE (f.field.showsItsOwnWay());
        const auto shapes = drawn->lineAt (drawn->glyphs.empty() ? 0.0f : drawn->glyphs.front().first.getCentreY());
        EXPECT_TRUE (sameShapes (shapes, drawnShapes (f.font, text)))
            << text << "\n drawn    " << describe (shapes) << "\n expected " << describe (drawnShapes (f.font, text));
        EXPECT_EQ (shapes.size(), drawn->glyphs.size()) << "every glyph on one line, none twice";
    }

    // Back to left-to-right text: the editor draws it, as an editor of the
    // framework's does.
    FieldFixture f;
    f.field.setText (texts[0]);
    f.paint (f.field);
    f.field.setText ("Night drive (Extended Mix) 128");
    juce::TextEditor plain;
    plain.setLookAndFeel (&f.look);
    plain.setFont (f.font);
    plain.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    plain.setBounds (f.field.getBounds());
    plain.setText ("Night drive (Extended Mix) 128");
    const auto ours = f.paint (f.field);
    const auto theirs = f.paint (plain);
    EXPECT_FALSE (f.field.showsItsOwnWay());
    ASSERT_EQ (ours->glyphs.size(), theirs->glyphs.size());
    for (size_t i = 0; i < ours->glyphs.size(); ++i)
    {
        EXPECT_EQ (ours->glyphs[i].first, theirs->glyphs[i].first);
        EXPECT_EQ (ours->colours[i], theirs->colours[i]);
    }
    plain.setLookAndFeel (nullptr);
}

// In a field holding right-to-left text the caret, the selection, a click and
// the arrow keys agree with what is drawn: typing moves the caret leftwards,
// the line's start is its right end, and a click puts the caret where it lands.
TEST (RightToLeftText, AFieldsCaretAndSelectionFollowTheLineAsShown)
{
    FieldFixture f;
    const auto hebrew = utf32 ({ 0x5e9, 0x5dc, 0x5d5, 0x5dd, ' ', 0x5e2, 0x5d5, 0x5dc, 0x5dd });
    f.field.setText (hebrew);
    f.paint (f.field);
    const int n = hebrew.length();
    const auto drawn = f.paint (f.field);
    float left = 1.0e9f, right = -1.0e9f;
    for (const auto& g : drawn->glyphs)
        left = std::min (left, g.first.getX()), right = std::max (right, g.first.getRight());

    // From the right end at the start to the left end at the end, a step left
    // for every character.
    EXPECT_NEAR ((float) f.field.shownCaretX (0), right, 2.0f);
    EXPECT_NEAR ((float) f.field.shownCaretX (n), left, 2.0f);
    for (int i = 1; i <= n; ++i)
        EXPECT_LT (f.field.shownCaretX (i), f.field.shownCaretX (i - 1)) << i;

    // The caret the editor shows stands there too, and a click there puts it back.
    for (int i = 0; i <= n; ++i)
    {
        f.field.setCaretPosition (i);
        if (auto* caret = f.caret())
            EXPECT_EQ (f.field.getLocalArea (caret, caret->getLocalBounds()).getX(), f.field.shownCaretX (i)) << i;
        else
            ADD_FAILURE() << "no caret";
        EXPECT_EQ (f.field.shownIndexAt ({ (float) f.field.shownCaretX (i) + (i == 0 ? -1.0f : 1.0f) * 0.0f, 14.0f }), i) << i;
    }
    // Clicking the right half of the first letter puts the caret before it,
    // past the left end after the last.
    EXPECT_EQ (f.field.shownIndexAt ({ right - 1.0f, 14.0f }), 0);
    EXPECT_EQ (f.field.shownIndexAt ({ left - 5.0f, 14.0f }), n);

    // Left goes on through the text, right back.
    f.field.setCaretPosition (0);
    f.field.keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_EQ (f.field.getCaretPosition(), 1);
    f.field.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_EQ (f.field.getCaretPosition(), 0);

    // The first word selected is the one drawn on the right, in the
    // selection's colour.
    f.field.setHighlightedRegion ({ 0, 4 });
    const auto selected = f.paint (f.field);
    const auto colours = selected->coloursLeftToRight();
    ASSERT_EQ (colours.size(), 8u);
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ (colours[i], i >= 4 ? juce::Colours::red : juce::Colours::white) << i;

    // Mixed text: the caret after each Hebrew letter typed after a Latin word
    // stands on that letter's left, further left for each.
    f.field.setText ("abc " + utf32 ({ 0x5d0, 0x5d1, 0x5d2 }));
    f.paint (f.field);
    EXPECT_LT (f.field.shownCaretX (1), f.field.shownCaretX (2));
    EXPECT_LT (f.field.shownCaretX (7), f.field.shownCaretX (6));
    EXPECT_LT (f.field.shownCaretX (6), f.field.shownCaretX (5));
    EXPECT_GT (f.field.shownCaretX (5), f.field.shownCaretX (3));
}

// A settings card, find music's sentence and the search field as a user meets
// them with Hebrew and Arabic in them: every field that holds such text draws
// it itself (a picture goes to TUNELARK_PICTURES for a person to look at).
TEST (RightToLeftText, ACardAndFieldsWithHebrewAndArabic)
{
    TunelarkLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        SettingsForm form;
        SettingsTextField folder ("Folder name"), artist ("Artist");
        folder.setText (utf32 ({ 0x645, 0x648, 0x633, 0x64a, 0x642, 0x649, ' ', 0x627, 0x644, 0x644, 0x64a, 0x644 }) + " 2024");
        artist.setText (utf32 ({ 0x5e2, 0x5d5, 0x5de, 0x5e8, ' ', 0x5d0, 0x5d3, 0x5dd }) + " & DJ Nadav");
        form.addRow ("Downloads go to", &folder, 260);
        form.addRow ("Artist", &artist, 260);
        // "Tracks in this folder are added to your library automatically when the folder is watched."
        form.addNote (
            utf32 ({ 0x5e9, 0x5d9, 0x5e8, 0x5d9, 0x5dd, ' ',   0x5d1, 0x5ea, 0x5d9, 0x5e7, 0x5d9, 0x5d9, 0x5d4, ' ',
                     0x5d4, 0x5d6, 0x5d5, 0x5d0, 0x5ea, ' ',   0x5e0, 0x5d5, 0x5e1, 0x5e4, 0x5d9, 0x5dd, ' ',   0x5dc,
                     0x5e1, 0x5e4, 0x5e8, 0x5d9, 0x5d9, 0x5d4, ' ',   0x5e9, 0x5dc, 0x5da, ' ',   0x5de, 0x5e2, 0x5e6,
                     0x5de, 0x5dd, ' ',   0x5db, 0x5e9, 0x5d4, 0x5ea, 0x5d9, 0x5e7, 0x5d9, 0x5d9, 0x5d4, ' ',   0x5e0,
                     0x5e6, 0x5e4, 0x5d9, 0x5ea, ' ',   0x5d5, 0x5d2, 0x5dd, ' ',   0x5d1, 0x5e9, 0x5e0, 0x5ea, ' ' }) +
            "2024, " +
            utf32 ({ 0x5db, 0x5d5, 0x5dc, 0x5dc, 0x5ea, ' ', 0x5e9, 0x5d9, 0x5e8, 0x5d9, 0x5dd, ' ', 0x5de, 0x5ea, 0x5d5, 0x5da }) +
            " Omer Adam.");
        form.addActionRow (
            "Now playing",
            []
            {
                return utf32 ({ 0x5d4, 0x5e9, 0x5d9, 0x5e8, ' ',   0x5d4, 0x5db, 0x5d9, ' ',   0x5d9, 0x5e4,
                                0x5d4, ' ',   0x5e9, 0x5dc, ' ',   0x5d4, 0x5e7, 0x5d9, 0x5e5, ' ',   0x5d4,
                                0x5d6, 0x5d4, ' ',   0x5d1, 0x5ea, 0x5dc, ' ',   0x5d0, 0x5d1, 0x5d9, 0x5d1 }) +
                       " (Extended Mix 2024)";
            },
            Theme::textSoft);
        form.setSize (480, form.heightFor (480));

        SearchField search ("Search title, artist, album");
        search.boxed = true;
        search.setSize (480, 34);
        search.editor.setText (utf32 ({ 0x5e9, 0x5d9, 0x5e8, 0x5d9, 0x5dd, ' ', 0x5e9, 0x5dc }) + " Omer Adam " +
                               utf32 ({ 0x648, ' ', 0x639, 0x645, 0x631, ' ', 0x62f, 0x64a, 0x627, 0x628 }));
        search.editor.setHighlightedRegion ({ 0, 6 });

        const int width = 500;
        juce::Image picture (juce::Image::ARGB, width, form.getHeight() + 150, true);
        {
            juce::Graphics g (picture);
            g.fillAll (Theme::bg);
            g.saveState();
            g.setOrigin ({ 10, 10 });
            search.paintEntireComponent (g, true);
            g.restoreState();
            // Find music's sentence for a search that found nothing.
            drawParagraph (g,
                           "Nothing found for " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) +
                               utf32 ({ 0x5e9, 0x5d9, 0x5e8, 0x5d9, 0x5dd, ' ',   0x5e9, 0x5dc, ' ',   0x5dc, 0x5d9,
                                        0x5dc, 0x5d4, ' ',   0x5d1, 0x5ea, 0x5dc, ' ',   0x5d0, 0x5d1, 0x5d9, 0x5d1 }) +
                               juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d")) + ".",
                           Theme::font (13.0f), Theme::textSoft, { 10.0f, 56.0f }, 480.0f);
            g.setColour (Theme::panel);
            g.fillRoundedRectangle (juce::Rectangle<float> (10.0f, 110.0f, 480.0f, (float) form.getHeight()), 10.0f);
            g.setOrigin ({ 10, 110 });
            form.paintEntireComponent (g, true);
        }
        EXPECT_TRUE (folder.showsItsOwnWay());
        EXPECT_TRUE (artist.showsItsOwnWay());
        EXPECT_TRUE (search.editor.showsItsOwnWay());
        EXPECT_TRUE (uitest::hasInk (picture));
        uitest::savePicture (picture, "right-to-left-card-and-fields");
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
