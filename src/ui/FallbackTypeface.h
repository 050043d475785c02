#pragma once

// A typeface that draws every character its own face has, and takes the others
// (CJK, Hebrew, Arabic, symbols and emoji in titles from tags) from the
// system's fallback faces, so no text the look draws turns into empty boxes.
// JUCE 7 lays out a run of text in one typeface and an embedded face draws
// its missing-glyph box for what it lacks, so the choice is made here, per
// character.

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace tunelark
{
// The characters a font file maps, as sorted inclusive ranges.
class CharacterCoverage
{
public:
    // Reads the font's character map (FreeType); empty when it can't be read.
    static CharacterCoverage of (const void* fontData, size_t size);

    bool contains (juce::juce_wchar c) const noexcept;
    bool isEmpty() const noexcept { return ranges.empty(); }

private:
    std::vector<std::pair<juce::juce_wchar, juce::juce_wchar>> ranges;
};

// Whether the text holds any right-to-left letter (Hebrew, Arabic).
bool containsRightToLeft (const juce::String& text);

// Whether a line reads from right to left: its first letter of a strong
// direction (Hebrew, Arabic) says so, as the bidirectional algorithm has it.
bool isRightToLeft (const juce::String& text);

// The text as it is shown, one character for each stored one: each line in
// display order, Arabic letters in their joined forms, a letter merged into a
// ligature as U+FEFF. Text without right-to-left letters comes back as it is.
juce::String displayOrder (const juce::String& text);

// One line of text as it is shown: shown[k] is the character drawn k-th from
// the left (its joined Arabic form or mirrored bracket, U+FEFF for a letter
// merged into a ligature), stored[k] its index in the text it came from, and
// rightToLeft[k] whether it reads from the right there.
struct ShownLine
{
    std::vector<juce::juce_wchar> shown;
    std::vector<int> stored;
    std::vector<bool> rightToLeft;
    // The line's own direction, its paragraph's.
    bool paragraphRightToLeft = false;
};

// The characters [start, end) of `text`, one line of it as wrapped, in
// display order: the paragraph the line belongs to (up to the line breaks
// around it) sets its direction and joins its letters, as the bidirectional
// algorithm has it. Line breaks at the line's end are left out.
ShownLine showLine (const juce::String& text, int start, int end);

// A face that can set characters already in display order without putting
// them in order again.
class ShownTextFace
{
public:
    virtual ~ShownTextFace() = default;
    virtual void getShownGlyphPositions (const juce::String& shown, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) = 0;
};

// The glyphs of characters already in display order, at the font's size, one
// a character (a face not of ours sets them as it sets any text).
void getShownGlyphPositions (const juce::Font&, const juce::String& shown, juce::Array<int>& glyphs, juce::Array<float>& xOffsets);

// Draws right-to-left text in display order (the bidirectional algorithm, with
// Arabic letters joined) and left-to-right text exactly as its faces set it.
// Safe to use from several threads at once: the faces underneath load their
// glyphs as they are first asked for, so calls into them take turns.
class FallbackTypeface : public juce::Typeface, public ShownTextFace
{
public:
    // `primary` is the face made from `fontData`; the system's fallback faces
    // are found once, the first time a character is missing from a primary face.
    FallbackTypeface (juce::Typeface::Ptr primary, const void* fontData, size_t size);

    float getAscent() const override { return primary->getAscent(); }
    float getDescent() const override { return primary->getDescent(); }
    float getHeightToPointsFactor() const override { return primary->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String&) override;
    void getGlyphPositions (const juce::String&, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyph, juce::Path&) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform&, float fontHeight) override;
    bool isHinted() const override { return primary->isHinted(); }
    void getShownGlyphPositions (const juce::String& shown, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        layOut (shown, glyphs, xOffsets);
    }

    // The families looked for on the system, in order, and those found.
    static juce::StringArray fallbackFamilies();
    static juce::StringArray foundFallbackFamilies();

private:
    // Which face draws `c`: 0 for the primary, k for the k-th fallback.
    int faceFor (juce::juce_wchar c) const;
    // Glyphs for text already in display order, one a character.
    void layOut (const juce::String&, juce::Array<int>& glyphs, juce::Array<float>& xOffsets);
    juce::Typeface* face (int index) const;

    juce::Typeface::Ptr primary;
    CharacterCoverage coverage;
};
} // namespace tunelark
