/*
 * Writes the rows of a mix as two kinds of text: a plain tracklist with clock times, and a cue
 * sheet with times in CD frames. Both take each row's time through startOf, so a missing time
 * shows as 0, and both turn line breaks in artists and titles into spaces to keep a row's layout
 * intact.
 */
#include "mix/Tracklist.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tunelark
{
namespace
{
    // At most three integers into at most 63 characters.
    std::string format (const char* pattern, long long a, long long b = 0, long long c = 0)
    {
        char text[64];
        std::snprintf (text, sizeof (text), pattern, (int) a, (int) b, (int) c);
        return text;
    }

    // A row's start in seconds: 0 without one, and never negative or beyond
    // what the clock texts can show.
    double startOf (const std::vector<double>& startTimes, size_t row)
    {
        // The upper limit also keeps the numbers passed to format within the int it casts them to:
        // 1e9 s is about 16.7 million cue sheet minutes.
        const auto t = row < startTimes.size() ? startTimes[row] : 0.0;
        return std::isfinite (t) ? std::clamp (t, 0.0, 1e9) : 0.0;
    }

    // Control characters become spaces (line breaks included), double quotes apostrophes.
    std::string cueField (const std::string& text)
    {
        std::string out (text);
        for (auto& ch : out)
        {
            const auto byte = (unsigned char) ch;
            // Fields stand between double quotes, so a quote inside one would end it early. Bytes
            // from 0x80 up pass unchanged, which leaves UTF-8 letters whole.
            if (byte < 0x20 || byte == 0x7f)
                ch = ' ';
            else if (ch == '"')
                ch = '\'';
        }
        return out;
    }

    // Every line break (CR, LF, VT, FF, and U+0085, U+2028, U+2029 in UTF-8) becomes a space.
    std::string oneLine (const std::string& text)
    {
        std::string out;
        out.reserve (text.size());
        for (size_t i = 0; i < text.size(); ++i)
        {
            const auto byte = (unsigned char) text[i];
            if (byte == '\n' || byte == '\r' || byte == 0x0b || byte == 0x0c)
            {
                out += ' ';
                continue;
            }
            // The length check comes first, so a sequence cut off at the end of the text is copied
            // as it is. Skipping the second byte makes one space of the pair; CR LF, handled byte
            // by byte above, leaves two.
            if (byte == 0xc2 && i + 1 < text.size() && (unsigned char) text[i + 1] == 0x85)
            {
                out += ' ';
                ++i;
                continue;
            }
            if (byte == 0xe2 && i + 2 < text.size() && (unsigned char) text[i + 1] == 0x80 &&
                ((unsigned char) text[i + 2] == 0xa8 || (unsigned char) text[i + 2] == 0xa9))
            {
                out += ' ';
                i += 2;
                continue;
            }
            out += text[i];
        }
        return out;
    }

    bool endsWithIgnoringCase (const std::string& text, const std::string& end)
    {
        if (text.size() < end.size())
            return false;
        // Just text is lowered, so end has to be given in lower case.
        for (size_t i = 0; i < end.size(); ++i)
            if (std::tolower ((unsigned char) text[text.size() - end.size() + i]) != end[i])
                return false;
        return true;
    }
} // namespace

std::string tracklistText (const std::vector<TracklistRow>& rows, const std::vector<double>& startTimes)
{
    if (rows.empty())
        return "\n";

    std::string text;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto s = (long long) startOf (startTimes, i);
        // Fractions of a second are cut off, not rounded: 3725.9 becomes 1:02:05 and 307 becomes
        // 05:07.
        text += s >= 3600 ? format ("%d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60) : format ("%02d:%02d", s / 60, s % 60);
        text += ' ';
        text += oneLine (rows[i].artist);
        text += " \xe2\x80\x93 "; // an en dash between spaces
        text += oneLine (rows[i].title);
        text += '\n';
    }
    return text;
}

std::string cueSheetText (const std::string& fileName, const std::string& mixTitle, const std::vector<TracklistRow>& rows,
                          const std::vector<double>& startTimes)
{
    std::string text = "PERFORMER \"Tunelark\"\n";
    text += "TITLE \"" + cueField (mixTitle) + "\"\n";
    text += "FILE \"" + cueField (fileName) + "\" " + (endsWithIgnoringCase (fileName, ".m4a") ? "MP4" : "WAVE") + "\n";

    for (size_t i = 0; i < rows.size(); ++i)
    {
        // CD frames of 1/75 s; the minutes run on past 60.
        const auto frames = std::llround (startOf (startTimes, i) * 75);
        text += format ("  TRACK %02d AUDIO\n", (long long) i + 1);
        text += "    TITLE \"" + cueField (rows[i].title) + "\"\n";
        text += "    PERFORMER \"" + cueField (rows[i].artist) + "\"\n";
        // Rounding the total before splitting it lets the carry reach the minutes: 59.999 s
        // becomes 4500 frames, 01:00:00. A start at 3725.4 s is 279405 frames, 62:05:30.
        text += "    INDEX 01 " + format ("%02d:%02d:%02d", frames / 4500, (frames / 75) % 60, frames % 75) + "\n";
    }
    return text;
}
} // namespace tunelark
