/*
 * Sets lines that read from the right as whole lines, after or instead of the framework's own line
 * setting. showRightToLeftLines replaces the runs of a finished layout, so it has to follow
 * createLayout on the same text. For direct drawing, cutToFit shortens a line by measuring it in
 * the given font, and showsWhole, drawText and drawFittedText rely on it for right-to-left text.
 * No state is kept between calls.
 */
#include "ui/RightToLeftText.h"

#include "ui/FallbackTypeface.h"

#include <vector>

namespace tunelark
{
namespace
{
    constexpr juce::juce_wchar mergedLetter = 0xfeff;
} // namespace

void showRightToLeftLines (juce::TextLayout& layout, const juce::AttributedString& text)
{
    const auto& all = text.getText();
    const int length = all.length();
    // Every rebuilt run takes its font and colour from an attribute, so without one there is
    // nothing to set it with.
    if (text.getNumAttributes() == 0 || !containsRightToLeft (all))
        return;

    // Which attribute each character was set with.
    std::vector<int> attributeOf ((size_t) length, -1);
    for (int a = 0; a < text.getNumAttributes(); ++a)
    {
        // Where attributes overlap the later one wins; a character in none keeps -1 and is set
        // with the first attribute below.
        const auto range = text.getAttribute (a).range.getIntersectionWith ({ 0, length });
        for (int i = range.getStart(); i < range.getEnd(); ++i)
            attributeOf[(size_t) i] = a;
    }
    const auto flags = text.getJustification().getFlags();

    for (auto& line : layout)
    {
        const auto range = line.stringRange.getIntersectionWith ({ 0, length });
        // The layout leaves the spaces that end a line undrawn; so does this.
        int end = range.getEnd();
        while (end > range.getStart() && juce::CharacterFunctions::isWhitespace (all[end - 1]))
            --end;
        if (range.isEmpty() || line.runs.isEmpty() || !containsRightToLeft (all.substring (range.getStart(), end)))
            continue;

        const auto shown = showLine (all, range.getStart(), end);
        const auto oldExtent = line.getLineBoundsX() - line.lineOrigin.x;
        const auto firstAscent = line.runs.getFirst()->font.getAscent();

        juce::OwnedArray<juce::TextLayout::Run> runs;
        float x = 0.0f;
        for (size_t k = 0; k < shown.shown.size();)
        {
            const int attribute = attributeOf[(size_t) shown.stored[k]];
            juce::String piece;
            size_t next = k;
            // A piece runs on while neighbours on screen share an attribute, so one attribute may
            // yield several runs. The first character always matches itself, so next passes k and
            // the outer loop advances.
            for (; next < shown.shown.size() && attributeOf[(size_t) shown.stored[next]] == attribute; ++next)
                if (shown.shown[next] != mergedLetter)
                    piece += juce::String::charToString (shown.shown[next]);
            const auto& attr = text.getAttribute (juce::jmax (0, attribute));
            auto run = std::make_unique<juce::TextLayout::Run>();
            run->font = attr.font;
            run->colour = attr.colour;
            run->stringRange = { range.getStart() + (int) k, range.getStart() + (int) next };
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            getShownGlyphPositions (attr.font, piece, glyphs, offsets);
            const float y = attr.font.getAscent() - firstAscent;
            // There is one more offset than glyphs, the last being the piece's end: offsets 0, 7,
            // 12 give widths 7 and 5, and the next piece starts 12 further right.
            for (int g = 0; g < glyphs.size(); ++g)
                run->glyphs.add (juce::TextLayout::Glyph (glyphs[g], { x + offsets[g], y }, offsets[g + 1] - offsets[g]));
            x += offsets.isEmpty() ? 0.0f : offsets.getLast();
            runs.add (run.release());
            k = next;
        }

        // Where the layout's justification put the line as it was set.
        float left = oldExtent.getStart();
        // If the old line spanned 10 to 110 and the new one is 80 wide, it starts at 20 when
        // centred, at 30 when right-justified and at 10 otherwise.
        if ((flags & juce::Justification::horizontallyCentred) != 0)
            left = oldExtent.getStart() + (oldExtent.getLength() - x) * 0.5f;
        else if ((flags & juce::Justification::right) != 0)
            left = oldExtent.getEnd() - x;
        for (auto* run : runs)
            for (auto& glyph : run->glyphs)
                glyph.anchor.x += left;

        line.runs.clear();
        line.runs.addArray (runs);
        // The line now owns the runs, so the local array must let go of them without deleting
        // them.
        runs.clearQuick (false);
    }
}

void createLayout (juce::TextLayout& layout, const juce::AttributedString& text, float maxWidth)
{
    layout.createLayout (text, maxWidth);
    showRightToLeftLines (layout, text);
}

juce::String cutToFit (const juce::String& text, const juce::Font& font, float width, float minimumHorizontalScale)
{
    const auto scale = juce::jlimit (0.01f, 1.0f, minimumHorizontalScale);
    const auto fits = [&] (const juce::String& s) { return font.getStringWidthFloat (s) * scale <= width; };
    if (!isRightToLeft (text) || fits (text))
        return text;
    // The longest start of the line that fits with the dots; in a
    // right-to-left line the dots, neutral at its end, are shown on its left.
    int kept = 0;
    // Halving search over the number of characters kept, taking longer starts to be wider. Of 10
    // characters it tries 5 first, then 7 if that fits or 2 if not; at least one character is
    // dropped.
    for (int lo = 1, hi = text.length() - 1; lo <= hi;)
    {
        const int mid = (lo + hi) / 2;
        if (fits (text.substring (0, mid).trimEnd() + "..."))
            kept = mid, lo = mid + 1;
        else
            hi = mid - 1;
    }
    // Empty when no start tried fits together with the dots.
    return kept > 0 ? text.substring (0, kept).trimEnd() + "..." : juce::String();
}

bool showsWhole (const juce::String& text, const juce::Font& font, float width)
{
    if (isRightToLeft (text))
        return cutToFit (text, font, width) == text;
    // The framework cuts a line once a glyph's end passes the width by more than a pixel.
    juce::Array<int> glyphs;
    juce::Array<float> ends;
    font.getGlyphPositions (text, glyphs, ends);
    // At a width of 100 a line ending at 101 is whole, one ending at 101.5 is cut.
    return ends.isEmpty() || ends.getLast() <= width + 1.0f;
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
               bool useEllipsesIfTooBig)
{
    // The shortened text already carries its dots, so the framework is asked to add none.
    if (useEllipsesIfTooBig && isRightToLeft (text))
        g.drawText (cutToFit (text, g.getCurrentFont(), area.getWidth()), area, justification, false);
    else
        g.drawText (text, area, justification, useEllipsesIfTooBig);
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification,
               bool useEllipsesIfTooBig)
{
    if (useEllipsesIfTooBig && isRightToLeft (text))
        g.drawText (cutToFit (text, g.getCurrentFont(), (float) area.getWidth()), area, justification, false);
    else
        g.drawText (text, area, justification, useEllipsesIfTooBig);
}

void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification,
                     int maximumLines, float minimumHorizontalScale)
{
    const auto& font = g.getCurrentFont();
    const auto scale = minimumHorizontalScale > 0.0f ? minimumHorizontalScale : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    const auto width = (float) area.getWidth();
    // A line that fits when squeezed stays with the framework, as does text with its own line
    // breaks.
    if (!isRightToLeft (text) || text.containsAnyOf ("\r\n") || font.getStringWidthFloat (text.trim()) * scale < width)
    {
        g.drawFittedText (text, area, justification, maximumLines, minimumHorizontalScale);
        return;
    }

    // JUCE breaks and cuts such a line by the glyphs' places, which in display
    // order are not the line's order: break it by its words, as it reads,
    // each line then set whole.
    juce::StringArray lines;
    auto rest = text.trim();
    // An area 50 high with a font 14 high holds 3 lines; one line is set even where none fits.
    const int maxLines = juce::jmax (1, juce::jmin (maximumLines, (int) ((float) area.getHeight() / juce::jmax (1.0f, font.getHeight()))));
    while (rest.isNotEmpty() && lines.size() < maxLines - 1 && font.getStringWidthFloat (rest) * scale >= width)
    {
        int cut = -1;
        for (int i = 1; i < rest.length(); ++i)
            if (juce::CharacterFunctions::isWhitespace (rest[i]) && !juce::CharacterFunctions::isWhitespace (rest[i - 1]))
            {
                // Candidates for a break are the ends of words. With word ends at 40, 90 and 130
                // and a width of 100, the break is at 90. A first word that is too wide is still
                // taken, so the line is never empty.
                if (font.getStringWidthFloat (rest.substring (0, i)) > width && cut > 0)
                    break;
                cut = i;
            }
        if (cut <= 0)
            break;
        lines.add (cutToFit (rest.substring (0, cut), font, width, scale));
        rest = rest.substring (cut).trimStart();
    }
    lines.add (cutToFit (rest, font, width, scale));

    const auto lineHeight = font.getHeight();
    const auto total = lineHeight * (float) lines.size();
    auto top = (float) area.getY();
    // In an area 60 high, two lines of 20 start 10 down when centred and 20 down at the bottom.
    if (justification.testFlags (juce::Justification::verticallyCentred))
        top += ((float) area.getHeight() - total) * 0.5f;
    else if (justification.testFlags (juce::Justification::bottom))
        top += (float) area.getHeight() - total;
    // Vertical placement is already in top, so each line is just centred in its own strip.
    const auto horizontal = juce::Justification (justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
    for (int i = 0; i < lines.size(); ++i)
        g.drawFittedText (lines[i],
                          juce::Rectangle<float> ((float) area.getX(), top + lineHeight * (float) i, width, lineHeight).toNearestInt(),
                          horizontal, 1, scale);
}
} // namespace tunelark
