#include "ui/FallbackTypeface.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace tunelark
{
namespace
{
    // Glyph numbers of a fallback face carry its index above the character.
    constexpr int faceShift = 24;
    constexpr int glyphMask = (1 << faceShift) - 1;
    // A glyph moved along the line by a fixed distance: where a slot that JUCE
    // leaves undrawn (a space in the text as stored) shows a letter once the
    // line is in display order, another slot draws that letter from here.
    constexpr int shiftedFlag = 1 << 30;

    struct ShiftedGlyph
    {
        int glyph;
        float dx;
    };

    std::mutex& shiftedLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::vector<ShiftedGlyph>& shiftedGlyphs()
    {
        static std::vector<ShiftedGlyph> list;
        return list;
    }

    // The same glyph moved by the same distance always gets the same number,
    // so the renderer's glyph cache stays right.
    int shiftedGlyphFor (int glyph, float dx)
    {
        static std::map<std::pair<int, long>, int> known;
        const std::lock_guard<std::mutex> hold (shiftedLock());
        const auto key = std::make_pair (glyph, std::lround (dx * 4096.0f));
        const auto found = known.find (key);
        if (found != known.end())
            return found->second;
        auto& list = shiftedGlyphs();
        if ((int) list.size() >= glyphMask)
            return glyph;
        list.push_back ({ glyph, (float) key.second / 4096.0f });
        const int id = shiftedFlag | (int) (list.size() - 1);
        known.emplace (key, id);
        return id;
    }

    bool shiftedGlyph (int id, ShiftedGlyph& out)
    {
        if ((id & shiftedFlag) == 0)
            return false;
        const std::lock_guard<std::mutex> hold (shiftedLock());
        const auto& list = shiftedGlyphs();
        const auto index = (size_t) (id & ~shiftedFlag);
        if (index >= list.size())
            return false;
        out = list[index];
        return true;
    }

    // JUCE leaves a glyph undrawn when its character in the text is one of these.
    bool drawnAsBlank (juce::juce_wchar c)
    {
        return c == 0x00a0 || c == 0x2007 || c == 0x202f || c == 0x2060 || juce::CharacterFunctions::isWhitespace (c);
    }

    bool hasRightToLeft (const juce::String& text)
    {
        for (auto t = text.getCharPointer(); !t.isEmpty(); ++t)
        {
            const auto c = *t;
            if (c >= 0x0590 && FRIBIDI_IS_RTL (fribidi_get_bidi_type ((FriBidiChar) c)))
                return true;
        }
        return false;
    }

    // Part of a paragraph (no line breaks) from stored order into display
    // order: the whole paragraph sets the levels and the Arabic joins, and the
    // characters [off, off + len) are shaped and reordered. Returns the
    // paragraph's resolved levels (empty when the algorithm fails); map[k] is
    // the paragraph index of the character shown k-th in the line. A
    // character merged into a ligature becomes FRIBIDI_CHAR_FILL.
    std::vector<FriBidiLevel> toDisplayOrder (std::vector<FriBidiChar>& paragraph, FriBidiStrIndex off, FriBidiStrIndex len,
                                              std::vector<FriBidiStrIndex>& map, FriBidiParType& direction)
    {
        const auto n = (FriBidiStrIndex) paragraph.size();
        map.resize (paragraph.size());
        for (FriBidiStrIndex i = 0; i < n; ++i)
            map[(size_t) i] = i;
        direction = FRIBIDI_PAR_ON;
        if (n == 0)
            return {};
        std::vector<FriBidiCharType> types ((size_t) n);
        std::vector<FriBidiBracketType> brackets ((size_t) n);
        std::vector<FriBidiLevel> levels ((size_t) n);
        std::vector<FriBidiJoiningType> joining ((size_t) n);
        fribidi_get_bidi_types (paragraph.data(), n, types.data());
        fribidi_get_bracket_types (paragraph.data(), n, types.data(), brackets.data());
        if (fribidi_get_par_embedding_levels_ex (types.data(), brackets.data(), n, &direction, levels.data()) == 0)
            return {};
        fribidi_get_joining_types (paragraph.data(), n, joining.data());
        std::vector<FriBidiArabicProp> arabic (joining.begin(), joining.end());
        fribidi_join_arabic (types.data(), n, levels.data(), arabic.data());
        const FriBidiFlags flags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
        fribidi_shape (flags, levels.data(), n, arabic.data(), paragraph.data());
        if (fribidi_reorder_line (flags, types.data(), len, off, direction, levels.data(), paragraph.data(), map.data()) == 0)
            for (FriBidiStrIndex i = 0; i < n; ++i)
                map[(size_t) i] = i;
        return levels;
    }

    void toDisplayOrder (std::vector<FriBidiChar>& line, std::vector<FriBidiStrIndex>& map)
    {
        FriBidiParType direction = FRIBIDI_PAR_ON;
        toDisplayOrder (line, 0, (FriBidiStrIndex) line.size(), map, direction);
    }

    struct Fallback
    {
        juce::String family;
        juce::Typeface::Ptr face;
        CharacterCoverage coverage;
    };

    // The file fontconfig gives for a family, when it really has that family
    // (it answers every question with its closest match).
    juce::File fileOfFamily (const juce::String& family)
    {
        juce::File file;
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr)
            return file;
        FcPatternAddString (pattern, FC_FAMILY, (const FcChar8*) family.toRawUTF8());
        FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch (nullptr, pattern, &result))
        {
            bool sameFamily = false;
            FcChar8* name = nullptr;
            for (int i = 0; FcPatternGetString (match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
                sameFamily = sameFamily || family.equalsIgnoreCase (juce::String::fromUTF8 ((const char*) name));
            FcChar8* path = nullptr;
            int index = 0;
            FcPatternGetInteger (match, FC_INDEX, 0, &index);
            if (sameFamily && index == 0 && FcPatternGetString (match, FC_FILE, 0, &path) == FcResultMatch)
                file = juce::File (juce::String::fromUTF8 ((const char*) path));
            FcPatternDestroy (match);
        }
        FcPatternDestroy (pattern);
        return file;
    }

    // The faces made from font data load each glyph the first time it is
    // asked for, and the fallback faces are shared by every primary face:
    // one lock for all of them lets rows be painted on another thread while
    // the message thread paints text.
    std::recursive_mutex& faceLock()
    {
        static std::recursive_mutex lock;
        return lock;
    }

    const std::vector<Fallback>& fallbacks()
    {
        static std::vector<Fallback> list;
        static std::once_flag once;
        std::call_once (once,
                        []
                        {
                            for (const auto& family : FallbackTypeface::fallbackFamilies())
                            {
                                const auto file = fileOfFamily (family);
                                juce::MemoryBlock data;
                                if (file == juce::File() || !file.loadFileAsData (data) || data.isEmpty())
                                    continue;
                                auto coverage = CharacterCoverage::of (data.getData(), data.getSize());
                                auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
                                if (face != nullptr && !coverage.isEmpty())
                                    list.push_back ({ family, face, std::move (coverage) });
                            }
                        });
        return list;
    }
} // namespace

//==============================================================================
juce::String displayOrder (const juce::String& text)
{
    if (!hasRightToLeft (text))
        return text;
    // Each line by itself, the line breaks where they were.
    std::vector<juce::juce_wchar> stored;
    for (auto t = text.getCharPointer(); !t.isEmpty(); ++t)
        stored.push_back (*t);
    std::vector<juce::juce_wchar> shown (stored.size());
    std::vector<FriBidiChar> line;
    std::vector<FriBidiStrIndex> map;
    for (size_t start = 0; start < stored.size();)
    {
        size_t end = start;
        while (end < stored.size() && stored[end] != '\n' && stored[end] != '\r')
            ++end;
        line.assign (stored.begin() + (long) start, stored.begin() + (long) end);
        toDisplayOrder (line, map);
        for (size_t k = 0; k < line.size(); ++k)
            shown[start + k] = (juce::juce_wchar) line[k];
        for (; end < stored.size() && (stored[end] == '\n' || stored[end] == '\r'); ++end)
            shown[end] = stored[end];
        start = end;
    }
    shown.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (shown.data()));
}

bool containsRightToLeft (const juce::String& text)
{
    return hasRightToLeft (text);
}

ShownLine showLine (const juce::String& text, int start, int end)
{
    ShownLine result;
    std::vector<juce::juce_wchar> chars;
    for (auto t = text.getCharPointer(); !t.isEmpty(); ++t)
        chars.push_back (*t);
    const auto isBreak = [&] (int i) { return chars[(size_t) i] == '\n' || chars[(size_t) i] == '\r'; };
    const int n = (int) chars.size();
    start = juce::jlimit (0, n, start);
    end = juce::jlimit (start, n, end);
    while (end > start && isBreak (end - 1))
        --end;
    int lineBreak = start;
    while (lineBreak < end && !isBreak (lineBreak))
        ++lineBreak;
    end = lineBreak;

    int from = start, to = end;
    while (from > 0 && !isBreak (from - 1))
        --from;
    while (to < n && !isBreak (to))
        ++to;
    std::vector<FriBidiChar> paragraph (chars.begin() + from, chars.begin() + to);
    std::vector<FriBidiStrIndex> map;
    FriBidiParType direction = FRIBIDI_PAR_ON;
    std::vector<FriBidiLevel> levels;
    if (hasRightToLeft (text.substring (from, to)))
        levels = toDisplayOrder (paragraph, (FriBidiStrIndex) (start - from), (FriBidiStrIndex) (end - start), map, direction);
    result.paragraphRightToLeft = FRIBIDI_IS_RTL (direction);
    for (int k = start; k < end; ++k)
    {
        const auto index = levels.empty() ? k - from : (int) map[(size_t) (k - from)];
        result.shown.push_back ((juce::juce_wchar) paragraph[(size_t) (k - from)]);
        result.stored.push_back (from + index);
        result.rightToLeft.push_back (!levels.empty() && (levels[(size_t) index] & 1) != 0);
    }
    return result;
}

void getShownGlyphPositions (const juce::Font& font, const juce::String& shown, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    auto face = font.getTypefacePtr();
    if (face == nullptr)
        return;
    if (auto* ours = dynamic_cast<ShownTextFace*> (face.get()))
        ours->getShownGlyphPositions (shown, glyphs, xOffsets);
    else
        face->getGlyphPositions (shown, glyphs, xOffsets);
    // As juce::Font scales a face's positions.
    const auto scale = font.getHeight() * font.getHorizontalScale();
    for (int i = 0; i < xOffsets.size(); ++i)
        xOffsets.set (i, (xOffsets[i] + (float) i * font.getExtraKerningFactor()) * scale);
}

bool isRightToLeft (const juce::String& text)
{
    if (!hasRightToLeft (text))
        return false;
    std::vector<FriBidiCharType> types;
    for (auto t = text.getCharPointer(); !t.isEmpty() && *t != '\n' && *t != '\r'; ++t)
        types.push_back (fribidi_get_bidi_type ((FriBidiChar) *t));
    return FRIBIDI_IS_RTL (fribidi_get_par_direction (types.data(), (FriBidiStrIndex) types.size()));
}

//==============================================================================
CharacterCoverage CharacterCoverage::of (const void* fontData, size_t size)
{
    CharacterCoverage result;
    FT_Library library = nullptr;
    if (fontData == nullptr || size == 0 || FT_Init_FreeType (&library) != 0)
        return result;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face (library, (const FT_Byte*) fontData, (FT_Long) size, 0, &face) == 0)
    {
        if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) == 0)
        {
            FT_UInt glyph = 0;
            for (FT_ULong c = FT_Get_First_Char (face, &glyph); glyph != 0; c = FT_Get_Next_Char (face, c, &glyph))
            {
                const auto ch = (juce::juce_wchar) c;
                if (!result.ranges.empty() && result.ranges.back().second + 1 == ch)
                    result.ranges.back().second = ch;
                else
                    result.ranges.emplace_back (ch, ch);
            }
        }
        FT_Done_Face (face);
    }
    FT_Done_FreeType (library);
    // The character map is walked in order, but keep the search sound whatever a font holds.
    std::sort (result.ranges.begin(), result.ranges.end());
    return result;
}

bool CharacterCoverage::contains (juce::juce_wchar c) const noexcept
{
    auto it = std::upper_bound (ranges.begin(), ranges.end(), c, [] (juce::juce_wchar v, const auto& r) { return v < r.first; });
    return it != ranges.begin() && c <= std::prev (it)->second;
}

//==============================================================================
FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace, const void* fontData, size_t size)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()), primary (std::move (primaryFace)),
      coverage (CharacterCoverage::of (fontData, size))
{
}

juce::StringArray FallbackTypeface::fallbackFamilies()
{
    // Hebrew, Arabic and the rest of the alphabets; Chinese and Japanese;
    // Korean; symbols and emoji.
    return { "DejaVu Sans", "Droid Sans Fallback", "NanumGothic", "Symbola" };
}

juce::StringArray FallbackTypeface::foundFallbackFamilies()
{
    juce::StringArray found;
    for (const auto& f : fallbacks())
        found.add (f.family);
    return found;
}

int FallbackTypeface::faceFor (juce::juce_wchar c) const
{
    // Without a readable character map the primary face draws everything, as before.
    if (coverage.isEmpty() || coverage.contains (c))
        return 0;
    const auto& list = fallbacks();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].coverage.contains (c))
            return (int) i + 1;
    return 0;
}

juce::Typeface* FallbackTypeface::face (int index) const
{
    if (index <= 0)
        return primary.get();
    const auto& list = fallbacks();
    return index <= (int) list.size() ? list[(size_t) index - 1].face.get() : nullptr;
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.isEmpty() ? 0.0f : offsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    if (!hasRightToLeft (text))
    {
        layOut (text, glyphs, xOffsets);
        return;
    }

    // JUCE pairs glyph i with character i of the text as stored, so the
    // glyphs stay one a character and a character merged into a ligature gets
    // an empty one.
    std::vector<juce::juce_wchar> stored, shown;
    for (auto t = text.getCharPointer(); !t.isEmpty(); ++t)
        stored.push_back (*t);
    const auto display = displayOrder (text);
    for (auto t = display.getCharPointer(); !t.isEmpty(); ++t)
        shown.push_back (*t);
    if (shown.size() != stored.size())
        shown = stored;

    const std::lock_guard<std::recursive_mutex> turn (faceLock());
    juce::Array<int> blank;
    juce::Array<float> blankOffsets;
    primary->getGlyphPositions (" ", blank, blankOffsets);
    const int empty = blank.isEmpty() ? 0 : blank[0];

    juce::String visible;
    for (auto c : shown)
        if (c != FRIBIDI_CHAR_FILL)
            visible += juce::String::charToString (c);
    juce::Array<int> laidGlyphs;
    juce::Array<float> laidOffsets;
    layOut (visible, laidGlyphs, laidOffsets);

    xOffsets.add (0.0f);
    int next = 0;
    for (auto c : shown)
    {
        const float x = xOffsets.getLast();
        if (c == FRIBIDI_CHAR_FILL || next >= laidGlyphs.size())
        {
            glyphs.add (empty);
            xOffsets.add (x);
            continue;
        }
        glyphs.add (laidGlyphs[next]);
        xOffsets.add (laidOffsets[next + 1]);
        ++next;
    }

    // A slot whose stored character is a space is never drawn: its glyph is
    // drawn instead, moved, by a slot that shows nothing (a space or a merged
    // letter) but whose stored character is drawn. There are always enough.
    std::vector<int> hidden, hosts;
    for (size_t k = 0; k < shown.size(); ++k)
    {
        const bool storedBlank = drawnAsBlank (stored[k]);
        const bool shownBlank = drawnAsBlank (shown[k]) || shown[k] == FRIBIDI_CHAR_FILL;
        if (storedBlank && !shownBlank)
            hidden.push_back ((int) k);
        else if (!storedBlank && shownBlank)
            hosts.push_back ((int) k);
    }
    for (size_t i = 0; i < hidden.size() && i < hosts.size(); ++i)
        glyphs.set (hosts[i], shiftedGlyphFor (glyphs[hidden[i]], xOffsets[hidden[i]] - xOffsets[hosts[i]]));
}

void FallbackTypeface::layOut (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    // Runs of characters drawn by one face, each laid out by that face (so
    // its kerning holds inside the run) and set one after the other.
    const std::lock_guard<std::recursive_mutex> turn (faceLock());
    xOffsets.add (0.0f);
    float x = 0.0f;
    auto t = text.getCharPointer();
    while (!t.isEmpty())
    {
        const auto start = t;
        const int index = faceFor (*t);
        while (!t.isEmpty() && faceFor (*t) == index)
            ++t;
        auto* f = face (index);
        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        f->getGlyphPositions (juce::String (start, t), runGlyphs, runOffsets);
        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            glyphs.add (index == 0 ? runGlyphs[i] : ((index << faceShift) | (runGlyphs[i] & glyphMask)));
            xOffsets.add (x + runOffsets[i + 1]);
        }
        x += runOffsets.isEmpty() ? 0.0f : runOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyph, juce::Path& path)
{
    ShiftedGlyph moved{};
    if (shiftedGlyph (glyph, moved))
    {
        if (!getOutlineForGlyph (moved.glyph, path))
            return false;
        path.applyTransform (juce::AffineTransform::translation (moved.dx, 0.0f));
        return true;
    }
    const std::lock_guard<std::recursive_mutex> turn (faceLock());
    auto* f = face (glyph >> faceShift);
    return f != nullptr && f->getOutlineForGlyph (glyph >> faceShift == 0 ? glyph : (glyph & glyphMask), path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight)
{
    ShiftedGlyph moved{};
    if (shiftedGlyph (glyph, moved))
        return getEdgeTableForGlyph (moved.glyph, juce::AffineTransform::translation (moved.dx, 0.0f).followedBy (transform), fontHeight);
    const std::lock_guard<std::recursive_mutex> turn (faceLock());
    auto* f = face (glyph >> faceShift);
    return f != nullptr ? f->getEdgeTableForGlyph (glyph >> faceShift == 0 ? glyph : (glyph & glyphMask), transform, fontHeight) : nullptr;
}
} // namespace tunelark
