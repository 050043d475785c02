#include "ui/FallbackTypeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>

namespace tunelark
{
namespace
{
    // Glyph numbers of a fallback face carry its index above the character.
    constexpr int faceShift = 24;
    constexpr int glyphMask = (1 << faceShift) - 1;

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
    const std::lock_guard<std::recursive_mutex> turn (faceLock());
    auto* f = face (glyph >> faceShift);
    return f != nullptr && f->getOutlineForGlyph (glyph >> faceShift == 0 ? glyph : (glyph & glyphMask), path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight)
{
    const std::lock_guard<std::recursive_mutex> turn (faceLock());
    auto* f = face (glyph >> faceShift);
    return f != nullptr ? f->getEdgeTableForGlyph (glyph >> faceShift == 0 ? glyph : (glyph & glyphMask), transform, fontHeight) : nullptr;
}
} // namespace tunelark
