/*
 * Turns bytes, numbers, paths and JSON from outside into forms the framework can take. One UTF-8
 * checker, sequenceLength, serves both validation and repair, and the byte-to-text functions build
 * on those or on the Latin-1 reading. Paths are put in plain form by their text alone, then tested
 * by extension, file type and link target before existingAudioFile gives out a file. tameJson
 * copies JSON in one pass ahead of a parser and refuses what it can't tame. No state is kept
 * between calls.
 */
#include "interop/ImportedFiles.h"

#include "library/Library.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace tunelark::Interop
{
namespace
{
    // The length of the well-formed UTF-8 sequence at data[i], or 0 when there is none.
    size_t sequenceLength (const unsigned char* data, size_t size, size_t i)
    {
        // i must be below size. Overlong forms, surrogates and too large values all show in the
        // second byte, so that one gets its own range and later bytes only need the continuation
        // pattern: E0 80 80 fails because 80 is below A0.
        const auto lead = data[i];
        if (lead < 0x80)
            return 1;

        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0; // no overlong forms
            else if (lead == 0xed)
                high = 0x9f; // no surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f; // nothing above U+10FFFF
        }
        else
            return 0;

        // Checked before any continuation byte is read, so a sequence cut off by the end of the
        // data is refused without reading past it.
        if (size - i < length)
            return 0;
        if (data[i + 1] < low || data[i + 1] > high)
            return 0;
        for (size_t k = 2; k < length; ++k)
            if ((data[i + k] & 0xc0) != 0x80)
                return 0;
        return length;
    }

    const char replacement[] = "\xef\xbf\xbd"; // U+FFFD
} // namespace

bool isValidUtf8 (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size;)
    {
        const auto length = sequenceLength (bytes, size, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string repairedUtf8 (const char* data, size_t size, bool replaceZeros)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    std::string out;
    out.reserve (size);
    for (size_t i = 0; i < size;)
    {
        const auto length = sequenceLength (bytes, size, i);
        if (length == 0 || (replaceZeros && bytes[i] == 0))
        {
            // Skipping one byte, not the whole attempted sequence, keeps the good text behind it:
            // C3 41 gives U+FFFD and "A".
            out += replacement;
            ++i;
            continue;
        }
        out.append (data + i, length);
        i += length;
    }
    return out;
}

juce::String repairedText (const void* data, size_t size)
{
    // Zeros are replaced so that text after one isn't lost when the string is made.
    const auto text = repairedUtf8 (static_cast<const char*> (data), size, true);
    return juce::String::fromUTF8 (text.data(), (int) std::min<size_t> (text.size(), INT_MAX));
}

juce::String latin1Text (const char* data, size_t size)
{
    std::string utf8;
    utf8.reserve (size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = (unsigned char) data[i];
        if (byte < 0x80)
            utf8 += (char) byte;
        else
        {
            // U+0080 to U+00FF take two bytes in UTF-8: E9 becomes C3 A9.
            utf8 += (char) (0xc0 | (byte >> 6));
            utf8 += (char) (0x80 | (byte & 0x3f));
        }
    }
    return juce::String::fromUTF8 (utf8.data(), (int) std::min<size_t> (utf8.size(), INT_MAX));
}

juce::String textFromBytes (const char* data, size_t size)
{
    // juce::String ends at a zero character, so the text does too.
    for (size_t i = 0; i < size; ++i)
        if (data[i] == 0)
        {
            size = i;
            break;
        }

    // One malformed sequence makes the whole text Latin-1; bytes after the first zero have no say,
    // since the cut came first.
    if (isValidUtf8 (data, size))
        return juce::String::fromUTF8 (data, (int) std::min<size_t> (size, INT_MAX));
    return latin1Text (data, size);
}

int leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    const auto negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    juce::int64 value = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Held at INT_MAX + 1 after each digit, so the multiplication can't overflow however many
        // digits follow, and -2147483648 can still be reached.
        value = std::min<juce::int64> (value * 10 + (*p - '0'), (juce::int64) INT_MAX + 1);
        ++p;
    }
    return (int) juce::jlimit<juce::int64> (INT_MIN, INT_MAX, negative ? -value : value);
}

double leadingNumber (const juce::String& text)
{
    // The number's end is found by hand, so words such as "inf" don't reach from_chars and what
    // follows the number is ignored: "12.5 BPM" gives 12.5.
    const auto* start = text.toRawUTF8();
    while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n')
        ++start;
    const auto* p = start;
    if (*p == '+' || *p == '-')
        ++p;
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    const auto* digits = p;
    while (isDigit (*p))
        ++p;
    auto any = p != digits;
    if (*p == '.')
    {
        const auto* fraction = ++p;
        while (isDigit (*p))
            ++p;
        any = any || p != fraction;
    }
    if (!any)
        return 0;
    if (*p == 'e' || *p == 'E')
    {
        // The exponent counts only with a digit in it: "1e" and "1e+" both read as 1.
        auto q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (isDigit (*q))
        {
            while (isDigit (*q))
                ++q;
            p = q;
        }
    }

    // from_chars takes no leading "+" and ignores the locale.
    const auto* first = *start == '+' ? start + 1 : start;
    double value = 0;
    const auto [end, error] = std::from_chars (first, p, value);
    juce::ignoreUnused (end);
    if (error == std::errc::result_out_of_range)
    {
        // Too large, or so small it is 0; the sign of the mantissa stays.
        auto exponent = std::string (first, p);
        const auto e = exponent.find_first_of ("eE");
        const auto tiny = e != std::string::npos && e + 1 < exponent.size() && exponent[e + 1] == '-';
        const auto negative = *first == '-';
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return error == std::errc() ? value : 0.0;
}

juce::String normalisedAbsolutePath (const juce::String& path)
{
    if (!path.startsWithChar ('/'))
        return {};

    // The disk isn't consulted, so ".." after a link drops the link's name and doesn't lead to its
    // target's parent. "/Music//a/../b/." gives "/Music/b".
    std::vector<juce::String> parts;
    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
    {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back (part);
    }

    juce::String result;
    for (const auto& part : parts)
        result << "/" << part;
    return result.isEmpty() ? juce::String ("/") : result;
}

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;
    struct stat info;
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::optional<juce::File> existingAudioFile (const juce::String& path)
{
    const auto plain = normalisedAbsolutePath (path);
    if (plain.isEmpty() || plain == "/")
        return std::nullopt;

    const juce::File file (plain);
    if (!isAudioFile (file) || !isRegularFile (file))
        return std::nullopt;

    // A link named like a music file must lead to one too.
    char resolved[PATH_MAX];
    // realpath follows the links, so "a.mp3" pointing to a name without an accepted extension
    // fails here.
    if (::realpath (plain.toRawUTF8(), resolved) == nullptr || !isAudioFile (juce::File (juce::String::fromUTF8 (resolved))))
        return std::nullopt;
    return file;
}

juce::File fileSystemRootOf (const juce::File& folder)
{
    struct stat info;
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return juce::File ("/");

    auto top = folder;
    for (;;)
    {
        const auto parent = top.getParentDirectory();
        struct stat parentInfo;
        // The climb ends where the device number changes, at the root, which is its own parent, or
        // where stat fails. With a stick mounted at /media/STICK, /media/STICK/Music leads to
        // /media/STICK.
        if (parent == top || ::stat (parent.getFullPathName().toRawUTF8(), &parentInfo) != 0 || parentInfo.st_dev != info.st_dev)
            return top;
        top = parent;
    }
}
namespace
{
    // Any 18-digit number fits in an int64, whose largest value has 19 digits.
    constexpr int maxLeadingDigits = 18;
    // 9999 is far beyond a double's largest decimal exponent, 308, so a held exponent still means
    // a huge or a tiny number.
    constexpr int maxExponentDigits = 4;
} // namespace

// Strings, brackets and numbers are recognised; other characters are copied for the parser to
// judge. text must not point into out, which is cleared first, and after false out holds an
// unfinished copy.
bool tameJson (const char* text, size_t size, std::string& out, int maxNesting, bool keepNulEscapes)
{
    out.clear();
    out.reserve (size);
    int depth = 0;
    for (size_t i = 0; i < size;)
    {
        const auto c = text[i];
        // The framework takes text in single quotes as well as double.
        if (c == '"' || c == '\'')
        {
            out += c;
            // A string is copied up to its matching quote in a loop of its own, so brackets and
            // digits inside it are neither counted nor changed.
            for (++i; i < size && text[i] != c; ++i)
            {
                if (text[i] == '\\')
                {
                    if (!keepNulEscapes && i + 5 < size && std::memcmp (text + i + 1, "u0000", 5) == 0)
                    {
                        i += 5;
                        continue;
                    }
                    out += text[i++];
                    if (i >= size)
                        break;
                }
                out += text[i];
            }
            if (i < size)
                out += text[i];
            ++i;
            continue;
        }
        // After a minus the framework reads the next character as a digit
        // whatever it is, so a minus must be followed by one.
        if (c == '-' && (i + 1 >= size || text[i + 1] < '0' || text[i + 1] > '9'))
            return false;
        if (c == '{' || c == '[')
        {
            // With maxNesting 2, "[[1]]" passes and "[[[1]]]" is refused.
            if (++depth > maxNesting)
                return false;
        }
        else if (c == '}' || c == ']')
            --depth;
        else if (c >= '0' && c <= '9')
        {
            const auto first = i;
            while (i < size && text[i] >= '0' && text[i] <= '9')
                ++i;
            // A longer run is replaced by nines, not shortened: 20 digits become 18 nines. A minus
            // was copied on the turn before, so the sign stays.
            if (i - first > (size_t) maxLeadingDigits)
                out.append ((size_t) maxLeadingDigits, '9');
            else
                out.append (text + first, i - first);
            while (i < size && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
                out += text[i++];
            if (i < size && (text[i] == 'e' || text[i] == 'E'))
            {
                out += text[i++];
                if (i < size && (text[i] == '+' || text[i] == '-'))
                    out += text[i++];
                const auto from = i;
                while (i < size && text[i] >= '0' && text[i] <= '9')
                    ++i;
                // 1e99999 becomes 1e9999; the exponent's sign is already copied, so 1e-99999 stays
                // tiny.
                if (i - from > (size_t) maxExponentDigits)
                    out.append ((size_t) maxExponentDigits, '9');
                else
                    out.append (text + from, i - from);
            }
            continue;
        }
        out += c;
        ++i;
    }
    return true;
}

} // namespace tunelark::Interop
