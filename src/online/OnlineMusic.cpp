/*
 * Turns what the music services send into plain values, and supplies the names and addresses used
 * to reach them. An answer body goes through parseJson, which limits its depth and tames its
 * numbers before the framework's parser sees it; text then flattens single values, and
 * decodeCharacterReferences clears up HTML leftovers. The functions keep no state between calls,
 * and the server addresses and the downloads folder are looked up in the environment each time.
 * Unusable answers are thrown as OnlineMusicError with a sentence for the user.
 */
#include "online/OnlineMusic.h"

#include "app/Env.h"
#include "interop/ImportedFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace tunelark
{
namespace OnlineMusic
{
    juce::String sourceName (int source)
    {
        switch (source)
        {
            case archive: return "Internet Archive";
            case jamendo: return "Jamendo";
            case apple: return "Apple Music";
            case bbc: return "BBC Sound Effects";
            case deezer: return "Deezer";
            case store: return "Brindlemix Store";
            default: return {};
        }
    }

    juce::String licenceName (const juce::String& address)
    {
        const auto lower = address.toLowerCase();
        // Must come before the next test, because a CC0 address contains "publicdomain" as well
        // and would get the broader label.
        if (lower.contains ("publicdomain/zero"))
            return "CC0";
        if (lower.contains ("publicdomain"))
            return "Public domain";
        if (lower.contains ("/licenses/"))
        {
            juce::StringArray pieces;
            // An address ending in "/licenses/by-nc-sa/4.0/" gives the pieces "by-nc-sa", "4.0"
            // and an empty one, and in the end "CC BY-NC-SA 4.0".
            pieces.addTokens (lower.fromFirstOccurrenceOf ("/licenses/", false, false), "/", {});
            // Drops the empty pieces that trailing or doubled slashes leave, from the back so that
            // the indexes still to come stay valid.
            for (int i = pieces.size(); --i >= 0;)
                if (pieces[i].trim().isEmpty())
                    pieces.remove (i);
            if (pieces.isEmpty())
                return "Creative Commons";
            auto label = "CC " + pieces[0].toUpperCase();
            // Only a piece that starts with a digit is taken as a version; "/licenses/by/deed"
            // gives just "CC BY".
            if (pieces.size() > 1 && juce::CharacterFunctions::isDigit (pieces[1][0]))
                label << " " << pieces[1];
            return label;
        }
        return address.isNotEmpty() ? address : juce::String ("Unknown licence");
    }

    // "%" isn't among the unchanged characters, so text that is already encoded gets encoded
    // again: "%20" becomes "%2520". Slashes, "&" and "=" pass through, so a value that mustn't be
    // split at them needs another encoding.
    juce::String percentEncode (const juce::String& text)
    {
        static const char* const unchanged = "-._~!$&'()*+,;=:@/";
        static const char* const hex = "0123456789ABCDEF";
        std::string out;
        // Goes byte by byte through the UTF-8 form: "é" is C3 A9 and becomes "%C3%A9".
        for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            // Unsigned, since a plain char can be negative and byte >> 4 has to stay within 0 to
            // 15 to index hex. The loop ends at a zero byte, which strchr would otherwise find as
            // the end of its list.
            const auto byte = (unsigned char) *p;
            if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                std::strchr (unchanged, byte) != nullptr)
                out += (char) byte;
            else
            {
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 15];
            }
        }
        return out;
    }

    namespace
    {
        // Shared by every refusal in parseJson, so the user reads the same sentence whatever was
        // wrong with the body.
        const juce::String notJson{ "The catalogue returned an unexpected response (not JSON)." };

        // How deeply the text nests arrays and objects, counted the way the
        // framework's parser reads it: brackets inside strings (either quote)
        // don't count. Stops counting once past the limit.
        int nestingDepth (const char* p, int limit)
        {
            int depth = 0, deepest = 0;
            // The mark that opened the current string, 0 outside strings. An apostrophe inside
            // double quotes therefore doesn't end the string.
            char quote = 0;
            for (; *p != 0; ++p)
            {
                const auto c = *p;
                if (quote != 0)
                {
                    // Steps over the escaped character, so an escaped quote doesn't end the
                    // string. The test of p[1] keeps a backslash at the very end from carrying p
                    // past the terminating zero.
                    if (c == '\\' && p[1] != 0)
                        ++p;
                    else if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '[' || c == '{')
                {
                    // [{"a":[1]}] reaches 3. Counting stops at limit + 1, which is all the
                    // caller's comparison needs.
                    deepest = std::max (deepest, ++depth);
                    if (deepest > limit)
                        break;
                }
                else if (c == ']' || c == '}')
                    --depth;
            }
            return deepest;
        }
    } // namespace

    juce::var parseJson (const juce::String& body)
    {
        // The depth has to be tested before any parsing, because the framework's parser recurses:
        // 64 levels pass, 65 are refused.
        if (body.trim().isEmpty() || nestingDepth (body.toRawUTF8(), maxJsonDepth) > maxJsonDepth)
            throw OnlineMusicError (notJson);
        // A number longer than an int64 overflows the framework's reading,
        // and one odd value should cost that value, not the whole answer.
        std::string tamed;
        if (!Interop::tameJson (body.toRawUTF8(), body.getNumBytesAsUTF8(), tamed, maxJsonDepth))
            throw OnlineMusicError (notJson);
        juce::var result;
        // Parsing can succeed and still leave nothing in result, so that is refused too and
        // callers can count on a value.
        if (juce::JSON::parse (juce::String::fromUTF8 (tamed.data(), (int) tamed.size()), result).failed() || result.isVoid())
            throw OnlineMusicError (notJson);
        return result;
    }

    juce::String decodeCharacterReferences (const juce::String& text)
    {
        if (!text.containsChar ('&'))
            return text;
        // One reference by its name, without the "&" and the ";". Case matters in the comparison,
        // since "agrave" and "Agrave" are different letters.
        struct Named
        {
            const char* name;
            juce::juce_wchar character;
        };
        // The references catalogues are seen to use, and the Latin-1 letters.
        static const Named named[]{
            { "amp", 0x26 },     { "lt", 0x3C },      { "gt", 0x3E },       { "quot", 0x22 },    { "apos", 0x27 },    { "nbsp", 0x20 },
            { "ndash", 0x2013 }, { "mdash", 0x2014 }, { "lsquo", 0x2018 },  { "rsquo", 0x2019 }, { "sbquo", 0x201A }, { "ldquo", 0x201C },
            { "rdquo", 0x201D }, { "bdquo", 0x201E }, { "hellip", 0x2026 }, { "bull", 0x2022 },  { "middot", 0xB7 },  { "copy", 0xA9 },
            { "reg", 0xAE },     { "trade", 0x2122 }, { "deg", 0xB0 },      { "times", 0xD7 },   { "divide", 0xF7 },  { "laquo", 0xAB },
            { "raquo", 0xBB },   { "iexcl", 0xA1 },   { "iquest", 0xBF },   { "euro", 0x20AC },  { "pound", 0xA3 },   { "yen", 0xA5 },
            { "cent", 0xA2 },    { "sect", 0xA7 },    { "para", 0xB6 },     { "prime", 0x2032 }, { "Prime", 0x2033 }, { "dagger", 0x2020 },
            { "oelig", 0x153 },  { "OElig", 0x152 },  { "scaron", 0x161 },  { "Scaron", 0x160 }, { "szlig", 0xDF },   { "acute", 0xB4 },
            { "uml", 0xA8 },     { "plusmn", 0xB1 },  { "frac12", 0xBD },   { "frac14", 0xBC },  { "frac34", 0xBE },  { "sup1", 0xB9 },
            { "sup2", 0xB2 },    { "sup3", 0xB3 },    { "micro", 0xB5 },    { "shy", 0xAD },     { "ordf", 0xAA },    { "ordm", 0xBA },
            { "not", 0xAC },     { "macr", 0xAF },    { "cedil", 0xB8 },    { "brvbar", 0xA6 },  { "curren", 0xA4 },  { "Agrave", 0xC0 },
            { "Aacute", 0xC1 },  { "Acirc", 0xC2 },   { "Atilde", 0xC3 },   { "Auml", 0xC4 },    { "Aring", 0xC5 },   { "AElig", 0xC6 },
            { "Ccedil", 0xC7 },  { "Egrave", 0xC8 },  { "Eacute", 0xC9 },   { "Ecirc", 0xCA },   { "Euml", 0xCB },    { "Igrave", 0xCC },
            { "Iacute", 0xCD },  { "Icirc", 0xCE },   { "Iuml", 0xCF },     { "ETH", 0xD0 },     { "Ntilde", 0xD1 },  { "Ograve", 0xD2 },
            { "Oacute", 0xD3 },  { "Ocirc", 0xD4 },   { "Otilde", 0xD5 },   { "Ouml", 0xD6 },    { "Oslash", 0xD8 },  { "Ugrave", 0xD9 },
            { "Uacute", 0xDA },  { "Ucirc", 0xDB },   { "Uuml", 0xDC },     { "Yacute", 0xDD },  { "THORN", 0xDE },   { "agrave", 0xE0 },
            { "aacute", 0xE1 },  { "acirc", 0xE2 },   { "atilde", 0xE3 },   { "auml", 0xE4 },    { "aring", 0xE5 },   { "aelig", 0xE6 },
            { "ccedil", 0xE7 },  { "egrave", 0xE8 },  { "eacute", 0xE9 },   { "ecirc", 0xEA },   { "euml", 0xEB },    { "igrave", 0xEC },
            { "iacute", 0xED },  { "icirc", 0xEE },   { "iuml", 0xEF },     { "eth", 0xF0 },     { "ntilde", 0xF1 },  { "ograve", 0xF2 },
            { "oacute", 0xF3 },  { "ocirc", 0xF4 },   { "otilde", 0xF5 },   { "ouml", 0xF6 },    { "oslash", 0xF8 },  { "ugrave", 0xF9 },
            { "uacute", 0xFA },  { "ucirc", 0xFB },   { "uuml", 0xFC },     { "yacute", 0xFD },  { "thorn", 0xFE },   { "yuml", 0xFF }
        };

        juce::String decoded;
        // The input's size is enough: a reference takes at least four bytes, as in "&lt;", and no
        // character needs more than four in UTF-8.
        decoded.preallocateBytes (text.getNumBytesAsUTF8());
        // Moves on by one character or past a whole reference, and never looks at a decoded
        // character again: "&amp;lt;" gives "&lt;", not "<".
        for (int i = 0; i < text.length();)
        {
            const auto c = text[i];
            const auto end = c == '&' ? text.indexOfChar (i + 1, ';') : -1;
            // Needs something between "&" and ";", at most 11 characters, so an ordinary "&" with
            // a semicolon far behind it isn't taken for a reference.
            if (end > i + 1 && end - i <= 12)
            {
                const auto body = text.substring (i + 1, end);
                juce::juce_wchar character = 0;
                if (body[0] == '#')
                {
                    // Both number forms lead to the same character: "&#x2013;" and "&#8211;" each
                    // give 0x2013.
                    const bool hex = body[1] == 'x' || body[1] == 'X';
                    const auto digits = body.substring (hex ? 2 : 1);
                    // The digits are checked first because JUCE's number readers pass over or stop
                    // at stray characters instead of failing.
                    if (digits.isNotEmpty() && digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789"))
                    {
                        // Can't overflow: the length limit above leaves at most ten decimal or
                        // nine hex digits, which fit 64 bits easily.
                        const auto value = hex ? digits.getHexValue64() : digits.getLargeIntValue();
                        // No NUL, no lone surrogate halves, nothing past the last character.
                        if (value > 0 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff))
                            character = (juce::juce_wchar) value;
                    }
                }
                else
                {
                    for (const auto& n : named)
                        if (body == n.name)
                            character = n.character;
                }
                // 0 means unknown or not allowed. The "&" is then copied like any character and
                // the scan goes on right behind it, so a later reference is still found:
                // "&foo&amp;" gives "&foo&".
                if (character != 0)
                {
                    decoded += juce::String::charToString (character);
                    i = end + 1;
                    continue;
                }
            }
            decoded += juce::String::charToString (c);
            ++i;
        }
        return decoded;
    }

    void unexpected (const juce::String& detail)
    {
        throw OnlineMusicError ("The catalogue returned an unexpected response (" + detail + ").");
    }

    juce::String text (const juce::var& value)
    {
        if (value.isString())
            return value.toString();
        if (value.isArray())
        {
            // Elements that aren't strings are passed over: ["a", 3, "b"] gives "a, b".
            juce::StringArray strings;
            for (const auto& element : *value.getArray())
                if (element.isString())
                    strings.add (element.toString());
            return strings.joinIntoString (", ");
        }
        if (value.isInt() || value.isInt64())
            return juce::String ((juce::int64) value);
        if (value.isDouble())
        {
            const auto d = (double) value;
            // A whole number held as a double is written without fraction or exponent, so 2007.0
            // gives "2007". Below 1e15 the conversion to an integer is exact.
            if (d == std::floor (d) && std::abs (d) < 1e15)
                return juce::String ((juce::int64) d);
            // The default form of an output stream: six significant digits.
            std::ostringstream out;
            // A new stream takes the program's global locale, which might write a decimal comma or
            // group digits; the classic one always writes a point, so 3.14159265 gives "3.14159".
            out.imbue (std::locale::classic());
            out << d;
            return out.str();
        }
        if (value.isBool())
            return (bool) value ? "true" : "false";
        // A missing field arrives as a void value and ends here, so callers can read fields
        // without first testing whether they exist.
        return {};
    }

    int yearOf (const juce::String& date)
    {
        if (date.length() < 4)
            return 0;
        const auto first = date.substring (0, 4);
        // getIntValue alone would read "19ab" as 19, hence the digit test. "1999-05-01" gives
        // 1999, "May 1999" gives 0.
        return first.containsOnly ("0123456789") ? first.getIntValue() : 0;
    }

    void sortItemFiles (std::vector<ItemFile>& files)
    {
        // Entries equal in both number and title keep the order they came in.
        std::stable_sort (files.begin(), files.end(),
                          [] (const ItemFile& a, const ItemFile& b)
                          {
                              if (a.first != b.first)
                                  return a.first < b.first;
                              // Compares bytes without regard to language, so the order is the
                              // same on every system: "Z" comes before "a", and "é" after "z".
                              return std::strcmp (a.second.title.toRawUTF8(), b.second.title.toRawUTF8()) < 0;
                          });
    }

    namespace
    {
        juce::String serviceAddress (const char* variable, const char* builtIn)
        {
            auto address = getEnv (variable).trim();
            // A value of nothing but spaces is empty after the trim and falls back to the built-in
            // address as well.
            if (address.isEmpty())
                address = builtIn;
            // A loop, because more than one slash may trail. Callers can then add a path that
            // begins with "/" without doubling it.
            while (address.endsWithChar ('/'))
                address = address.dropLastCharacters (1);
            return address;
        }
    } // namespace

    // Nothing is cached here or in the functions below: each call looks the variable up again.
    juce::String archiveServer()
    {
        return serviceAddress ("TUNELARK_ARCHIVE_SERVER", "https://archive.org");
    }
    juce::String jamendoServer()
    {
        return serviceAddress ("TUNELARK_JAMENDO_SERVER", "https://api.jamendo.com");
    }
    juce::String itunesServer()
    {
        return serviceAddress ("TUNELARK_ITUNES_SERVER", "https://itunes.apple.com");
    }
    juce::String deezerServer()
    {
        return serviceAddress ("TUNELARK_DEEZER_SERVER", "https://api.deezer.com");
    }
    juce::String bbcServer()
    {
        return serviceAddress ("TUNELARK_BBC_SERVER", "https://sound-effects-api.bbcrewind.co.uk");
    }
    // Sounds come from another host than the search API, so a test that replaces one has to
    // replace the other separately.
    juce::String bbcMediaBase()
    {
        return serviceAddress ("TUNELARK_BBC_MEDIA_SERVER", "https://sound-effects-media.bbcrewind.co.uk");
    }
    juce::String storeServer()
    {
        return serviceAddress ("TUNELARK_STORE_SERVER", "https://store.brindlemix.example");
    }

    juce::File downloadsFolder()
    {
        const auto named = getEnv ("TUNELARK_DOWNLOADS");
        // juce::File expects an absolute path, so a relative one is resolved against the working
        // folder first. Unlike the service addresses, the value isn't trimmed.
        if (named.isNotEmpty())
            return juce::File::isAbsolutePath (named) ? juce::File (named) : juce::File::getCurrentWorkingDirectory().getChildFile (named);
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tunelark").getChildFile ("Downloads");
    }
} // namespace OnlineMusic
} // namespace tunelark
