/*
 * Turns rekordbox XML into track and playlist records, and key names into Camelot codes. The bytes
 * of a file become text in readRekordboxXml, which hands over to readRekordboxXmlText; there
 * ShapeCheck measures the nesting before JUCE's recursive parser sees the text. The element tree
 * is then walked twice: readTracks fills the tracks and a map from TrackID to path, and
 * readPlaylists uses that map to resolve list entries, so the collection has to be read first. A
 * refused document comes back as a result with an error text and no records.
 */
#include "interop/RekordboxXml.h"

#include "interop/FileNames.h"
#include "interop/ImportedFiles.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace tunelark::Interop
{
namespace
{
    const juce::String notRekordbox ("Not a rekordbox XML file");

    // Numbers outside these are taken as missing: a tempo of 10^-300 BPM or a
    // cue at 10^300 s would break whatever plays or draws the track.
    constexpr double minTempo = 1, maxTempo = 1000;
    constexpr double maxSeconds = 1.0e7;

    //==============================================================================
    // The shape check. JUCE's parser recurses once per element level and is
    // lenient with malformed markup, so the text it gets is first checked to
    // be a plain document whose depth is known, in one pass without recursion.

    // The characters JUCE's parser takes as part of a name.
    bool isNameChar (juce::juce_wchar c)
    {
        // juce_wchar is a wchar_t, which is signed on some platforms, so a negative value is
        // possible and is ruled out before the range tests.
        if (c < 0)
            return false;
        if (c < 128)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' ||
                   c == '.';
        // The control characters 128 to 159 are refused here instead of being left to the
        // platform's idea of a letter.
        if (c < 160)
            return false;
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool isXmlSpace (juce::juce_wchar c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    class ShapeCheck
    {
    public:
        // Keeps a pointer into the string's own storage, not a copy, so the text must outlive the
        // check.
        explicit ShapeCheck (const juce::String& text) : p (text.getCharPointer()) {}

        // Counts start tags against end tags and gives the largest number open at once, or -1 on
        // the first thing it can't accept. For <a><b></b></a>, open goes 1, 2, 1, 0 and the result
        // is 2. The object is used up by one call, since p is left where the scan stopped.
        int depth()
        {
            if (!skipProlog() || *p != '<')
                return -1;

            int open = 0, deepest = 0;
            for (;;)
            {
                const auto c = *p;
                if (c == 0)
                    return -1; // the root never closed
                if (c == '&')
                {
                    if (!entity())
                        return -1;
                    continue;
                }
                if (c != '<')
                {
                    ++p;
                    continue;
                }

                // The longer "<" forms are told apart before a start tag is assumed. Any other
                // "<!", such as a DOCTYPE, falls through to startTag(), where name() fails on the
                // "!" and the document is refused.
                if (startsWith ("</"))
                {
                    p += 2;
                    if (!name())
                        return -1;
                    skipSpace();
                    if (*p != '>')
                        return -1;
                    ++p;
                    if (--open == 0)
                        return deepest;
                }
                else if (startsWith ("<!--"))
                {
                    // The search starts after the four opening characters, so the dashes of
                    // "<!-->" can't serve as both the start and the end of a comment.
                    p += 4;
                    if (!skipPast ("-->"))
                        return -1;
                }
                else if (startsWith ("<![CDATA["))
                {
                    p += 9;
                    if (!skipPast ("]]>"))
                        return -1;
                }
                else if (startsWith ("<?"))
                {
                    // JUCE's parser can loop for ever on one inside an
                    // element, and no library file has one there.
                    return -1;
                }
                else
                {
                    bool closed = false;
                    if (!startTag (closed))
                        return -1;
                    if (!closed)
                        deepest = std::max (deepest, ++open);
                    else if (open == 0)
                        return 1; // the root is an empty element
                }
            }
        }

    private:
        juce::CharPointer_UTF8 p;

        bool startsWith (const char* ascii) const
        {
            // Compares on a copy, so p stays put when the text doesn't match. The terminating zero
            // differs from every character of the literal, which ends the loop before it can read
            // past the text.
            auto q = p;
            for (const auto* s = ascii; *s != 0; ++s, ++q)
                if (*q != (juce::juce_wchar) (unsigned char) *s)
                    return false;
            return true;
        }

        bool skipSpace()
        {
            // Reports whether it moved: startTag() needs that to insist on white space before an
            // attribute.
            const auto before = p;
            while (isXmlSpace (*p))
                ++p;
            return p != before;
        }

        bool skipPast (const char* terminator)
        {
            // indexOf() and += both count characters, not bytes, so the jump lands correctly after
            // non-ASCII text. The terminators are ASCII, which makes strlen() a character count as
            // well.
            const auto at = p.indexOf (juce::CharPointer_ASCII (terminator));
            if (at < 0)
                return false;
            p += at + (int) std::strlen (terminator);
            return true;
        }

        // Comments, processing instructions and white space before the root;
        // no DTD, which could define entities or name other files.
        bool skipProlog()
        {
            // Stops at the first thing that is neither space, comment nor instruction and calls
            // that success; depth() then decides whether it is a "<".
            for (;;)
            {
                skipSpace();
                if (startsWith ("<?"))
                {
                    p += 2;
                    if (!skipPast ("?>"))
                        return false;
                }
                else if (startsWith ("<!--"))
                {
                    p += 4;
                    if (!skipPast ("-->"))
                        return false;
                }
                else
                    return true;
            }
        }

        bool name()
        {
            if (!isNameChar (*p))
                return false;
            while (isNameChar (*p))
                ++p;
            return true;
        }

        // A code point a text can hold: not zero, no surrogate, at most U+10FFFF.
        static bool isCharacter (juce::int64 value) { return value > 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff); }

        // The complete forms only, which JUCE's parser reads up to their
        // ";", and only characters a text can hold.
        bool entity()
        {
            ++p; // the ampersand
            if (startsWith ("#x") || startsWith ("#X"))
            {
                p += 2;
                int digits = 0;
                juce::int64 value = 0;
                // Reads up to seven digits although six are the limit, so that a seventh shows up
                // as too many while the value stays small. "&#x41;" gives 4 * 16 + 1 = 65. Leading
                // zeros count as digits too.
                while (juce::CharacterFunctions::getHexDigitValue (*p) >= 0 && digits <= 6)
                {
                    value = value * 16 + juce::CharacterFunctions::getHexDigitValue (*p);
                    ++p;
                    ++digits;
                }
                if (digits < 1 || digits > 6 || *p != ';' || !isCharacter (value))
                    return false;
            }
            else if (*p == '#')
            {
                ++p;
                int digits = 0;
                juce::int64 value = 0;
                // The same scheme in decimal: seven digits are enough for the largest code point,
                // 1114111, and an eighth is read just to be refused.
                while (*p >= '0' && *p <= '9' && digits <= 7)
                {
                    value = value * 10 + (*p - '0');
                    ++p;
                    ++digits;
                }
                if (digits < 1 || digits > 7 || *p != ';' || !isCharacter (value))
                    return false;
            }
            else if (!name() || *p != ';')
                return false;
            ++p;
            return true;
        }

        bool startTag (bool& closed)
        {
            ++p; // the "<"
            if (!name())
                return false;
            for (;;)
            {
                // White space is optional before "/>" and ">" but required before an attribute, so
                // <a b="1"c="2"> is refused at the c.
                const auto spaced = skipSpace();
                if (startsWith ("/>"))
                {
                    p += 2;
                    closed = true;
                    return true;
                }
                if (*p == '>')
                {
                    ++p;
                    closed = false;
                    return true;
                }
                if (!spaced || !name())
                    return false;
                skipSpace();
                if (*p != '=')
                    return false;
                ++p;
                skipSpace();
                const auto quote = *p;
                if (quote != '"' && quote != '\'')
                    return false;
                ++p;
                while (*p != quote)
                {
                    // The zero test keeps an unclosed quote from running off the end of the text.
                    // A bare "<" is not allowed in an XML attribute value, while ">" is and
                    // passes.
                    if (*p == 0 || *p == '<')
                        return false;
                    if (*p == '&')
                    {
                        if (!entity())
                            return false;
                    }
                    else
                        ++p;
                }
                ++p;
            }
        }
    };

    //==============================================================================
    bool hasName (const juce::XmlElement& element, const char* name)
    {
        return element.getTagName().equalsIgnoreCase (name);
    }

    // Looks at direct children and takes the first match in document order; null when there is
    // none. The element still belongs to the parent's tree.
    const juce::XmlElement* firstChild (const juce::XmlElement& parent, const char* name)
    {
        for (const auto* child : parent.getChildIterator())
            if (hasName (*child, name))
                return child;
        return nullptr;
    }

    // The integer at the start of an attribute's text; the default when the
    // attribute is missing, 0 when it holds no number. Held within int.
    int integerAttribute (const juce::XmlElement& element, const char* name, int missing)
    {
        if (!element.hasAttribute (name))
            return missing;
        return leadingInteger (element.getStringAttribute (name));
    }

    // The number at the start of an attribute's text (0 when there is none);
    // nothing when the attribute is missing or the number is not finite.
    std::optional<double> decimalAttribute (const juce::XmlElement& element, const char* name)
    {
        if (!element.hasAttribute (name))
            return std::nullopt;
        const auto value = leadingNumber (element.getStringAttribute (name));
        if (!std::isfinite (value))
            return std::nullopt;
        return value;
    }

    bool isUsableTempo (double bpm)
    {
        // NaN fails both comparisons and so counts as unusable.
        return bpm >= minTempo && bpm <= maxTempo;
    }

    bool isUsableTime (double seconds)
    {
        // Negative times down to -maxSeconds pass, since a marker or cue may lie before the start.
        // A caller that needs a time of zero or more has to test that itself, as readTracks does
        // for the duration.
        return std::abs (seconds) <= maxSeconds;
    }

    // Halves away from zero.
    double nearest (double x)
    {
        return std::round (x);
    }

    struct TempoMarker
    {
        double position = 0, bpm = 0;
        int beat = 1;
    };

    // Lays the TEMPO markers out on a common beat count, finds a bar's first beat to start from,
    // and adds anchors where the line from there bends. Example: 120 BPM at 0.5 s on beat 3, then
    // 125 BPM at 30.5 s, in a 100 s track. The markers get beats 0 and 60, the grid starts at beat
    // 2 (1.5 s), and the anchors are (58, 30.5) and (203, 100.1). Nothing is returned when no
    // marker is usable.
    std::optional<BeatGrid> gridFromMarkers (const juce::XmlElement& track, double duration, double averageBpm)
    {
        std::vector<TempoMarker> markers;
        for (const auto* child : track.getChildIterator())
        {
            if (!hasName (*child, "TEMPO"))
                continue;
            // A missing position means the start of the track, but a missing tempo becomes 0,
            // which isUsableTempo() turns down, so that marker is skipped.
            const auto position = decimalAttribute (*child, "Inizio").value_or (0.0);
            const auto bpm = decimalAttribute (*child, "Bpm").value_or (0.0);
            if (!isUsableTempo (bpm) || !isUsableTime (position))
                continue;
            markers.push_back ({ position, bpm, integerAttribute (*child, "Battito", 1) });
        }
        if (markers.empty())
            return std::nullopt;

        // The beat count below needs rising positions. The stable sort keeps markers at the same
        // position in document order.
        std::stable_sort (markers.begin(), markers.end(),
                          [] (const TempoMarker& a, const TempoMarker& b) { return a.position < b.position; });

        // Beat indices are whole numbers kept as doubles: far apart markers
        // can lie more beats apart than an int holds.
        std::vector<double> beats (markers.size(), 0.0);
        for (size_t i = 1; i < markers.size(); ++i)
        {
            const auto& previous = markers[i - 1];
            // The distance is rounded to whole beats at the earlier marker's tempo: 30 s at 120
            // BPM is 60. The minimum of one beat keeps the indices strictly rising even for
            // markers at the same time, which timeAt() relies on to stop early.
            beats[i] = beats[i - 1] + std::max (1.0, nearest ((markers[i].position - previous.position) * previous.bpm / 60.0));
        }

        // Uses the last marker at or before the beat. Beats before marker 0 are extrapolated
        // backwards with its tempo.
        const auto timeAt = [&] (double beat)
        {
            size_t s = 0;
            for (size_t i = 1; i < markers.size() && beats[i] <= beat; ++i)
                s = i;
            return markers[s].position + (beat - beats[s]) * 60.0 / markers[s].bpm;
        };

        // The first beat of the bar marker 0 lies in, or of the next bar when
        // that one would start before the track.
        auto offset = (double) (1 - std::min (std::max (markers[0].beat, 1), 4));
        // Marker 0 on beat 3 gives offset -2. At 0.5 s and 120 BPM that beat would fall at -0.5 s,
        // so the offset becomes 2, the start of the next bar at 1.5 s.
        if (offset < 0 && timeAt (offset) < 0)
            offset += 4;

        BeatGrid grid;
        grid.firstBeat = timeAt (offset);
        grid.bpm = markers[0].bpm;

        for (size_t j = 1; j < markers.size(); ++j)
        {
            // Anchor beats are counted from firstBeat, so a marker at or before it would get a
            // beat of zero or less. Its tempo has already gone into timeAt(offset).
            if (beats[j] <= offset)
                continue;
            const auto& previous = markers[j - 1];
            const auto tempoChanged = std::abs (markers[j].bpm - previous.bpm) > 0.001;
            const auto expected = previous.position + (beats[j] - beats[j - 1]) * 60.0 / previous.bpm;
            // A marker that continues the previous one's line to within 5 ms at the same tempo
            // adds nothing and gets no anchor.
            if (tempoChanged || std::abs (markers[j].position - expected) > 0.005)
                grid.anchors.emplace_back (beats[j] - offset, markers[j].position);
        }

        if (!grid.anchors.empty())
        {
            const auto& last = markers.back();
            // One more anchor carries the last marker's tempo to about the end of the track. When
            // the duration is 0 or ends before the marker, the four-beat minimum still leaves a
            // segment that shows this tempo.
            const auto k = std::max (4.0, nearest ((duration - last.position) * last.bpm / 60.0));
            grid.anchors.emplace_back (beats.back() - offset + k, last.position + k * 60.0 / last.bpm);
            // With several tempos no single marker speaks for the whole track, so the collection's
            // average is preferred when it has one.
            if (averageBpm > 0)
                grid.bpm = averageBpm;
        }
        return grid;
    }

    std::vector<RekordboxMark> marksOf (const juce::XmlElement& track)
    {
        std::vector<RekordboxMark> marks;
        for (const auto* child : track.getChildIterator())
        {
            if (!hasName (*child, "POSITION_MARK"))
                continue;
            // A mark without a Type reads as 0 and is kept; types other than 0, 3 and 4 are
            // dropped.
            const auto type = integerAttribute (*child, "Type", 0);
            if (type != 0 && type != 3 && type != 4)
                continue;

            RekordboxMark mark;
            mark.start = decimalAttribute (*child, "Start").value_or (0.0);
            if (!isUsableTime (mark.start))
                continue;
            mark.name = child->getStringAttribute ("Name");
            const auto num = integerAttribute (*child, "Num", -1);
            mark.num = num >= 0 && num <= 7 ? num : -1;
            // A type 4 mark without an End, or with one beyond the time limit, is kept as a plain
            // cue at its start.
            if (type == 4 && child->hasAttribute ("End"))
                if (const auto end = decimalAttribute (*child, "End").value_or (0.0); isUsableTime (end))
                {
                    mark.end = end;
                    mark.isLoop = true;
                }
            marks.push_back (std::move (mark));
        }
        return marks;
    }

    using TrackIds = std::map<std::string, juce::String>; // TrackID to path, byte-wise order

    // Appends to result.tracks and fills ids for readPlaylists. A track without a path is passed
    // over before its TrackID is stored, so playlist entries that name it are dropped later.
    void readTracks (const juce::XmlElement& collection, RekordboxCollection& result, TrackIds& ids)
    {
        for (const auto* element : collection.getChildIterator())
        {
            if (!hasName (*element, "TRACK"))
                continue;

            RekordboxTrack track;
            track.path = fileUrlToPath (element->getStringAttribute ("Location"));
            if (track.path.isEmpty())
                continue;
            track.title = element->getStringAttribute ("Name");
            track.artist = element->getStringAttribute ("Artist");
            track.album = element->getStringAttribute ("Album");
            track.genre = element->getStringAttribute ("Genre");
            track.comments = element->getStringAttribute ("Comments");
            const auto duration = decimalAttribute (*element, "TotalTime").value_or (0.0);
            track.duration = duration >= 0 && isUsableTime (duration) ? duration : 0.0;
            track.key = camelotFromTonality (element->getStringAttribute ("Tonality"));

            const auto average = decimalAttribute (*element, "AverageBpm").value_or (0.0);
            // 0 stands for no usable average, both here and in gridFromMarkers(). The average
            // takes precedence over the grid's tempo for track.bpm.
            const auto averageBpm = isUsableTempo (average) ? average : 0.0;
            track.grid = gridFromMarkers (*element, track.duration, averageBpm);
            if (averageBpm > 0)
                track.bpm = averageBpm;
            else if (track.grid.has_value())
                track.bpm = track.grid->bpm;

            track.marks = marksOf (*element);

            // Has to come before the move below, which gives up track.path. When two tracks share
            // a TrackID both stay in the result, and the ID leads to the later path.
            ids[element->getStringAttribute ("TrackID").toStdString()] = track.path;
            result.tracks.push_back (std::move (track));
        }
    }

    // Flattens the folder tree into result.playlists by recursion, passing the joined folder names
    // down as the prefix. The name of the node passed in is not used, so the outermost node adds
    // no level: a list Peak in a folder House comes out as "House / Peak". The recursion is
    // bounded by the maxXmlDepth check made before parsing.
    void readPlaylists (const juce::XmlElement& node, const juce::String& prefix, const TrackIds& ids, RekordboxCollection& result)
    {
        for (const auto* child : node.getChildIterator())
        {
            if (!hasName (*child, "NODE"))
                continue;
            const auto name = child->getStringAttribute ("Name");
            const auto fullName = prefix.isEmpty() ? name : prefix + " / " + name;

            // Any Type but 1 is treated as a folder, a missing one included. A folder without
            // lists leaves no trace in the result.
            if (integerAttribute (*child, "Type", 0) != 1)
            {
                readPlaylists (*child, fullName, ids, result);
                continue;
            }

            RekordboxPlaylist playlist;
            playlist.name = fullName;
            // With KeyType 1 the keys are file URLs and need no collection; otherwise they are
            // TrackIDs. Those are compared as text, so "07" does not find "7", and an unknown ID
            // is left out.
            const auto keysAreLocations = integerAttribute (*child, "KeyType", 0) == 1;
            for (const auto* entry : child->getChildIterator())
            {
                if (!hasName (*entry, "TRACK"))
                    continue;
                const auto key = entry->getStringAttribute ("Key");
                if (keysAreLocations)
                    playlist.paths.add (fileUrlToPath (key));
                else if (const auto found = ids.find (key.toStdString()); found != ids.end())
                    playlist.paths.add (found->second);
            }
            result.playlists.push_back (std::move (playlist));
        }
    }
} // namespace

int plainXmlDepth (const juce::String& text)
{
    return ShapeCheck (text).depth();
}

RekordboxCollection readRekordboxXmlText (const juce::String& text)
{
    RekordboxCollection result;
    const auto depth = plainXmlDepth (text);
    // Must precede getDocumentElement(), which recurses once per level. The lower bound catches
    // the -1 of a refused text.
    if (depth < 1 || depth > maxXmlDepth)
    {
        result.error = notRekordbox;
        return result;
    }

    // A text-only document has no input source, so nothing in it can make
    // the parser open a file.
    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();
    if (root == nullptr || !hasName (*root, "DJ_PLAYLISTS"))
    {
        result.error = notRekordbox;
        return result;
    }

    // Filled from COLLECTION before PLAYLISTS is looked at, whichever comes first in the document.
    // Either section may be missing; that is an empty result and not an error.
    TrackIds ids;
    if (const auto* collection = firstChild (*root, "COLLECTION"))
        readTracks (*collection, result, ids);
    if (const auto* playlists = firstChild (*root, "PLAYLISTS"))
        for (const auto* top : playlists->getChildIterator())
            if (hasName (*top, "NODE"))
                readPlaylists (*top, {}, ids, result);
    return result;
}

RekordboxCollection readRekordboxXml (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!isRegularFile (file) || !file.loadFileAsData (bytes))
    {
        RekordboxCollection result;
        result.error = notRekordbox;
        return result;
    }

    const auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    // A byte-order mark left in the text would stand before the first "<", and depth() would
    // refuse the document.
    if (size >= 3 && (unsigned char) data[0] == 0xef && (unsigned char) data[1] == 0xbb && (unsigned char) data[2] == 0xbf)
    {
        data += 3;
        size -= 3;
    }
    return readRekordboxXmlText (textFromBytes (data, size));
}

juce::String camelotFromTonality (const juce::String& tonality)
{
    // The two UTF-8 signs are rewritten first, so that the tests below deal with one spelling of
    // sharp and flat.
    const auto text =
        tonality.trim().replace (juce::String::fromUTF8 ("\xe2\x99\xaf"), "#").replace (juce::String::fromUTF8 ("\xe2\x99\xad"), "b");
    if (text.isEmpty())
        return {};

    if (text[0] >= '0' && text[0] <= '9')
    {
        // Camelot ("8A") or Open Key ("1m") notation.
        juce::int64 number = 0;
        // The cap at 1000 keeps a long run of digits from overflowing and still leaves it above
        // 12, to be refused below.
        for (auto p = text.getCharPointer(); *p >= '0' && *p <= '9'; ++p)
            number = std::min<juce::int64> (number * 10 + (*p - '0'), 1000);
        // Exactly one of the letters a, b, d and m must be present; other characters, such as a
        // space in "8 A", are ignored.
        const auto letters = text.retainCharacters ("ABabdm").toLowerCase();
        if (number < 1 || number > 12 || letters.length() != 1)
            return {};
        const auto n = (int) number;
        const auto letter = letters[0];
        if (letter == 'a' || letter == 'b')
            return juce::String (n) + juce::String::charToString (letter).toUpperCase();
        // Open Key numbers run seven steps behind Camelot's around the same circle: 1 becomes 8, 5
        // becomes 12, 6 wraps to 1. So "1m" is "8A" and "1d" is "8B".
        const auto camelot = n <= 5 ? n + 7 : n - 5;
        return juce::String (camelot) + (letter == 'm' ? "A" : "B");
    }

    static const int pitchClasses[] = { 9, 11, 0, 2, 4, 5, 7 }; // A..G
    const auto first = juce::CharacterFunctions::toUpperCase (text[0]);
    if (first < 'A' || first > 'G')
        return {};
    // Semitones above C. The accidental may push it to -1 (Cb) or 12 (B#), which is brought back
    // into 0..11 further down.
    auto pitchClass = pitchClasses[first - 'A'];
    auto rest = text.substring (1).trim();
    if (rest.startsWithChar ('#'))
    {
        ++pitchClass;
        rest = rest.substring (1);
    }
    else if (rest.startsWithChar ('b'))
    {
        --pitchClass;
        rest = rest.substring (1);
    }

    const auto mode = rest.trim().toLowerCase();
    bool minor;
    if (mode.isEmpty() || mode == "maj" || mode == "major")
        minor = false;
    else if (mode == "m" || mode == "min" || mode == "minor")
        minor = true;
    else
        return {};

    pitchClass = (pitchClass % 12 + 12) % 12;
    // A minor key shares its Camelot number with the major key three semitones higher, so one
    // formula serves both.
    if (minor)
        pitchClass = (pitchClass + 3) % 12;
    // Multiplying by 7 turns semitones into steps of fifths, and the shift puts C major at 8.
    // "F#m" is pitch class 6, then 9 for its relative major; 9 * 7 % 12 = 3, (3 + 7) % 12 + 1 =
    // 11, giving "11A".
    const auto number = ((pitchClass * 7) % 12 + 7) % 12 + 1;
    return juce::String (number) + (minor ? "A" : "B");
}
} // namespace tunelark::Interop
