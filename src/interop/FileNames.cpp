/*
 * Makes names that drives, players and samplers can hold, and turns file URLs into local paths.
 * Names are folded by toAscii through one constant table and then shaped by safeFileName, whose
 * steps depend on their order; the player and sampler versions differ only in the characters they
 * reserve. URLs lose their scheme, are decoded to bytes, repaired by repairedUtf8 and only then
 * tested for a drive letter or a host.
 */
#include "interop/FileNames.h"

#include "interop/ImportedFiles.h"

#include <string>

namespace tunelark::Interop
{
namespace
{
    // Code points that share one ASCII replacement, which may be longer than one character, as
    // "ss" is, so folded text can outgrow its source.
    struct Fold
    {
        std::u32string set;
        const char* replacement;
    };

    // Searched row by row; no code point stands in two rows.
    const std::vector<Fold>& foldTable()
    {
        static const std::vector<Fold> table{
            { U"\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u0101\u0103\u0105", "a" },
            { U"\u00c0\u00c1\u00c2\u00c3\u00c4\u00c5\u0100\u0102\u0104", "A" },
            { U"\u00e7\u0107\u010d", "c" },
            { U"\u00c7\u0106\u010c", "C" },
            { U"\u00e8\u00e9\u00ea\u00eb\u0113\u0119\u011b", "e" },
            { U"\u00c8\u00c9\u00ca\u00cb\u0112\u0118\u011a", "E" },
            { U"\u00ec\u00ed\u00ee\u00ef\u012b", "i" },
            { U"\u00cc\u00cd\u00ce\u00cf\u012a", "I" },
            { U"\u00f1\u0144\u0148", "n" },
            { U"\u00d1\u0143\u0147", "N" },
            { U"\u00f2\u00f3\u00f4\u00f5\u00f6\u00f8\u014d\u0151", "o" },
            { U"\u00d2\u00d3\u00d4\u00d5\u00d6\u00d8\u014c\u0150", "O" },
            { U"\u00f9\u00fa\u00fb\u00fc\u016b\u016f\u0171", "u" },
            { U"\u00d9\u00da\u00db\u00dc\u016a\u016e\u0170", "U" },
            { U"\u00fd\u00ff", "y" },
            { U"\u00dd\u0178", "Y" },
            { U"\u015b\u0161\u015f", "s" },
            { U"\u015a\u0160\u015e", "S" },
            { U"\u017a\u017c\u017e", "z" },
            { U"\u0179\u017b\u017d", "Z" },
            { U"\u0142", "l" },
            { U"\u0141", "L" },
            { U"\u011f", "g" },
            { U"\u011e", "G" },
            { U"\u0159", "r" },
            { U"\u0158", "R" },
            { U"\u010f", "d" },
            { U"\u010e", "D" },
            { U"\u0165", "t" },
            { U"\u0164", "T" },
            { U"\u00df", "ss" },
            { U"\u00e6", "ae" },
            { U"\u00c6", "AE" },
            { U"\u0153", "oe" },
            { U"\u0152", "OE" },
            { U"\u2018\u2019", "'" },
            { U"\u201c\u201d", "\"" },
            { U"\u2013\u2014", "-" },
            { U"\u2026", "..." },
        };
        return table;
    }

    bool isAsciiLetter (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // The digit's value, or -1 for anything else, so that a caller can tell a bad digit from a
    // real 0.
    int hexValue (char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    juce::String safeFileName (const juce::String& text, int maxLength, const char* reserved)
    {
        // Folding comes first because it can create reserved characters (a curly double quote
        // becomes a plain one) and change the length, and the later steps must see both.
        auto name = toAscii (text);
        for (const auto* c = reserved; *c != 0; ++c)
            name = name.replaceCharacter ((juce::juce_wchar) (unsigned char) *c, '-');
        // One pass only shortens a run, four spaces to two, so it repeats.
        while (name.contains ("  "))
            name = name.replace ("  ", " ");
        name = name.trim();
        const auto isDotOrSpace = [] (juce::juce_wchar c) { return c == '.' || c == ' '; };
        // A leading "~" would make the name a home folder's path.
        while (name.isNotEmpty() && (isDotOrSpace (name[0]) || name[0] == '~'))
            name = name.substring (1);
        while (name.isNotEmpty() && isDotOrSpace (name.getLastCharacter()))
            name = name.dropLastCharacters (1);
        // A cut can expose a new bad end, so the end is cleaned again, here of dashes too: "AC/DC:
        // Live" cut at 6 is "AC-DC-" and ends as "AC-DC". A name that fits keeps its dashes.
        if (name.length() > maxLength)
        {
            name = name.substring (0, juce::jmax (0, maxLength)).trimEnd();
            while (name.isNotEmpty() && (isDotOrSpace (name.getLastCharacter()) || name.getLastCharacter() == '-'))
                name = name.dropLastCharacters (1);
        }
        return name.isEmpty() ? juce::String ("Untitled") : name;
    }
} // namespace

juce::String fileUrlToPath (const juce::String& url)
{
    auto text = url.trim();
    if (text.startsWithIgnoreCase ("file://localhost/"))
        text = text.substring (16);
    else if (text.startsWithIgnoreCase ("file:///"))
        text = text.substring (7);
    else if (text.startsWithIgnoreCase ("file://"))
        text = "//" + text.substring (7);
    else if (text.startsWithIgnoreCase ("file:"))
        text = text.substring (5);

    // Escapes are decoded byte by byte and the bytes read as UTF-8; what isn't
    // UTF-8, and a zero byte, which no path can hold, become U+FFFD.
    const std::string raw (text.toRawUTF8());
    std::string bytes;
    bytes.reserve (raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
    {
        // An escape needs two hex digits; any other "%" stays, so "100%.mp3" survives. "%C3%A9"
        // gives the bytes C3 A9, which together read as é.
        if (raw[i] == '%' && i + 2 < raw.size() && hexValue (raw[i + 1]) >= 0 && hexValue (raw[i + 2]) >= 0)
        {
            bytes += (char) (hexValue (raw[i + 1]) * 16 + hexValue (raw[i + 2]));
            i += 2;
        }
        else
            bytes += raw[i];
    }
    const auto repaired = repairedUtf8 (bytes.data(), bytes.size(), true);
    const auto decoded = juce::String::fromUTF8 (repaired.data(), (int) repaired.size());

    // Tested after decoding, so an escaped colon counts too: "/C%3A/a.mp3" becomes "/C:/a.mp3" and
    // then "C:\a.mp3".
    if (decoded.startsWithChar ('/') && decoded.length() >= 3 && isAsciiLetter (decoded[1]) && decoded[2] == ':')
        return decoded.substring (1).replaceCharacter ('/', '\\');
    if (decoded.startsWith ("//") && !decoded.startsWith ("///"))
        return decoded.replaceCharacter ('/', '\\');
    return decoded;
}

juce::String nameFromPath (const juce::String& path)
{
    // The folders go before the extension is looked for, or the dot in "/v1.2/track" would cut the
    // name. Only the last dot counts: "a.b.mp3" gives "a.b", and ".mp3" gives an empty name.
    auto name = path.fromLastOccurrenceOf ("/", false, false);
    name = name.fromLastOccurrenceOf ("\\", false, false);
    const auto dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (0, dot) : name;
}

juce::String toAscii (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 32 && c <= 126)
        {
            out += c;
            continue;
        }
        const char* replacement = "_";
        for (const auto& row : foldTable())
            if (row.set.find ((char32_t) c) != std::u32string::npos)
            {
                replacement = row.replacement;
                break;
            }
        out += replacement;
    }
    return out;
}

juce::String tagText (const juce::String& text)
{
    juce::String plain;
    plain.preallocateBytes (text.getNumBytesAsUTF8());
    // Dropped characters leave no gap: "A", a tab and "B" give "AB". Accented letters stay as they
    // are, unlike in toAscii.
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0))
            plain += c;
    return plain;
}

juce::String playerFileName (const juce::String& text, int maxLength)
{
    return safeFileName (text, maxLength, "\\/:*?\"<>|");
}

juce::String samplerFileName (const juce::String& text, int maxLength)
{
    return safeFileName (text, maxLength, "\\/:*?\"<>|,;");
}

juce::String cutName (const juce::String& name, int maxUnits, bool utf16)
{
    int used = 0, characters = 0;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++characters)
    {
        const auto c = (juce::uint32) p.getAndAdvance();
        // é takes 2 bytes of UTF-8 but 1 UTF-16 unit, so "aé" with room for 2 is cut to "a" in the
        // first count and kept whole in the second.
        const int units = utf16 ? (c > 0xffff ? 2 : 1) : (c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4);
        if (used + units > maxUnits)
            return name.substring (0, characters);
        used += units;
    }
    return name;
}

juce::StringArray folderNamesFor (const juce::String& name, int fileCount)
{
    if (fileCount < 1000)
        return { name };
    // Division rounded up: 1000 and 1998 files need 2 folders, 1999 need 3. The wider type keeps
    // the addition from overflowing near the largest int.
    const auto folders = ((juce::int64) fileCount + 998) / 999;
    juce::StringArray names;
    for (juce::int64 i = 1; i <= folders; ++i)
        names.add (name + " " + juce::String (i));
    return names;
}
} // namespace tunelark::Interop
